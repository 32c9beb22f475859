#include "zvl/utils/perf_meter.hpp"

#include "zvl/platform/hdr_histogram.hpp"
#include "zvl/platform/steady_clock.hpp"
#include "zvl/test_support/temp_folder.hpp"
#include "zvl/utils/metrics.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using bytes = std::vector<std::uint8_t>;
using zvl::platform::manual_clock;
using zvl::utils::perf_meter;

std::uint32_t read_u32(const bytes& b, std::size_t at)
{
    return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
           std::uint32_t{b[at + 3]} << 24;
}

std::uint16_t read_u16(const bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8); }

float read_interval(const bytes& record)
{
    const std::uint32_t bits = read_u32(record, 74);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Offsets of the two histogram blocks in a record.
constexpr std::size_t gaps_block = 6;
constexpr std::size_t durations_block = 40;
// The median is the third value of a block.
constexpr std::size_t median_offset = 2 + 2 * 4;

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> file_names(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Metrics on, reports captured and written into a fresh diagnostics folder;
// the clock starts at an arbitrary point and moves only when told.
class perf_meter_test : public testing::Test {
protected:
    void SetUp() override
    {
        zvl::utils::metrics_enabled = true;
        zvl::utils::set_diagnostics_folder(folder.path().string());
        zvl::utils::set_performance_report_sender([this](bytes record) {
            std::lock_guard lock(mutex);
            records.push_back(std::move(record));
        });
    }

    void TearDown() override
    {
        zvl::utils::metrics_enabled = false;
        zvl::utils::set_diagnostics_folder({});
        zvl::utils::set_performance_report_sender(nullptr);
    }

    // One scope of 1 ms every 10 ms, the first starting now, until the clock
    // reaches end.
    static void run_scopes(perf_meter& meter, manual_clock& clock, manual_clock::time_point end)
    {
        while (clock.now() < end) {
            meter.start();
            clock.advance(1ms);
            meter.stop();
            clock.advance(9ms);
        }
    }

    std::vector<bytes> sent()
    {
        std::lock_guard lock(mutex);
        return records;
    }

    const manual_clock::time_point t0{std::chrono::hours(1000)};
    manual_clock clock{t0};
    zvl::test::temp_folder folder;
    std::mutex mutex;
    std::vector<bytes> records;
};

TEST_F(perf_meter_test, reports_after_5_s_and_65_s_then_every_300_s)
{
    perf_meter meter("meter", clock);
    run_scopes(meter, clock, t0 + 966s);

    struct expected_report {
        float interval;
        std::uint16_t count;
        const char* file;
    };
    // Reports come at the first stop past each threshold (stops fall on
    // whole milliseconds ending in 1). Periodic reports are cumulative, and the
    // count keeps only its low 16 bits (90000 - 65536).
    const expected_report expected[] = {
        {5001, 501, "meter5001.000000.txt"},       {60000, 6000, "meter60000.000000.txt"},
        {300000, 30000, "meter300000.000000.txt"}, {600000, 60000, "meter600000.000000.txt"},
        {900000, 24464, "meter900000.000000.txt"},
    };
    const auto got = sent();
    ASSERT_EQ(got.size(), std::size(expected));
    std::vector<std::string> files;
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(got[i].size(), perf_meter::report_size);
        EXPECT_EQ(read_interval(got[i]), expected[i].interval);
        EXPECT_EQ(read_u16(got[i], durations_block), expected[i].count);
        EXPECT_EQ(read_u16(got[i], gaps_block), expected[i].count);
        EXPECT_EQ(read_u32(got[i], durations_block + median_offset), 1000u);
        files.emplace_back(expected[i].file);
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(file_names(folder.path()), files);
}

TEST_F(perf_meter_test, meter_enabled_late_reports_once_then_waits_300_s)
{
    zvl::utils::metrics_enabled = false;
    perf_meter meter("late", clock);
    run_scopes(meter, clock, t0 + 100s);
    EXPECT_TRUE(sent().empty());

    zvl::utils::metrics_enabled = true;
    meter.start();
    clock.advance(1ms);
    meter.stop();
    auto got = sent();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(read_interval(got[0]), 100001.0f);
    EXPECT_EQ(read_u16(got[0], durations_block), 1);
    // The passive calls left no trace: the one gap runs from construction.
    EXPECT_EQ(read_u16(got[0], gaps_block), 1);
    EXPECT_EQ(read_u32(got[0], gaps_block + median_offset), 100007935u);

    clock.advance(9ms);
    run_scopes(meter, clock, t0 + 100s + 300s);
    EXPECT_EQ(sent().size(), 1u);

    meter.start();
    clock.advance(1ms);
    meter.stop();
    got = sent();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(read_interval(got[1]), 300000.0f);
}

TEST_F(perf_meter_test, disabled_meter_measures_and_reports_nothing)
{
    zvl::utils::metrics_enabled = false;
    perf_meter meter("passive", clock);
    run_scopes(meter, clock, t0 + 400s);

    EXPECT_TRUE(sent().empty());
    EXPECT_TRUE(file_names(folder.path()).empty());
    // Without histograms the record carries zero counts and values.
    const bytes record = meter.serialize(0.0f);
    EXPECT_TRUE(std::all_of(record.begin() + gaps_block, record.end(), [](std::uint8_t b) { return b == 0; }));
    meter.dump(1.0f);
    EXPECT_TRUE(file_names(folder.path()).empty());
}

TEST_F(perf_meter_test, record_layout)
{
    perf_meter meter("foobar", clock);
    // Gaps: 0 (start at construction) then 9000 us; durations 1000 us.
    for (int i = 0; i < 4; ++i) {
        meter.start();
        clock.advance(1ms);
        meter.stop();
        clock.advance(9ms);
    }
    // clang-format off
    const bytes expected = {
        0x68, 0xf9, 0x9c, 0xbf,                          // FNV-1a of "foobar"
        0x00, 0x00,
        0x04, 0x00,                                      // gaps: count 4
        0x00, 0x00, 0x00, 0x00,                          //   10 %: 0
        0x00, 0x00, 0x00, 0x00,                          //   25 %: 0 (target 1)
        0x2f, 0x23, 0x00, 0x00,                          //   50 %: 9007
        0x2f, 0x23, 0x00, 0x00, 0x2f, 0x23, 0x00, 0x00,  //   75 %, 90 %
        0x2f, 0x23, 0x00, 0x00, 0x2f, 0x23, 0x00, 0x00,  //   95 %, 99 %
        0x2f, 0x23, 0x00, 0x00,                          //   99.9 %
        0x04, 0x00,                                      // durations: count 4
        0xe8, 0x03, 0x00, 0x00, 0xe8, 0x03, 0x00, 0x00,  //   1000 at every percentile
        0xe8, 0x03, 0x00, 0x00, 0xe8, 0x03, 0x00, 0x00,
        0xe8, 0x03, 0x00, 0x00, 0xe8, 0x03, 0x00, 0x00,
        0xe8, 0x03, 0x00, 0x00, 0xe8, 0x03, 0x00, 0x00,
        0x00, 0x48, 0x9c, 0x45,                          // 5001.0f
    };
    // clang-format on
    ASSERT_EQ(expected.size(), 78u);
    EXPECT_EQ(meter.serialize(5001.0f), expected);
}

struct name_hash_case {
    const char* name;
    std::uint8_t first_bytes[4];
};

class perf_meter_name_hash : public testing::TestWithParam<name_hash_case> {};

TEST_P(perf_meter_name_hash, record_starts_with_fnv1a_of_the_name)
{
    manual_clock clock;
    perf_meter meter(GetParam().name, clock);
    const bytes record = meter.serialize(0.0f);
    ASSERT_EQ(record.size(), perf_meter::report_size);
    EXPECT_EQ(bytes(record.begin(), record.begin() + 4),
              bytes(std::begin(GetParam().first_bytes), std::end(GetParam().first_bytes)));
}

INSTANTIATE_TEST_SUITE_P(known_hashes, perf_meter_name_hash,
                         testing::Values(name_hash_case{"", {0xc5, 0x9d, 0x1c, 0x81}},
                                         name_hash_case{"a", {0x2c, 0x29, 0x0c, 0xe4}},
                                         name_hash_case{"foobar", {0x68, 0xf9, 0x9c, 0xbf}}));

struct elapsed_case {
    const char* name;
    std::chrono::nanoseconds elapsed;
    std::uint16_t count;
    std::uint32_t median;
};

class perf_meter_elapsed : public perf_meter_test, public testing::WithParamInterface<elapsed_case> {};

TEST_P(perf_meter_elapsed, duration_is_recorded_in_whole_microseconds)
{
    perf_meter meter("scope", clock);
    meter.start();
    clock.advance(GetParam().elapsed);
    meter.stop();
    const bytes record = meter.serialize(0.0f);
    EXPECT_EQ(read_u16(record, durations_block), GetParam().count);
    EXPECT_EQ(read_u32(record, durations_block + median_offset), GetParam().median);
}

// A clock stepping back by up to 999 ns still counts as 0; further back is
// dropped.
INSTANTIATE_TEST_SUITE_P(clock_steps, perf_meter_elapsed,
                         testing::Values(elapsed_case{"back_2_us", -2us, 0, 0},
                                         elapsed_case{"back_1000_ns", -1000ns, 0, 0},
                                         elapsed_case{"back_999_ns", -999ns, 1, 0}, elapsed_case{"zero", 0ns, 1, 0},
                                         elapsed_case{"truncated_1999_ns", 1999ns, 1, 1},
                                         elapsed_case{"large", 100ms, 1, 100031}),
                         [](const testing::TestParamInfo<elapsed_case>& info) { return std::string(info.param.name); });

TEST_F(perf_meter_test, a_scope_measures_until_it_is_left_by_return_or_by_throw)
{
    perf_meter meter("scope", clock);
    {
        const zvl::utils::perf_meter_scope scope(meter);
        clock.advance(1ms);
    }
    clock.advance(9ms);
    try {
        const zvl::utils::perf_meter_scope scope(meter);
        clock.advance(3ms);
        throw std::runtime_error("left early");
    } catch (const std::runtime_error&) {
    }
    const bytes record = meter.serialize(0.0f);
    EXPECT_EQ(read_u16(record, durations_block), 2);
    EXPECT_EQ(read_u32(record, durations_block + median_offset), 1000u);
    // 90 %: the scope left by the throw; 3000 us is recorded at the
    // histogram's 2-us resolution there.
    EXPECT_EQ(read_u32(record, durations_block + median_offset + 2 * 4), 3001u);
}

TEST_F(perf_meter_test, scopes_longer_than_an_hour_are_not_recorded)
{
    // The long stops land past the first threshold, so each reports at once.
    for (auto [elapsed, count] : {std::pair<std::chrono::microseconds, int>{3600s, 1}, {3600s + 1us, 0}}) {
        records.clear();
        perf_meter meter("hour", clock);
        meter.start();
        clock.advance(elapsed);
        meter.stop();
        const auto got = sent();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(read_u16(got[0], durations_block), count);
    }
}

TEST_F(perf_meter_test, report_file_holds_both_distributions)
{
    perf_meter meter("scene_draw", clock);
    run_scopes(meter, clock, t0 + 5010ms);
    ASSERT_EQ(sent().size(), 1u);

    zvl::platform::hdr_histogram durations(1, 3600000000, 3);
    zvl::platform::hdr_histogram gaps(1, 3600000000, 3);
    gaps.record_value(0);
    for (int i = 0; i < 501; ++i)
        durations.record_value(1000);
    for (int i = 0; i < 500; ++i)
        gaps.record_value(9000);
    EXPECT_EQ(read_file(folder.path() / "scene_draw5001.000000.txt"),
              "\t[m_histogram_calls]\n" + durations.percentiles_text(5, 1.0) + "\n\n\t[m_histogram_hits]\n" +
                  gaps.percentiles_text(5, 1.0));
}

TEST_F(perf_meter_test, report_file_placement)
{
    const std::filesystem::path base = folder.path();
    std::filesystem::create_directories(base / "diag");
    struct placement_case {
        std::string folder;
        std::string name;
        std::filesystem::path expected;
    };
    const placement_case cases[] = {
        {(base / "diag").string(), "m", base / "diag" / "m12.500000.txt"},
        {(base / "diag").string() + "/", "n", base / "diag" / "n12.500000.txt"},
        // An absolute name is used as it is, whatever the folder.
        {(base / "diag").string(), (base / "abs_").string(), base / "abs_12.500000.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zvl::utils::set_diagnostics_folder(c.folder);
        perf_meter meter(c.name, clock);
        meter.dump(12.5f);
        EXPECT_TRUE(std::filesystem::is_regular_file(c.expected));
    }

    // A folder that does not exist, or none at all: nothing is written and
    // nothing fails.
    zvl::utils::set_diagnostics_folder((base / "missing").string());
    perf_meter missing("x", clock);
    EXPECT_NO_THROW(missing.dump(1.0f));
    zvl::utils::set_diagnostics_folder({});
    perf_meter unset("y", clock);
    unset.dump(1.0f);
    EXPECT_EQ(file_names(base), (std::vector<std::string>{"abs_12.500000.txt", "diag"}));
}

TEST_F(perf_meter_test, meters_on_several_threads_report_while_settings_change)
{
    constexpr int thread_count = 4;
    std::atomic<bool> done{false};
    std::thread settings([&] {
        // The host enabling diagnostics again while meters report.
        while (!done) {
            zvl::utils::set_diagnostics_folder(folder.path().string());
            zvl::utils::metrics_enabled = true;
        }
    });
    std::vector<std::thread> sites;
    for (int t = 0; t < thread_count; ++t) {
        sites.emplace_back([t] {
            // A measuring site's meter lives as a thread-local static.
            thread_local manual_clock own_clock;
            thread_local perf_meter meter("site" + std::to_string(t), own_clock);
            run_scopes(meter, own_clock, manual_clock::time_point{} + 70s);
        });
    }
    for (auto& s : sites)
        s.join();
    done = true;
    settings.join();

    // Two scheduled reports per site, each in its own file.
    EXPECT_EQ(sent().size(), 2u * thread_count);
    EXPECT_EQ(file_names(folder.path()).size(), 2u * thread_count);
}

} // namespace
