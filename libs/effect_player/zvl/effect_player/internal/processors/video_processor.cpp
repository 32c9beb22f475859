/*
 * Passes video frames through the player's recognizer, which attach switches to synchronous mode.
 * Push and pop look up the attached player first; without one, push does nothing and pop returns
 * status 3. Unlike the realtime processor, this one keeps no input of its own, so pop has just two
 * other answers: 0 with a processed frame, or 1 with null.
 */
#include "zvl/effect_player/internal/processors/video_processor.hpp"

#include "zvl/effect_player/effect_player.hpp"

#include <zvl/interfaces/effect.hpp>
#include <zvl/types/frame_data.hpp>

namespace zvl {

namespace {

const log_tag& video_log()
{
    static const log_tag tag("video_processor");
    return tag;
}

} // namespace

video_processor::video_processor(const processor_configuration& configuration) : frame_processor(configuration) {}

video_processor::~video_processor() = default;

void video_processor::attach(effect_player& player)
{
    std::unique_lock lock(m_mutex);
    attach_base(player);
    // A video starts from its first frame: the effect forgets its state.
    if (auto effect = player.manager().current())
        effect->reset();
    // The engine belongs to the player and may still be in the asynchronous mode another processor
    // chose, so the mode is checked on every attach.
    auto& engine = player.recognizer_engine();
    if (engine.mode() != interfaces::recognizer_mode::synchronous)
        engine.set_mode(interfaces::recognizer_mode::synchronous);
}

void video_processor::detach(effect_player& player)
{
    std::unique_lock lock(m_mutex);
    detach_base(player);
}

void video_processor::push(const std::shared_ptr<interfaces::frame_data>& given)
{
    // A foreign frame is refused whatever the processor's state.
    frame_data* frame = given ? &library_frame(given.get(), "frame_processor::push") : nullptr;
    effect_player* player = attached_player();
    if (!player)
        return;
    if (!frame) {
        log_error(video_log(), "Frame data is nullptr!");
        return;
    }
    player->update_recognizer_features();
    {
        std::shared_lock lock(m_mutex);
        // The shared lock covers just this read of the parameters. When they are empty, the frame
        // keeps whatever it already carries.
        if (!m_feature_parameters.empty())
            frame->set_feature_parameters(m_feature_parameters);
    }
    player->recognizer_engine().push_frame_data(*frame);
    player->calc_push_frame_fps();
}

interfaces::processor_result video_processor::pop()
{
    effect_player* player = attached_player();
    if (!player)
        return {3, nullptr};
    // Each pop allocates its own frame, so a result the host still holds is not overwritten by the
    // next one.
    auto processed = std::make_shared<frame_data>();
    if (fetch(*player, *processed, true))
        return {0, std::move(processed)};
    return {1, nullptr};
}

} // namespace zvl
