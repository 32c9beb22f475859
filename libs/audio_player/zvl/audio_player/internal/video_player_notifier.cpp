/*
 * Lets a thread sleep until a track needs decoding: tracks enter and leave a mutex-guarded set of
 * unowned pointers, and wait_for_work() sleeps while it is empty.
 */
#include "zvl/audio_player/internal/video_player_notifier.hpp"

namespace zvl {

video_player_notifier::video_player_notifier() : logged_object("video_player_fame_notifier")
{
    m_decoding.max_load_factor(1.0f);
}

void video_player_notifier::on_decoding_needed(video_track& track)
{
    {
        std::lock_guard lock(m_mutex);
        m_decoding.insert(&track);
    }
    m_condition.notify_all();
}

void video_player_notifier::on_decoding_not_needed(video_track& track)
{
    std::lock_guard lock(m_mutex);
    m_decoding.erase(&track);
}

void video_player_notifier::wake()
{
    std::lock_guard lock(m_mutex);
    m_wake = true;
    m_condition.notify_all();
}

void video_player_notifier::wait_for_work()
{
    std::unique_lock lock(m_mutex);
    if (m_decoding.empty())
        m_condition.wait(lock, [this] { return m_wake || !m_decoding.empty(); });
    // Each return uses up the wake, even one that found tracks waiting, so several wakes before a
    // wait count as one.
    m_wake = false;
}

} // namespace zvl
