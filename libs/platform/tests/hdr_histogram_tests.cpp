/*
 * Pins down the numeric behaviour of `hdr_histogram`: its counter layout, which values share a
 * counter, percentile lookup, range limits, reset and the printed report. Most tests build the
 * same meter layout, record a known set of values and compare with results worked out by hand.
 * Results are often a little above the recorded value, because a counter stands for a range and
 * percentiles and the maximum report that range's upper end.
 */
#include "zvl/platform/hdr_histogram.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using zvl::platform::hdr_histogram;

// The layout the performance meters use: one microsecond to one hour, three
// significant figures.
hdr_histogram meter_histogram() { return hdr_histogram(1, 3600000000, 3); }

TEST(hdr_histogram, meter_layout_has_22_buckets_of_2048_sub_buckets)
{
    const auto h = meter_histogram();
    // The first bucket reaches 2047 and each further one doubles that: 2048 * 2^20 is still below
    // 3600000000, 2048 * 2^21 is above it, so 21 doublings make 22 buckets.
    EXPECT_EQ(h.bucket_count(), 22);
    // Three figures need single steps up to 2 * 10^3, and 2048 is the next power of two.
    EXPECT_EQ(h.sub_bucket_count(), 2048);
    // Each bucket after the first adds only its upper half, 1024 counters; the first needs both
    // halves, hence 22 + 1 halves.
    EXPECT_EQ(h.counts_length(), 23u * 1024u);
}

TEST(hdr_histogram, rejects_layouts_it_cannot_hold)
{
    // The lowest value must be at least 1.
    EXPECT_THROW(hdr_histogram(0, 1000, 3), std::invalid_argument);
    // 0 and 6 lie just outside the accepted 1 to 5 significant figures.
    EXPECT_THROW(hdr_histogram(1, 1000, 0), std::invalid_argument);
    EXPECT_THROW(hdr_histogram(1, 1000, 6), std::invalid_argument);
    // The highest value must be at least twice the lowest, and 1000 is below 2 * 600.
    EXPECT_THROW(hdr_histogram(600, 1000, 3), std::invalid_argument);
}

// A value with both ends, inclusive, of the range its counter covers. For 100000 the step is 64:
// 100000 / 64 truncates to 1562, so the range starts at 1562 * 64 = 99968 and ends 63 later at
// 100031.
struct equivalence_case {
    std::int64_t value;
    std::int64_t lowest;
    std::int64_t highest;
};

class hdr_histogram_equivalence : public testing::TestWithParam<equivalence_case> {};

TEST_P(hdr_histogram_equivalence, value_shares_its_counter_with_a_fixed_range)
{
    const auto h = meter_histogram();
    const auto& c = GetParam();
    EXPECT_EQ(h.lowest_equivalent_value(c.value), c.lowest);
    EXPECT_EQ(h.highest_equivalent_value(c.value), c.highest);
}

// Unit resolution below 2048, then ranges doubling with every power of two.
INSTANTIATE_TEST_SUITE_P(meter_layout, hdr_histogram_equivalence,
                         testing::Values(equivalence_case{0, 0, 0}, equivalence_case{1, 1, 1},
                                         equivalence_case{1000, 1000, 1000}, equivalence_case{2047, 2047, 2047},
                                         equivalence_case{2048, 2048, 2049}, equivalence_case{4097, 4096, 4099},
                                         equivalence_case{9000, 9000, 9007}, equivalence_case{100000, 99968, 100031},
                                         equivalence_case{3600000000, 3598712832, 3600809983}),
                         [](const testing::TestParamInfo<equivalence_case>& info) {
                             // Test names allow only letters, digits and underscores, so a
                             // negative value could not be used here as it stands.
                             return "value_" + std::to_string(info.param.value);
                         });

// One lookup on a fresh histogram; `expected` is the upper end of the counter's range, not always
// a recorded value.
struct percentile_case {
    const char* name;
    std::vector<std::int64_t> values; // each recorded once
    double percentile;
    std::int64_t expected;
};

