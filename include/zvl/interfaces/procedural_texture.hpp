#pragma once

#include <zvl/interfaces/asset_types.hpp>
#include <zvl/sdk_export.h>

#include <memory>

namespace zvl::interfaces {

class image;
class camera_composer;

// An image whose pixels the SDK's own render passes produce every frame.
// Conversions share ownership with the texture's owner; as_camera_composer
// on another algorithm throws std::runtime_error "bad procedural texture
// cast".
class ZVL_SDK_EXPORT procedural_texture {
public:
    virtual ~procedural_texture() = default;

    virtual procedural_algorithm_type get_algorithm_type() const = 0;
    // An image the algorithm may read; kept in shared ownership. The texture
    // itself, or a texture whose sources lead back to this one, throws
    // std::invalid_argument.
    virtual void set_src_image(const std::shared_ptr<image>& image) = 0;
    virtual std::shared_ptr<image> get_src_image() const = 0;
    virtual std::shared_ptr<image> as_image() = 0;
    virtual std::shared_ptr<camera_composer> as_camera_composer() = 0;
};

} // namespace zvl::interfaces
