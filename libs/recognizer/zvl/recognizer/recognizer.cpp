// The recognizer engine: buffers, states, the start rule and the option
// setters. The per-frame chain and the feature set live in their own units.

#include "zvl/recognizer/recognizer.hpp"

#include "zvl/recognizer/internal/recognizer_errors.hpp"

#include <zvl/platform/async/event_task.hpp>
#include <zvl/platform/async/schedulers.hpp>
#include <zvl/utils/errors.hpp>
#include <zvl/utils/gcd_scheduler.hpp>
#include <zvl/utils/perf_meter.hpp>

#include <string>

namespace zvl {

recognizer::impl::impl(interfaces::recognizer_mode mode) : logged_object("Recognizer")
{
    m_instances.max_load_factor(1.0f);
    m_parked_instances.max_load_factor(1.0f);
    m_last_task = async::make_task().share();
    set_mode(mode);
    fill_registry();
}

recognizer::impl::~impl()
{
    try {
        set_state(recognizer_state::stopped);
    } catch (...) {
        log_unexpected(std::current_exception());
    }
}

void recognizer::impl::set_mode(interfaces::recognizer_mode mode)
{
    scheduler_ptr scheduler;
    switch (mode) {
    case interfaces::recognizer_mode::synchronous:
        scheduler = scheduler_ptr(new inline_scheduler, [](i_task_scheduler* s) { delete s; });
        break;
    case interfaces::recognizer_mode::asynchronous:
        // The process-wide queue outlives every engine; it is not ours to
        // delete.
        scheduler = scheduler_ptr(&gcd_scheduler::instance(), [](i_task_scheduler*) {});
        break;
    default:
        raise<std::invalid_argument>(recognizer_errors::unit, recognizer_errors::bad_mode_line,
                                     recognizer_errors::bad_mode + std::to_string(static_cast<int>(mode)));
    }
    // Chains hold the scheduler by reference: swap it only while none is in
    // flight.
    run_paused([&] {
        m_mode = mode;
        m_scheduler.swap(scheduler);
    });
}

void recognizer::impl::push_frame_data(frame_data& frame)
{
    // One meter per pushing thread: the meter itself is not synchronised.
    thread_local utils::perf_meter meter("recognizer");
    struct stop_meter {
        utils::perf_meter& m;
        ~stop_meter() { m.stop(); }
    };
    meter.start();
    stop_meter stop{meter};
    m_input_buffer.push(frame);
    schedule_processing();
}

void recognizer::impl::schedule_processing()
{
    std::lock_guard lock(m_state_mutex);
    // A chain may start while two finished frames wait, not while three do.
    if (m_free_slots.load() <= 0 || m_frames_waiting.load() > 2 || m_state != recognizer_state::running)
        return;
    const bool use_future =
        (m_options.use_future_filter.load() || m_options.use_future_interpolate.load()) && !m_options.offline_mode.load();

    // A layout error throws here, before the slot is taken or any task of
    // the chain exists.
    update_layout();
    m_free_slots.fetch_sub(1);
    try {
        // The chain is wired completely before it may start: a stage added
        // to a finished task would run at once on this thread instead of
        // where the chain runs.
        async::event_task<void> start;
        auto popped = start.get_task().then(*m_scheduler, [this] { pop_input_task(); }).share();
        auto processed = build_frame_graph(popped, use_future);
        auto finished =
            processed
                .then(*m_scheduler,
                      [this, use_future](async::shared_task<void> graph) { finish_frame_task(graph, use_future); })
                .share();
        m_last_task.then(async::inline_scheduler(),
                         [start = std::move(start)](async::shared_task<void>) mutable { start.set(); });
        m_last_task = std::move(finished);
    } catch (...) {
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
    // The frame is worked on in the current-frame slot, which a chain in
    // flight still uses.
    wait_last_task();
    frame.swap(m_current_frame);
    bool processed = false;
    try {
        async::shared_task<void> graph;
        {
            std::lock_guard lock(m_state_mutex);
            update_layout();
            graph = build_frame_graph(m_last_task, false);
            // Later chains follow this one whatever its outcome.
            m_last_task = graph.then(async::inline_scheduler(), [](async::shared_task<void>) {}).share();
        }
        graph.wait();
        processed = true;
    } catch (...) {
        log_unexpected(std::current_exception());
    }
    frame.swap(m_current_frame);
    return processed;
}

void recognizer::impl::run_paused(const std::function<void()>& fn)
{
    std::lock_guard lock(m_state_mutex);
    // Restores the state on every exit, so a throwing fn does not leave the
    // engine paused.
    struct restore_state {
        impl& self;
        recognizer_state saved;
        ~restore_state()
        {
            if (saved == recognizer_state::stopped || self.m_state == saved)
                return;
            self.m_state = saved;
            if (saved == recognizer_state::paused)
                self.wait_last_task();
        }
    };
    restore_state restore{*this, m_state};
    if (restore.saved != recognizer_state::stopped) {
        m_state = recognizer_state::paused;
        wait_last_task();
    }
    fn();
}

void recognizer::impl::set_state(recognizer_state state)
{
    std::lock_guard lock(m_state_mutex);
    if (state == m_state)
        return;
    m_state = state;
    if (state == recognizer_state::running)
        return;
    wait_last_task();
    if (state == recognizer_state::stopped)
        run_paused([this] { clear_now(); });
}

recognizer_state recognizer::impl::state() const
{
    std::lock_guard lock(m_state_mutex);
    return m_state;
}

void recognizer::impl::pause()
{
    std::lock_guard lock(m_state_mutex);
    if (m_state == recognizer_state::paused)
        return;
    m_state = recognizer_state::paused;
    wait_last_task();
}

void recognizer::impl::resume()
{
    std::lock_guard lock(m_state_mutex);
    m_state = recognizer_state::running;
}

void recognizer::impl::set_on_data_processed_callback(const std::weak_ptr<frame_callback>& callback)
{
    run_paused([&] { m_on_data_processed.add(callback); });
}

void recognizer::impl::set_max_faces(std::int32_t count)
{
    if (count < 0) {
        log_error(tag(),
                  "Invalid param for set_max_faces. Faces count must not be a negative value. You set : %d", count);
        return;
    }
    m_options.max_faces = count;
}

async::shared_task<void> recognizer::impl::last_task() const
{
    std::lock_guard lock(m_state_mutex);
    return m_last_task;
}

void recognizer::impl::wait_last_task() const
{
    // Copied under the lock, waited for outside it (pop and process must not
    // hold the state mutex while a chain runs).
    last_task().wait_ready();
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
