#pragma once

#include <zvl/sdk_export.h>

#include <string>
#include <vector>

namespace zvl::interfaces {

// Geometry of an effect, drawn through the mesh instances that bind it.
class ZVL_SDK_EXPORT mesh {
public:
    virtual ~mesh() = default;

    virtual std::string get_name() const = 0;
    // The material slots, in the order of the first upload; empty before it.
    virtual std::vector<std::string> get_sub_geometries() const = 0;
    // Names of the animation tracks, in track order.
    virtual std::vector<std::string> get_animations() const = 0;
};

} // namespace zvl::interfaces
