#pragma once

// A feature that meets input it cannot use (no face, an empty image, a mask
// whose bytes do not cover its size) skips the frame. Such input tends to
// repeat every frame, so the feature says so once and then stays quiet.

#include <zvl/utils/log.hpp>

#include <atomic>

namespace zvl::features {

class input_warning {
public:
    // Logs the text at WARNING under the tag the first time only; safe from
    // any thread.
    void operator()(const log_tag& tag, const char* text) noexcept
    {
        if (!m_logged.exchange(true, std::memory_order_relaxed))
            log_warning(tag, "%s", text);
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
