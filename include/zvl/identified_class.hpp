#pragma once

#include <cstdint>

namespace zvl {

// Gives every type T one process-wide id: the address of a one-byte tag that
// belongs to T alone. The tag is an inline variable, so every translation
// unit sees the same object and the id is ready before any code runs. Ids
// only identify; they differ between runs and are never stored or sent.
template <class Id, class T>
class identified_class {
public:
    static Id static_type_id() noexcept { return reinterpret_cast<Id>(&s_tag); }

private:
    inline static const char s_tag = 0;
};

} // namespace zvl
