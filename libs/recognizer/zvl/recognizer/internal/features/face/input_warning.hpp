#pragma once

// A feature that meets input it cannot use (no face, an empty image, a mask
// whose bytes do not cover its size) skips the frame. Such input tends to
// repeat every frame, so the feature says so once and then stays quiet.

#include <zvl/types/planar_image.hpp>
#include <zvl/utils/log.hpp>

#include <atomic>

namespace zvl::features {

// What is skipped; the feature's tag says who skipped it.
namespace input_texts {
inline constexpr const char* no_faces = "face-tracking result without a face record skipped";
inline constexpr const char* empty_image = "camera image of zero size skipped";
inline constexpr const char* short_mask = "mask whose bytes do not cover its size skipped";
} // namespace input_texts

class input_warning {
public:
    // Logs the text at WARNING under the tag the first time only; safe from
    // any thread.
    void operator()(const log_tag& tag, const char* text) noexcept
    {
        if (!m_logged.exchange(true, std::memory_order_relaxed))
            log_warning(tag, "%s", text);
    }

    // Whether the camera image has no pixels, warning the first time.
    bool empty_image(const log_tag& tag, const image_format& format) noexcept
    {
        if (format.width != 0 && format.height != 0)
            return false;
        (*this)(tag, input_texts::empty_image);
        return true;
    }

private:
    std::atomic<bool> m_logged{false};
};

// Whether a byte mask holds width x height bytes and is not empty.
template <class Mask>
bool mask_is_whole(const Mask& m)
{
    return m.width > 0 && m.height > 0 && m.mask.size() >= static_cast<std::size_t>(m.width) * m.height;
}

} // namespace zvl::features
