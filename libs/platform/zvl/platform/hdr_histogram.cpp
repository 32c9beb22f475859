/*
 * Counts integer values in an array of slots whose width doubles as values grow, so memory stays
 * fixed while the relative precision holds across the whole range. The constructor derives the
 * layout, a unit shift, a sub-bucket count and a bucket count, and the index and value conversions
 * rely on it. Recording maps a value to its slot and bumps a counter; statistics walk the slots in
 * ascending order and map each index back to a value. Results are therefore exact only up to the
 * width of a slot.
 */
#include "zvl/platform/hdr_histogram.hpp"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace zvl::platform {

namespace {

// The value must not be zero: bit_width(0) is 0, which would give -1.
int floor_log2(std::uint64_t value) noexcept { return static_cast<int>(std::bit_width(value)) - 1; }

// Number of logarithmic buckets needed so that the top bucket still holds
// highest_trackable.
int buckets_to_cover(std::int64_t highest_trackable, int sub_bucket_count, int unit_magnitude)
{
    std::int64_t smallest_untrackable = std::int64_t{sub_bucket_count} << unit_magnitude;
    int buckets = 1;
    while (smallest_untrackable <= highest_trackable) {
        // The limit is a power of two, so at 2^62 another doubling would overflow the signed type.
        // One more bucket covers everything that is left.
        if (smallest_untrackable > std::numeric_limits<std::int64_t>::max() / 2)
            return buckets + 1;
        smallest_untrackable <<= 1;
        ++buckets;
    }
    return buckets;
}

void append_format(std::string& out, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

void append_format(std::string& out, const char* fmt, ...)
{
    char line[256];
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    // vsnprintf returns the length the full text would have had, which can exceed the buffer. The
    // clamp appends only what was written, without the terminator.
    if (n > 0)
        out.append(line, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof line - 1));
}

} // namespace

hdr_histogram::hdr_histogram(std::int64_t lowest_discernible, std::int64_t highest_trackable, int significant_figures)
    : m_lowest_discernible(lowest_discernible), m_highest_trackable(highest_trackable),
      m_significant_figures(significant_figures), m_min_value(std::numeric_limits<std::int64_t>::max())
{
    // Checked before the logarithm below, which needs a positive value.
    if (lowest_discernible < 1)
        throw std::invalid_argument("hdr_histogram: the lowest discernible value must be at least 1");
    if (significant_figures < 1 || significant_figures > 5)
        throw std::invalid_argument("hdr_histogram: significant figures must be between 1 and 5");
    // Dividing the upper bound avoids the overflow that doubling the lower one could cause.
    if (highest_trackable / 2 < lowest_discernible)
        throw std::invalid_argument("hdr_histogram: the highest trackable value must be at least twice the lowest");

    // Values below 2 * 10^figures keep unit resolution: the sub-bucket count
    // is the power of two that covers them.
    std::int64_t single_unit_limit = 2;
    for (int i = 0; i < significant_figures; ++i)
        single_unit_limit *= 10;
    // For 3 figures the limit is 2000, and bit_width(1999) is 11, giving 2048 sub-buckets with a
    // half count of 1024.
    const int sub_bucket_count_magnitude =
        static_cast<int>(std::bit_width(static_cast<std::uint64_t>(single_unit_limit - 1)));

    m_sub_bucket_half_count_magnitude = std::max(sub_bucket_count_magnitude, 1) - 1;
    // Rounds the unit down to a power of two: a lowest value of 1000 gives magnitude 9, hence
    // units of 512.
    m_unit_magnitude = floor_log2(static_cast<std::uint64_t>(lowest_discernible));
    // Keeps the sub-bucket count shifted by the unit magnitude at 2^61 or less, so the mask and
    // the first limit in buckets_to_cover fit into 64 bits.
    if (m_unit_magnitude + m_sub_bucket_half_count_magnitude + 1 > 61)
        throw std::invalid_argument("hdr_histogram: the range cannot be represented");
    m_sub_bucket_count = 1 << (m_sub_bucket_half_count_magnitude + 1);
    m_sub_bucket_half_count = m_sub_bucket_count / 2;
    m_sub_bucket_mask = (std::int64_t{m_sub_bucket_count} - 1) << m_unit_magnitude;
    m_bucket_count = buckets_to_cover(highest_trackable, m_sub_bucket_count, m_unit_magnitude);
    // Bucket 0 needs two halves and each later bucket one, hence the extra half. With 3 figures,
    // lowest 1 and highest 3600000 there are 12 buckets and 13 * 1024 = 13312 slots.
    m_counts.assign(static_cast<std::size_t>(m_bucket_count + 1) * static_cast<std::size_t>(m_sub_bucket_half_count),
                    0);
}

