/*
 * Tests the in-memory cache that the resource manager keeps for shader files: which names it
 * takes, when it answers instead of the file, what it evicts as it fills, and how it behaves under
 * several threads. Tests write files of known size, read them through the manager, then look at
 * the cache's total size and at whether a resolved URL is present. The order of reads matters in
 * the eviction tests, because it decides which entry stands at the back.
 */
#include "resource_fixture.hpp"

#include "zvl/utils/internal/resources/module_catalog.hpp"
#include "zvl/utils/internal/resources/resources_cache.hpp"
#include "zvl/utils/resource_manager.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace {

using zvl::test::bytes;

TEST(resources_cache, cacheable_extensions)
{
    zvl::test::log_capture logs;
    zvl::resource_manager manager;
    // What counts is the final extension, in any letter case. A name needs something before the
    // dot, so ".frag" fails, and a dot in a folder name, as in "dir.frag/x", has no effect.
    const std::pair<const char*, bool> cases[] = {
        {"SHADERS/A.FRAG", true}, {"a.vert", true},      {"lib/x.glsl", true}, {"file:///r/a.Frag", true},
        {"a.frag.txt", false},    {"frag", false},       {".frag", false},     {"a.png", false},
        {"dir.frag/x", false},    {"a.fragment", false},
    };
    for (const auto& [url, cacheable] : cases)
        EXPECT_EQ(manager.cache().is_cacheable(url), cacheable) << url;
}

class resources_cache_test : public ::testing::Test {
protected:
    resources_cache_test()
    {
        manager.add_url_scheme_handler("file");
        manager.add_resource_path("file:///");
        manager.add_resource_path("file://" + root.path().string());
        logs.clear();
    }

    void write(const std::string& name, size_t size)
    {
        zvl::test::write_file(root.path() / name, zvl::test::pattern_bytes(size));
    }
    // Entries are looked up by the resolved file URL, not by the text a caller used.
    bool cached(const std::string& name) { return manager.cache().contains("file://" + (root.path() / name).string()); }

    zvl::test::temp_folder root;
    zvl::test::log_capture logs;
    zvl::resource_manager manager;
};

TEST_F(resources_cache_test, second_read_comes_from_memory)
{
    zvl::test::write_file(root.path() / "a.frag", "void main() {}");
    EXPECT_EQ(manager.read_resource_text("a.frag"), "void main() {}");
    // With the file gone, the next read can succeed only from memory.
    std::filesystem::remove(root.path() / "a.frag");
    EXPECT_EQ(manager.read_resource_text("a.frag"), "void main() {}");
    EXPECT_TRUE(manager.has_resource("a.frag"));
    // Reached through another text, the same file shares the entry.
    EXPECT_EQ(manager.read_resource_text((root.path() / "x/../a.frag").string()), "void main() {}");

    // Switched off, the cache is bypassed but keeps its contents.
    manager.set_use_cache(false);
    EXPECT_FALSE(manager.has_resource("a.frag"));
    EXPECT_THROW(manager.read_resource("a.frag"), std::runtime_error);
    manager.set_use_cache(true);
    EXPECT_EQ(manager.read_resource_text("a.frag"), "void main() {}");
}

TEST_F(resources_cache_test, other_extensions_are_read_from_the_file_each_time)
{
    zvl::test::write_file(root.path() / "a.png", "one");
    EXPECT_EQ(manager.read_resource_text("a.png"), "one");
    zvl::test::write_file(root.path() / "a.png", "two");
    EXPECT_EQ(manager.read_resource_text("a.png"), "two");
    EXPECT_EQ(manager.cache().total_size(), 0u);
}

// Trimming happens before the new entry is added. Adding 20000 to 500000 would pass the budget of
// 512000, so entries leave from the back until at most 330000 remain. Removing "mid.frag" leaves
// 300000, which is enough, and the new file makes it 320000.
TEST_F(resources_cache_test, eviction_removes_from_the_back_down_to_two_thirds)
{
    write("big.vert", 300000);
    write("mid.frag", 200000);
    write("new.glsl", 20000);
    manager.read_resource("big.vert");
    manager.read_resource("mid.frag");
    EXPECT_EQ(manager.cache().total_size(), 500000u);
    manager.read_resource("new.glsl");
    // 500000 * 0.66 = 330000: the most recently added entry at the back goes.
    EXPECT_LE(manager.cache().total_size(), 330000u + 20000u);
    EXPECT_EQ(manager.cache().total_size(), 320000u);
    EXPECT_TRUE(cached("big.vert"));
    EXPECT_FALSE(cached("mid.frag"));
    EXPECT_TRUE(cached("new.glsl"));
}

