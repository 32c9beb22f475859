#include <zvl/utils/buffer_pool.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

TEST(buffer_pool, released_buffer_is_handed_out_again_for_the_same_size)
{
    zvl::buffer_pool pool(2, 2);
    std::uint8_t* first = nullptr;
    {
        auto a = pool.acquire(4096);
        first = a.get();
        std::memset(first, 0x5a, 4096);
    }
    EXPECT_EQ(pool.kept(), 1u);
    auto b = pool.acquire(4096);
    EXPECT_EQ(b.get(), first);
    // Contents are left as the last owner wrote them.
    EXPECT_EQ(b.get()[4095], 0x5a);
    EXPECT_EQ(pool.kept(), 0u);
}

TEST(buffer_pool, buffers_in_use_are_never_shared_and_copies_keep_them_out)
{
    zvl::buffer_pool pool(4, 1);
    auto a = pool.acquire(100);
    auto a_copy = a;
    a.reset();
    // A copy still owns the buffer: it is not back in the pool.
    EXPECT_EQ(pool.kept(), 0u);
    auto b = pool.acquire(100);
    EXPECT_NE(b.get(), a_copy.get());
    a_copy.reset();
    EXPECT_EQ(pool.kept(), 1u);
}

TEST(buffer_pool, keeps_at_most_the_given_number_of_buffers_per_size)
{
    zvl::buffer_pool pool(2, 1);
    {
        std::vector<std::shared_ptr<std::uint8_t>> held;
        for (int i = 0; i < 5; ++i)
            held.push_back(pool.acquire(64));
    }
    EXPECT_EQ(pool.kept(), 2u);
}

// Each row: sizes asked for in turn, each buffer given back at once; then
// the kept count and whether the first size's buffer is handed out again.
// (A dropped buffer is freed, and the allocator may hand out the same
// address for the next one, so only reuse is checked by address.)
struct size_change_case {
    const char* name;
    std::vector<std::size_t> sizes;
    std::size_t kept_after;
    bool first_reused;
};

class buffer_pool_sizes : public testing::TestWithParam<size_change_case> {};

TEST_P(buffer_pool_sizes, drops_the_size_used_least_recently)
{
    const auto& c = GetParam();
    zvl::buffer_pool pool(4, 2);
    std::uint8_t* first = nullptr;
    {
        auto f = pool.acquire(c.sizes.front());
        first = f.get();
    }
    for (std::size_t i = 1; i < c.sizes.size(); ++i)
        pool.acquire(c.sizes[i]);
    EXPECT_EQ(pool.kept(), c.kept_after);
    if (c.first_reused) {
        EXPECT_EQ(pool.acquire(c.sizes.front()).get(), first);
    }
}

INSTANTIATE_TEST_SUITE_P(cases, buffer_pool_sizes,
                         testing::Values(size_change_case{"one_other_size_fits", {1000, 2000}, 2, true},
                                         size_change_case{"same_size_again", {1000, 1000, 1000}, 1, true},
                                         size_change_case{"two_other_sizes_push_it_out", {1000, 2000, 3000}, 2, false},
                                         size_change_case{"recent_use_keeps_it", {1000, 2000, 1000, 3000}, 2, true}),
                         [](const testing::TestParamInfo<size_change_case>& info) { return info.param.name; });

TEST(buffer_pool, release_kept_frees_buffers_and_forgets_sizes_in_use)
{
    zvl::buffer_pool pool(4, 2);
    auto in_use = pool.acquire(512);
    pool.acquire(512);
    EXPECT_EQ(pool.kept(), 1u);
    pool.release_kept();
    EXPECT_EQ(pool.kept(), 0u);
    // A buffer handed out before is freed, not kept, when it comes back.
    in_use.reset();
    EXPECT_EQ(pool.kept(), 0u);
}

TEST(buffer_pool, buffer_outliving_its_pool_is_freed)
{
    std::shared_ptr<std::uint8_t> survivor;
    {
        zvl::buffer_pool pool;
        survivor = pool.acquire(1 << 20);
        survivor.get()[(1 << 20) - 1] = 7;
    }
    EXPECT_EQ(survivor.get()[(1 << 20) - 1], 7);
    survivor.reset();
}

TEST(buffer_pool, zero_bytes_still_gives_a_buffer)
{
    zvl::buffer_pool pool;
    auto b = pool.acquire(0);
    ASSERT_NE(b.get(), nullptr);
    b.get()[0] = 1;
}

TEST(buffer_pool, threads_taking_turns_never_hold_the_same_buffer)
{
    zvl::buffer_pool pool(4, 2);
    constexpr int threads = 4;
    constexpr int rounds = 2000;
    std::atomic<int> clashes{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            const auto mark = static_cast<std::uint8_t>(t + 1);
            for (int i = 0; i < rounds; ++i) {
                auto b = pool.acquire(i % 2 == 0 ? 256 : 512);
                std::memset(b.get(), mark, 256);
                for (int k = 0; k < 256; ++k)
                    if (b.get()[k] != mark)
                        clashes.fetch_add(1);
            }
        });
    }
    for (auto& w : workers)
        w.join();
    EXPECT_EQ(clashes.load(), 0);
    EXPECT_LE(pool.kept(), 8u);
}

} // namespace
