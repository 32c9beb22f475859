#pragma once

#include <zvl/interfaces/asset_types.hpp>
#include <zvl/sdk_export.h>

#include <memory>
#include <string>

namespace zvl::interfaces {

class mesh;

// A face morph: its kind and, once the effect gives it one, the mesh that
// warps the tracked face. Made and kept by the asset manager.
class ZVL_SDK_EXPORT morphing {
public:
    virtual ~morphing() = default;

    virtual morphing_type get_type() const = 0;
    virtual std::string get_name() const = 0;
    // An empty pointer clears the mesh.
    virtual void set_warp_mesh(const std::shared_ptr<mesh>& warp_mesh) = 0;
    virtual std::shared_ptr<mesh> get_warp_mesh() const = 0;
};

} // namespace zvl::interfaces
