#pragma once

// The heart rate from a sequence of skin hue samples: the slow baseline is
// removed, and a sliding ten-second window keeps per-rate sums of the
// signal's projections on sines and cosines at 81 rates from 50 to 130
// beats per minute, updated incrementally as samples enter and leave.

#include <array>
#include <cstddef>
#include <deque>
#include <optional>

namespace zvl::features {

class pulse_estimator {
public:
    static constexpr int min_bpm = 50;
    static constexpr int max_bpm = 130;
    static constexpr std::size_t bins = 81;
    static constexpr double window_ms = 10000.0;
    static constexpr double baseline_rate = 0.25;
    using spectrum = std::array<double, bins>;

    // Radians per millisecond of each bin: (50 + k) x 6.28 / 60000.
    static const spectrum& frequencies();

    // The first sample's hue starts the baseline.
    explicit pulse_estimator(double first_hue) : m_baseline(first_hue) {}

    // Adds the hue at t milliseconds after the start; once the window has
    // been full the spectrum is evaluated and the rate estimate, when there
    // is one, returned (it may be below min_bpm while it moves).
    std::optional<double> add(double t, double hue);

    int samples() const noexcept { return m_samples; }
    bool window_full() const noexcept { return m_window_full; }
    double estimate() const noexcept { return m_bpm_estimate; }

private:
    struct terms {
        double time;
        spectrum first;
        spectrum second;
    };

    void evaluate(double t);

    double m_last_evaluation_time = 0.0;
    int m_samples = 0;
    spectrum m_sum_x_cos{}, m_sum_x_sin{}, m_sum_cos{}, m_sum_sin{}, m_sum_cos2{}, m_sum_sin2{};
    std::deque<terms> m_history_x, m_history_trig, m_history_trig2;
    bool m_window_full = false;
    double m_baseline;
    spectrum m_power{};
    spectrum m_smoothed_power{};
    double m_bpm_estimate = -1.0;
};

} // namespace zvl::features
