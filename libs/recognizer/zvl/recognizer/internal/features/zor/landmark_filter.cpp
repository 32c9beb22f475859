#include "zvl/recognizer/internal/features/zor/landmark_filter.hpp"

#include "zvl/recognizer/internal/features/zor/projection_model.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zvl::features {

namespace {

constexpr std::uint64_t warm_up_calls = 4;

// Extent of the point cloud: the larger of the x and y ranges.
float cloud_size(const std::vector<float>& values)
{
    float min_x = std::numeric_limits<float>::max(), max_x = -std::numeric_limits<float>::max();
    float min_y = min_x, max_y = max_x;
    for (std::size_t k = 0; k + 1 < values.size(); k += 2) {
        min_x = std::min(min_x, values[k]);
        max_x = std::max(max_x, values[k]);
        min_y = std::min(min_y, values[k + 1]);
        max_y = std::max(max_y, values[k + 1]);
    }
    return std::max(max_x - min_x, max_y - min_y);
}

void mean_of_three(std::vector<float>& out, const std::array<std::vector<float>, 3>& slots, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        out[i] = (slots[0][i] + slots[1][i] + slots[2][i]) / 3.0f;
}

} // namespace

void landmark_filter::smooth(std::vector<float>& values, std::int64_t now_us)
{
    const std::size_t n = values.size();
    if (reset_flag) {
        m_speeds.resize(n, 0.0f);
        m_previous = values;
        reset_flag = false;
        return;
    }
    if (n != m_previous.size()) {
        reset_flag = true;
        return;
    }
    std::vector<float>* output = &values;
    if (m_warm_up < warm_up_calls) {
        m_scratch.resize(n);
        output = &m_scratch;
        ++m_warm_up;
    }
    const float size = cloud_size(values);
    const auto dt = static_cast<float>(now_us - m_last_time);
    m_last_time = now_us;
    // Coincident points have no size to measure speed against: leave the
    // values as they are instead of turning them into NaN.
    if (output->empty() || !(size > 0.0f) || !std::isfinite(size))
        return;

    const float s = 7.92e9f / size;
    for (std::size_t i = 0; i < n; ++i) {
        const float v = m_speeds[i];
        const float p = m_previous[i];
        const float x = v * v * 7.0631945e-06f * s * s + 0.5f;
        const float alpha = 1.0f / (1.0f / x + 1.0f);
        const float out = (values[i] - p) * alpha + p;
        (*output)[i] = out;
        // Two calls within one microsecond give no speed; keep the last.
        if (dt > 0.0f)
            m_speeds[i] = std::abs(out - p) / dt;
        m_previous[i] = out;
    }
}

bool landmark_filter::average3(std::vector<float>& points, std::vector<float>& values, std::size_t angles)
{
    const std::size_t slot = m_average_count % 3;
    m_average_points[slot] = points;
    m_average_values[slot] = values;
    ++m_average_count;
    if (m_average_count < 4)
        return false;
    const auto shortest = [](const std::array<std::vector<float>, 3>& slots) {
        return std::min({slots[0].size(), slots[1].size(), slots[2].size()});
    };
    // Points by whole pairs; a list that changed length averages what all
    // three pushes hold.
    mean_of_three(points, m_average_points, std::min(points.size(), shortest(m_average_points)) / 2 * 2);
    const std::size_t count = std::min(values.size(), shortest(m_average_values));
    mean_of_three(values, m_average_values, count);
    // Angles are averaged as offsets from the newest push, so three values
    // on both sides of the half turn average near it, not near 0.
    for (std::size_t i = 0; i < std::min(angles, count); ++i) {
        const float newest = m_average_values[slot][i];
        float offsets = 0.0f;
        for (const auto& pushed : m_average_values)
            offsets += wrap_angle(pushed[i] - newest);
        values[i] = wrap_angle(newest + offsets / 3.0f);
    }
    return true;
}

void landmark_filter::reset()
{
    reset_flag = true;
    std::fill(m_speeds.begin(), m_speeds.end(), 0.0f);
    std::fill(m_previous.begin(), m_previous.end(), 0.0f);
    m_warm_up = 0;
    m_average_count = 0;
}

} // namespace zvl::features
