#pragma once

#include "zvl/effect_player/internal/processors/frame_processor.hpp"

#include <memory>

namespace zvl {

// Frames of a recorded video: the player's recognizer runs synchronously,
// so each pushed frame is processed before the next pop takes it.
class video_processor final : public frame_processor {
public:
    explicit video_processor(const processor_configuration& configuration);
    ~video_processor() override;

    std::int32_t get_type() override { return 2; }
    void push(const std::shared_ptr<interfaces::frame_data>& frame) override;
    interfaces::processor_result pop() override;
    void attach(effect_player& player) override;
    void detach(effect_player& player) override;
};

} // namespace zvl
