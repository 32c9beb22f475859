#include "zvl/recognizer/internal/recognizer_chain.hpp"

#include <zvl/platform/async/task_state.hpp>
#include <zvl/utils/gcd_scheduler.hpp>

#include <atomic>
#include <stdexcept>
#include <utility>

namespace zvl {

namespace {

// True while this thread runs chain work that came through the
// process-wide queue: work bound for the queue may then simply go on here.
thread_local bool t_on_queue = false;

// The chain whose work this thread is running, if any.
thread_local const void* t_driving = nullptr;

// Set once a queue worker has waited for a chain: before that there is
// nobody to wake, and the queue may not even exist (synchronous engines).
std::atomic<bool> g_queue_helped{false};

void wake_queue_helpers() noexcept
{
    if (g_queue_helped.load())
        gcd_scheduler::instance().wake_helpers();
}

// Features get the engine's frames through pointers that own nothing: the
// frames stay the engine's, and no control block is allocated.
std::shared_ptr<interfaces::frame_data> not_owning_shared(frame_data& frame) noexcept
{
    return std::shared_ptr<interfaces::frame_data>(std::shared_ptr<void>(), &frame);
}

} // namespace

struct recognizer::impl::chain::node {
    unsigned long type_id = 0;
    std::uint32_t dependency_count = 0;
    std::uint32_t successors_begin = 0;
    std::uint32_t successors_end = 0;
    // Dependencies still running in this phase; the one that brings it to
    // zero makes the node ready.
    std::atomic<std::uint32_t> pending{0};
    // A dependency failed: the node fails without running.
    std::atomic<bool> poisoned{false};
    std::exception_ptr error;
    std::shared_ptr<interfaces::feature> feature;
    std::uint32_t next_local = no_node;
    // The empty partner frame of a postprocess without a future frame,
    // emptied again after each use.
    frame_data partner;
    work_item item;
};

recognizer::impl::chain::chain(impl& engine) : m_engine(engine)
{
    m_start_item.owner = this;
    m_start_item.what = stage::start;
    m_finish_item.owner = this;
    m_finish_item.what = stage::finish;
}

recognizer::impl::chain::~chain() = default;

void recognizer::impl::chain::rebuild(const std::vector<layout_step>& layout)
{
    const auto count = static_cast<std::uint32_t>(layout.size());
    auto nodes = std::make_unique<node[]>(count);
    std::vector<std::uint32_t> successor_counts(count, 0);
    for (const layout_step& step : layout)
        for (std::uint32_t d = 0; d < step.dependency_count; ++d)
            ++successor_counts[step.dependencies[d]];
    std::uint32_t offset = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        node& n = nodes[i];
        n.type_id = layout[i].type_id;
        n.dependency_count = layout[i].dependency_count;
        n.successors_begin = n.successors_end = offset;
        offset += successor_counts[i];
        n.item.owner = this;
        n.item.what = stage::node;
        n.item.index = i;
    }
    std::vector<std::uint32_t> successors(offset);
    std::vector<std::uint32_t> roots;
    for (std::uint32_t i = 0; i < count; ++i) {
        const layout_step& step = layout[i];
        if (step.dependency_count == 0)
            roots.push_back(i);
        for (std::uint32_t d = 0; d < step.dependency_count; ++d)
            successors[nodes[step.dependencies[d]].successors_end++] = i;
    }
    // The roots' scratch slices follow those of the successors.
    m_ready.assign(successors.size() + roots.size(), 0);
    m_batch.assign(successors.size() + roots.size(), nullptr);
    m_nodes = std::move(nodes);
    m_node_count = count;
    m_successors = std::move(successors);
    m_roots = std::move(roots);
}

bool recognizer::impl::chain::request_frame(bool use_future)
{
    std::lock_guard lock(m_mutex);
    if (m_running) {
        if (m_waiting_count == std::size(m_waiting))
            throw std::logic_error("recognizer: too many chains waiting");
        m_waiting[(m_waiting_head + m_waiting_count) % std::size(m_waiting)] = {kind::frame, use_future};
        ++m_waiting_count;
        return false;
    }
    m_running = true;
    m_current = {kind::frame, use_future};
    return true;
}

void recognizer::impl::chain::start_requested() noexcept
{
    if (!scheduler_runs_here()) {
        platform::dispatch_work* item = &m_start_item;
        if (dispatch({&item, 1}))
            return;
    }
    drive(stage::start, 0);
}

std::exception_ptr recognizer::impl::chain::run_process()
{
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return !m_running && m_waiting_count == 0; });
        m_running = true;
        m_current = {kind::process, false};
        m_process_done = false;
    }
    drive(stage::start, 0);
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_process_done; });
    return std::exchange(m_process_error, nullptr);
}

