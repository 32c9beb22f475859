#pragma once

#include "zvl/scene/internal/assets/images/image.hpp"

#include <zvl/audio_player/video_track.hpp>
#include <zvl/interfaces/media.hpp>
#include <zvl/interfaces/video.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace zvl {

class resource_context;
class video_player;

namespace assets {

// An image whose pixels come from a video file decoded by the effect's
// video player. A load hands a new track to the player; once per frame
// update reports a finished load to the listener and shows the frame that
// is due. Render thread, except the tracks' loading callbacks, which may
// run on the player's thread and only leave a result for the next update.
class video final : public image,
                    public interfaces::video,
                    public interfaces::media,
                    public std::enable_shared_from_this<video> {
public:
    // A file path or an open descriptor.
    using track_source = std::variant<std::string, int>;
    using track_maker = std::function<std::unique_ptr<video_track>(
        const track_source& source, video_track::p_impl::loading_callback on_loaded, std::int32_t filtering)>;

    // The context and the player must outlive the video.
    video(std::string name, fxr_render_engine* engine, const resource_context& context, video_player& player);
    // Hands the track back to the player, which destroys it.
    ~video() override;

    interfaces::image_type get_type() const override { return interfaces::image_type::video; }
    std::shared_ptr<interfaces::video> as_video() override { return shared_from_this(); }
    std::shared_ptr<interfaces::image> as_image() override { return shared_from_this(); }
    std::shared_ptr<interfaces::media> as_media() override { return shared_from_this(); }

    std::string get_current_video() const override { return m_current_video; }
    std::int32_t get_width() const override;
    std::int32_t get_height() const override;
    void load(const std::string& path, std::shared_ptr<interfaces::video_loading_result_listener> listener) override;
    void load_by_fd(int fd, std::shared_ptr<interfaces::video_loading_result_listener> listener) override;
    interfaces::video_track_info get_track_info() const override;
    void set_filtering(std::int32_t mode) override { m_filtering = mode; }
    std::int32_t get_filtering() const override { return m_filtering; }

    void set_start_position(float seconds) override { m_start_position = seconds; }
    void set_end_position(float seconds) override { m_end_position = seconds; }
    void set_looped(bool looped) override { m_looped = looped; }
    bool is_looped() const override { return m_looped; }
    float get_start_position() const override { return static_cast<float>(m_start_position); }
    float get_end_position() const override { return static_cast<float>(m_end_position); }
    bool is_playing() const override;
    void play() override;
    void pause() override;
    void stop() override;
    void resume() override;

    void update(const frame_data& frame) override;

    // The outcome of the last load if it is known and not yet heard; taking
    // it means the listener will not hear it.
    std::optional<bool> take_loading_result();
    // Whether a frame has reached the texture since the last load.
    bool has_image() const noexcept { return m_has_image; }
    // Decodes a frame now, so a video that is not playing still shows its
    // first frame.
    void decode_next_frame();

    // Where tracks come from; by default video_track::create.
    void set_track_maker(track_maker maker) { m_make_track = std::move(maker); }

private:
    // What a track's loading callback leaves for the render thread: the
    // result and its pending bit, stored together. A callback holds it
    // weakly, so a callback of a replaced track or of a destroyed video
    // writes nothing anyone reads.
    struct loading_slot {
        static constexpr std::uint8_t pending = 1;
        static constexpr std::uint8_t succeeded = 2;
        std::atomic<std::uint8_t> value{0};
    };

    void start_track(const track_source& source, std::shared_ptr<interfaces::video_loading_result_listener> listener);
    void release_track();
    void report_loading();
    void upload_current_frame();

    const resource_context& m_resource_context;
    bool m_looped = false;
    double m_start_position = 0;
    double m_end_position = 0;
    std::string m_current_video;
    std::unique_ptr<video_track::frame::p_impl> m_current_frame;
    std::int32_t m_frame_width = 0;
    std::int32_t m_frame_height = 0;
    video_player& m_video_player;
    // Owned by the player; null before the first load and after a load
    // that failed once the old track was handed back.
    video_track* m_track = nullptr;
    std::shared_ptr<loading_slot> m_loading;
    std::shared_ptr<interfaces::video_loading_result_listener> m_listener;
    bool m_has_image = false;
    bool m_upload_pending = false;
    std::int32_t m_filtering = static_cast<std::int32_t>(interfaces::texture_filtering_mode::linear);
    track_maker m_make_track;
};

} // namespace assets
} // namespace zvl
