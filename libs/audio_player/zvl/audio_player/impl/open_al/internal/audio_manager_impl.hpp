#pragma once

#include "zvl/audio_player/audio_manager.hpp"
#include "zvl/utils/log.hpp"

#include <AL/alc.h>

namespace zvl {

// OpenAL back end. Every manager of the process shares one device, opened
// by the first and closed by the last; each manager has its own context on
// it. Not thread-safe: managers are created and destroyed by one thread at a
// time.
class audio_manager_impl final : public audio_manager::impl, public logged_object {
public:
    audio_manager_impl();
    ~audio_manager_impl() override;

    std::unique_ptr<audio_unit::impl> create_unit(const std::string& path, std::int64_t start_ms,
                                                  std::int64_t end_ms) override;
    void set_enabled(bool enabled) override;

private:
    void acquire();
    void release();

    ALCcontext* m_context = nullptr;
    // Whether this manager counts in the device's use count; a manager whose
    // device failed to open must not release another manager's device.
    bool m_holds_device = false;
};

} // namespace zvl
