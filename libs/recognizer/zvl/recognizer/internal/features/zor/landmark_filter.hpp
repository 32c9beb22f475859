#pragma once

// Keeps a face's point lists steady from frame to frame: `smooth` is an
// adaptive exponential smoothing whose strength follows each coordinate's
// speed relative to the size of the point cloud; `average3` is the mean of
// the last three pushes, used by the post-processing's future filter.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zvl::features {

class landmark_filter {
public:
    // Smooths `values` (x, y interleaved) in place once warm: the call after
    // a reset only records, the next four run without touching `values`.
    // now_us is the steady clock in microseconds.
    void smooth(std::vector<float>& values, std::int64_t now_us);

    // Pushes both lists; from the fourth push on both become the means of
    // the last three pushes and the result is true. The first `angles`
    // values are angles in radians: their means are taken on the circle and
    // lie in (-pi, pi].
    bool average3(std::vector<float>& points, std::vector<float>& values, std::size_t angles = 0);

    // Restarts smoothing and averaging; list lengths stay.
    void reset();

    bool reset_flag = true;

private:
    std::vector<float> m_speeds;
    std::vector<float> m_previous;
    std::vector<float> m_scratch;
    std::int64_t m_last_time = 0;
    std::uint64_t m_warm_up = 0;
    std::array<std::vector<float>, 3> m_average_points;
    std::array<std::vector<float>, 3> m_average_values;
    std::uint64_t m_average_count = 0;
};

} // namespace zvl::features