int hdr_histogram::bucket_index(std::int64_t value) const noexcept
{
    // The mask puts every value below the sub-bucket count into bucket 0.
    return floor_log2(static_cast<std::uint64_t>(value | m_sub_bucket_mask)) - m_unit_magnitude -
           m_sub_bucket_half_count_magnitude;
}

// With 3 figures and unit 1, value 5000 falls into bucket 2 and sub-bucket 5000 >> 2 = 1250, so
// its index is (3 << 10) + 1250 - 1024 = 3298. Values 5000 to 5003 share that slot.
std::size_t hdr_histogram::counts_index_for(std::int64_t value) const noexcept
{
    const int bucket = bucket_index(value);
    const std::int64_t sub_bucket = value >> (bucket + m_unit_magnitude);
    // Bucket 0 uses all its sub-buckets; every later one only its upper half,
    // the lower half being covered by the bucket before it.
    return static_cast<std::size_t>((std::int64_t{bucket + 1} << m_sub_bucket_half_count_magnitude) + sub_bucket -
                                    m_sub_bucket_half_count);
}

// Inverse of counts_index_for, giving the lowest value of the slot. Index 3298 yields bucket 3 - 1
// = 2 and sub-bucket 226 + 1024 = 1250, and 1250 << 2 is 5000 again.
std::int64_t hdr_histogram::value_at_index(std::size_t index) const noexcept
{
    int bucket = static_cast<int>(index >> m_sub_bucket_half_count_magnitude) - 1;
    std::int64_t sub_bucket = static_cast<std::int64_t>(index & static_cast<std::size_t>(m_sub_bucket_half_count - 1)) +
                              m_sub_bucket_half_count;
    // The first half count of indexes is the lower half of bucket 0, which has no bucket before
    // it; undo the offset there.
    if (bucket < 0) {
        sub_bucket -= m_sub_bucket_half_count;
        bucket = 0;
    }
    return sub_bucket << (bucket + m_unit_magnitude);
}

bool hdr_histogram::record_value(std::int64_t value) noexcept
{
    // This check keeps the index inside m_counts, which was sized for the highest trackable value.
    // A rejected value changes nothing.
    if (value < 0 || value > m_highest_trackable)
        return false;
    ++m_counts[counts_index_for(value)];
    ++m_total_count;
    // Zero is counted but never becomes the minimum, which stays at its initial maximum until a
    // nonzero value arrives.
    if (value != 0 && value < m_min_value)
        m_min_value = value;
    if (value > m_max_value)
        m_max_value = value;
    return true;
}

void hdr_histogram::reset() noexcept
{
    std::fill(m_counts.begin(), m_counts.end(), 0);
    m_total_count = 0;
    m_min_value = std::numeric_limits<std::int64_t>::max();
    m_max_value = 0;
}

std::int64_t hdr_histogram::size_of_equivalent_value_range(std::int64_t value) const noexcept
{
    return std::int64_t{1} << (m_unit_magnitude + bucket_index(value));
}

std::int64_t hdr_histogram::lowest_equivalent_value(std::int64_t value) const noexcept
{
    const int shift = bucket_index(value) + m_unit_magnitude;
    return (value >> shift) << shift;
}

std::int64_t hdr_histogram::highest_equivalent_value(std::int64_t value) const noexcept
{
    return lowest_equivalent_value(value) + size_of_equivalent_value_range(value) - 1;
}

std::int64_t hdr_histogram::median_equivalent_value(std::int64_t value) const noexcept
{
    return lowest_equivalent_value(value) + (size_of_equivalent_value_range(value) >> 1);
}

std::int64_t hdr_histogram::max() const noexcept
{
    // Reports the top of the slot, so the result can exceed the largest value recorded. Zero means
    // that nothing, or nothing but zeros, was recorded.
    return m_max_value == 0 ? 0 : highest_equivalent_value(m_max_value);
}

