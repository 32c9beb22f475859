// The stages of the chain that processes one frame, and the layout of its
// feature tasks: every active feature in registry order, each after its
// dependencies. The chain itself runs them (recognizer_chain).

#include "zvl/recognizer/recognizer.hpp"

#include "zvl/recognizer/internal/recognizer_chain.hpp"
#include "zvl/recognizer/internal/recognizer_errors.hpp"

#include <zvl/platform/steady_clock.hpp>
#include <zvl/types/event_pool.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/utils/errors.hpp>

#include <string>
#include <unordered_map>

namespace zvl {

namespace {} // namespace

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
    // The graph follows the layout; no chain runs while it changes.
    m_chain->rebuild(layout);
    m_layout.swap(layout);
    m_layout_valid = true;
}

bool recognizer::impl::pop_input_task()
{
    std::lock_guard lock(m_state_mutex);
    if (m_unclaimed_requests != 0)
        --m_unclaimed_requests;
    return m_input_buffer.pop(m_current_frame);
}

void recognizer::impl::check_full_image_task()
{
    if (!m_current_frame.find_event<full_image_t>())
        raise<std::runtime_error>(recognizer_errors::unit, recognizer_errors::no_full_image_line,
                                  recognizer_errors::no_full_image);
    m_current_frame.processing_start = static_cast<std::uint64_t>(platform::steady_now_ns());
}

void recognizer::impl::notify_callbacks_task(bool use_future)
{
    const std::uint64_t duration =
        static_cast<std::uint64_t>(platform::steady_now_ns()) - m_current_frame.processing_start;
    m_current_frame.processing_duration = duration;
    ++m_frames_processed;
    m_processing_time_total += duration;
    features_applied = true;
    frame_data& delivered = use_future ? m_previous_frame : m_current_frame;
    m_on_data_processed.notify([&](const std::shared_ptr<frame_callback>& callback) { (*callback)(delivered); });
}

void recognizer::impl::finish_frame_task(const std::exception_ptr& error, bool use_future, bool dropped) noexcept
{
    // The slot comes back and the frame is counted on every exit, so a
    // failed chain never stops processing.
    struct release_slot {
        impl& self;
        bool counted;
        ~release_slot()
        {
            self.m_free_slots.fetch_add(1);
            if (counted)
                self.m_frames_waiting.fetch_add(1);
        }
    } release{*this, !dropped};
    // A stop from this chain's callbacks drops the frame it finished, which
    // came before the stop.
    if (finish_stop_from_callback(false))
        release.counted = false;
    if (!release.counted)
        return;
    try {
        if (error)
            std::rethrow_exception(error);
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
