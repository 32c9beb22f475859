#include "zvl/effect_player/effect_player.hpp"
#include "zvl/effect_player/internal/effect/effect_manager.hpp"
#include "zvl/effect_player/internal/input/input_manager.hpp"

#include "zvl/effect_player/internal/effect_player_errors.hpp"

#include <zvl/utils/errors.hpp>

#include <stdexcept>

namespace zvl {

namespace {

using playback_state = interfaces::effect_player_playback_state;

// Whether a request moves the playback from `from`; nothing else changes
// the state.
bool transition_allowed(playback_state from, playback_state to)
{
    switch (to) {
    case playback_state::active:
        return from != playback_state::active;
    case playback_state::paused:
        return from == playback_state::active;
    case playback_state::stopped:
        return from != playback_state::stopped;
    }
    return false;
}

} // namespace

void effect_player::surface_created(std::int32_t width, std::int32_t height)
{
    m_surface_created = true;
    log_info(tag(), "Surface 'created'");
    m_surface_size = size{width, height};
    m_effect_manager->set_surface_size(m_surface_size);
    if (auto current = m_effect_manager->current_context())
        current->surface_created(width, height);
}

void effect_player::surface_changed(std::int32_t width, std::int32_t height)
{
    if (m_surface_size == size{width, height})
        return;
    log_info(tag(), "Surface 'changed'");
    if (!m_surface_created)
        log_warning(tag(), "Surface change attempt while it's not created");
    m_surface_size = size{width, height};
    m_effect_manager->set_surface_size(m_surface_size);
    if (auto current = m_effect_manager->current_context())
        current->surface_changed(width, height);
}

void effect_player::surface_destroyed()
{
    log_info(tag(), "Surface 'destroyed'");
    playback_suspend(playback_state::paused);
    if (!m_surface_created) {
        log_warning(tag(), "Surface destruction attempt while it's not created");
        return;
    }
    m_effect_manager->surface_destroyed();
    m_surface_created = false;
}

void effect_player::playback_play() { request_playback(playback_state::active); }

void effect_player::playback_pause() { playback_suspend(playback_state::paused); }

void effect_player::playback_stop() { playback_suspend(playback_state::stopped); }

interfaces::effect_player_playback_state effect_player::get_playback_state() { return m_playback_state.load(); }

void effect_player::playback_suspend(playback_state new_state)
{
    if (new_state != playback_state::stopped && new_state != playback_state::paused)
        raise<std::invalid_argument>(effect_player_errors::player_unit, effect_player_errors::wrong_suspend_state_line,
                                     effect_player_errors::wrong_suspend_state);
    request_playback(new_state);
}

void effect_player::request_playback(playback_state new_state)
{
    bool applier = false;
    {
        std::lock_guard lock(m_playback_mutex);
        if (!transition_allowed(m_playback_state.load(), new_state))
            return;
        m_playback_state.store(new_state);
        m_playback_requests.push_back(new_state);
        // The thread applying requests takes this one too: waiting for it
        // could wait for this very thread, as when it stops the recognizer
        // while this is a listener inside the recognizer's chain.
        applier = !m_applying_playback;
        m_applying_playback = true;
    }
    // The recognizer's chain is waited for below, and its callbacks take
    // the player mutex: a caller inside it (a listener of a synchronous
    // load) lets it go meanwhile.
    const platform::reentrant_mutex::release_scope released(m_mutex);
    if (!applier) {
        // A pause or stop still waits for the frame being recognized, as
        // one applied here does; from inside that frame's chain it cannot.
        if (new_state != playback_state::active) {
            const auto hold = m_recognizer.engine().hold_chains();
        }
        return;
    }
    for (;;) {
        playback_state next;
        {
            std::lock_guard lock(m_playback_mutex);
            if (m_playback_requests.empty()) {
                m_applying_playback = false;
                return;
            }
            next = m_playback_requests.front();
            m_playback_requests.pop_front();
        }
        try {
            apply_playback(next);
        } catch (...) {
            // The requests left are applied by the next request's thread.
            std::lock_guard lock(m_playback_mutex);
            m_applying_playback = false;
            throw;
        }
    }
}

void effect_player::apply_playback(playback_state state)
{
    if (state == playback_state::active) {
        log_info(tag(), "Playback 'play'");
        m_recognizer.engine().resume();
        m_video.resume();
        std::lock_guard lock(m_mutex);
        if (auto current = m_effect_manager->current_context())
            current->play();
        return;
    }
    m_input_manager->release_all_touches();
    m_video.pause();
    m_recognizer.engine().stop();
    {
        std::lock_guard lock(m_mutex);
        if (auto current = m_effect_manager->current_context()) {
            if (state == playback_state::stopped) {
                log_info(tag(), "Playback 'stop'");
                current->stop();
            } else {
                log_info(tag(), "Playback 'pause'");
                current->pause();
            }
        }
    }
    m_last_face_count = 0;
    // The frame is the render thread's: its next draw drops it.
    if (state == playback_state::stopped)
        m_drop_current_frame.store(true);
    m_face_number_listeners.notify([](const auto& listener) { listener->on_face_number_changed(0); });
}

} // namespace zvl
