#include <zvl/renderer_common/internal/gltf/flat_table.hpp>

#include <gtest/gtest.h>

#include <vector>

namespace zvl::gltf {
namespace {

struct key_hash {
    std::size_t operator()(std::uint32_t k) const { return static_cast<std::size_t>(mix_bits(k)); }
};

struct key_equal {
    bool operator()(std::uint32_t a, std::uint32_t b) const { return a == b; }
};

using table = flat_table<std::uint32_t, key_hash, key_equal>;

// Fills the table with keys base .. base + count - 1, numbered by position.
void fill(table& t, std::uint32_t base, std::size_t count)
{
    t.reset(count);
    for (std::uint32_t i = 0; i < count; ++i)
        ASSERT_TRUE(t.find_or_insert(base + i, i).second);
}

// Element counts of the primitives of a load, in order, and the slots that
// growing the table cleared by the end: the next power of two of twice the
// largest count so far (at least 16), never more.
struct load_case {
    const char* name;
    std::vector<std::size_t> counts;
    std::size_t cleared;
};

class flat_table_reuse : public testing::TestWithParam<load_case> {};

TEST_P(flat_table_reuse, is_sized_to_the_largest_primitive_and_never_cleared_again)
{
    table t;
    std::uint32_t base = 0;
    for (std::size_t count : GetParam().counts) {
        fill(t, base, count);
        EXPECT_EQ(t.size(), count);
        // Keys of earlier primitives are gone; this one's are all there.
        if (base > 0) {
            EXPECT_EQ(t.find(base - 1), nullptr);
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t* n = t.find(base + i);
            ASSERT_NE(n, nullptr);
            EXPECT_EQ(*n, i);
        }
        base += static_cast<std::uint32_t>(count);
    }
    EXPECT_EQ(t.cleared_slots(), GetParam().cleared);
}

INSTANTIATE_TEST_SUITE_P(cases, flat_table_reuse,
                         testing::Values(load_case{"one_small", {3}, 16}, load_case{"one_exact_power", {512}, 1024},
                                         load_case{"growing", {10, 100, 1000}, 2048},
                                         load_case{"large_then_many_small", {5000, 7, 7, 7, 7, 7, 7}, 16384},
                                         load_case{"small_after_large", {1000, 1, 1000}, 2048}),
                         [](const testing::TestParamInfo<load_case>& info) { return info.param.name; });

TEST(flat_table, grows_past_the_expected_count_keeping_every_number)
{
    table t;
    t.reset(4);
    for (std::uint32_t k = 0; k < 1000; ++k)
        ASSERT_TRUE(t.find_or_insert(k * 7919u, k).second);
    EXPECT_EQ(t.size(), 1000u);
    for (std::uint32_t k = 0; k < 1000; ++k) {
        EXPECT_EQ(t.find_or_insert(k * 7919u, 5000 + k), (std::pair<std::uint32_t, bool>{k, false}));
    }
    EXPECT_EQ(t.find(3), nullptr);
    // Doubling from 16 up to 2048 slots (load at most one half).
    EXPECT_EQ(t.cleared_slots(), 2048u);
    // The next primitive starts over in the grown array without clearing.
    fill(t, 1u << 20, 500);
    EXPECT_EQ(t.find(0), nullptr);
    EXPECT_EQ(t.cleared_slots(), 2048u);
}

TEST(flat_table, equal_keys_share_the_first_number)
{
    table t;
    t.reset(4);
    EXPECT_EQ(t.find_or_insert(42, 7), (std::pair<std::uint32_t, bool>{7, true}));
    EXPECT_EQ(t.find_or_insert(42, 9), (std::pair<std::uint32_t, bool>{7, false}));
    EXPECT_EQ(t.size(), 1u);
}

} // namespace
} // namespace zvl::gltf
