#pragma once

#include "zvl/effect_player/internal/processors/frame_processor.hpp"

#include <zvl/interfaces/effect_manager_listeners.hpp>

#include <atomic>
#include <memory>

namespace zvl {

// One still image: pop runs the player's recognizer three times over it,
// synchronously, and keeps the last result, which later pops hand out
// again until a new image, new feature parameters or a change of the
// effect's recognizer features asks for another run.
class photo_processor final : public frame_processor {
public:
    // The effect-event listener refers back to the processor, so the
    // processor is shared from the start.
    static std::shared_ptr<photo_processor> create(const processor_configuration& configuration);

    explicit photo_processor(const processor_configuration& configuration);
    ~photo_processor() override;

    std::int32_t get_type() override { return 1; }
    void push(const std::shared_ptr<interfaces::frame_data>& frame) override;
    interfaces::processor_result pop() override;
    void attach(effect_player& player) override;
    void detach(effect_player& player) override;
    void set_feature_parameters(const feature_parameter_map& parameters) override;

private:
    class effect_events;

    void on_effect_event(const std::string& name);

    // Replaced whole while only the shared lock is held.
    std::atomic<std::shared_ptr<frame_data>> m_pending_input;
    std::atomic<std::shared_ptr<frame_data>> m_result;
    std::shared_ptr<interfaces::effect_event_listener> m_effect_event_listener;
    std::atomic<bool> m_dirty{false};
};

} // namespace zvl