TEST_F(resources_cache_test, an_entry_hit_again_survives_eviction)
{
    write("big.vert", 300000);
    write("mid.frag", 200000);
    write("new.glsl", 20000);
    manager.read_resource("big.vert");
    manager.read_resource("mid.frag");
    // This second read is a hit and moves the entry away from the back. "big.vert" is now evicted
    // instead: 500000 - 300000 + 20000 = 220000.
    manager.read_resource("mid.frag");
    manager.read_resource("new.glsl");
    EXPECT_EQ(manager.cache().total_size(), 220000u);
    EXPECT_FALSE(cached("big.vert"));
    EXPECT_TRUE(cached("mid.frag"));
}

// 492000 + 20000 is exactly 512000, and trimming starts only above that.
TEST_F(resources_cache_test, exactly_the_budget_does_not_evict)
{
    write("a.vert", 492000);
    write("b.frag", 20000);
    manager.read_resource("a.vert");
    manager.read_resource("b.frag");
    EXPECT_EQ(manager.cache().total_size(), 512000u);
    EXPECT_TRUE(cached("a.vert"));

    // One entry larger than the budget is still kept.
    write("huge.glsl", 600000);
    // Trimming concerns entries already present, so the new one is stored whatever its size.
    manager.read_resource("huge.glsl");
    EXPECT_TRUE(cached("huge.glsl"));
}

TEST_F(resources_cache_test, missing_shader_is_logged_twice_and_readable_once_created)
{
    EXPECT_THROW(manager.read_resource("late.glsl"), std::runtime_error);
    // A missed shader leaves two error records, where a missed uncached resource leaves one.
    EXPECT_EQ(logs.records(zvl::severity_level::error).size(), 2u);
    // A failed read stores nothing, so the file is found as soon as it exists.
    EXPECT_EQ(manager.cache().total_size(), 0u);
    zvl::test::write_file(root.path() / "late.glsl", "late");
    EXPECT_EQ(manager.read_resource_text("late.glsl"), "late");
}

// One thread misses a shader (the cache's fill ends in the module note),
// the other misses a model while the module catalogue loads its document
// (that load looks the document up through the cache). Neither may wait on
// a lock the other holds.
TEST_F(resources_cache_test, missing_shader_and_first_module_note_do_not_deadlock)
{
    // The empty prefix fits any name, so both misses below have a module to name.
    zvl::test::write_file(root.path() / "modules.json", R"({"modules": {"all": {"resources": [[""]]}}})");
    for (int round = 0; round < 50; ++round) {
        // Makes the catalogue load its document again in each round; otherwise the race could
        // occur in the first round alone.
        zvl::module_catalog::process().forget();
        auto miss = [this](const std::string& name) {
            std::packaged_task<void()> task([this, name] {
                try {
                    manager.read_resource(name);
                } catch (const std::exception&) {
                }
            });
            auto done = task.get_future();
            // A future taken from a packaged_task doesn't block in its destructor, unlike one from
            // std::async. With the thread detached, a deadlock shows as a failed wait instead of
            // hanging the test here.
            std::thread(std::move(task)).detach();
            return done;
        };
        auto shader = miss("missing_" + std::to_string(round) + ".glsl");
        auto model = miss("missing_" + std::to_string(round) + ".bin");
        ASSERT_EQ(shader.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "round " << round;
        ASSERT_EQ(model.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "round " << round;
    }
}

TEST_F(resources_cache_test, concurrent_reads_share_one_entry)
{
    // The sizes run from 1000 to 1007, so content served under the wrong name is noticed.
    for (int i = 0; i < 8; ++i)
        write("s" + std::to_string(i) + ".frag", 1000 + static_cast<size_t>(i));
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 6; ++t) {
        // The thread's number is captured by value because the loop variable changes while threads
        // run. It shifts the starting file, so different threads ask for different files at first.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round) {
                int i = (round + t) % 8;
                bytes got = manager.read_resource("s" + std::to_string(i) + ".frag");
                if (got != zvl::test::pattern_bytes(1000 + static_cast<size_t>(i)))
                    ++mismatches;
                if (!manager.has_resource("s" + std::to_string(i) + ".frag"))
                    ++mismatches;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches.load(), 0);
    // 0 + 1 + ... + 7 = 28, hence 8028 bytes. A larger total would mean that a file filled by two
    // threads was counted twice.
    EXPECT_EQ(manager.cache().total_size(), 8 * 1000u + 28u);
}

} // namespace
