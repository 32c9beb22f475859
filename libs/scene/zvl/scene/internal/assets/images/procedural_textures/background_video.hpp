#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace zvl {

class fxr_render_engine;
class frame_data;
class resource_context;
class video_player;

namespace interfaces {
class image;
class video;
} // namespace interfaces

namespace assets {

// Hears once, on the render thread, whether a background video opened.
class video_loading_listener {
public:
    virtual ~video_loading_listener() = default;
    virtual void on_loading_result(bool success) = 0;
};

// What the camera composer uses of the video it shows behind the person.
// A load returns at once; the video keeps the outcome and hands it to the
// listener from its next per-frame update, unless the caller takes it
// first. Render thread.
class background_video {
public:
    virtual ~background_video() = default;

    // What materials bind; never null.
    virtual std::shared_ptr<interfaces::image> as_image() = 0;
    // The script-visible video, or null in a build without video playback.
    virtual std::shared_ptr<interfaces::video> as_video() = 0;

    virtual void load(const std::string& path, std::shared_ptr<video_loading_listener> listener) = 0;
    virtual void load_by_fd(int fd, std::shared_ptr<video_loading_listener> listener) = 0;
    // The outcome the video holds and has not handed over yet; taking it
    // clears it.
    virtual std::optional<bool> take_loading_result() = 0;
    virtual void update(const frame_data& frame) = 0;
    // Whether a frame has reached the video's texture.
    virtual bool has_image() const = 0;
    // Width and height of the frames; (0, 0) without a file.
    virtual std::pair<std::int32_t, std::int32_t> frame_size() const = 0;

    virtual void set_looped(bool looped) = 0;
    virtual void play() = 0;
    // Makes the first frame available without waiting for the next update.
    virtual void decode_next_frame() = 0;
};

// The background video of a composer named `name` + "_vbg_video", attached
// to the player.
std::shared_ptr<background_video> make_background_video(const std::string& name, fxr_render_engine& engine,
                                                        resource_context* context, video_player& player);

} // namespace assets
} // namespace zvl
