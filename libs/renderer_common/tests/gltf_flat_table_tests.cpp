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

// The keys base .. base + count - 1 numbered by position: number n stands
// for key base + n.
struct key_range {
    std::uint32_t base;
    std::uint32_t operator()(std::uint32_t number) const { return base + number; }
};

// Fills the table with keys base .. base + count - 1, numbered by position.
void fill(table& t, std::uint32_t base, std::size_t count)
{
    t.reset(count);
    for (std::uint32_t i = 0; i < count; ++i)
        ASSERT_TRUE(t.find_or_insert(base + i, i, key_range{base}).second);
}

// Element counts of the primitives of a load, in order, and the slots held
// by the end: the next power of two of twice the largest count so far (at
// least 16), never more.
struct load_case {
    const char* name;
    std::vector<std::size_t> counts;
    std::size_t held;
};

class flat_table_reuse : public testing::TestWithParam<load_case> {};

TEST_P(flat_table_reuse, is_sized_to_the_largest_primitive_and_never_cleared)
{
    table_slots slots;
    table t(slots);
    std::uint32_t base = 0;
    for (std::size_t count : GetParam().counts) {
        fill(t, base, count);
        EXPECT_EQ(t.size(), count);
        const key_range keys{base};
        // Keys of earlier primitives are gone; this one's are all there.
        if (base > 0) {
            EXPECT_EQ(t.find(base - 1, keys), nullptr);
        }
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t* n = t.find(base + i, keys);
            ASSERT_NE(n, nullptr);
            EXPECT_EQ(*n, i);
        }
        base += static_cast<std::uint32_t>(count);
    }
    EXPECT_EQ(slots.capacity(), GetParam().held);
    // Zeroed memory and the generation count empty the slots.
    EXPECT_EQ(slots.cleared_slots(), 0u);
}

INSTANTIATE_TEST_SUITE_P(cases, flat_table_reuse,
                         testing::Values(load_case{"one_small", {3}, 16}, load_case{"one_exact_power", {512}, 1024},
                                         load_case{"growing", {10, 100, 1000}, 2048},
                                         load_case{"large_then_many_small", {5000, 7, 7, 7, 7, 7, 7}, 16384},
                                         load_case{"small_after_large", {1000, 1, 1000}, 2048}),
                         [](const testing::TestParamInfo<load_case>& info) { return info.param.name; });

TEST(flat_table, grows_past_the_expected_count_keeping_every_number)
{
    table_slots slots;
    table t(slots);
    const auto spread = [](std::uint32_t number) { return number * 7919u; };
    t.reset(4);
    for (std::uint32_t k = 0; k < 1000; ++k)
        ASSERT_TRUE(t.find_or_insert(k * 7919u, k, spread).second);
    EXPECT_EQ(t.size(), 1000u);
    for (std::uint32_t k = 0; k < 1000; ++k) {
        EXPECT_EQ(t.find_or_insert(k * 7919u, 5000 + k, spread), (std::pair<std::uint32_t, bool>{k, false}));
    }
    EXPECT_EQ(t.find(3, spread), nullptr);
    // Doubling from 16 up to 2048 slots (load at most one half).
    EXPECT_EQ(slots.capacity(), 2048u);
    // The next primitive starts over in the grown slots without clearing.
    fill(t, 1u << 20, 500);
    EXPECT_EQ(t.find(0, key_range{1u << 20}), nullptr);
    EXPECT_EQ(slots.capacity(), 2048u);
    EXPECT_EQ(slots.cleared_slots(), 0u);
}

TEST(flat_table, equal_keys_share_the_first_number)
{
    table_slots slots;
    table t(slots);
    std::vector<std::uint32_t> keys(10, 0);
    keys[7] = 42;
    const auto key_of = [&](std::uint32_t number) { return keys.at(number); };
    t.reset(4);
    EXPECT_EQ(t.find_or_insert(42, 7, key_of), (std::pair<std::uint32_t, bool>{7, true}));
    EXPECT_EQ(t.find_or_insert(42, 9, key_of), (std::pair<std::uint32_t, bool>{7, false}));
    EXPECT_EQ(t.size(), 1u);
}

// Tables that run one after another take turns with one slot memory, as
// large as the largest of them: a table sees only its own keys, and a
// smaller one after a larger reuses the memory.
TEST(flat_table, tables_take_turns_with_one_slot_memory)
{
    table_slots slots;
    table first(slots), second(slots);
    fill(first, 0, 1000);
    EXPECT_EQ(slots.capacity(), 2048u);
    const table_slot* memory = slots.data();

    // The second table's keys are numbered as the first one's were, but
    // stand for other keys: nothing of the first one shows.
    fill(second, 5000, 300);
    EXPECT_EQ(second.find(0, key_range{5000}), nullptr);
    for (std::uint32_t i = 0; i < 300; ++i) {
        const std::uint32_t* n = second.find(5000 + i, key_range{5000});
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(*n, i);
    }
    fill(first, 9000, 1000);
    EXPECT_NE(first.find(9999, key_range{9000}), nullptr);
    EXPECT_EQ(slots.data(), memory);
    EXPECT_EQ(slots.capacity(), 2048u);
    EXPECT_EQ(slots.cleared_slots(), 0u);

    // A larger table replaces the memory with larger zeroed memory.
    fill(second, 0, 5000);
    EXPECT_EQ(slots.capacity(), 16384u);
    EXPECT_EQ(second.size(), 5000u);
    EXPECT_EQ(slots.cleared_slots(), 0u);
}

} // namespace
} // namespace zvl::gltf
