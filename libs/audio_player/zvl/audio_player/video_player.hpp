#pragma once

#include "zvl/audio_player/video_track.hpp"

#include <memory>

namespace zvl {

// The effect player's video tracks and the notifier thread that decodes
// them: it runs from construction, sleeps while no playing track wants a
// frame, and decodes one frame ahead for those that do. While it is paused
// (offline processing), update_tracks advances the tracks synchronously.
// Pause and resume may come from any threads at once: they take turns, each
// a whole step, so the last to take its turn decides whether the thread runs.
class video_player {
public:
    // Starts the notifier thread.
    video_player();
    // Stops and joins the notifier thread, then destroys the tracks.
    ~video_player();

    video_player(const video_player&) = delete;
    video_player& operator=(const video_player&) = delete;

    // Continues paused tracks and starts the thread; does nothing while it
    // runs. Raises std::system_error "thread constructor failed" when no
    // thread can be made.
    void resume();

    // Stops and joins the thread and pauses the playing tracks.
    void pause();

    // Takes ownership; the track is handed to the thread, which is woken.
    video_track* add_track(std::unique_ptr<video_track> track);

    // The track is destroyed by the thread's next pass (or the next
    // update_tracks); the caller must not use it afterwards.
    void remove_track(video_track* track);

    // For use while the thread is paused: takes over added tracks, destroys
    // removed ones, updates every track; returns whether any track exists.
    bool update_tracks(bool wait_for_loading);

    class p_impl;

private:
    std::unique_ptr<p_impl> m_impl;
};

} // namespace zvl
