#pragma once

#include "zvl/effect_player/internal/effect/effect_manager.hpp"
#include "zvl/effect_player/internal/processors/processor_configuration.hpp"

#include <zvl/interfaces/frame_processor.hpp>
#include <zvl/utils/log.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace zvl {

class effect_player;
class frame_data;

// The base of the library's frame processors: what the player calls when
// it attaches or detaches one, and the feature parameters it carries from
// one processor to the next.
//
// push and pop hold the processor's mutex shared while they read its state,
// attach and detach (and a change of the feature parameters) exclusively.
// Neither push nor pop holds it while it calls the recognizer, which may
// wait for its chain: a listener inside that chain may set another
// processor, and the detach then takes this mutex. Whether the processor is
// attached is asked before the mutex is taken: the player holds its own
// frame-processor mutex while it attaches, so a push must not hold this
// mutex while it asks the player.
class frame_processor : public interfaces::frame_processor {
public:
    frame_processor();
    explicit frame_processor(const processor_configuration& configuration);
    ~frame_processor() override;

    frame_processor(const frame_processor&) = delete;
    frame_processor& operator=(const frame_processor&) = delete;

    // Both run under the player's frame-processor mutex, with the
    // recognizer's chain held idle unless a listener inside it called.
    virtual void attach(effect_player& player) = 0;
    virtual void detach(effect_player& player) = 0;

    virtual void set_feature_parameters(const feature_parameter_map& parameters);
    feature_parameter_map get_feature_parameters() const;

    // Makes target the working copy of source: target's events and scalars
    // go, then it takes source's frame number, timestamp and copies of its
    // newest camera image, external faces and feature parameters.
    static void prepare_frame_data(const frame_data& source, frame_data& target);

    // "realtime", "photo", "video", "unknown".
    static const char* type_name(std::int32_t type) noexcept;

protected:
    // The shared steps of attach and detach; the caller holds m_mutex
    // exclusively.
    void attach_base(effect_player& player);
    void detach_base(effect_player& player);

    // The player this processor is attached to, or null (logged at DEBUG)
    // when it is not that player's current processor.
    effect_player* attached_player();

    // Pops the recognizer's oldest processed frame into target; with
    // deliver the player's listeners and frame-duration average see it.
    static bool fetch(effect_player& player, frame_data& target, bool deliver);

    // Read by push and pop outside the mutex, written by attach and detach.
    std::atomic<effect_player*> m_player{nullptr};
    const processor_configuration m_configuration;
    mutable std::shared_mutex m_mutex;
    std::shared_ptr<feature_params_listener> m_feature_params_listener;
    feature_parameter_map m_feature_parameters;
};

} // namespace zvl
