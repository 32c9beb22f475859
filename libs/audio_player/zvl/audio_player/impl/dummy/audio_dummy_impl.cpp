/*
 * Back end that makes no sound: its units ignore every playback call and report themselves loaded,
 * because a unit that reported otherwise would be discarded as undecodable.
 */
#include "zvl/audio_player/impl/dummy/audio_dummy_impl.hpp"

namespace zvl {

std::unique_ptr<audio_unit::impl> audio_manager_dummy_impl::create_unit(const std::string&, std::int64_t, std::int64_t)
{
    return std::make_unique<audio_unit_dummy_impl>();
}

void audio_manager_dummy_impl::set_enabled(bool) {}

void audio_unit_dummy_impl::play(bool) {}
void audio_unit_dummy_impl::stop() {}
void audio_unit_dummy_impl::pause() {}
void audio_unit_dummy_impl::resume() {}
void audio_unit_dummy_impl::set_volume(float) {}
bool audio_unit_dummy_impl::is_loaded() { return true; }

} // namespace zvl
