#pragma once

// The action-unit estimate of one face from its 68 model-space landmark
// points: a neutral face learnt from the first estimations, linear models per
// face region, eyelid rules, a mouth-shape projection and eye-look units
// from the head rotation. The state (calibration and the rate limit of the
// mouth units) belongs to the owner, one per recognizer.

#include <array>
#include <cstddef>
#include <span>

namespace zvl::features {

inline constexpr std::size_t action_unit_count = 51;
inline constexpr std::size_t au_point_values = 136;

using action_unit_weights = std::array<float, action_unit_count>;

// Unit indices the estimate and its consumers name.
namespace au {
inline constexpr std::size_t brow_down_right = 0, brow_down_left = 1, brow_inner_up = 2, brow_outer_up_right = 3,
                             brow_outer_up_left = 4, jaw_right = 9, jaw_left = 10, jaw_open = 11, mouth_close = 12,
                             mouth_funnel = 13, mouth_pucker = 14, mouth_smile_right = 17, mouth_smile_left = 18,
                             mouth_frown_right = 25, mouth_frown_left = 26, eye_blink_right = 37, eye_blink_left = 38;
} // namespace au

// One linear model's negative-response hand-over: row i holds the factors
// applied when output i is negative.
template <std::size_t R>
using hand_over_matrix = std::array<std::array<float, R>, R>;

// s = W x, then every negative s[i] is handed to the outputs j with a
// negative factor H[i][j] and a positive s[j], and cleared. The tests use
// the values before any hand-over.
template <std::size_t R, std::size_t N>
std::array<float, R> linear_stage(const std::array<std::array<float, N>, R>& weights, std::span<const float, N> x,
                                  const hand_over_matrix<R>& hand_over)
{
    std::array<float, R> s{};
    for (std::size_t i = 0; i < R; ++i) {
        float sum = 0.f;
        for (std::size_t j = 0; j < N; ++j)
            sum += weights[i][j] * x[j];
        s[i] = sum;
    }
    std::array<float, R> out = s;
    for (std::size_t i = 0; i < R; ++i) {
        if (s[i] >= 0.f)
            continue;
        for (std::size_t j = 0; j < R; ++j)
            if (hand_over[i][j] < 0.f && s[j] > 0.f)
                out[j] += hand_over[i][j] * s[i];
        out[i] = 0.f;
    }
    return out;
}

class action_units_model {
public:
    static constexpr int calibration_frames = 50;

    // points: x0, y0, x1, y1, ... of the 68 landmarks in model space (y up).
    // pitch and yaw in radians (the filtered head rotation).
    action_unit_weights estimate(std::span<const float, au_point_values> points, float pitch, float yaw);

    bool calibrated() const { return m_count > calibration_frames; }

private:
    void finish_calibration();
    void eyelids(std::span<const float, au_point_values> p, action_unit_weights& u) const;
    void mouth(std::span<const float, au_point_values> d, action_unit_weights& u);

    int m_count = 0;
    std::array<float, au_point_values> m_mean{};
    float m_lower_lid_right = 0.f, m_opening_right = 0.f, m_lower_lid_left = 0.f, m_opening_left = 0.f;
    std::array<float, 9> m_rate_memory{};
};

// The eye-look units from the head rotation; applied on every estimation.
void head_rotation_units(float pitch, float yaw, action_unit_weights& u);

} // namespace zvl::features
