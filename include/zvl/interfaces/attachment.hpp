#pragma once

#include <zvl/interfaces/attachment_info.hpp>
#include <zvl/sdk_export.h>

#include <memory>

namespace zvl::interfaces {

class image;

// An image a render pass draws into: a colour target or the depth buffer
// of a render target. Changes reach a pass only through the render target
// the attachment is added to afterwards.
class ZVL_SDK_EXPORT attachment {
public:
    virtual ~attachment() = default;

    virtual attachment_type get_attachment_type() const = 0;
    virtual void set_type(attachment_type type) = 0;
    virtual void set_clear_color(const vec4& color) = 0;
    virtual vec4 get_clear_color() const = 0;
    virtual void set_width(std::int32_t width) = 0;
    virtual void set_height(std::int32_t height) = 0;
    virtual std::int32_t get_width() const = 0;
    virtual std::int32_t get_height() const = 0;
    // All five fields at once.
    virtual void set_info(const attachment_info& info) = 0;
    virtual attachment_info get_info() const = 0;
    virtual void set_format(pixel_format_type format) = 0;
    virtual pixel_format_type get_format() const = 0;
    // Sent to the render engine at once.
    virtual void set_filtering_mode(texture_filtering_mode mode) = 0;
    virtual texture_filtering_mode get_filtering_mode() const = 0;
    virtual std::shared_ptr<image> as_image() = 0;
};

} // namespace zvl::interfaces
