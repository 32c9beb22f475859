/*
 * Forwards each call to a back end chosen at construction or supplied by the caller, and wraps the
 * units it creates so that callers never see which one is in use.
 */
#include "zvl/audio_player/audio_manager.hpp"

#include "zvl/audio_player/impl/dummy/audio_dummy_impl.hpp"
#include "zvl/audio_player/impl/open_al/internal/audio_manager_impl.hpp"

namespace zvl {

audio_unit::audio_unit(std::unique_ptr<impl> impl) : m_impl(std::move(impl)) {}

// Both branches are converted to the base pointer because the conditional operator needs one
// common type.
audio_manager::audio_manager(bool audio_enabled)
    : m_impl(audio_enabled ? std::unique_ptr<impl>(std::make_unique<audio_manager_impl>())
                           : std::unique_ptr<impl>(std::make_unique<audio_manager_dummy_impl>()))
{}

audio_manager::audio_manager(std::unique_ptr<impl> impl) : m_impl(std::move(impl)) {}

std::unique_ptr<audio_unit> audio_manager::create_unit(const std::string& path, std::int64_t start_ms,
                                                       std::int64_t end_ms)
{
    return std::make_unique<audio_unit>(m_impl->create_unit(path, start_ms, end_ms));
}

void audio_manager::set_enabled(bool enabled) { m_impl->set_enabled(enabled); }

} // namespace zvl
