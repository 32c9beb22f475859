#pragma once

#include "zvl/js_engine/js_binder.hpp"

#include <cstdint>

namespace zvl::js::bind {

// Collects one enum object (a plain object mapping member names to numbers,
// each read-only and permanent, in the order given) and stores it on the
// module object under the enum name when it goes out of scope.
class enum_registrar {
public:
    // `enum_name` must have static storage.
    enum_registrar(module& target, const char* enum_name);
    ~enum_registrar();
    enum_registrar(const enum_registrar&) = delete;
    enum_registrar& operator=(const enum_registrar&) = delete;

    enum_registrar& value(const char* member, std::int32_t number);

private:
    const char* m_name;
    context& m_ctx;
    object m_module;
    object m_enum;
};

} // namespace zvl::js::bind