std::int64_t hdr_histogram::value_at_percentile(double percentile) const noexcept
{
    if (m_total_count == 0)
        return 0;
    const double requested = std::min(percentile, 100.0);
    // Rounds to the nearest rank: 50 percent of 5 values gives rank 3. The floor of 1 makes
    // percentile 0 select the first occupied slot instead of an empty slot 0.
    const auto target = std::max<std::int64_t>(
        static_cast<std::int64_t>(requested / 100.0 * static_cast<double>(m_total_count) + 0.5), 1);
    std::int64_t cumulative = 0;
    for (std::size_t i = 0; i < m_counts.size(); ++i) {
        cumulative += m_counts[i];
        if (cumulative >= target)
            return highest_equivalent_value(value_at_index(i));
    }
    return 0;
}

double hdr_histogram::mean() const noexcept
{
    if (m_total_count == 0)
        return 0.0;
    double sum = 0.0;
    // Each slot counts with its midpoint, as the exact values are gone; 5000 to 5003 all enter as
    // 5002.
    for (std::size_t i = 0; i < m_counts.size(); ++i)
        if (m_counts[i] != 0)
            sum += static_cast<double>(m_counts[i]) * static_cast<double>(median_equivalent_value(value_at_index(i)));
    return sum / static_cast<double>(m_total_count);
}

double hdr_histogram::stddev() const noexcept
{
    if (m_total_count == 0)
        return 0.0;
    const double average = mean();
    double sum = 0.0;
    for (std::size_t i = 0; i < m_counts.size(); ++i) {
        if (m_counts[i] == 0)
            continue;
        const double deviation = static_cast<double>(median_equivalent_value(value_at_index(i))) - average;
        sum += static_cast<double>(m_counts[i]) * deviation * deviation;
    }
    // Divides by the full count, so this is the population deviation, not the sample estimate.
    return std::sqrt(sum / static_cast<double>(m_total_count));
}

std::string hdr_histogram::percentiles_text(int ticks_per_half_distance, double value_scale) const
{
    const int figures = m_significant_figures;
    std::string out;
    append_format(out, "%12s %14s %10s %14s\n\n", "Value", "Percentile", "TotalCount", "1/(1-Percentile)");

    const auto print_line = [&](std::int64_t value, double level, std::int64_t cumulative) {
        const double fraction = level / 100.0;
        append_format(out, "%12.*f %2.12f %10" PRId64 " %14.2f\n", figures, static_cast<double>(value) / value_scale,
                      fraction, cumulative, 1.0 / (1.0 - fraction));
    };
    // The reporting level advances in ticks_per_half_distance steps across
    // each halving of the distance to 100 %.
    const auto next_level = [&](double level) {
        // With 5 ticks, levels below 50 advance by 10, those from 50 to 75 by 5, and the next by
        // 2.5.
        const int halvings = std::min(62, static_cast<int>(std::floor(std::log2(100.0 / (100.0 - level)))));
        const double ticks = ticks_per_half_distance * std::ldexp(1.0, halvings + 1);
        return level + 100.0 / ticks;
    };

    if (m_total_count > 0 && ticks_per_half_distance > 0) {
        double level = 0.0;
        std::int64_t cumulative = 0;
        std::int64_t last_value = 0;
        for (std::size_t i = 0; i < m_counts.size() && cumulative < m_total_count; ++i) {
            if (m_counts[i] == 0)
                continue;
            cumulative += m_counts[i];
            last_value = highest_equivalent_value(value_at_index(i));
            const double reached = 100.0 * static_cast<double>(cumulative) / static_cast<double>(m_total_count);
            // One slot can pass several levels, each of which gets a line with the same value and
            // count.
            while (reached >= level) {
                print_line(last_value, level, cumulative);
                level = next_level(level);
                // The last occupied slot reaches 100 percent, and levels only creep towards that
                // in shrinking steps. Stopping after one line avoids a long run of repeats.
                if (cumulative == m_total_count)
                    break;
            }
        }
        // The closing line leaves out the last column, whose formula would divide by zero at a
        // fraction of 1.
        append_format(out, "%12.*f %2.12f %10" PRId64 "\n", figures, static_cast<double>(last_value) / value_scale, 1.0,
                      m_total_count);
    }

    // The footer is written for an empty histogram too, with zero statistics.
    append_format(out, "#[Mean    = %12.*f, StdDeviation   = %12.*f]\n", figures, mean() / value_scale, figures,
                  stddev() / value_scale);
    append_format(out, "#[Max     = %12.*f, Total count    = %12" PRId64 "]\n", figures,
                  static_cast<double>(max()) / value_scale, m_total_count);
    append_format(out, "#[Buckets = %12d, SubBuckets     = %12d]\n", m_bucket_count, m_sub_bucket_count);
    return out;
}

} // namespace zvl::platform
