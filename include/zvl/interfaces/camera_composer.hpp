#pragma once

#include <zvl/sdk_export.h>

#include <cstdint>
#include <memory>
#include <string>

namespace zvl::interfaces {

class image;
class video;

// The camera picture of each frame as an image, with its background kept,
// made transparent, blurred, or replaced by a picture, a video or a colour.
// Render thread.
class ZVL_SDK_EXPORT camera_composer {
public:
    virtual ~camera_composer() = default;

    // An image (".png", ".jpg", ".jpeg", ".ktx") or a video (".mp4", ".avi",
    // ".flv", ".mkv", ".mov", ".mts", ".webm", ".wmv", ".gif") of the
    // effect, extensions in any case. An empty path removes the background
    // and returns false; an image that fails to load is logged, removes the
    // background and returns false; another extension removes the
    // background and throws std::runtime_error "Unknown type of background
    // image". A video shows from its first frame; the look settings made
    // while it loads apply then.
    virtual bool set_background_image(const std::string& path, bool autoplay, bool loop) = 0;
    // An open descriptor, owned by the caller. A failure removes the
    // background and propagates.
    virtual void set_background_image_by_fd(std::int32_t fd) = 0;
    virtual void set_background_video_by_fd(std::int32_t fd, bool autoplay, bool loop) = 0;
    virtual std::shared_ptr<image> get_background_image() = 0;
    virtual std::shared_ptr<video> get_background_video() = 0;
    // true blurs the background; false removes a blur and nothing else.
    virtual void enable_blur(bool enable) = 0;
    // 1 to 3 blur levels, other values 4; 0 removes a blur.
    virtual void set_blur_radius(std::int32_t radius) = 0;
    // Below 1 the camera background shows through with alpha 1 - factor.
    virtual void set_bg_transparency_factor(float factor) = 0;
    virtual void set_rotation(float degrees) = 0;
    virtual void set_scale(float x, float y) = 0;
    // 0 stretches the background over the picture, 1 fills it keeping the
    // aspect, 2 fits it inside.
    virtual void set_content_mode(std::int32_t mode) = 0;
    // Channels 0 to 1; the background becomes one pixel of that colour.
    virtual void set_background_color(float r, float g, float b, float a) = 0;
    virtual void enable_filter(bool enable) = 0;
    // Shown where a fitted background does not reach.
    virtual void set_clear_color(float r, float g, float b, float a) = 0;
};

} // namespace zvl::interfaces
