#pragma once

#include <functional>
#include <memory>
#include <string>

namespace zvl::interfaces {
class parameter;
} // namespace zvl::interfaces

namespace zvl {

// What scripts make through the static factories of the interface classes.
// The script engine implements none of those interfaces: the library that
// does hands its factories over when the script API is registered. A
// factory left empty fails the script's call (logged; the call gives
// undefined).
struct api_factories {
    // "Parameter.create(name)".
    std::function<std::shared_ptr<interfaces::parameter>(const std::string& name)> make_parameter;
};

} // namespace zvl
