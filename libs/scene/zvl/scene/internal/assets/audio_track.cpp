#include "zvl/scene/internal/assets/audio_track.hpp"

#include "zvl/scene/asset_manager.hpp"
#include "zvl/scene/internal/io/effect_file.hpp"

#include <zvl/audio_player/audio_manager.hpp>

#include <cstdint>
#include <limits>

namespace zvl::assets {

namespace {

// Seconds as the whole milliseconds units and the observer take; NaN is 0
// and values past the range saturate.
std::int64_t to_milliseconds(float seconds)
{
    const float ms = seconds * 1000.0f;
    if (ms != ms)
        return 0;
    if (ms >= 9.2233715e18f)
        return std::numeric_limits<std::int64_t>::max();
    if (ms <= -9.2233715e18f)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(ms);
}

} // namespace

audio_track::audio_track(const resource_context& context, const asset_manager& assets, audio_manager* sounds)
    : m_resource_context(context), m_audio_manager(sounds), m_asset_manager(assets)
{}

audio_track::~audio_track() = default;

void audio_track::set_volume(float volume)
{
    // NaN counts as below the range.
    m_volume = volume > 1.0f ? 1.0f : volume >= 0.0f ? volume : 0.0f;
    if (m_unit != nullptr)
        m_unit->set_volume(m_volume * m_asset_manager.volume());
}

void audio_track::load(const std::string& path)
{
    if (m_audio_manager == nullptr)
        return;
    m_unit.reset();
    const Url resolved = io::find_effect_file(m_resource_context, path);
    std::unique_ptr<audio_unit> unit =
        m_audio_manager->create_unit(resolved.path, to_milliseconds(m_start_position), to_milliseconds(m_end_position));
    if (!unit->is_loaded())
        return;
    // The track's own volume: the effect volume reaches the unit only
    // through set_volume.
    unit->set_volume(m_volume);
    m_unit = std::move(unit);
    m_current_track = resolved.path;
}

void audio_track::play()
{
    if (m_unit != nullptr) {
        m_playing = true;
        m_unit->play(m_looped);
    }
    // One report per play, sound or not, with the positions of this moment.
    if (const auto& observer = m_asset_manager.get_audio_track_callback())
        observer(m_current_track, m_looped, to_milliseconds(m_start_position), to_milliseconds(m_end_position));
}

void audio_track::pause()
{
    if (m_unit == nullptr)
        return;
    m_playing = false;
    m_unit->pause();
}

void audio_track::resume()
{
    if (m_unit == nullptr)
        return;
    m_playing = true;
    m_unit->resume();
}

void audio_track::stop()
{
    if (m_unit == nullptr)
        return;
    m_playing = false;
    m_unit->stop();
}

} // namespace zvl::assets
