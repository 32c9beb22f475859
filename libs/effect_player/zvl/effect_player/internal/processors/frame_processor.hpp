#pragma once

#include "zvl/effect_player/internal/effect/effect_manager.hpp"

#include <zvl/interfaces/frame_processor.hpp>

#include <mutex>
#include <shared_mutex>

namespace zvl {

class effect_player;

// The base of the library's frame processors: what the player calls when
// it attaches or detaches one, and the feature parameters it carries from
// one processor to the next.
class frame_processor : public interfaces::frame_processor {
public:
    // Both run under the player's frame-processor mutex.
    virtual void attach(effect_player& player) = 0;
    virtual void detach(effect_player& player) = 0;

    virtual void set_feature_parameters(const feature_parameter_map& parameters)
    {
        std::unique_lock lock(m_mutex);
        m_feature_parameters = parameters;
    }

    feature_parameter_map get_feature_parameters() const
    {
        std::shared_lock lock(m_mutex);
        return m_feature_parameters;
    }

protected:
    mutable std::shared_mutex m_mutex;
    feature_parameter_map m_feature_parameters;
};

} // namespace zvl
