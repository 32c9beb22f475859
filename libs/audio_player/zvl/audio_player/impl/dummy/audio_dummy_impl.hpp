#pragma once

#include "zvl/audio_player/audio_manager.hpp"

namespace zvl {

// The back end of a player with audio off: no device, silent units.
class audio_manager_dummy_impl final : public audio_manager::impl {
public:
    std::unique_ptr<audio_unit::impl> create_unit(const std::string& path, std::int64_t start_ms,
                                                  std::int64_t end_ms) override;
    void set_enabled(bool enabled) override;
};

class audio_unit_dummy_impl final : public audio_unit::impl {
public:
    void play(bool loop) override;
    void stop() override;
    void pause() override;
    void resume() override;
    void set_volume(float gain) override;
    bool is_loaded() override;
};

} // namespace zvl
