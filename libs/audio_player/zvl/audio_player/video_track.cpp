/*
 * Plays a decoder's frames against the steady clock. The decoding side (update, decode_step)
 * pushes a frame when the queue is empty; the render side (get_current_frame) takes what is due
 * and asks the notifier for more, and a filled queue, a pause or a stop withdraws that request.
 * Control calls and decoding run under the state mutex, while get_current_frame takes only the
 * queue mutex and shares the clock and positions through atomics. Where both mutexes are held, the
 * state mutex comes first.
 */
#include "zvl/audio_player/video_track.hpp"

#include "zvl/audio_player/internal/dummy_video_track_impl.hpp"

#include <zvl/platform/steady_clock.hpp>

#include <algorithm>
#include <thread>

namespace zvl {

namespace {

// Both tests count: an empty frame with any other timestamp merely has no picture, and
// decode_next_frame drops it.
bool is_end_marker(const video_track::frame::p_impl& f)
{
    return f.is_empty() && f.timestamp() == video_track::frame::p_impl::end_of_stream;
}

} // namespace

// The descriptor is only turned into its decimal text, 7 into "7", and goes where the other
// overload passes its path.
std::unique_ptr<video_track> video_track::create(int file_descriptor, p_impl::loading_callback on_loaded,
                                                 std::int32_t filtering_mode)
{
    return std::make_unique<video_track>(std::make_unique<dummy_video_track_impl>(
        std::to_string(file_descriptor), filtering_mode, std::move(on_loaded)));
}

std::unique_ptr<video_track> video_track::create(const std::string& path, p_impl::loading_callback on_loaded,
                                                 std::int32_t filtering_mode)
{
    return std::make_unique<video_track>(
        std::make_unique<dummy_video_track_impl>(path, filtering_mode, std::move(on_loaded)));
}

video_track::video_track(std::unique_ptr<p_impl> decoder)
    : m_start_time(platform::system_steady_clock().now()), m_decoder(std::move(decoder))
{}

video_track::~video_track()
{
    // The notifier was handed a reference to this track, so the request is withdrawn while the
    // track is still whole.
    notify_decoding_not_needed();
    m_notifier.store(nullptr);
    m_decoder.reset();
    m_queue.clear();
}

void video_track::notify_decoding_needed()
{
    // The loaded shared_ptr keeps the notifier alive through the call even if another thread
    // replaces it meanwhile.
    if (auto notifier = m_notifier.load())
        notifier->on_decoding_needed(*this);
}

void video_track::notify_decoding_not_needed()
{
    if (auto notifier = m_notifier.load())
        notifier->on_decoding_not_needed(*this);
}

void video_track::set_decoding_state_notifier(std::shared_ptr<decoding_state_notifier> notifier)
{
    // The notifier is called with this mutex held, here and in most other methods, so it must not
    // call back into one that locks it.
    std::lock_guard lock(m_state_mutex);
    m_notifier.store(std::move(notifier));
    notify_decoding_needed();
}

std::uint64_t video_track::first_position() const
{
    // With a duration of 10,000,000 and no end, a start of 2,000,000 stays, while 12,000,000
    // becomes 10,000,000.
    return std::min({m_decoder->get_duration(), m_end_position.load(), m_start_position.load()});
}

std::uint64_t video_track::playback_time() const
{
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(platform::system_steady_clock().now() -
                                                                               m_start_time.load());
    // Another thread may move the start time past the instant read here; unclamped, a negative
    // difference would become a huge unsigned time.
    return static_cast<std::uint64_t>(std::max<std::int64_t>(elapsed.count(), 0)) + first_position();
}

void video_track::play(std::uint64_t start, std::uint64_t end, bool looped)
{
    std::lock_guard lock(m_state_mutex);
    m_start_position = start;
    m_end_position = end;
    m_position = first_position();
    m_looped = looped;
    m_decoder->seek(m_position, looped);
    m_state = state::playing;
    m_start_time = platform::system_steady_clock().now();
    notify_decoding_needed();
}

void video_track::pause()
{
    std::lock_guard lock(m_state_mutex);
    if (m_state != state::playing)
        return;
    m_decoder->on_pause();
    m_state = state::paused;
    notify_decoding_not_needed();
}

void video_track::resume()
{
    std::lock_guard lock(m_state_mutex);
    if (m_state != state::paused)
        return;
    m_start_time = platform::system_steady_clock().now() - std::chrono::microseconds(m_position.load());
    m_state = state::playing;
}

void video_track::stop()
{
    std::lock_guard lock(m_state_mutex);
    if (m_state != state::stopped) {
        m_decoder->on_stop();
        m_state = state::stopped;
        std::lock_guard queue_lock(m_queue_mutex);
        m_queue.clear();
    }
    notify_decoding_not_needed();
}

void video_track::update(bool wait_for_loading)
{
    std::lock_guard lock(m_state_mutex);
    if (wait_for_loading) {
        while (m_decoder->decoding_state() == p_impl::state_loading)
            std::this_thread::yield();
        if (m_decoder->decoding_state() != p_impl::state_nothing_to_decode)
            decode_next_frame();
        else
            notify_decoding_not_needed();
        return;
    }
    if (m_decoder->decoding_state() == p_impl::state_nothing_to_decode)
        notify_decoding_not_needed();
    else if (m_state == state::playing)
        decode_next_frame();
}

void video_track::decode_step()
{
    std::lock_guard lock(m_state_mutex);
    // A track that cannot or need not decode leaves the decoding set, so the
    // notifier thread sleeps instead of passing over it again and again.
    if (m_decoder->decoding_state() == p_impl::state_nothing_to_decode || m_state != state::playing)
        notify_decoding_not_needed();
    else
        decode_next_frame();
}

// Runs with the state mutex held.
void video_track::decode_next_frame()
{
    {
        std::unique_lock queue_lock(m_queue_mutex);
        // Only this function pushes, under the state mutex, so a queue found empty stays empty
        // until the push below and never holds more than one frame.
        if (!m_queue.empty()) {
            queue_lock.unlock();
            notify_decoding_not_needed();
            return;
        }
    }

    // Decoded without the queue mutex, so the render thread need not wait for the decoder.
    std::unique_ptr<frame::p_impl> next = m_decoder->decode_next();
    if (!next)
        return;
    const bool end_marker = is_end_marker(*next);
    if (next->is_empty() && !end_marker)
        return;
    // Read before the push: afterwards the pointer is moved from, and the render thread may
    // already have taken the frame.
    const std::int64_t timestamp = next->timestamp();
    {
        std::lock_guard queue_lock(m_queue_mutex);
        m_queue.push_front(std::move(next));
    }

    const std::uint64_t limit = std::min(m_decoder->get_duration(), m_end_position.load());
    // With a duration of 10,000,000 and an end of 4,000,000, a frame at 4,000,000 plays on and one
    // at 4,033,333 ends the pass. A limit of 0 turns the test off.
    if (limit != 0 && (end_marker || static_cast<std::uint64_t>(timestamp) > limit)) {
        if (m_looped) {
            m_decoder->seek_impl(first_position(), m_looped);
            // Playback time falls back to the first position, which lets get_current_frame discard
            // the queued frame beyond the limit.
            m_start_time = platform::system_steady_clock().now();
        } else {
            // The frame just pushed stays queued; get_current_frame does not test the state and
            // can still hand it out.
            m_state = state::stopped;
            notify_decoding_not_needed();
        }
    }
}

std::unique_ptr<video_track::frame::p_impl> video_track::get_current_frame()
{
    // Callers get an empty frame, not null, when nothing is due.
    std::unique_ptr<frame::p_impl> result = std::make_unique<empty_impl>();
    const std::uint64_t now_time = playback_time();
    for (;;) {
        std::unique_lock queue_lock(m_queue_mutex);
        if (m_last_presented_time > now_time && !m_queue.empty()) {
            // Playback time went back (a restart or a loop): frames later
            // than it are stale. The end marker counts as the latest.
            std::erase_if(m_queue,
                          [&](const auto& f) { return static_cast<std::uint64_t>(f->timestamp()) > now_time; });
        }
        if (m_queue.empty())
            break;
        const auto& oldest = *m_queue.back();
        // The marker's timestamp of -1 converts to the largest unsigned value, so without the
        // second test it would never be due.
        if (static_cast<std::uint64_t>(oldest.timestamp()) > now_time && !is_end_marker(oldest))
            break;
        result = std::move(m_queue.back());
        m_queue.pop_back();
        m_last_presented_time = now_time;
        queue_lock.unlock();

        if (is_end_marker(*result)) {
            m_start_time = platform::system_steady_clock().now();
            m_position = first_position();
            break;
        }
        m_position = static_cast<std::uint64_t>(result->timestamp());
    }
    // Asked even when no frame was taken; if the queue is still filled, decode_next_frame
    // withdraws the request.
    if (is_playing())
        notify_decoding_needed();
    return result;
}

} // namespace zvl
