#pragma once

#include <zvl/sdk_export.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zvl::interfaces {

class image;

// The off-screen destination of one render pass: up to four colour
// attachments (places 0 to 3 in the order they were added) or three colour
// attachments and a depth attachment (place 3). Attachment changes reach
// the pass until the effect is activated; extent, scale and samples count
// at any time.
class ZVL_SDK_EXPORT render_target {
public:
    virtual ~render_target() = default;

    virtual std::string get_name() const = 0;
    // Takes the largest of 1, 2, 4 and 8 that the GPU supports and that
    // does not exceed the request; a request below 1 gives 1.
    virtual void set_samples_count(std::int32_t count) = 0;
    virtual std::int32_t get_samples_count() const = 0;
    // Each side is clamped to [0, the GPU's largest texture side]; 0 x 0
    // sizes the pass from the output size and the scale.
    virtual void set_extent(std::int32_t width, std::int32_t height) = 0;
    virtual std::int32_t get_width() const = 0;
    virtual std::int32_t get_height() const = 0;
    virtual void set_scale(float scale) = 0;
    virtual float get_scale() const = 0;
    // The image must be an attachment ("Bad asset cast" otherwise). A fifth
    // colour or a second depth attachment throws std::out_of_range
    // "array::at" and changes nothing.
    virtual void add_attachment(const std::shared_ptr<image>& attachment) = 0;
    virtual void remove_attachment(const std::shared_ptr<image>& attachment) = 0;
    // Exactly four entries, places 0 to 3; empty places are null.
    virtual std::vector<std::shared_ptr<image>> get_attachments() const = 0;
    // Reads that pixel of the pass at the next draw; a later request
    // replaces an unserved one. Negative coordinates throw
    // std::invalid_argument.
    virtual void request_read_pixel(std::int32_t x, std::int32_t y) = 0;
};

} // namespace zvl::interfaces
