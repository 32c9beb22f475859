/*
 * Stands in for a video decoder: construction moves straight to the state with nothing to decode,
 * and decode_next() makes a new empty frame on each call.
 */
#include "zvl/audio_player/internal/dummy_video_track_impl.hpp"

namespace zvl {

dummy_video_track_impl::dummy_video_track_impl(const std::string& source_name, std::int32_t filtering_mode,
                                               loading_callback on_loaded)
    : p_impl(filtering_mode, std::move(on_loaded)), logged_object("dummy_video_track_impl " + source_name)
{
    m_decoding_state = state_loading;
    m_decoding_state = state_nothing_to_decode;
    // The callback runs inside the constructor, before the caller has the finished object.
    m_on_loaded(false);
}

std::unique_ptr<video_track::frame::p_impl> dummy_video_track_impl::decode_next()
{
    return std::make_unique<dummy_frame_impl>();
}

} // namespace zvl
