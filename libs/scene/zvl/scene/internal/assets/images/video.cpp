/*
 * Plays a video file into a texture. A load gives a new track to the player, which owns it, and
 * resets the playing range; play then turns the range into microseconds. The track's callback
 * leaves one result byte in a shared slot, and update, called once per frame, passes it to the
 * listener before it takes the next decoded frame. A frame that is not ready, or that the engine
 * cannot take yet, is kept and tried again by later updates. On Metal its pixels are uploaded;
 * otherwise the decoder's own texture is attached.
 */
#include "zvl/scene/internal/assets/images/video.hpp"

#include "zvl/scene/internal/scene_errors.hpp"

#include "zvl/scene/internal/assets/images/video_frame.hpp"
#include "zvl/scene/internal/io/effect_file.hpp"
#include "zvl/scene/fxr_render_engine.hpp"

#include <zvl/audio_player/video_player.hpp>
#include <zvl/utils/errors.hpp>

#include <stdexcept>
#include "zvl/scene/internal/render/fxr_renderer/builders/textures/texture_upload.hpp"

namespace zvl::assets {

namespace {

namespace errors = scene_errors::video;

using interfaces::pixel_format_type;
using interfaces::texture_filtering_mode;

// Seconds on the video's time line as track microseconds; negative and NaN
// positions are the start, positions past the range the end.
std::uint64_t to_microseconds(double seconds)
{
    const double us = seconds * 1'000'000.0;
    // Written as a negated comparison so that NaN, for which every ordering test is false, also
    // takes this branch.
    if (!(us > 0))
        return 0;
    // As a double this bound is 2 to the power of 64; anything from there up would overflow the
    // cast below, which is undefined behaviour.
    if (us >= 18'446'744'073'709'551'615.0)
        return video_track::no_end;
    return static_cast<std::uint64_t>(us);
}

std::unique_ptr<video_track> make_track(const video::track_source& source,
                                        video_track::p_impl::loading_callback on_loaded, std::int32_t filtering)
{
    if (const int* fd = std::get_if<int>(&source))
        return video_track::create(*fd, std::move(on_loaded), filtering);
    return video_track::create(std::get<std::string>(source), std::move(on_loaded), filtering);
}

} // namespace

video::video(std::string name, fxr_render_engine* engine, const resource_context& context, video_player& player)
    : image(std::move(name), engine, true), m_resource_context(context), m_video_player(player),
      m_make_track(make_track)
{}

video::~video() { release_track(); }

// remove_track destroys the track, so the raw pointer is cleared at once and a second call does
// nothing.
void video::release_track()
{
    if (m_track == nullptr)
        return;
    m_video_player.remove_track(m_track);
    m_track = nullptr;
}

// The size of the last frame taken wins; before one arrives the decoder's size serves, and without
// a track the result is 0.
std::int32_t video::get_width() const
{
    if (m_frame_width != 0)
        return m_frame_width;
    return m_track != nullptr ? m_track->decoder().get_frame_size().first : 0;
}

std::int32_t video::get_height() const
{
    if (m_frame_height != 0)
        return m_frame_height;
    return m_track != nullptr ? m_track->decoder().get_frame_size().second : 0;
}

interfaces::video_track_info video::get_track_info() const
{
    if (m_track == nullptr)
        return {};
    return {m_track->decoder().get_duration(), m_track->decoder().get_extra_value()};
}

void video::load(const std::string& path, std::shared_ptr<interfaces::video_loading_result_listener> listener)
{
    // A name the effect cannot serve fails before anything changes.
    const Url resolved = io::find_effect_file(m_resource_context, path);
    start_track(resolved.path, std::move(listener));
    m_current_video = path;
}

void video::load_by_fd(int fd, std::shared_ptr<interfaces::video_loading_result_listener> listener)
{
    start_track(fd, std::move(listener));
    m_current_video = std::to_string(fd);
}

void video::start_track(const track_source& source, std::shared_ptr<interfaces::video_loading_result_listener> listener)
{
    // The old track goes back to the player first; from here on a failure
    // leaves the video without a track.
    release_track();
    m_listener = std::move(listener);
    m_has_image = false;
    // set_filtering stores any number, so the mode is checked here, before a track is made with
    // it.
    if (m_filtering != static_cast<std::int32_t>(texture_filtering_mode::point) &&
        m_filtering != static_cast<std::int32_t>(texture_filtering_mode::linear))
        raise<std::runtime_error>(errors::k_source, errors::k_unsupported_filtering_line,
                                  errors::k_unsupported_filtering);

    // A new slot for each load lets the old one expire, so a late callback of the replaced track
    // cannot be taken for this load's result.
    m_loading = std::make_shared<loading_slot>();
    auto on_loaded = [slot = std::weak_ptr<loading_slot>(m_loading)](bool succeeded) {
        // One atomic store carries both bits: 3 means loaded, 1 means failed, and 0 means nothing
        // to hear yet.
        if (auto alive = slot.lock())
            alive->value.store(loading_slot::pending | (succeeded ? loading_slot::succeeded : 0));
    };
    // The slot exists before the track is made, since the callback may come from another thread at
    // once. The player takes ownership; m_track only borrows.
    m_track = m_video_player.add_track(m_make_track(source, std::move(on_loaded), m_filtering));
    // A range set before a load is lost here; -1 means no end, as play treats any end of 0 or
    // less.
    m_start_position = 0;
    m_end_position = -1;
}

bool video::is_playing() const { return m_track != nullptr && m_track->is_playing(); }

void video::play()
{
    if (m_track == nullptr)
        return;
    const std::uint64_t end = m_end_position <= 0 ? video_track::no_end : to_microseconds(m_end_position);
    // A range of 2 to 5.5 seconds is passed as 2,000,000 and 5,500,000.
    m_track->play(to_microseconds(m_start_position), end, m_looped);
}

void video::pause()
{
    if (m_track != nullptr)
        m_track->pause();
}

void video::stop()
{
    if (m_track != nullptr)
        m_track->stop();
}

void video::resume()
{
    if (m_track != nullptr)
        m_track->resume();
}

std::optional<bool> video::take_loading_result()
{
    if (m_loading == nullptr)
        return std::nullopt;
    // Exchange reads and clears in one step, so a result is heard once and one stored meanwhile is
    // not lost.
    const std::uint8_t result = m_loading->value.exchange(0);
    if ((result & loading_slot::pending) == 0)
        return std::nullopt;
    return (result & loading_slot::succeeded) != 0;
}

void video::decode_next_frame()
{
    if (m_track != nullptr)
        m_track->update(true);
}

void video::report_loading()
{
    // Without a listener the result stays in the slot for take_loading_result.
    if (m_listener == nullptr || m_loading == nullptr)
        return;
    const std::uint8_t result = m_loading->value.exchange(0);
    if ((result & loading_slot::pending) == 0)
        return;
    // The listener may load another file; it stays alive for the call.
    const auto listener = m_listener;
    listener->on_loading_result((result & loading_slot::succeeded) != 0);
}

void video::update(const frame_data&)
{
    if (m_track == nullptr)
        return;
    report_loading();
    // The listener may have started a load that failed, which leaves no track.
    if (m_track == nullptr)
        return;
    std::unique_ptr<video_track::frame::p_impl> taken = m_track->get_current_frame();
    if (taken == nullptr || taken->is_empty()) {
        // No new frame is due: the kept one is tried again once its flag says it is ready.
        if (m_upload_pending && m_current_frame != nullptr && m_current_frame->get_flag())
            upload_current_frame();
        return;
    }
    m_current_frame = std::move(taken);
    const video_frame_view view = video_frame_view::of(*m_current_frame);
    m_frame_width = view.width;
    m_frame_height = view.height;
    if (m_current_frame->get_flag()) {
        upload_current_frame();
    } else {
        m_upload_pending = true;
        m_has_image = false;
    }
}

// Needs a non-null m_current_frame. It reads the view again because a pending frame may arrive
// here in a later update than the one that took it.
void video::upload_current_frame()
{
    const video_frame_view view = video_frame_view::of(*m_current_frame);
    pixel_format_type format;
    switch (static_cast<video_frame_view::order>(view.components)) {
    case video_frame_view::order::rgba:
        format = pixel_format_type::rgba8;
        break;
    case video_frame_view::order::bgra:
        format = pixel_format_type::bgra8;
        break;
    default:
        // A frame that cannot be shown is not tried again at every update.
        m_upload_pending = false;
        raise<std::runtime_error>(errors::k_source, errors::k_unsupported_swizzle_line, errors::k_unsupported_swizzle);
    }
    m_has_image = true;
    fxr_render_engine& engine = *render_engine();
    const auto handle = static_cast<std::uint32_t>(get_texture_handle());
    if (engine.backend_type() == interfaces::render_backend_type::metal) {
        texture_upload upload;
        upload.width = static_cast<std::uint32_t>(view.width);
        upload.height = static_cast<std::uint32_t>(view.height);
        upload.format = static_cast<std::uint32_t>(format);
        upload.filtering = m_filtering;
        upload.data = data_t::create_non_owning(view.pixels, view.size);
        upload.row_stride = view.row_stride;
        engine.update_texture(handle, upload);
        m_upload_pending = false;
        return;
    }
    // OpenGL shows the decoder's own texture; until the GPU resources exist
    // there is nothing to attach it to, so the frame stays pending.
    if (engine.is_built() && engine.backend() != nullptr) {
        // No pixels are copied; m_current_frame keeps the frame until the next one is taken.
        engine.backend_with_added_objects()->set_external_texture(handle, view.native_texture);
        m_upload_pending = false;
    } else {
        m_upload_pending = true;
    }
}

} // namespace zvl::assets
