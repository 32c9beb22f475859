#include "zvl/effect_player/effect_player.hpp"
#include "zvl/effect_player/internal/effect/effect_manager.hpp"
#include "zvl/effect_player/internal/input/input_manager.hpp"

#include "zvl/effect_player/internal/effect_player_errors.hpp"

#include <zvl/utils/errors.hpp>
#include <zvl/utils/gcd_scheduler.hpp>

#include <algorithm>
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

// Callbacks of recognizer chains the calling thread is running.
thread_local int t_chain_callbacks = 0;

} // namespace

effect_player::chain_callback_scope::chain_callback_scope() noexcept { ++t_chain_callbacks; }

effect_player::chain_callback_scope::~chain_callback_scope() { --t_chain_callbacks; }

bool effect_player::chain_callback_scope::active() noexcept { return t_chain_callbacks > 0; }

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
    // A worker of the task queue waiting for a chain runs the chain's
    // tasks itself; one waiting for the applying thread would keep them
    // from the worker they may need, so it waits for the chain alone.
    const bool may_wait = !chain_callback_scope::active() && !gcd_scheduler::instance().runs_here();
    // The recognizer's chain is waited for below, and its callbacks take
    // the player mutex: a caller inside it (a listener of a synchronous
    // load) lets it go meanwhile.
    const platform::reentrant_mutex::release_scope released(m_mutex);
    std::unique_lock lock(m_playback_mutex);
    if (!transition_allowed(m_playback_state.load(), new_state))
        return;
    m_playback_state.store(new_state);
    const std::uint64_t number = ++m_playback_numbers;
    // A change not yet applied is replaced: its caller returns.
    m_pending_playback = new_state;
    m_pending_playback_number = number;
    m_playback_counts.most_pending =
        std::max<std::size_t>(m_playback_counts.most_pending, m_pending_playback.has_value() ? 1 : 0);
    // The applying thread cannot be waited for from inside a chain it may
    // be waiting for, nor by itself (a listener it calls).
    const bool waits = may_wait && m_playback_applier != std::this_thread::get_id();
    m_pending_playback_waits = waits;
    m_playback_changed.notify_all();
    if (waits) {
        // Until the change is applied or replaced, or this thread is handed
        // the applying: at most the change being applied is waited for.
        m_playback_changed.wait(lock, [&] {
            return m_pending_playback_number != number || m_settled_playback_number >= number ||
                   !m_playback_applier;
        });
        if (m_pending_playback_number == number && m_settled_playback_number < number) {
            apply_pending_playback(lock);
            return;
        }
    } else if (!m_playback_applier) {
        apply_pending_playback(lock);
        return;
    }
    lock.unlock();
    // Replaced, or left to the applying thread: a pause or stop still waits
    // for the frame being recognized, as one applied here does; from inside
    // that frame's chain it cannot.
    if (new_state != playback_state::active) {
        const auto hold = m_recognizer.engine().hold_chains();
    }
}

void effect_player::apply_pending_playback(std::unique_lock<std::mutex>& lock)
{
    m_playback_applier = std::this_thread::get_id();
    std::size_t applied = 0;
    // Wakes the waiting callers whatever way this ends: one may have been
    // handed the applying.
    struct hand_over {
        effect_player& player;
        ~hand_over()
        {
            player.m_playback_applier.reset();
            player.m_playback_changed.notify_all();
        }
    };
    const hand_over ending{*this};
    while (m_pending_playback && (applied == 0 || !m_pending_playback_waits)) {
        const playback_state next = *m_pending_playback;
        const std::uint64_t number = m_pending_playback_number;
        m_pending_playback.reset();
        // A change replaced before it was applied may leave the components
        // where they are.
        if (next != m_applied_playback) {
            m_applied_playback = next;
            lock.unlock();
            try {
                apply_playback(next);
            } catch (...) {
                lock.lock();
                m_settled_playback_number = std::max(m_settled_playback_number, number);
                throw;
            }
            lock.lock();
            ++applied;
            m_playback_counts.most_applied_by_one_call =
                std::max(m_playback_counts.most_applied_by_one_call, applied);
        }
        m_settled_playback_number = std::max(m_settled_playback_number, number);
        m_playback_changed.notify_all();
    }
}

effect_player::playback_counts effect_player::playback_change_counts()
{
    std::lock_guard lock(m_playback_mutex);
    return m_playback_counts;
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
