// The chain of tasks that processes one frame: take the oldest input, check
// the camera image, run every active feature's process and then postprocess
// in registry order (each after its dependencies), call the processed-frame
// callbacks, and move the frame into the output buffer.

#include "zvl/recognizer/recognizer.hpp"

#include "zvl/recognizer/internal/recognizer_errors.hpp"

#include <zvl/platform/async/schedulers.hpp>
#include <zvl/platform/async/when_all.hpp>
#include <zvl/platform/steady_clock.hpp>
#include <zvl/types/event_pool.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/utils/errors.hpp>
#include <zvl/utils/gcd_scheduler.hpp>

#include <chrono>
#include <string>
#include <unordered_map>

namespace zvl {

namespace {

// Features get the engine's frames through pointers that own nothing: the
// frames stay the engine's, and no control block is allocated.
std::shared_ptr<frame_data> not_owning_shared(frame_data& frame) noexcept
{
    return std::shared_ptr<frame_data>(std::shared_ptr<void>(), &frame);
}

std::uint64_t steady_now_ns()
{
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(platform::system_steady_clock().now().time_since_epoch())
            .count());
}

// Stage continuations run at once on the thread that finished their
// predecessor.
auto& inline_stage() { return async::inline_scheduler(); }

} // namespace

void recognizer::impl::update_layout()
{
    if (m_layout_valid)
        return;
    std::vector<layout_step> layout;
    if (!m_active_features.empty()) {
        std::unordered_map<unsigned long, std::uint32_t> position;
        for (const auto& entry : m_registry) {
            // Only the first entry of a type id runs, as only it is found by
            // the instance look-up.
            if (!m_active_features.contains(entry.type_id) || position.contains(entry.type_id))
                continue;
            layout_step step;
            step.type_id = entry.type_id;
            for (unsigned long dependency : entry.dependencies) {
                if (dependency == 0)
                    break;
                auto found = position.find(dependency);
                if (found == position.end())
                    raise<std::logic_error>(recognizer_errors::unit, recognizer_errors::dependency_order_line,
                                            recognizer_errors::dependency_order_head + std::to_string(dependency) +
                                                recognizer_errors::dependency_order_middle +
                                                std::to_string(entry.type_id) +
                                                recognizer_errors::dependency_order_tail);
                step.dependencies[step.dependency_count++] = found->second;
            }
            position.emplace(entry.type_id, static_cast<std::uint32_t>(layout.size()));
            layout.push_back(step);
        }
    }
    m_layout.swap(layout);
    m_layout_valid = true;
}

async::shared_task<void> recognizer::impl::build_frame_graph(const async::shared_task<void>& after, bool use_future)
{
    auto checked = after.then(inline_stage(), [this] { check_full_image_task(); }).share();
    auto processed = spawn_feature_tasks(
        checked, [this](std::shared_ptr<interfaces::feature>& f) { f->process(not_owning_shared(m_current_frame)); });
    feature_fn postprocess;
    if (use_future)
        postprocess = [this](std::shared_ptr<interfaces::feature>& f) {
            f->postprocess(not_owning_shared(m_previous_frame), not_owning_shared(m_current_frame));
        };
    else
        postprocess = [this](std::shared_ptr<interfaces::feature>& f) {
            frame_data partner;
            f->postprocess(not_owning_shared(m_current_frame), not_owning_shared(partner));
        };
    auto postprocessed = spawn_feature_tasks(processed, postprocess);
    return postprocessed.then(inline_stage(), [this, use_future] { notify_callbacks_task(use_future); }).share();
}

async::shared_task<void> recognizer::impl::spawn_feature_tasks(const async::shared_task<void>& after,
                                                                const feature_fn& fn)
{
    if (m_layout.empty())
        return after;
    std::vector<async::shared_task<void>> tasks;
    tasks.reserve(m_layout.size());
    std::vector<async::shared_task<void>> dependencies;
    for (const layout_step& step : m_layout) {
        async::shared_task<void> before;
        if (step.dependency_count == 0) {
            before = after;
        } else if (step.dependency_count == 1) {
            // A join of one task has that task's outcome.
            before = tasks[step.dependencies[0]];
        } else {
            dependencies.clear();
            for (std::uint32_t i = 0; i < step.dependency_count; ++i)
                dependencies.push_back(tasks[step.dependencies[i]]);
            before = async::when_all(dependencies).share();
        }
        tasks.push_back(
            before.then(inline_stage(), [this, id = step.type_id, fn] { return dispatch_feature_task(id, fn); })
                .share());
    }
    // Fails with the first failure in registry order.
    return async::when_all(tasks).share();
}

async::task<void> recognizer::impl::dispatch_feature_task(unsigned long type_id, const feature_fn& fn)
{
    auto feature = find_feature(type_id);
    // The flag is read at every dispatch: a feature may change it in its
    // own process.
    i_task_scheduler& scheduler = feature->get_aux_flag() ? *m_scheduler : gcd_scheduler::instance();
    return async::spawn(scheduler, [feature = std::move(feature), fn]() mutable { fn(feature); });
}

void recognizer::impl::pop_input_task()
{
    if (!m_input_buffer.pop(m_current_frame))
        log_warning(tag(), "input frame buffer is empty");
}

void recognizer::impl::check_full_image_task()
{
    if (!m_current_frame.find_event<full_image_t>())
        raise<std::runtime_error>(recognizer_errors::unit, recognizer_errors::no_full_image_line,
                                  recognizer_errors::no_full_image);
    m_current_frame.processing_start = steady_now_ns();
}

void recognizer::impl::notify_callbacks_task(bool use_future)
{
    const std::uint64_t duration = steady_now_ns() - m_current_frame.processing_start;
    m_current_frame.processing_duration = duration;
    ++m_frames_processed;
    m_processing_time_total += duration;
    features_applied = true;
    frame_data& delivered = use_future ? m_previous_frame : m_current_frame;
    m_on_data_processed.notify([&](const std::shared_ptr<frame_callback>& callback) { (*callback)(delivered); });
}

void recognizer::impl::finish_frame_task(const async::shared_task<void>& frame_graph, bool use_future)
{
    // The slot comes back and the frame is counted on every exit, so a
    // failed chain never stops processing.
    struct release_slot {
        impl& self;
        ~release_slot()
        {
            self.m_free_slots.fetch_add(1);
            self.m_frames_waiting.fetch_add(1);
        }
    } release{*this};
    try {
        frame_graph.wait();
        deliver_frame(use_future);
    } catch (...) {
        log_unexpected(std::current_exception());
    }
}

void recognizer::impl::deliver_frame(bool use_future)
{
    if (use_future)
        m_current_frame.swap(m_previous_frame);
    // The first chain after the frame slots were emptied delivers a frame
    // that only post-processing wrote to: give it the newest camera image.
    if (!m_current_frame.find_event<full_image_t>()) {
        if (const auto* image = m_previous_frame.find_event<full_image_t>()) {
            m_current_frame.add_event(allocate_unique<full_image_t>(event_pool<full_image_t>{}, *image));
            m_current_frame.frame_number = m_previous_frame.frame_number;
        }
    }
    m_output_buffer.push(m_current_frame);
}

} // namespace zvl
