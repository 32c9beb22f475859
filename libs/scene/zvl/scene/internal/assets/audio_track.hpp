#pragma once

#include <zvl/interfaces/audio_track.hpp>
#include <zvl/interfaces/media.hpp>

#include <memory>
#include <string>

namespace zvl {

class asset_manager;
class audio_manager;
class audio_unit;
class resource_context;

namespace assets {

// A sound of the effect: one file played through a unit of the player's
// audio manager. The unit is made at load with the positions of that
// moment; volumes reach it scaled by the asset manager's effect volume.
// Each play is reported to the asset manager's audio-play observer, which
// records sounds while the effect captures audio. Render thread.
class audio_track final : public interfaces::audio_track,
                          public interfaces::media,
                          public std::enable_shared_from_this<audio_track> {
public:
    static constexpr float k_initial_volume = 0.7f;

    // Without an audio manager loads do nothing. The context, the asset
    // manager and the audio manager must outlive the track.
    audio_track(const resource_context& context, const asset_manager& assets, audio_manager* sounds);
    ~audio_track() override;

    void set_volume(float volume) override;
    float get_volume() const override { return m_volume; }
    void load(const std::string& path) override;
    std::string get_current_track() const override { return m_current_track; }
    std::shared_ptr<interfaces::media> as_media() override { return shared_from_this(); }

    void set_start_position(float seconds) override { m_start_position = seconds; }
    void set_end_position(float seconds) override { m_end_position = seconds; }
    void set_looped(bool looped) override { m_looped = looped; }
    bool is_looped() const override { return m_unit != nullptr && m_looped; }
    float get_start_position() const override { return m_start_position; }
    float get_end_position() const override { return m_end_position; }
    bool is_playing() const override { return m_unit != nullptr && m_playing; }
    void play() override;
    void pause() override;
    void stop() override;
    void resume() override;

private:
    const resource_context& m_resource_context;
    float m_start_position = 0;
    float m_end_position = 0;
    bool m_looped = false;
    float m_volume = k_initial_volume;
    std::string m_current_track;
    bool m_playing = false;
    audio_manager* m_audio_manager;
    const asset_manager& m_asset_manager;
    std::unique_ptr<audio_unit> m_unit;
};

} // namespace assets
} // namespace zvl
