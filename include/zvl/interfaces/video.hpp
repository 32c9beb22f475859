#pragma once

#include <zvl/sdk_export.h>

#include <cstdint>
#include <memory>
#include <string>

namespace zvl::interfaces {

class image;
class media;

// Hears, on the render thread, whether the file of a video's load could be
// opened.
class ZVL_SDK_EXPORT video_loading_result_listener {
public:
    virtual ~video_loading_result_listener() = default;

    virtual void on_loading_result(bool success) = 0;
};

// What a video's decoder reports about its file: its duration in
// microseconds and a second value of the decoder's own.
struct video_track_info {
    std::uint64_t duration = 0;
    std::uint64_t value = 0;

    friend bool operator==(const video_track_info&, const video_track_info&) = default;
};

// An image whose pixels come from a playing video file. Loading returns at
// once; the listener hears the outcome at a later frame. Playback goes
// through as_media.
class ZVL_SDK_EXPORT video {
public:
    virtual ~video() = default;

    // The path of the last load, or the descriptor number in decimal.
    virtual std::string get_current_video() const = 0;
    // The size of the frame shown; before the first frame the decoder's
    // size, and 0 without a loaded file.
    virtual std::int32_t get_width() const = 0;
    virtual std::int32_t get_height() const = 0;
    // A file of the effect. A name the effect's folders cannot serve and a
    // filtering mode other than point or linear throw std::runtime_error;
    // after the latter the video has no file.
    virtual void load(const std::string& path, std::shared_ptr<video_loading_result_listener> listener) = 0;
    // An open descriptor, owned by the caller.
    virtual void load_by_fd(int fd, std::shared_ptr<video_loading_result_listener> listener) = 0;
    virtual std::shared_ptr<media> as_media() = 0;
    virtual std::shared_ptr<image> as_image() = 0;
    // All zero without a loaded file.
    virtual video_track_info get_track_info() const = 0;
    // zvl::interfaces::texture_filtering_mode; applies from the next load.
    virtual void set_filtering(std::int32_t mode) = 0;
    virtual std::int32_t get_filtering() const = 0;
};

} // namespace zvl::interfaces
