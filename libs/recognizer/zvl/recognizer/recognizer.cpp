// The recognizer engine: buffers, states, the start rule and the option
// setters. The per-frame chain and the feature set live in their own units.

#include "zvl/recognizer/recognizer.hpp"

#include "zvl/recognizer/internal/recognizer_chain.hpp"
#include "zvl/recognizer/internal/recognizer_errors.hpp"

#include <zvl/utils/errors.hpp>
#include <zvl/utils/gcd_scheduler.hpp>
#include <zvl/utils/perf_meter.hpp>

#include <string>

namespace zvl {

recognizer::impl::impl(interfaces::recognizer_mode mode) : logged_object("Recognizer")
{
    m_instances.max_load_factor(1.0f);
    m_parked_instances.max_load_factor(1.0f);
    m_chain = std::make_unique<chain>(*this);
    set_mode(mode);
    fill_registry();
}

recognizer::impl::~impl()
{
    try {
        set_state(recognizer_state::stopped);
        // A stop from a callback leaves the state stopped while the chain
        // that called it still runs: that chain uses this engine to its end.
        wait_last_task();
    } catch (...) {
        log_unexpected(std::current_exception());
    }
}

void recognizer::impl::set_mode(interfaces::recognizer_mode mode)
{
    switch (mode) {
    case interfaces::recognizer_mode::synchronous:
        break;
    case interfaces::recognizer_mode::asynchronous:
        // Made now, so the process-wide queue outlives this engine.
        gcd_scheduler::instance();
        break;
    default:
        raise<std::invalid_argument>(recognizer_errors::unit, recognizer_errors::bad_mode_line,
                                     recognizer_errors::bad_mode + std::to_string(static_cast<int>(mode)));
    }
    // Chains read the mode as they go: change it only while none is in
    // flight.
    run_paused([this, mode] { m_mode = mode; });
}

void recognizer::impl::push_frame_data(frame_data& frame)
{
    // One meter per pushing thread: the meter itself is not synchronised.
    thread_local utils::perf_meter meter("recognizer");
    const utils::perf_meter_scope timing(meter);
    // The frame and the chain that takes it come in together: a stop's
    // clear between them would leave that chain without a frame.
    bool start = false;
    {
        std::unique_lock lock(m_state_mutex);
        m_input_buffer.push(frame);
        try {
            request_waiting_chains(start);
        } catch (...) {
            lock.unlock();
            if (start)
                m_chain->start_requested();
            throw;
        }
    }
    if (start)
        m_chain->start_requested();
}

void recognizer::impl::request_waiting_chains(bool& start)
{
    // Each request claims one waiting frame; the start rule ends the loop
    // at two chains in flight at most.
    for (;;) {
        const std::size_t requested = m_unclaimed_requests;
        if (schedule_processing())
            start = true;
        if (m_unclaimed_requests == requested)
            return;
    }
}

bool recognizer::impl::schedule_processing()
{
    // A chain may start while two finished frames wait, not while three do.
    if (m_free_slots.load() <= 0 || m_frames_waiting.load() > 2 || m_state != recognizer_state::running ||
        m_holds != 0 || m_input_buffer.size() <= m_unclaimed_requests)
        return false;
    const bool use_future = (m_options.use_future_filter.load() || m_options.use_future_interpolate.load()) &&
                            !m_options.offline_mode.load();

    // A layout error throws here, before the slot is taken or any task of
    // the chain exists.
    update_layout();
    m_free_slots.fetch_sub(1);
    ++m_unclaimed_requests;
    try {
        return m_chain->request_frame(use_future);
    } catch (...) {
        --m_unclaimed_requests;
        m_free_slots.fetch_add(1);
        throw;
    }
}

bool recognizer::impl::pop_frame_data(frame_data& frame)
{
    if (m_mode == interfaces::recognizer_mode::synchronous)
        wait_last_task();
    std::int32_t waiting = m_frames_waiting.load();
    while (waiting > 0 && !m_frames_waiting.compare_exchange_weak(waiting, waiting - 1)) {
    }
    return m_output_buffer.pop(frame);
}

bool recognizer::impl::process(frame_data& frame)
{
    // A processed-frame callback of this engine runs inside its chain, and
    // a process waits for that chain to end: it would wait for itself.
    if (m_chain->runs_here()) {
        log_error(tag(), "recognizer::process(): cannot process a frame from a processed-frame callback of the "
                         "same recognizer");
        return false;
    }
    // The frame is worked on in the current-frame slot, which a chain in
    // flight still uses.
    wait_last_task();
    frame.swap(m_current_frame);
    bool processed = false;
    try {
        {
            std::lock_guard lock(m_state_mutex);
            update_layout();
        }
        if (std::exception_ptr error = m_chain->run_process())
            std::rethrow_exception(error);
        processed = true;
    } catch (...) {
        log_unexpected(std::current_exception());
    }
    frame.swap(m_current_frame);
    return processed;
}

void recognizer::impl::run_paused(std::function<void()> fn)
{
    std::unique_lock lock(m_state_mutex);
    const bool start = run_paused(lock, std::move(fn));
    lock.unlock();
    if (start)
        m_chain->start_requested();
}

bool recognizer::impl::run_paused(std::unique_lock<std::recursive_mutex>& lock, std::function<void()> fn)
{
    if (m_chain->runs_here()) {
        m_chain->defer(std::move(fn));
        return false;
    }
    take_hold(lock);
    try {
        fn();
    } catch (...) {
        // The frames pushed meanwhile still get their chains.
        if (end_hold()) {
            lock.unlock();
            m_chain->start_requested();
        }
        throw;
    }
    return end_hold();
}

recognizer::impl::chain_hold recognizer::impl::hold_chains()
{
    if (m_chain->runs_here())
        return chain_hold{};
    std::unique_lock lock(m_state_mutex);
    take_hold(lock);
    return chain_hold{this};
}

void recognizer::impl::take_hold(std::unique_lock<std::recursive_mutex>& lock)
{
    ++m_holds;
    // The chains are waited for without the mutex: a chain ending takes it
    // to run the work its callbacks put off.
    try {
        while (!m_chain->idle()) {
            lock.unlock();
            m_chain->wait_idle();
            lock.lock();
        }
    } catch (...) {
        if (!lock.owns_lock())
            lock.lock();
        --m_holds;
        throw;
    }
}

bool recognizer::impl::end_hold() noexcept
{
    if (--m_holds != 0)
        return false;
    // Pushes meanwhile started no chain: the frames they left get theirs
    // now, as far as the start rule allows, or they would wait for a push
    // that may never come.
    return request_waiting_chains_logged();
}

recognizer::impl::chain_hold::~chain_hold()
{
    if (!m_engine)
        return;
    bool start = false;
    {
        std::lock_guard lock(m_engine->m_state_mutex);
        start = m_engine->end_hold();
    }
    // A synchronous chain runs here, so not under the state mutex.
    if (start)
        m_engine->m_chain->start_requested();
}

void recognizer::impl::set_state(recognizer_state state)
{
    std::unique_lock lock(m_state_mutex);
    if (state == m_state)
        return;
    if (state == recognizer_state::running) {
        const bool start = resume_locked();
        lock.unlock();
        if (start)
            m_chain->start_requested();
        return;
    }
    m_state = state;
    if (state == recognizer_state::paused) {
        lock.unlock();
        wait_last_task();
        return;
    }
    if (m_chain->runs_here()) {
        // The chain that calls still uses the frame slots and the features,
        // so those wait for its end; the frames pushed or finished before
        // the stop go now, so that neither a resume nor a push after it can
        // tell them from the frames that come after.
        m_input_buffer.clear();
        m_output_buffer.clear();
        m_frames_waiting = 0;
        m_stop_from_callback = true;
        return;
    }
    // Held from here, so a resume meanwhile starts nothing before the clear.
    const bool start = run_paused(lock, [this] { clear_now(); });
    lock.unlock();
    if (start)
        m_chain->start_requested();
}

recognizer_state recognizer::impl::state() const
{
    std::lock_guard lock(m_state_mutex);
    return m_state;
}

void recognizer::impl::pause()
{
    {
        std::lock_guard lock(m_state_mutex);
        if (m_state == recognizer_state::paused)
            return;
        m_state = recognizer_state::paused;
    }
    wait_last_task();
}

void recognizer::impl::resume()
{
    bool start = false;
    {
        std::lock_guard lock(m_state_mutex);
        start = resume_locked();
    }
    // A synchronous chain runs here, so not under the state mutex.
    if (start)
        m_chain->start_requested();
}

bool recognizer::impl::resume_locked() noexcept
{
    m_state = recognizer_state::running;
    // Pushes while paused or stopped started no chain: their frames get
    // theirs now, or every later push would pop the frame before its own.
    return request_waiting_chains_logged();
}

bool recognizer::impl::request_waiting_chains_logged() noexcept
{
    bool start = false;
    try {
        request_waiting_chains(start);
    } catch (...) {
        log_unexpected(std::current_exception());
    }
    return start;
}

void recognizer::impl::set_on_data_processed_callback(const std::weak_ptr<frame_callback>& callback)
{
    run_paused([this, callback] { m_on_data_processed.add(callback); });
}

void recognizer::impl::set_max_faces(std::int32_t count)
{
    if (count < 0) {
        log_error(tag(), "Invalid param for set_max_faces. Faces count must not be a negative value. You set : %d",
                  count);
        return;
    }
    m_options.max_faces = count;
}

void recognizer::impl::wait_last_task() const
{
    if (!m_chain->runs_here())
        m_chain->wait_idle();
}

void recognizer::impl::run_deferred() noexcept
{
    std::lock_guard lock(m_state_mutex);
    for (auto& fn : m_chain->take_deferred()) {
        try {
            fn();
        } catch (...) {
            log_unexpected(std::current_exception());
        }
    }
}

void recognizer::impl::log_unexpected(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        log_error(tag(), "recognizer::process(): unexpected exception: %s", e.what());
    } catch (...) {
        log_error(tag(), "recognizer::process(): unexpected exception.");
    }
}

} // namespace zvl
