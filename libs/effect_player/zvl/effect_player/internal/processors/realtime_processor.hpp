#pragma once

#include "zvl/effect_player/internal/processors/frame_processor.hpp"

#include <atomic>
#include <memory>

namespace zvl {

// Frames at camera rate: push hands each to the player's recognizer, pop
// takes the next processed one, or hands out the last input again while
// the recognizer's results would not match its feature set.
class realtime_processor final : public frame_processor {
public:
    realtime_processor(interfaces::realtime_processor_mode mode, const processor_configuration& configuration);
    ~realtime_processor() override;

    std::int32_t get_type() override { return 0; }
    void push(const std::shared_ptr<interfaces::frame_data>& frame) override;
    interfaces::processor_result pop() override;
    void attach(effect_player& player) override;
    void detach(effect_player& player) override;

private:
    const interfaces::realtime_processor_mode m_mode;
    std::atomic<bool> m_fetch_results{true};
    std::atomic<bool> m_restart_pending{false};
    // Replaced whole by each push, never changed once stored: a pop may
    // have handed the previous one to the host.
    std::atomic<std::shared_ptr<frame_data>> m_last_input;
    // A replaced last input that nobody else held, kept so that a push in
    // steady state allocates no frame of its own.
    std::atomic<std::shared_ptr<frame_data>> m_spare_input;
};

} // namespace zvl