void recognizer::impl::chain::wait_idle() const
{
    if (platform::dispatch_queue::current() != nullptr && gcd_scheduler::instance().runs_here()) {
        g_queue_helped.store(true);
        gcd_scheduler::instance().help_until(&owned_by, &idle_at, this);
        return;
    }
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return !m_running && m_waiting_count == 0; });
}

bool recognizer::impl::chain::owned_by(const platform::dispatch_work& work, const void* owner) noexcept
{
    return work.fn() == &run_item && static_cast<const work_item&>(work).owner == owner;
}

bool recognizer::impl::chain::idle_at(const void* owner) noexcept
{
    return static_cast<const chain*>(owner)->idle();
}

bool recognizer::impl::chain::idle() const
{
    std::lock_guard lock(m_mutex);
    return !m_running && m_waiting_count == 0;
}

bool recognizer::impl::chain::runs_here() const noexcept { return t_driving == this; }

void recognizer::impl::chain::defer(std::function<void()> fn)
{
    std::lock_guard lock(m_mutex);
    m_deferred.push_back(std::move(fn));
}

std::vector<std::function<void()>> recognizer::impl::chain::take_deferred()
{
    std::vector<std::function<void()>> taken;
    std::lock_guard lock(m_mutex);
    if (m_waiting_count == 0)
        taken.swap(m_deferred);
    return taken;
}

void recognizer::impl::chain::run_item(platform::dispatch_work& work) noexcept
{
    auto& item = static_cast<work_item&>(work);
    const bool was_on_queue = t_on_queue;
    t_on_queue = true;
    item.owner->drive(item.what, item.index);
    t_on_queue = was_on_queue;
}

void recognizer::impl::chain::drive(stage what, std::uint32_t index) noexcept
{
    const void* outer = t_driving;
    t_driving = this;
    drive_here(what, index);
    t_driving = outer;
}

void recognizer::impl::chain::drive_here(stage what, std::uint32_t index) noexcept
{
    local_list local{no_node};
    bool at_end = false;
    switch (what) {
    case stage::start:
        at_end = start_chain(local);
        break;
    case stage::node:
        push_local(index, local);
        break;
    case stage::finish:
        m_engine.finish_frame_task(m_error, m_current.use_future, m_dropped);
        if (!next_chain())
            return;
        at_end = start_chain(local);
        break;
    }
    for (;;) {
        while (!at_end && local.head != no_node) {
            const std::uint32_t j = local.head;
            local.head = m_nodes[j].next_local;
            execute(j);
            at_end = complete(j, local);
        }
        if (!at_end || !finish_chain() || !next_chain())
            return;
        at_end = start_chain(local);
    }
}

bool recognizer::impl::chain::start_chain(local_list& local) noexcept
{
    m_error = nullptr;
    m_dropped = false;
    try {
        // A frame dropped before its chain began ends the chain quietly.
        if (m_current.what == kind::frame && !m_engine.pop_input_task()) {
            m_dropped = true;
            return true;
        }
        m_engine.check_full_image_task();
    } catch (...) {
        m_error = std::current_exception();
        return true;
    }
    return start_phase(0, local);
}

bool recognizer::impl::chain::start_phase(int phase, local_list& local) noexcept
{
    m_phase = phase;
    if (m_node_count == 0)
        return end_phase(local);
    for (std::uint32_t i = 0; i < m_node_count; ++i) {
        node& n = m_nodes[i];
        n.pending.store(n.dependency_count, std::memory_order_relaxed);
        n.poisoned.store(false, std::memory_order_relaxed);
        n.error = nullptr;
    }
    m_remaining.store(m_node_count, std::memory_order_relaxed);
    const std::size_t offset = m_successors.size();
    release(m_roots, std::span(m_batch).subspan(offset, m_roots.size()), local);
    return false;
}

void recognizer::impl::chain::release(std::span<const std::uint32_t> ready, std::span<platform::dispatch_work*> batch,
                                      local_list& local) noexcept
{
    const bool inline_scheduler = m_engine.m_mode == interfaces::recognizer_mode::synchronous;
    // Off the queue nothing bound for it may run here; on it, one ready
    // feature goes on here and saves a hand-off.
    bool kept = !t_on_queue;
    std::size_t batched = 0;
    for (std::uint32_t j : ready) {
        node& n = m_nodes[j];
        if (n.poisoned.load(std::memory_order_relaxed)) {
            push_local(j, local);
            continue;
        }
        bool auxiliary = false;
        try {
            n.feature = m_engine.find_feature(n.type_id);
            // Read at every dispatch: a feature may change it in its own
            // process.
            auxiliary = n.feature->get_aux_flag();
        } catch (...) {
            n.error = std::current_exception();
            push_local(j, local);
            continue;
        }
        if (auxiliary && inline_scheduler) {
            push_local(j, local);
        } else if (!kept) {
            kept = true;
            push_local(j, local);
        } else {
            batch[batched++] = &n.item;
        }
    }
    if (batched == 0 || dispatch(batch.first(batched)))
        return;
    // The queue has stopped: those features end as not executed.
    for (std::size_t i = 0; i < batched; ++i) {
        const std::uint32_t j = static_cast<work_item*>(batch[i])->index;
        m_nodes[j].error = std::make_exception_ptr(async::task_not_executed{});
        push_local(j, local);
    }
}

