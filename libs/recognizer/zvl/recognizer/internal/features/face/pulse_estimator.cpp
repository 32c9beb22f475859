/*
 * Turns timed hue samples into a beats-per-minute figure. add() stores a sample's cosine and sine
 * terms in three deques that grow and shrink in step, and keeps running sums of them, so
 * evaluate() needs no walk through the history. Times have to come in rising order, because expiry
 * looks at the front of the deques alone. No rate is returned until a first sample has aged out of
 * the window.
 */
#include "zvl/recognizer/internal/features/face/pulse_estimator.hpp"

#include <cmath>

namespace zvl::features {

namespace {

// Beats per minute to radians per millisecond, with 6.28 for 2 pi.
constexpr double per_bpm = 6.28 / 60000.0;
// Total over peak above this: no rate stands out.
constexpr double flat_ratio = 15.0;
constexpr double min_peak = 1e-6;
// Candidates this close (squared bpm) are taken as they are; others are
// approached at 5 bpm per second.
constexpr double snap_distance2 = 0.05;
constexpr double approach_per_ms = 0.005;

} // namespace

const pulse_estimator::spectrum& pulse_estimator::frequencies()
{
    static const spectrum table = [] {
        spectrum f{};
        for (std::size_t k = 0; k < bins; ++k)
            f[k] = double(min_bpm + int(k)) * per_bpm;
        return f;
    }();
    return table;
}

std::optional<double> pulse_estimator::add(double t, double hue)
{
    const spectrum& freq = frequencies();
    terms& xs = m_history_x.emplace_back(terms{t, {}, {}});
    terms& trig = m_history_trig.emplace_back(terms{t, {}, {}});
    terms& trig2 = m_history_trig2.emplace_back(terms{t, {}, {}});
    ++m_samples;

    // The baseline's own step serves as the signal: with hue 2.0 and baseline 1.6, x is 0.1 and
    // the baseline moves to 1.7.
    const double x = (hue - m_baseline) * baseline_rate;
    m_baseline += x;

    for (std::size_t k = 0; k < bins; ++k) {
        const double c = std::cos(freq[k] * t), s = std::sin(freq[k] * t);
        xs.first[k] = x * c, xs.second[k] = x * s;
        trig.first[k] = c, trig.second[k] = s;
        trig2.first[k] = c * c, trig2.second[k] = s * s;
        m_sum_x_cos[k] += x * c, m_sum_x_sin[k] += x * s;
        m_sum_cos[k] += c, m_sum_sin[k] += s;
        m_sum_cos2[k] += c * c, m_sum_sin2[k] += s * s;
    }

    // A sample exactly 10000 ms old stays. The one just added has age 0, so the deques cannot run
    // empty here.
    while (t - m_history_x.front().time > window_ms) {
        m_window_full = true;
        const terms &ox = m_history_x.front(), &ot = m_history_trig.front(), &ot2 = m_history_trig2.front();
        for (std::size_t k = 0; k < bins; ++k) {
            m_sum_x_cos[k] -= ox.first[k], m_sum_x_sin[k] -= ox.second[k];
            m_sum_cos[k] -= ot.first[k], m_sum_sin[k] -= ot.second[k];
            m_sum_cos2[k] -= ot2.first[k], m_sum_sin2[k] -= ot2.second[k];
        }
        m_history_x.pop_front(), m_history_trig.pop_front(), m_history_trig2.pop_front();
        --m_samples;
    }

    if (!m_window_full)
        return std::nullopt;
    evaluate(t);
    if (m_bpm_estimate == -1.0)
        return std::nullopt;
    return m_bpm_estimate;
}

void pulse_estimator::evaluate(double t)
{
    const double n = double(m_samples);
    for (std::size_t k = 0; k < bins; ++k) {
        const double mc = m_sum_cos[k] / n, ms = m_sum_sin[k] / n;
        // A zero sum of squares, as for the sine when the sole sample is at t = 0, takes variance
        // 1 to avoid dividing by zero.
        const double vc = m_sum_cos2[k] > 0.0 ? m_sum_cos2[k] / n - mc * mc : 1.0;
        const double vs = m_sum_sin2[k] > 0.0 ? m_sum_sin2[k] / n - ms * ms : 1.0;
        const double power = m_sum_x_cos[k] * m_sum_x_cos[k] * (1.0 - mc) * (1.0 - mc) / vc +
                             m_sum_x_sin[k] * m_sum_x_sin[k] * (1.0 - ms) * (1.0 - ms) / vs;
        // A window of one sample has no variance (0 / 0): that rate shows
        // nothing rather than poisoning the peak search.
        m_power[k] = std::isfinite(power) ? power : 0.0;
    }
    m_smoothed_power[0] = (m_power[0] + m_power[1]) * 0.5;
    m_smoothed_power[bins - 1] = (m_power[bins - 1] + m_power[bins - 2]) * 0.5;
    for (std::size_t k = 1; k + 1 < bins; ++k)
        m_smoothed_power[k] = m_power[k] * 0.5 + (m_power[k - 1] + m_power[k + 1]) * 0.5;

    double total = 0.0, peak = 0.0;
    std::size_t best = 0;
    for (std::size_t k = 0; k < bins; ++k) {
        total += m_smoothed_power[k];
        if (m_smoothed_power[k] > peak)
            peak = m_smoothed_power[k], best = k;
    }
    // Equal power in all 81 bins gives about 81 and is rejected; a peak too small to divide by
    // gets 100, which also fails the test below.
    const double ratio = peak > min_peak ? total / peak : 100.0;
    if (ratio > flat_ratio) {
        // Time moves on even without a rate, so the next approach step does not cover the skipped
        // span.
        m_last_evaluation_time = t;
        return;
    }
    const double candidate = double(best) + min_bpm;
    const double d = candidate - m_bpm_estimate;
    // The first candidate replaces the -1 marker directly. Later, with estimate 70, candidate 75
    // and 33 ms passed, the estimate moves by 0.165 to 70.165.
    if (d * d < snap_distance2 || m_bpm_estimate == -1.0)
        m_bpm_estimate = candidate;
    else
        m_bpm_estimate += (d > 0.0 ? 1.0 : -1.0) * approach_per_ms * (t - m_last_evaluation_time);
    m_last_evaluation_time = t;
}

} // namespace zvl::features