class hdr_histogram_percentile : public testing::TestWithParam<percentile_case> {};

TEST_P(hdr_histogram_percentile, returns_highest_equivalent_value_of_the_target_bucket)
{
    auto h = meter_histogram();
    for (auto v : GetParam().values)
        h.record_value(v);
    // The target count is percentile / 100 * total + 0.5, truncated, but at least 1: percentile 0
    // of a single sample still finds that sample. For {0, 0, 0, 5000} at 50 the target is 2, and
    // the second sample is 0.
    EXPECT_EQ(h.value_at_percentile(GetParam().percentile), GetParam().expected);
}

// The values 1 to n in order, both ends included; empty for n below 1.
std::vector<std::int64_t> one_to(std::int64_t n)
{
    std::vector<std::int64_t> v;
    for (std::int64_t i = 1; i <= n; ++i)
        v.push_back(i);
    return v;
}

INSTANTIATE_TEST_SUITE_P(meter_layout, hdr_histogram_percentile,
                         testing::Values(percentile_case{"empty", {}, 50, 0},
                                         percentile_case{"single_large_value", {100000}, 50, 100031},
                                         percentile_case{"single_value_at_0", {100000}, 0, 100031},
                                         percentile_case{"median_of_1_to_1000", one_to(1000), 50, 500},
                                         // 999.4 + 0.5 truncates to 999
                                         percentile_case{"p99_9_of_1_to_1000", one_to(1000), 99.9, 999},
                                         percentile_case{"p10_of_1_to_1000", one_to(1000), 10, 100},
                                         percentile_case{"above_100_is_100", one_to(1000), 250, 1000},
                                         // target = 0.3 * 5 + 0.5 -> 2
                                         percentile_case{"rounds_target_half_up", {10, 20, 30, 40, 50}, 30, 20},
                                         percentile_case{"zero_is_counted", {0, 0, 0, 5000}, 50, 0},
                                         percentile_case{"out_of_range_is_ignored", {-1, 3600000001, 7}, 50, 7}),
                         [](const testing::TestParamInfo<percentile_case>& info) {
                             // Names must be unique within the suite, so a new case needs a name
                             // of its own.
                             return std::string(info.param.name);
                         });

TEST(hdr_histogram, range_ends_decide_what_is_recorded)
{
    auto h = meter_histogram();
    EXPECT_TRUE(h.record_value(0));
    // The highest value is itself inside the range; the next one up is refused, although it would
    // share the same counter.
    EXPECT_TRUE(h.record_value(3600000000));
    EXPECT_FALSE(h.record_value(3600000001));
    EXPECT_FALSE(h.record_value(-1));
    // Refused values leave the total alone: only 0 and 3600000000 count.
    EXPECT_EQ(h.total_count(), 2);
    // 0 is counted, but the minimum is the smallest non-zero value.
    EXPECT_EQ(h.min_value(), 3600000000);
    // The maximum is rounded up to the end of its counter's range, while the minimum above is the
    // value as recorded.
    EXPECT_EQ(h.max(), 3600809983);
}

TEST(hdr_histogram, total_count_of_70000_samples_and_reset)
{
    auto h = meter_histogram();
    // Spreads the samples evenly over 1000 to 5999, 14 of each value.
    for (int i = 0; i < 70000; ++i)
        h.record_value(1000 + i % 5000);
    EXPECT_EQ(h.total_count(), 70000);
    // Shows that the count passes the 16-bit limit: cut to 16 bits, 70000 would read 4464.
    EXPECT_EQ(static_cast<std::uint16_t>(h.total_count()), 70000 - 65536);

    h.reset();
    EXPECT_EQ(h.total_count(), 0);
    EXPECT_EQ(h.value_at_percentile(50), 0);
    EXPECT_EQ(h.max(), 0);
    h.record_value(42);
    // Any count left over from before the reset would lie at 1000 or more and win at 100 %.
    EXPECT_EQ(h.value_at_percentile(100), 42);
    EXPECT_EQ(h.min_value(), 42);
}

