#pragma once

// 51 facial action-unit weights per tracked face, from the fitted head mesh,
// published once per frame as action_units_data.

#include "zvl/recognizer/internal/features/face/action_units_model.hpp"

#include <zvl/recognizer/internal/features/feature_base.hpp>

#include <array>
#include <unordered_set>
#include <vector>

namespace zvl {
class face_data;
}

namespace zvl::features {

inline constexpr std::size_t smoothed_unit_count = action_unit_count - 2;

// Follows each head angle closely while it turns and holds it still while
// it rests.
class pose_filter {
public:
    // Restarts from the raw angles when asked or when empty.
    std::array<float, 3> apply(const std::array<float, 3>& raw, bool restart);

private:
    std::array<float, 3> m_last{};
    std::array<float, 3> m_before{};
    bool m_holds = false;
};

// Temporal smoothing of every unit except JawOpen and MouthClose: the gain
// grows with the last step, so a moving unit follows quickly.
class unit_smoother {
public:
    void apply(action_unit_weights& units);

private:
    std::vector<float> m_step;
    std::vector<float> m_value;
};

// All state belongs to the instance, so two recognizers never share a
// calibration or a filter. Calls must not overlap.
class actionunits final : public base<actionunits> {
public:
    actionunits() : base("actionunits") {}

protected:
    void postprocess_impl(frame_data& frame, frame_data& next) override;
    void clean_impl() override { m_tracked.clear(); }

private:
    std::unordered_set<unsigned> m_tracked = [] {
        std::unordered_set<unsigned> s;
        s.max_load_factor(1.0f);
        return s;
    }();
    unit_smoother m_smoother;
    pose_filter m_pose;
    action_units_model m_model;
};

} // namespace zvl::features