void recognizer::impl::chain::push_local(std::uint32_t index, local_list& local) noexcept
{
    m_nodes[index].next_local = local.head;
    local.head = index;
}

void recognizer::impl::chain::execute(std::uint32_t index) noexcept
{
    node& n = m_nodes[index];
    if (n.poisoned.load(std::memory_order_relaxed) || n.error)
        return;
    try {
        if (m_phase == 0) {
            n.feature->process(not_owning_shared(m_engine.m_current_frame));
        } else if (m_current.use_future) {
            n.feature->postprocess(not_owning_shared(m_engine.m_previous_frame),
                                   not_owning_shared(m_engine.m_current_frame));
        } else {
            n.feature->postprocess(not_owning_shared(m_engine.m_current_frame), not_owning_shared(n.partner));
            n.partner.clear();
        }
    } catch (...) {
        n.error = std::current_exception();
        n.partner.clear();
    }
}

bool recognizer::impl::chain::complete(std::uint32_t index, local_list& local) noexcept
{
    node& n = m_nodes[index];
    const bool failed = n.poisoned.load(std::memory_order_relaxed) || n.error;
    n.feature.reset();
    const std::uint32_t begin = n.successors_begin;
    const std::uint32_t count = n.successors_end - begin;
    std::uint32_t* ready = m_ready.data() + begin;
    std::size_t ready_count = 0;
    for (std::uint32_t k = begin; k < n.successors_end; ++k) {
        node& successor = m_nodes[m_successors[k]];
        if (failed)
            successor.poisoned.store(true, std::memory_order_relaxed);
        if (successor.pending.fetch_sub(1, std::memory_order_acq_rel) == 1)
            ready[ready_count++] = m_successors[k];
    }
    if (ready_count != 0)
        release(std::span<const std::uint32_t>(ready, ready_count), std::span(m_batch).subspan(begin, count), local);
    // The last node of the phase to finish carries the chain on; after
    // this no other thread touches the phase.
    if (m_remaining.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return false;
    return end_phase(local);
}

bool recognizer::impl::chain::end_phase(local_list& local) noexcept
{
    // Fails with the first failure in layout order: a node that failed
    // without running comes after the dependency whose error it carries.
    for (std::uint32_t i = 0; i < m_node_count && !m_error; ++i)
        m_error = m_nodes[i].error;
    if (m_error)
        return true;
    if (m_phase == 0)
        return start_phase(1, local);
    try {
        m_engine.notify_callbacks_task(m_current.use_future);
    } catch (...) {
        m_error = std::current_exception();
    }
    return true;
}

bool recognizer::impl::chain::finish_chain() noexcept
{
    if (m_current.what == kind::process) {
        // The frame is the caller's and goes back to it either way.
        m_engine.finish_stop_from_callback(true);
        std::lock_guard lock(m_mutex);
        m_process_error = m_error;
        m_process_done = true;
        m_idle.notify_all();
        return true;
    }
    if (!scheduler_runs_here()) {
        platform::dispatch_work* item = &m_finish_item;
        if (dispatch({&item, 1}))
            return false;
    }
    m_engine.finish_frame_task(m_error, m_current.use_future, m_dropped);
    return true;
}

bool recognizer::impl::chain::next_chain() noexcept
{
    for (;;) {
        bool went_idle = false;
        {
            std::lock_guard lock(m_mutex);
            if (m_waiting_count != 0) {
                m_current = m_waiting[m_waiting_head];
                m_waiting_head = (m_waiting_head + 1) % std::size(m_waiting);
                --m_waiting_count;
                break;
            }
            if (m_deferred.empty()) {
                m_running = false;
                m_idle.notify_all();
                went_idle = true;
            }
        }
        if (went_idle) {
            // Queue workers waiting for this chain may sleep on the queue;
            // nothing of this chain is touched from here on.
            wake_queue_helpers();
            return false;
        }
        // Still running, so no chain starts and nobody waiting for the
        // chains goes on before the work is done.
        m_engine.run_deferred();
    }
    if (scheduler_runs_here())
        return true;
    platform::dispatch_work* item = &m_start_item;
    return !dispatch({&item, 1});
}

bool recognizer::impl::chain::dispatch(std::span<platform::dispatch_work* const> items) noexcept
{
    try {
        return gcd_scheduler::instance().dispatch(items);
    } catch (...) {
        return false;
    }
}

bool recognizer::impl::chain::scheduler_runs_here() const noexcept
{
    return m_engine.m_mode == interfaces::recognizer_mode::synchronous || t_on_queue;
}

} // namespace zvl