TEST(hdr_histogram, percentile_text_of_four_values)
{
    // A line shows the first value whose running count reaches its level, without the rounding of
    // `value_at_percentile`. Level 0.3 of 4 samples is 1.2, so it needs value 2 with a count of 2.
    // The line at 1.0 has no last column, as 1 / (1 - 1) has no value.
    auto h = meter_histogram();
    for (std::int64_t v : {1, 2, 3, 4})
        h.record_value(v);
    // Levels advance by 10 % up to 50 %, by 5 % up to 75 %, then by 2.5 %.
    const std::string expected = "       Value     Percentile TotalCount 1/(1-Percentile)\n"
                                 "\n"
                                 "       1.000 0.000000000000          1           1.00\n"
                                 "       1.000 0.100000000000          1           1.11\n"
                                 "       1.000 0.200000000000          1           1.25\n"
                                 "       2.000 0.300000000000          2           1.43\n"
                                 "       2.000 0.400000000000          2           1.67\n"
                                 "       2.000 0.500000000000          2           2.00\n"
                                 "       3.000 0.550000000000          3           2.22\n"
                                 "       3.000 0.600000000000          3           2.50\n"
                                 "       3.000 0.650000000000          3           2.86\n"
                                 "       3.000 0.700000000000          3           3.33\n"
                                 "       3.000 0.750000000000          3           4.00\n"
                                 "       4.000 0.775000000000          4           4.44\n"
                                 "       4.000 1.000000000000          4\n"
                                 "#[Mean    =        2.500, StdDeviation   =        1.118]\n"
                                 "#[Max     =        4.000, Total count    =            4]\n"
                                 "#[Buckets =           22, SubBuckets     =         2048]\n";
    // The 5 is the number of steps per halving of the distance to 100 %, and 1.0 divides the
    // printed values. The deviation is that of the whole set, the root of 5 / 4, or 1.118.
    EXPECT_EQ(h.percentiles_text(5, 1.0), expected);
}

TEST(hdr_histogram, percentile_text_of_empty_histogram_has_no_lines)
{
    const auto h = meter_histogram();
    // Mean and deviation print as 0.000 although there is no total to divide by, and the layout
    // line is the same as for a filled histogram.
    EXPECT_EQ(h.percentiles_text(5, 1.0), "       Value     Percentile TotalCount 1/(1-Percentile)\n"
                                          "\n"
                                          "#[Mean    =        0.000, StdDeviation   =        0.000]\n"
                                          "#[Max     =        0.000, Total count    =            0]\n"
                                          "#[Buckets =           22, SubBuckets     =         2048]\n");
}

TEST(hdr_histogram, percentile_text_scales_values_and_ends_at_100_percent)
{
    auto h = meter_histogram();
    // The loop runs exactly one cycle, so each value from 1 to 100000 is recorded once.
    for (int i = 0; i < 100000; ++i)
        h.record_value(1 + i % 100000);
    const std::string text = h.percentiles_text(5, 1000.0);
    // The last distribution line reports the top bucket at 100 %.
    const auto footer = text.find("#[Mean");
    // Stops the test here if the footer is missing, since the positions below are counted back
    // from it.
    ASSERT_NE(footer, std::string::npos);
    // `footer - 1` is the line break ending the last distribution line, so the search starts one
    // before it to find the break that precedes the line.
    const auto last_line = text.rfind('\n', footer - 2);
    // 100000 shares its counter with values up to 100031, which divided by 1000 prints as 100.031.
    // The substring keeps its closing line break.
    EXPECT_EQ(text.substr(last_line + 1, footer - last_line - 1), "     100.031 1.000000000000     100000\n");
    EXPECT_NE(text.find("#[Max     =      100.031, Total count    =       100000]\n"), std::string::npos);
}

} // namespace
