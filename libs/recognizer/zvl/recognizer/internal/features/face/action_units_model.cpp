/*
 * Learns a neutral face, then scores how far later landmarks depart from it. The first 50 estimate
 * calls only sum the points and return head-rotation units; the next call turns the sums into
 * means and lid measures, then goes on to a full estimate. Stage order matters: the eyelids read
 * the brow units, and the mouth reads the jaw units. Within the mouth, each fit works on what the
 * previous one left unexplained. Units that no stage writes stay zero.
 */
#include "zvl/recognizer/internal/features/face/action_units_model.hpp"

#include "zvl/recognizer/internal/features/face/action_units_tables.hpp"

#include <algorithm>
#include <cmath>

namespace zvl::features {

namespace {

// Negative responses handed over to the opposite units, from the model
// fitting. Only negative off-diagonal entries act.
constexpr hand_over_matrix<5> brow_hand_over{{{1.0f, 0.0f, -0.5492f, -0.7474f, 0.0f},
                                              {0.0f, 1.0f, -0.5492f, 0.0f, -0.7474f},
                                              {-0.5492f, -0.5492f, 1.0f, 0.2991f, 0.2991f},
                                              {-0.7474f, 0.0f, 0.2991f, 1.0f, 0.0f},
                                              {0.0f, -0.7474f, 0.2991f, 0.0f, 1.0f}}};

// Rows and columns follow jaw_nose_units. With the first output at -0.1, the second at 0.3 and the
// rest at 0, the second gains 0.9459 * 0.1 and becomes about 0.39, while the first is cleared.
constexpr hand_over_matrix<5> jaw_nose_hand_over{{{1.0f, -0.9459f, -0.1152f, 0.0818f, -0.0009f},
                                                  {-0.9459f, 1.0f, -0.1152f, -0.0009f, 0.0818f},
                                                  {-0.1152f, -0.1152f, 1.0f, -0.3908f, -0.3908f},
                                                  {0.0818f, -0.0009f, -0.3908f, 1.0f, 0.0081f},
                                                  {-0.0009f, 0.0818f, -0.3908f, 0.0081f, 1.0f}}};

constexpr hand_over_matrix<4> lip_hand_over{{{1.0f, 0.5667f, -0.0214f, 0.0123f},
                                             {0.5667f, 1.0f, 0.0123f, -0.0213f},
                                             {-0.0214f, 0.0123f, 1.0f, 0.7468f},
                                             {0.0123f, -0.0213f, 0.7468f, 1.0f}}};

constexpr std::array<std::size_t, 5> brow_units{0, 1, 2, 3, 4};
constexpr std::array<std::size_t, 5> jaw_nose_units{au::jaw_right, au::jaw_left, au::jaw_open, 31, 32};
constexpr std::array<int, 21> jaw_nose_points{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 31, 32, 34, 35};
// The order matches the rows of the projection and base tables, and mouth relies on indexes 2 and
// 3 being the smiles.
constexpr std::array<std::size_t, 4> mouth_shape_units{au::mouth_pucker, au::mouth_funnel, au::mouth_smile_left,
                                                       au::mouth_smile_right};
constexpr std::array<std::size_t, 4> lip_units{27, 28, 29, 30};
// The mouth units whose change per estimation is limited, in memory order.
constexpr std::array<std::size_t, 9> rate_limited_units{
    au::mouth_close, au::mouth_pucker, au::mouth_funnel, au::mouth_smile_left, au::mouth_smile_right, 27, 28, 29, 30};
// A unit jumping from 0 to 1 needs nine estimations: eight steps reach 0.96, and the remaining
// 0.04 then passes at once.
constexpr float rate_limit = 0.12f;
constexpr int first_mouth_point = 48;
constexpr std::size_t mouth_values = 40;

float clamp01(float v) { return std::clamp(v, 0.f, 1.f); }
float y_of(std::span<const float, au_point_values> p, int k) { return p[static_cast<std::size_t>(2 * k + 1)]; }
float mean_y(std::span<const float, au_point_values> p, int a, int b) { return (y_of(p, a) + y_of(p, b)) / 2.f; }

template <std::size_t R>
void subtract_bases(std::span<float, mouth_values> m, const std::array<float, R>& amounts,
                    const std::array<std::array<float, mouth_values>, R>& bases)
{
    for (std::size_t k = 0; k < R; ++k)
        for (std::size_t j = 0; j < mouth_values; ++j)
            m[j] -= amounts[k] * bases[k][j];
}

// Closed lids count double once past half closed; the opening beyond the
// expected one reads as wide eyes.
void lid_units(float opening, float expected, float& blink, float& wide)
{
    // The expected opening must be positive, as both branches divide by it. With 10 expected, an
    // opening of 11.05 gives wide 0.5, and 12.1 or more gives 1.
    if (opening > expected) {
        blink = 0.f;
        wide = std::min(1.f, (opening - expected) / (0.21f * expected));
        return;
    }
    float c = (expected - opening) / expected;
    // Both formulas give 0.5 at half closed, so blink has no jump there; 0.6 closed reads 0.7, and
    // 0.75 already reads 1.
    if (c > 0.5f)
        c = 2.f * c - 0.5f;
    blink = std::min(1.f, c);
    wide = 0.f;
}

} // namespace

void head_rotation_units(float pitch, float yaw, action_unit_weights& u)
{
    // Only the units for the sign of each angle are written, so the others must arrive as zero.
    // Pitch 0.1 gives 0.4 and saturates at 0.25 radians; yaw 0.2 gives 0.4 and saturates at 0.5.
    if (pitch > 0.f)
        u[46] = u[50] = pitch < 0.25f ? 4.f * pitch : 1.f;
    if (pitch < 0.f)
        u[43] = u[47] = pitch > -0.25f ? -4.f * pitch : 1.f;
    if (yaw > 0.f)
        u[44] = u[49] = yaw < 0.5f ? 2.f * yaw : 1.f;
    if (yaw < 0.f)
        u[45] = u[48] = yaw > -0.5f ? -2.f * yaw : 1.f;
}

void action_units_model::finish_calibration()
{
    // Until here m_mean holds sums; the count set below keeps this division from running a second
    // time.
    for (float& v : m_mean)
        v /= static_cast<float>(calibration_frames);
    m_count = calibration_frames + 1;
    std::span<const float, au_point_values> mean(m_mean);
    m_lower_lid_right = mean_y(mean, 40, 41);
    // With y up, upper lid minus lower lid is positive for an open eye.
    m_opening_right = mean_y(mean, 37, 38) - m_lower_lid_right;
    m_lower_lid_left = mean_y(mean, 46, 47);
    m_opening_left = mean_y(mean, 43, 44) - m_lower_lid_left;
}

void action_units_model::eyelids(std::span<const float, au_point_values> p, action_unit_weights& u) const
{
    float lower_right = mean_y(p, 40, 41);
    float squint_right = 0.f;
    // A lower lid above its neutral height is a squint, full once it has risen by 16% of the
    // neutral opening: with an opening of 10, a rise of 0.8 gives 0.5.
    if (lower_right > m_lower_lid_right)
        u[41] = squint_right = std::min(1.f, (lower_right - m_lower_lid_right) / (0.16f * m_opening_right));
    float lower_left = mean_y(p, 46, 47);
    float squint_left = 0.f;
    if (lower_left > m_lower_lid_left)
        u[42] = squint_left = std::min(1.f, (lower_left - m_lower_lid_left) / (0.16f * m_opening_left));

    float opening_right = mean_y(p, 37, 38) - lower_right;
    // Squint and lowered brows narrow the eye without a blink, so they shrink the expected opening
    // first: a squint of 0.5 alone turns 10 into 8.55.
    float expected_right = m_opening_right * (1.f - 0.29f * squint_right - 0.29f * u[0] + 0.03f * u[2] + 0.05f * u[3]);
    float opening_left = mean_y(p, 43, 44) - lower_left;
    float expected_left = m_opening_left * (1.f - 0.29f * squint_left - 0.29f * u[1] + 0.03f * u[2] + 0.05f * u[4]);
    lid_units(opening_right, expected_right, u[au::eye_blink_right], u[39]);
    lid_units(opening_left, expected_left, u[au::eye_blink_left], u[40]);
}

void action_units_model::mouth(std::span<const float, au_point_values> d, action_unit_weights& u)
{
    std::array<float, mouth_values> m{};
    // Remove the displacement the jaw units explain, or an open jaw would be read as mouth shapes.
    for (std::size_t j = 0; j < mouth_values; ++j)
        m[j] = d[2 * first_mouth_point + j] -
               (au_jaw_bases[0][j] * u[au::jaw_right] + au_jaw_bases[1][j] * u[au::jaw_left] +
                au_jaw_bases[2][j] * u[au::jaw_open]);

    std::array<float, 4> q{};
    for (std::size_t k = 0; k < 4; ++k)
        for (std::size_t j = 0; j < mouth_values; ++j)
            q[k] += au_mouth_shape_projection[k][j] * m[j];
    std::size_t best = static_cast<std::size_t>(std::max_element(q.begin(), q.end()) - q.begin());
    // An opening jaw fades the shapes: at jaw_open 0.6, a projection of 0.5 gives only 0.2.
    float open_rest = 1.f - u[au::jaw_open];
    std::array<float, 4> shape{};
    // A smile always shows on both sides; pucker and funnel come alone.
    if (best >= 2)
        shape[2] = open_rest * clamp01(q[2]), shape[3] = open_rest * clamp01(q[3]);
    else
        shape[best] = open_rest * clamp01(q[best]);
    for (std::size_t k = 0; k < 4; ++k)
        u[mouth_shape_units[k]] = shape[k];
    subtract_bases(std::span<float, mouth_values>(m), shape, au_mouth_shape_bases);

    std::array<float, 4> lips = linear_stage(au_lip_weights, std::span<const float, mouth_values>(m), lip_hand_over);
    for (std::size_t k = 0; k < 4; ++k)
        u[lip_units[k]] = lips[k] = clamp01(lips[k]);
    subtract_bases(std::span<float, mouth_values>(m), lips, au_lip_bases);

    float close = 0.f;
    for (std::size_t j = 0; j < mouth_values; ++j)
        close += au_mouth_close_projection[j] * m[j];
    // Closing cannot exceed the jaw's opening: 0.5 with jaw_open at 0.3 becomes 0.3.
    u[au::mouth_close] = std::clamp(close, 0.f, std::max(0.f, u[au::jaw_open]));

    // Runs last, so the subtractions above use the unlimited values. With 0.2 remembered, 0.25
    // passes unchanged and 0.5 becomes 0.32.
    for (std::size_t k = 0; k < rate_limited_units.size(); ++k) {
        float& unit = u[rate_limited_units[k]];
        float& r = m_rate_memory[k];
        if (std::abs(unit - r) < rate_limit) {
            r = unit;
            continue;
        }
        r = unit > r + rate_limit ? r + rate_limit : r - rate_limit;
        unit = r;
    }
}

action_unit_weights action_units_model::estimate(std::span<const float, au_point_values> points, float pitch, float yaw)
{
    action_unit_weights u{};
    if (m_count < calibration_frames) {
        for (std::size_t i = 0; i < au_point_values; ++i)
            m_mean[i] += points[i];
        ++m_count;
        head_rotation_units(pitch, yaw, u);
        return u;
    }
    if (m_count == calibration_frames)
        finish_calibration();

    std::array<float, au_point_values> d{};
    for (std::size_t i = 0; i < au_point_values; ++i)
        d[i] = points[i] - m_mean[i];

    auto brows = linear_stage(au_brow_weights, std::span<const float, 20>(d.data() + 2 * 17, 20), brow_hand_over);
    // The inner brow is half itself and a quarter of each outer brow: 0.8 with 0.4 and 0 gives
    // 0.5.
    brows[2] = (2.f * brows[2] + brows[3] + brows[4]) / 4.f;
    for (std::size_t k = 0; k < brow_units.size(); ++k)
        u[brow_units[k]] = clamp01(brows[k]);

    eyelids(points, u);

    std::array<float, 42> jaw_in{};
    for (std::size_t k = 0; k < jaw_nose_points.size(); ++k) {
        jaw_in[2 * k] = d[static_cast<std::size_t>(2 * jaw_nose_points[k])];
        jaw_in[2 * k + 1] = d[static_cast<std::size_t>(2 * jaw_nose_points[k] + 1)];
    }
    auto jaw = linear_stage(au_jaw_nose_weights, std::span<const float, 42>(jaw_in), jaw_nose_hand_over);
    // Scaled before the clamp, so a raw 1.2 reads 0.84 rather than 0.7.
    jaw[2] *= 0.7f;
    for (std::size_t k = 0; k < jaw_nose_units.size(); ++k)
        u[jaw_nose_units[k]] = clamp01(jaw[k]);

    mouth(d, u);
    head_rotation_units(pitch, yaw, u);
    return u;
}

} // namespace zvl::features
