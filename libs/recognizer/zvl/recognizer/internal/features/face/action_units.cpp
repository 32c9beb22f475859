/*
 * Turns the recognition result's faces into action-unit records, one per face and in the same
 * order. For a usable face, the pose filter steadies the head angles, the model estimates units
 * from landmarks and angles, the smoother evens them out and a large yaw fades them. A face index
 * missing from m_tracked makes the pose filter restart.
 */
#include "zvl/recognizer/internal/features/face/action_units.hpp"

#include <zvl/types/event_pool.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_results.hpp>
#include <zvl/types/head_model_tables.hpp>
#include <zvl/types/zor_recognition_result.hpp>

#include <cmath>
#include <numbers>

namespace zvl::features {

namespace {

constexpr float pi = std::numbers::pi_v<float>;

// Past this yaw in degrees every unit fades: 1 / (a - 23)^2.
constexpr float damping_start_degrees = 24.f;

bool is_smoothed(std::size_t unit) { return unit != au::jaw_open && unit != au::mouth_close; }

// The 68 landmarks of the fitted mesh in model space: x, y of each.
bool landmark_points(const face_data& face, std::array<float, au_point_values>& out)
{
    for (std::size_t k = 0; k < head_landmark_count; ++k) {
        auto v = static_cast<std::size_t>(landmark_vertex_ids[k]);
        // Index 3v + 1 is the larger of the two read below, so one check covers both.
        if (3 * v + 1 >= face.vertices.size())
            return false;
        out[2 * k] = face.vertices[3 * v];
        out[2 * k + 1] = face.vertices[3 * v + 1];
    }
    return true;
}

} // namespace

std::array<float, 3> pose_filter::apply(const std::array<float, 3>& raw, bool restart)
{
    if (restart || !m_holds) {
        m_last = m_before = raw;
        m_holds = true;
        return raw;
    }
    std::array<float, 3> out{};
    for (std::size_t k = 0; k < 3; ++k) {
        // The gain comes from the previous filtered step, not from the new angle. At rest it is
        // about 0.01. If the raw angle jumps from 0 to 0.1, the first output is about 0.001, the
        // next gain about 0.34 and the next output about 0.034.
        float gain = 1.f / (1.f + 1.f / (500.f * std::abs(m_last[k] - m_before[k]) + 0.01f));
        out[k] = m_last[k] + (raw[k] - m_last[k]) * gain;
        m_before[k] = m_last[k];
        m_last[k] = out[k];
    }
    return out;
}

void unit_smoother::apply(action_unit_weights& units)
{
    // The first call only seeds the memory and leaves the units unchanged. Values are packed
    // without the skipped units, so k below advances only for smoothed ones.
    if (m_value.empty()) {
        m_step.assign(smoothed_unit_count, 0.f);
        for (std::size_t u = 0; u < action_unit_count; ++u)
            if (is_smoothed(u))
                m_value.push_back(units[u]);
        return;
    }
    std::size_t k = 0;
    for (std::size_t u = 0; u < action_unit_count; ++u) {
        if (!is_smoothed(u))
            continue;
        // A resting unit still covers 1.4 / 2.4, about 58%, of the gap; after a step of 0.5 it
        // covers about 84%.
        float gain = 1.f / (1.f + 1.f / (15.f * m_step[k] * m_step[k] + 1.4f));
        m_step[k] = (units[u] - m_value[k]) * gain;
        m_value[k] += m_step[k];
        units[u] = m_value[k];
        ++k;
    }
}

void actionunits::postprocess_impl(frame_data& frame, frame_data&)
{
    if (frame.find_event<action_units_data>())
        return;
    const auto* result = frame.find_event<zor_recognition_result>();
    if (!result)
        return;

    auto event = make_event<action_units_data>();
    event->faces.resize(result->faces.size());
    std::array<float, au_point_values> points{};
    for (unsigned i = 0; i < result->faces.size(); ++i) {
        const face_data& face = result->faces[i];
        // A face needs its pose and its mesh; anything less is left untracked
        // rather than read out of bounds.
        if (face.detected == 0 || face.latents.size() < 3 || !landmark_points(face, points)) {
            m_tracked.erase(i);
            continue;
        }
        interfaces::action_units& record = event->faces[i];
        auto rotation = m_pose.apply({face.latents[0], face.latents[1], face.latents[2]}, !m_tracked.contains(i));
        record.rot_x = rotation[0];
        record.rot_y = rotation[1];
        record.rot_z = rotation[2];

        action_unit_weights units = m_model.estimate(points, record.rot_x, record.rot_y);
        // Cleared only after the estimate, which needs both to take the jaw's motion out of the
        // mouth points.
        units[au::jaw_right] = units[au::jaw_left] = 0.f;
        m_smoother.apply(units);

        float yaw_degrees = std::abs(face.latents[1]) * 180.f / pi;
        if (yaw_degrees > damping_start_degrees) {
            // At 24 degrees the factor is 1, so the fade starts without a jump; at 33 degrees it
            // is 0.01. The smoother's memory keeps the undamped units.
            float damping = 1.f / ((yaw_degrees - 23.f) * (yaw_degrees - 23.f));
            for (float& u : units)
                u *= damping;
        }
        record.units.assign(units.begin(), units.end());
        m_tracked.insert(i);
    }
    frame.add_event(std::move(event));
}

} // namespace zvl::features
