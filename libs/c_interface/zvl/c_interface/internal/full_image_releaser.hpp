#pragma once

#include <zvl/c_api/full_image.h>
#include <zvl/types/image_factories.hpp>

#include <atomic>
#include <cstdint>
#include <memory>

namespace zvl::c_interface {

// The host's release callback of one no-copy image, shared by its planes:
// each plane retains it once and releases it when the plane goes (or at once
// when the plane was copied). The callback runs exactly once, with the last
// release, on whichever thread that is. The host hands its memory over
// with the call, so a callback still due when the holder dies (the image
// was refused, before or after its planes were made) runs then, once.
class full_image_releaser {
public:
    full_image_releaser(zvl_full_image_releaser callback, void* user_data) noexcept
        : m_callback(callback), m_user_data(user_data)
    {}
    ~full_image_releaser();
    full_image_releaser(const full_image_releaser&) = delete;
    full_image_releaser& operator=(const full_image_releaser&) = delete;

    void retain() noexcept { m_count.fetch_add(1, std::memory_order_relaxed); }
    void release() noexcept;

    // A plane's release function: holds the holder, releases it once called.
    static release_callback plane_release(const std::shared_ptr<full_image_releaser>& holder);

private:
    std::atomic<std::int32_t> m_count{0};
    zvl_full_image_releaser m_callback;
    void* m_user_data;
};

} // namespace zvl::c_interface
