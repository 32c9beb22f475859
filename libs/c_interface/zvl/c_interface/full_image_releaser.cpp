#include "zvl/c_interface/internal/full_image_releaser.hpp"

#include "zvl/c_interface/internal/call_guard.hpp"

namespace zvl::c_interface {

full_image_releaser::~full_image_releaser()
{
    // Only a refused image leaves the callback due: every plane of an image
    // that was made releases it before the holder can die.
    if (m_callback != nullptr)
        m_callback(m_user_data);
}

void full_image_releaser::release() noexcept
{
    std::int32_t before = m_count.fetch_sub(1, std::memory_order_acq_rel);
    const family& f = effect_player_family();
    if (before == 1) {
        // Only the thread that took the count to zero gets here.
        if (m_callback != nullptr) {
            zvl_full_image_releaser callback = m_callback;
            void* user_data = m_user_data;
            m_callback = nullptr;
            m_user_data = nullptr;
            callback(user_data);
        } else {
            log_error(f.tag, "%s%s() %s", f.prefix, "release", "The releaser() callback has already been called.");
        }
    } else if (before <= 0) {
        log_error(f.tag, "%s%s() %s", f.prefix, "release",
                  "The releaser() callback has already been called, or the retain() method has not been called.");
    }
}

release_callback full_image_releaser::plane_release(const std::shared_ptr<full_image_releaser>& holder)
{
    holder->retain();
    return [holder] { holder->release(); };
}

} // namespace zvl::c_interface
