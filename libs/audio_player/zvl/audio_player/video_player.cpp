#include "zvl/audio_player/video_player.hpp"

#include "zvl/audio_player/internal/video_player_notifier.hpp"
#include "zvl/utils/log.hpp"

#include <algorithm>
#include <condition_variable>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <vector>

namespace zvl {

// Lock order: the control mutex, then the player mutex, then a track's
// state mutex, then the notifier's mutex. The notifier thread never takes
// the control mutex, so a pause may join it with that mutex held.
class video_player::p_impl : public logged_object {
public:
    p_impl() : logged_object("video_player") { m_removed.max_load_factor(1.0f); }

    void resume();
    void pause();
    video_track* add_track(std::unique_ptr<video_track> track);
    void remove_track(video_track* track);
    bool update_tracks(bool wait_for_loading);

private:
    void run();
    // With the player mutex held: adopts the pending tracks and destroys the
    // removed ones.
    void take_over_tracks();

    std::vector<std::unique_ptr<video_track>> m_active; // the thread's own while it runs
    // Makes resume and pause whole steps for callers on any threads: one
    // thread at most, started and joined by one caller at a time.
    std::mutex m_control;
    std::thread m_thread; // under m_control; joinable while the thread runs
    std::mutex m_mutex;
    std::unordered_set<video_track*> m_removed;
    std::vector<std::unique_ptr<video_track>> m_pending;
    std::condition_variable m_condition;
    std::shared_ptr<video_player_notifier> m_notifier = std::make_shared<video_player_notifier>();
    bool m_stop = false; // under m_mutex; set for the running thread to end
};

void video_player::p_impl::resume()
{
    std::lock_guard control(m_control);
    if (m_thread.joinable())
        return;
    for (auto& track : m_active)
        track->resume();
    {
        std::lock_guard lock(m_mutex);
        m_stop = false;
    }
    m_notifier->wake();
    try {
        m_thread = std::thread([this] { run(); });
    } catch (const std::system_error& e) {
        throw std::system_error(e.code(), "thread constructor failed");
    }
}

void video_player::p_impl::pause()
{
    std::lock_guard control(m_control);
    if (m_thread.joinable()) {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_condition.notify_all();
        m_notifier->wake();
        m_thread.join();
    }
    for (auto& track : m_active)
        track->pause();
}

video_track* video_player::p_impl::add_track(std::unique_ptr<video_track> track)
{
    video_track* result = track.get();
    {
        std::lock_guard lock(m_mutex);
        track->set_decoding_state_notifier(m_notifier);
        m_pending.push_back(std::move(track));
    }
    m_notifier->wake();
    m_condition.notify_one();
    return result;
}

void video_player::p_impl::remove_track(video_track* track)
{
    std::lock_guard lock(m_mutex);
    m_removed.insert(track);
}

void video_player::p_impl::take_over_tracks()
{
    std::move(m_pending.begin(), m_pending.end(), std::back_inserter(m_active));
    m_pending.clear();
    std::erase_if(m_active, [this](const auto& track) { return m_removed.count(track.get()) != 0; });
    m_removed.clear();
}

bool video_player::p_impl::update_tracks(bool wait_for_loading)
{
    {
        std::lock_guard lock(m_mutex);
        take_over_tracks();
    }
    for (auto& track : m_active)
        track->update(wait_for_loading);
    return !m_active.empty();
}

void video_player::p_impl::run()
{
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            if (m_active.empty())
                m_condition.wait(lock, [this] { return !m_pending.empty() || m_stop; });
            // A stop leaves the lists as they are for the next run or for
            // update_tracks.
            if (m_stop)
                return;
            take_over_tracks();
        }
        m_notifier->wait_for_work();
        for (auto& track : m_active)
            track->decode_step();
    }
}

video_player::video_player() : m_impl(std::make_unique<p_impl>()) { m_impl->resume(); }

video_player::~video_player()
{
    try {
        m_impl->pause();
    } catch (...) {
        // Destruction goes on; the tracks are destroyed with the lists.
    }
}

void video_player::resume() { m_impl->resume(); }
void video_player::pause() { m_impl->pause(); }
video_track* video_player::add_track(std::unique_ptr<video_track> track) { return m_impl->add_track(std::move(track)); }
void video_player::remove_track(video_track* track) { m_impl->remove_track(track); }
bool video_player::update_tracks(bool wait_for_loading) { return m_impl->update_tracks(wait_for_loading); }

} // namespace zvl
