/*
 * Exposes media, audio tracks and videos to scripts, and supplies the listener that carries a
 * video's loading result back to a script function. Converting a script value to a listener stores
 * the function in its context's table and leaves the listener holding the key. When native code
 * reports the result, the listener gives up the key and has the context call the function. The
 * context may be gone by then, so the listener checks a life token before it touches the context.
 */
#include "zvl/js_engine/internal/api/asset_classes.hpp"
#include "zvl/js_engine/internal/api/content_classes.hpp"
#include "zvl/js_engine/internal/api/video_listener.hpp"

#include <zvl/interfaces/audio_track.hpp>
#include <zvl/interfaces/media.hpp>
#include <zvl/interfaces/video.hpp>

#include <stdexcept>
#include <utility>

namespace zvl::js::bind {

namespace {

// Text of the exception thrown when a script value leads back to no context.
constexpr const char* k_no_context = "the value belongs to no script context";

} // namespace

using listener_traits = js_traits<std::shared_ptr<interfaces::video_loading_result_listener>>;

// The function itself stays in the context's table and only its key is kept here. The life token
// is taken at the same time, so that later calls can tell whether the context still exists.
listener_traits::video_loading_result_listener_impl::video_loading_result_listener_impl(context& ctx,
                                                                                        const value& callback)
    : m_ctx(ctx), m_ctx_alive(ctx.life_token()), m_key(ctx.add_pending_callback(callback))
{}

// A listener that dies uncalled (its load threw, a later load replaced it,
// its video went) takes its function out of the table: nothing would ever
// call it, and the table would keep it from the collector for good.
listener_traits::video_loading_result_listener_impl::~video_loading_result_listener_impl()
{
    // A key of 0 means the result was already delivered or dropped, so there is nothing left to
    // remove. With the context gone, m_ctx must not be used at all.
    if (m_key != 0 && !m_ctx_alive.expired())
        m_ctx.drop_pending_callback(m_key);
}

void listener_traits::video_loading_result_listener_impl::on_loading_result(bool success)
{
    // The key is taken and zeroed before the call, which makes the listener good for one result.
    // With key 7, the first result takes 7 and leaves 0, and a second result reads 0 and returns.
    // The destructor sees the same 0, even if the script's function causes the listener to be
    // destroyed.
    const std::uint64_t key = std::exchange(m_key, 0);
    if (key == 0 || m_ctx_alive.expired())
        return;
    // The result becomes a boolean of the same context and is the function's one argument. No
    // member is used after this call.
    m_ctx.call_pending_callback(key, {value::boolean(m_ctx, success)});
}

std::shared_ptr<interfaces::video_loading_result_listener> listener_traits::from_js(const value& v)
{
    // The value knows only its engine context, so the wrapper that owns the callback table is
    // looked up from it. It must be found before the listener is made, since the constructor takes
    // it by reference.
    context* ctx = context::from_js_context(v.ctx());
    if (ctx == nullptr)
        throw std::logic_error(k_no_context);
    return std::make_shared<video_loading_result_listener_impl>(*ctx, v);
}

} // namespace zvl::js::bind

namespace zvl {

using js::bind::fwrapper;

void register_media(js::bind::module& target)
{
    using interfaces::media;

    // Shared playback rows live on this class; "AudioTrack" and "Video" do not repeat them and
    // offer asMedia instead.
    js::bind::class_registrar<media>(target, "Media")
        .method("setStartPosition", fwrapper<&media::set_start_position>{})
        .method("setEndPosition", fwrapper<&media::set_end_position>{})
        .method("setLooped", fwrapper<&media::set_looped>{})
        .method("isLooped", fwrapper<&media::is_looped>{})
        .method("getStartPosition", fwrapper<&media::get_start_position>{})
        .method("getEndPosition", fwrapper<&media::get_end_position>{})
        .method("isPlaying", fwrapper<&media::is_playing>{})
        .method("play", fwrapper<&media::play>{})
        .method("pause", fwrapper<&media::pause>{})
        .method("stop", fwrapper<&media::stop>{})
        .method("resume", fwrapper<&media::resume>{});
}

void register_audio_track(js::bind::module& target)
{
    using interfaces::audio_track;

    js::bind::class_registrar<audio_track>(target, "AudioTrack")
        .method("setVolume", fwrapper<&audio_track::set_volume>{})
        .method("getVolume", fwrapper<&audio_track::get_volume>{})
        .method("load", fwrapper<&audio_track::load>{})
        .method("getCurrentTrack", fwrapper<&audio_track::get_current_track>{})
        .method("asMedia", fwrapper<&audio_track::as_media>{});
}

// A descriptor load is admitted like every descriptor a script hands over:
// only a file of the effect's folders reaches the video.
void register_video(js::bind::module& target)
{
    using interfaces::video;

    js::bind::class_registrar<video>(target, "Video")
        .method("asImage", fwrapper<&video::as_image>{})
        .method("getCurrentVideo", fwrapper<&video::get_current_video>{})
        .method("getWidth", fwrapper<&video::get_width>{})
        .method("getHeight", fwrapper<&video::get_height>{})
        .method("load", fwrapper<&video::load>{})
        .method("loadByFd", &js::bind::descriptor_row<&video::load_by_fd>)
        .method("asMedia", fwrapper<&video::as_media>{});
}

} // namespace zvl
