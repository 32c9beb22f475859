#pragma once

#include <zvl/recognizer/internal/features/feature_base.hpp>

namespace zvl {

// Registers the existing feature class A a second time, under the
// injector's own type id, with the features Deps added to A's dependencies:
// requesting the injector also runs Deps on every frame, while requesting A
// runs A alone. Everything else (name, get_id, hooks) is A's.
template <class A, class... Deps>
class feature_dep_injector : public A {
public:
    // Built value-initialised by the registry (new feature_dep_injector()),
    // so the storage is zeroed before A's default constructor runs.
    feature_dep_injector() = default;
    ~feature_dep_injector() override = default;
};

} // namespace zvl
