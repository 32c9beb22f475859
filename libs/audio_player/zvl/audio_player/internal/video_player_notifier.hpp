#pragma once

#include "zvl/audio_player/video_track.hpp"
#include "zvl/utils/log.hpp"

#include <condition_variable>
#include <mutex>
#include <unordered_set>

namespace zvl {

// The set of tracks that want a frame decoded, and the sleep of the
// notifier thread while that set is empty.
class video_player_notifier final : public video_track::decoding_state_notifier, public logged_object {
public:
    video_player_notifier();

    void on_decoding_needed(video_track& track) override;
    void on_decoding_not_needed(video_track& track) override;

    // Makes a waiting (or the next) wait_for_work return.
    void wake();

    // Returns at once while some track wants decoding; otherwise sleeps
    // until one does or until woken.
    void wait_for_work();

private:
    std::mutex m_mutex;
    bool m_wake = false;
    std::unordered_set<video_track*> m_decoding;
    std::condition_variable m_condition;
};

} // namespace zvl
