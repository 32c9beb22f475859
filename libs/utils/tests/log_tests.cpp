#include "zvl/utils/log.hpp"
#include "zvl/utils/log_configurator.hpp"
#include "zvl/platform/system_log.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

namespace {

struct record {
    zvl::severity_level level;
    std::string tag;
    std::string line;
};

// Collects what reaches the host's callback and the system log.
class log_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        zvl::platform::set_system_log_writer([this](zvl::platform::system_log_priority, const char* line) {
            std::lock_guard lock(mutex);
            system_lines.emplace_back(line);
        });
    }

    void TearDown() override
    {
        configurator.reset();
        zvl::platform::set_system_log_writer(nullptr);
        zvl::log_core::get()->set_min_severity(zvl::severity_level::info);
    }

    void install_callback(zvl::severity_level min)
    {
        configurator->set_on_record_callback(
            [this](zvl::severity_level level, const std::string& tag, const std::string& line) {
                std::lock_guard lock(mutex);
                records.push_back({level, tag, line});
            },
            min);
    }

    std::unique_ptr<zvl::log_configurator> configurator = std::make_unique<zvl::log_configurator>();
    std::mutex mutex;
    std::vector<record> records;
    std::vector<std::string> system_lines;
};

TEST_F(log_test, callback_receives_formatted_record)
{
    install_callback(zvl::severity_level::info);
    zvl::log_info(zvl::log_tag("resource_manager"), "_tmp: %s", "/tmp/");

    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, zvl::severity_level::info);
    EXPECT_EQ(records[0].tag, "resource_manager");
    EXPECT_TRUE(std::regex_match(records[0].line,
                                 std::regex(R"(\[zvl_sdk\|\d\d:\d\d:\d\d\|INFO\]\[resource_manager\] _tmp: /tmp/)")))
        << records[0].line;
    ASSERT_EQ(system_lines.size(), 1u);
    EXPECT_EQ(system_lines[0], records[0].line);
}

TEST_F(log_test, long_message_is_cut_to_2046_characters)
{
    install_callback(zvl::severity_level::debug);
    std::string message(3000, 'x');
    zvl::log_message(zvl::severity_level::warning, "tag", "%s", message.c_str());

    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].line.size(), 2046u);
    EXPECT_EQ(records[0].line.back(), 'x');
    EXPECT_EQ(system_lines.at(0).size(), 2046u);
}

TEST_F(log_test, minimum_severity_filters_every_sink)
{
    install_callback(zvl::severity_level::warning);
    EXPECT_EQ(zvl::log_core::get()->min_severity(), zvl::severity_level::warning);
    zvl::log_tag tag("t");
    zvl::log_debug(tag, "d");
    zvl::log_info(tag, "i");
    zvl::log_warning(tag, "w");
    zvl::log_error(tag, "e");

    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].level, zvl::severity_level::warning);
    EXPECT_EQ(records[1].level, zvl::severity_level::error);
    EXPECT_EQ(system_lines.size(), 2u);

    zvl::log_core::get()->set_min_severity(zvl::severity_level::debug);
    zvl::log_debug(tag, "d");
    EXPECT_EQ(records.size(), 3u);
}

TEST_F(log_test, empty_callback_removes_host_sink_and_sets_minimum)
{
    install_callback(zvl::severity_level::info);
    configurator->set_on_record_callback(nullptr, zvl::severity_level::error);
    zvl::log_message(zvl::severity_level::warning, "t", "dropped");
    zvl::log_message(zvl::severity_level::error, "t", "kept");

    EXPECT_TRUE(records.empty());
    ASSERT_EQ(system_lines.size(), 1u);
    EXPECT_NE(system_lines[0].find("kept"), std::string::npos);
}

TEST_F(log_test, nothing_is_delivered_without_configurator)
{
    install_callback(zvl::severity_level::info);
    configurator.reset();
    testing::internal::CaptureStderr();
    zvl::log_error(zvl::log_tag("t"), "after release");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(records.empty());
    EXPECT_TRUE(system_lines.empty());
}

TEST_F(log_test, logged_object_writes_construct_and_destruct)
{
    struct widget : zvl::logged_object {
        widget() : logged_object("widget") {}
    };
    install_callback(zvl::severity_level::info);
    {
        widget w;
    }
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].tag, "widget");
    EXPECT_TRUE(records[0].line.ends_with("[widget] construct"));
    EXPECT_TRUE(records[1].line.ends_with("[widget] destruct"));

    zvl::log_core::get()->set_min_severity(zvl::severity_level::warning);
    {
        widget w;
    }
    EXPECT_EQ(records.size(), 2u);
}

TEST_F(log_test, file_log_replaces_previous_file)
{
    auto dir = std::filesystem::temp_directory_path() / ("zvl_log_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "a");
    std::filesystem::create_directories(dir / "b");
    auto read = [](const std::filesystem::path& p) {
        std::ifstream in(p);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    configurator->add_file_log((dir / "a").string());
    zvl::log_message(zvl::severity_level::info, "t", "first");
    configurator->add_file_log((dir / "b").string() + "/");
    zvl::log_message(zvl::severity_level::info, "t", "second");
    configurator.reset();
    zvl::log_message(zvl::severity_level::info, "t", "third");

    std::string a = read(dir / "a" / "sdk_log.txt");
    std::string b = read(dir / "b" / "sdk_log.txt");
    EXPECT_NE(a.find("first\n"), std::string::npos);
    EXPECT_EQ(a.find("second"), std::string::npos);
    EXPECT_EQ(b.find("first"), std::string::npos);
    EXPECT_NE(b.find("] second\n"), std::string::npos);
    EXPECT_EQ(b.find("third"), std::string::npos);
    std::filesystem::remove_all(dir);
}

TEST_F(log_test, concurrent_writers_deliver_whole_records)
{
    install_callback(zvl::severity_level::info);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                zvl::log_message(zvl::severity_level::info, "t", "thread %d record %d", t, i);
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(records.size(), 800u);
    EXPECT_EQ(system_lines.size(), 800u);
}

} // namespace
