#include "zvl/utils/recursive_shared_mutex.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <shared_mutex>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Whether another thread can take the mutex (exclusive or shared) within
// a short time; the attempt is released again when it succeeds.
bool other_thread_gets(zvl::recursive_shared_mutex& m, bool shared)
{
    auto attempt = std::async(std::launch::async, [&m, shared] {
        if (shared) {
            std::shared_lock lock(m);
        } else {
            std::unique_lock lock(m);
        }
    });
    if (attempt.wait_for(100ms) == std::future_status::ready)
        return true;
    return false;
}

TEST(recursive_shared_mutex, the_owner_relocks_and_takes_shared_locks_without_blocking)
{
    zvl::recursive_shared_mutex m;
    m.lock();
    m.lock();
    {
        std::shared_lock shared(m); // would deadlock on a plain shared mutex
        std::unique_lock again(m);
    }
    m.unlock();
    auto blocked = std::async(std::launch::async, [&m] { std::unique_lock lock(m); });
    EXPECT_EQ(blocked.wait_for(100ms), std::future_status::timeout); // one level still held
    m.unlock();
    EXPECT_EQ(blocked.wait_for(5s), std::future_status::ready);
}

TEST(recursive_shared_mutex, readers_share_and_exclude_a_writer)
{
    zvl::recursive_shared_mutex m;
    {
        std::shared_lock reader(m);
        EXPECT_TRUE(other_thread_gets(m, true));
        auto writer = std::async(std::launch::async, [&m] { std::unique_lock lock(m); });
        EXPECT_EQ(writer.wait_for(100ms), std::future_status::timeout);
        reader.unlock();
        EXPECT_EQ(writer.wait_for(5s), std::future_status::ready);
    }
    {
        std::unique_lock writer(m);
        auto reader = std::async(std::launch::async, [&m] { std::shared_lock lock(m); });
        EXPECT_EQ(reader.wait_for(100ms), std::future_status::timeout);
        writer.unlock();
        EXPECT_EQ(reader.wait_for(5s), std::future_status::ready);
    }
}

// Nested exclusive sections and reads from many threads keep a counter
// consistent.
TEST(recursive_shared_mutex, nested_writers_and_readers_under_contention)
{
    zvl::recursive_shared_mutex m;
    long counter = 0;
    std::atomic<bool> torn{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                std::unique_lock outer(m);
                long before = counter;
                {
                    std::unique_lock inner(m);
                    std::shared_lock read(m);
                    ++counter;
                }
                if (counter != before + 1)
                    torn = true;
            }
        });
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                std::shared_lock read(m);
                (void)counter;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 8000);
    EXPECT_FALSE(torn.load());
}

} // namespace
