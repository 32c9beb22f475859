#pragma once

#include <zvl/sdk_export.h>

#include <cstdint>
#include <memory>

namespace zvl::interfaces {

class image;

// Which part of the camera image a camera texture shows.
enum class camera_texture_format : std::int32_t { y = 0, u = 1, v = 2, uv = 3, rgba = 4 };

// One plane of each frame's camera image on the GPU. A format that does not
// fit the frame's image shows one transparent black pixel.
class ZVL_SDK_EXPORT camera_texture {
public:
    virtual ~camera_texture() = default;

    virtual camera_texture_format get_format() const = 0;
    // Takes effect with the next frame.
    virtual void set_format(camera_texture_format format) = 0;
    virtual std::shared_ptr<image> as_image() = 0;
};

} // namespace zvl::interfaces
