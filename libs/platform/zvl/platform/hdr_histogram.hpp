#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zvl::platform {

// A high-dynamic-range histogram of non-negative integers: values are kept
// with a fixed number of significant decimal figures over a range from a
// lowest discernible value to a highest trackable one, in logarithmic
// buckets of linear sub-buckets. Recording is one counter increment and never
// allocates. Not synchronised: one thread at a time.
class hdr_histogram {
public:
    // lowest_discernible >= 1, highest_trackable >= 2 * lowest_discernible,
    // significant_figures in 1..5; anything else throws std::invalid_argument.
    hdr_histogram(std::int64_t lowest_discernible, std::int64_t highest_trackable, int significant_figures);

    // Counts one occurrence of value. Values below 0 or above the highest
    // trackable value are not recorded (false). 0 is counted but leaves the
    // minimum alone.
    bool record_value(std::int64_t value) noexcept;

    // Forgets every recorded value; the layout stays.
    void reset() noexcept;

    // The highest value equivalent to the recorded value at percentile
    // (0..100, larger is taken as 100); 0 for an empty histogram.
    std::int64_t value_at_percentile(double percentile) const noexcept;

    std::int64_t total_count() const noexcept { return m_total_count; }
    // Smallest non-zero recorded value; the maximum int64 when none.
    std::int64_t min_value() const noexcept { return m_min_value; }
    // Highest value equivalent to the largest recorded value; 0 when none.
    std::int64_t max() const noexcept;
    double mean() const noexcept;
    double stddev() const noexcept;

    // Equivalent values share one counter.
    std::int64_t lowest_equivalent_value(std::int64_t value) const noexcept;
    std::int64_t highest_equivalent_value(std::int64_t value) const noexcept;
    std::int64_t size_of_equivalent_value_range(std::int64_t value) const noexcept;

    std::int64_t lowest_discernible_value() const noexcept { return m_lowest_discernible; }
    std::int64_t highest_trackable_value() const noexcept { return m_highest_trackable; }
    int significant_figures() const noexcept { return m_significant_figures; }
    int bucket_count() const noexcept { return m_bucket_count; }
    int sub_bucket_count() const noexcept { return m_sub_bucket_count; }
    std::size_t counts_length() const noexcept { return m_counts.size(); }

    // The percentile distribution as text: a header, one line per reporting
    // step (ticks_per_half_distance steps each time the distance to 100 %
    // halves) with value / value_scale, percentile as a fraction, cumulative
    // count and 1/(1-percentile), a last line at 100 %, then the mean,
    // standard deviation, maximum, total count and layout.
    std::string percentiles_text(int ticks_per_half_distance, double value_scale) const;

private:
    int bucket_index(std::int64_t value) const noexcept;
    std::size_t counts_index_for(std::int64_t value) const noexcept;
    std::int64_t value_at_index(std::size_t index) const noexcept;
    std::int64_t median_equivalent_value(std::int64_t value) const noexcept;

    std::int64_t m_lowest_discernible;
    std::int64_t m_highest_trackable;
    int m_significant_figures;
    int m_unit_magnitude;
    int m_sub_bucket_half_count_magnitude;
    int m_sub_bucket_count;
    int m_sub_bucket_half_count;
    std::int64_t m_sub_bucket_mask;
    int m_bucket_count;

    std::int64_t m_total_count = 0;
    std::int64_t m_min_value;
    std::int64_t m_max_value = 0;
    std::vector<std::int64_t> m_counts;
};

} // namespace zvl::platform
