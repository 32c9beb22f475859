/*
 * Drives the utility manager through its public facade and checks what that leaves in the
 * process-wide singletons: the folder search list, the limits read from zuvelo.config, the log and
 * the resource version. The fixture points the executable's folder at a temporary one and collects
 * system log lines, so a test typically writes a configuration, calls initialize, then compares
 * search locations, limits or collected messages. This state is global and outlives a test, so the
 * fixture releases the manager and resets the paths and the log, while tests that change limits,
 * the GL loader or the key put those back themselves.
 */
#include "resource_fixture.hpp"

#include "zvl/interfaces/utility_manager.hpp"
#include "zvl/utils/default_paths.hpp"
#include "zvl/utils/file_reading.hpp"
#include "zvl/utils/gl_functions_hook.hpp"
#include "zvl/utils/resource_manager.hpp"
#include "zvl/utils/sdk_config.hpp"
#include "zvl/utils/utility_manager.hpp"

#include <gtest/gtest.h>

namespace {

using facade = zvl::interfaces::utility_manager;
namespace fs = std::filesystem;

// Drops the "At path:line. " prefix that report_failure puts before a message, so tests need not
// know the source position: "At a.cpp:12. Failed" becomes "Failed". The first ". " ends the
// prefix, so the path itself must not contain one. A text without a leading "At " is returned
// unchanged.
std::string report_text(const std::exception& e)
{
    std::string text = e.what();
    return text.rfind("At ", 0) == 0 ? text.substr(text.find(". ") + 2) : text;
}

// The host executable's folder is a temporary "bin" folder; records are
// taken from the system log, the sink the utility manager installs itself.
class utility_manager_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(bin);
        // Key 1 is the executable's folder, whose text ends with "/". The function captures this,
        // so it must be out of the table before the fixture is destroyed; TearDown sees to that.
        zvl::default_paths::set(1, [this] { return bin.string() + "/"; });
        // Nothing creates this folder, so the expected search lists hold no built-in location
        // unless a test sets another folder.
        zvl::default_paths::set_builtin_resources_folder((root.path() / "no builtin").string());
        zvl::platform::set_system_log_writer([this](zvl::platform::system_log_priority, const char* line) {
            std::lock_guard lock(mutex);
            lines.emplace_back(line);
        });
    }

    // Release comes first because it still logs and the writer refers to this fixture's mutex and
    // lines; the writer is removed only afterwards. The severity goes back to info so that a level
    // chosen by one test does not silence records the next one expects.
    void TearDown() override
    {
        facade::release();
        zvl::default_paths::reset();
        zvl::platform::set_system_log_writer(nullptr);
        zvl::log_core::get()->set_min_severity(zvl::severity_level::info);
    }

    // The messages of the records of one level, without their prefix.
    std::vector<std::string> messages(const char* level)
    {
        std::lock_guard lock(mutex);
        std::vector<std::string> result;
        // In "[zvl_sdk|...|WARNING][t] loud 1" the marker is "|WARNING][". The next "] " after it
        // closes the tag, since the "][" inside the marker has no space, and the rest, "loud 1",
        // is the message.
        std::string marker = std::string("|") + level + "][";
        for (const auto& line : lines) {
            if (line.find(marker) == std::string::npos)
                continue;
            result.push_back(line.substr(line.find("] ", line.find(marker)) + 2));
        }
        return result;
    }

    void clear_lines()
    {
        std::lock_guard lock(mutex);
        lines.clear();
    }

    // Valid between initialize and release; outside that span instance() raises std::logic_error.
    zvl::resource_manager& resources() { return zvl::resource_manager::instance(); }

    zvl::test::temp_folder root;
    // Must stay below root: members are initialised in declaration order and this one reads
    // root.path().
    fs::path bin = root.path() / "bin";
    std::mutex mutex;
    std::vector<std::string> lines;
};

// The folders passed in are listed without a check that they exist, and "/B/" loses its trailing
// slash. Configured names are treated differently: a relative one is resolved against the
// executable's folder, and one that does not exist is skipped with a warning.
TEST_F(utility_manager_test, search_order_is_root_host_folders_then_configured_folders)
{
    fs::create_directories(bin / "relative");
    fs::create_directories(root.path() / "absolute");
    // The two raw literals join around the absolute path, giving a list of three entries:
    // "relative", the absolute folder and "missing".
    zvl::test::write_file(bin / "zuvelo.config", R"({"resources": ["relative", ")" +
                                                     (root.path() / "absolute").string() + R"(", "missing"]})");
    facade::initialize({"/A", "/B/"});
    EXPECT_EQ(resources().search_locations(),
              (std::vector<std::string>{"file:///", "file:///A", "file:///B", "file://" + (bin / "relative").string(),
                                        "file://" + (root.path() / "absolute").string()}));
    EXPECT_EQ(messages("WARNING"),
              (std::vector<std::string>{"Path " + (bin / "missing").string() + " doesn't exist, skip",
                                        "The provided archive of resources does not include the version. The Zuvelo "
                                        "SDK can’t validate the version of resources against the expected version "
                                        "of resources. Please contact support."}));
}

// With no file beside the executable, the one in ../resources is read. Its relative entry still
// means a folder under bin, not one next to the configuration file.
TEST_F(utility_manager_test, configuration_in_sibling_resources_folder_names_folders_beside_the_executable)
{
    fs::create_directories(bin / "x");
    zvl::test::write_file(root.path() / "resources/zuvelo.config", R"({"resources": ["x"]})");
    facade::initialize({});
    EXPECT_EQ(resources().search_locations(), (std::vector<std::string>{"file:///", "file://" + (bin / "x").string()}));
}

TEST_F(utility_manager_test, without_configuration_file_one_warning)
{
    facade::initialize({});
    auto warnings = messages("WARNING");
    ASSERT_FALSE(warnings.empty());
    // Only the first warning is compared, because the one about the missing resource version can
    // follow. The expected path keeps its ".." part, so the message shows the path as it was
    // built.
    EXPECT_EQ(warnings[0], "config file doesn't exist: " + (bin / ".." / "resources" / "zuvelo.config").string());
    EXPECT_EQ(resources().search_locations(), (std::vector<std::string>{"file:///"}));
}

// Valid JSON of an unexpected shape is tolerated: a top-level array, an object without
// "resources", or a "resources" that is not an array. A wrong element inside the array is an error
// instead, as the broken configurations below show.
TEST_F(utility_manager_test, other_configuration_shapes_give_no_folders)
{
    for (const char* text : {"[1, 2]", R"({"other": []})", R"({"resources": "x"})"}) {
        zvl::test::write_file(bin / "zuvelo.config", text);
        facade::initialize({});
        EXPECT_EQ(resources().search_locations(), (std::vector<std::string>{"file:///"})) << text;
        // Without this the next initialize would only add folders to the live manager and not read
        // the new file.
        facade::release();
    }
}

TEST_F(utility_manager_test, image_pixel_budget_comes_from_the_configuration_or_its_default)
{
    const std::pair<const char*, std::uint64_t> cases[] = {
        {R"({"max_image_pixels": 1000})", 1000},
        {R"({"resources": [], "max_image_pixels": 16777216})", 16777216},
        {R"({"resources": []})", zvl::default_image_pixel_budget},
        {nullptr, zvl::default_image_pixel_budget},
    };
    for (const auto& [text, budget] : cases) {
        if (text != nullptr)
            zvl::test::write_file(bin / "zuvelo.config", text);
        else
            fs::remove(bin / "zuvelo.config");
        // Starting from 7 proves that initialize writes the default budget when the configuration
        // is silent or absent, rather than leaving the earlier value in place.
        zvl::set_image_pixel_budget(7);
        facade::initialize({});
        EXPECT_EQ(zvl::image_pixel_budget(), budget) << (text != nullptr ? text : "no file");
        facade::release();
    }
    // A value of the wrong type fails the whole initialisation, and no resource manager is left
    // behind.
    zvl::test::write_file(bin / "zuvelo.config", R"({"max_image_pixels": "many"})");
    EXPECT_THROW(facade::initialize({}), std::exception);
    EXPECT_FALSE(zvl::resource_manager::exists());
}

// The three texts fail for different reasons: truncated JSON, a number where a folder name
// belongs, and a comment, which JSON does not allow. After each failure neither singleton exists,
// so facade calls behave as they do before initialisation.
TEST_F(utility_manager_test, broken_configuration_fails_initialisation_until_fixed)
{
    for (const char* text : {"{ \"resources\": [", R"({"resources": [5]})", "// no comments\n{}"}) {
        zvl::test::write_file(bin / "zuvelo.config", text);
        EXPECT_THROW(facade::initialize({"/A"}), std::exception) << text;
        EXPECT_FALSE(zvl::resource_manager::exists());
        EXPECT_FALSE(zvl::log_configurator::exists());
        EXPECT_THROW(facade::use_resources_cache(false), std::logic_error);
    }
    // No release comes before this call: the failed attempts left nothing to undo, so a corrected
    // file is enough.
    zvl::test::write_file(bin / "zuvelo.config", R"({"resources": []})");
    facade::initialize({"/A"});
    EXPECT_EQ(resources().search_locations(), (std::vector<std::string>{"file:///", "file:///A"}));
}

TEST_F(utility_manager_test, configuration_sets_the_name_limit_and_refuses_a_nonsensical_one)
{
    struct row {
        const char* text;
        // 0: initialisation fails and the limit stays the default.
        std::size_t limit;
    };
    // Zero, a negative number, a fraction and a quoted number are all refused, in contrast to the
    // script limits, where a value that is not positive falls back to the default.
    const row rows[] = {
        {R"({"resources": []})", 4096},
        {R"({"max_name_length": 100})", 100},
        {R"({"max_name_length": 1048576, "resources": []})", 1048576},
        {R"({"max_name_length": 0})", 0},
        {R"({"max_name_length": -5})", 0},
        {R"({"max_name_length": 12.5})", 0},
        {R"({"max_name_length": "100"})", 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        // Puts the default of 4096 back before each row, so that a limit of 100 set by one row
        // cannot be mistaken for the result of the next.
        zvl::set_content_limits({});
        zvl::test::write_file(bin / "zuvelo.config", r.text);
        if (r.limit == 0) {
            EXPECT_THROW(facade::initialize({}), std::invalid_argument);
            EXPECT_EQ(zvl::current_content_limits().max_name_length, 4096u);
        } else {
            facade::initialize({});
            EXPECT_EQ(zvl::current_content_limits().max_name_length, r.limit);
        }
        // Also reached after rows whose initialisation failed; releasing when no manager is alive
        // is allowed.
        facade::release();
    }
    zvl::set_content_limits({});
}

// While the manager lives, a second initialize appends "/B" but ignores the configuration written
// in between, whose "." would have added bin, and keeps the chosen severity. After release the
// next initialize starts afresh: "/A" and "/B" are gone and "." is read, appearing as bin itself.
TEST_F(utility_manager_test, second_initialize_only_adds_folders_and_release_is_repeatable)
{
    facade::initialize({"/A"});
    facade::set_log_level(zvl::interfaces::severity_level::warning);
    zvl::test::write_file(bin / "zuvelo.config", R"({"resources": ["."]})");
    facade::initialize({"/B"});
    EXPECT_EQ(resources().search_locations(), (std::vector<std::string>{"file:///", "file:///A", "file:///B"}));
    EXPECT_EQ(zvl::log_core::get()->min_severity(), zvl::severity_level::warning);

    // The C interface's own utility manager cannot exist beside it.
    EXPECT_THROW(zvl::utility_manager::initialize({}, zvl::severity_level::info), std::logic_error);
    // The refused call leaves the live manager's three locations untouched.
    EXPECT_EQ(resources().search_locations().size(), 3u);

    facade::release();
    facade::release();
    EXPECT_FALSE(zvl::resource_manager::exists());
    facade::initialize({});
    EXPECT_EQ(resources().search_locations(), (std::vector<std::string>{"file:///", "file://" + bin.string()}));
}

TEST_F(utility_manager_test, configuration_sets_the_script_limits)
{
    using namespace std::chrono_literals;
    const zvl::script_limits saved = zvl::current_script_limits();
    // The heap limit is given in units of 2^20 bytes and may be fractional: 96 becomes 100663296
    // bytes and 0.5 becomes 2^19, or 524288. A limit the text leaves out takes its default, 2000
    // ms or 512 units.
    const struct {
        const char* text;
        std::chrono::milliseconds call_time;
        std::size_t heap_bytes;
    } cases[] = {
        {R"({"script_time_limit_ms": 150, "script_heap_limit_mb": 96})", 150ms, std::size_t{96} << 20},
        {R"({"script_time_limit_ms": 400})", 400ms, std::size_t{512} << 20},
        {R"({"script_heap_limit_mb": 0.5, "resources": []})", 2000ms, std::size_t{1} << 19},
        // Not positive: kept at the default.
        {R"({"script_time_limit_ms": 0, "script_heap_limit_mb": -3})", 2000ms, std::size_t{512} << 20},
        {"{}", 2000ms, std::size_t{512} << 20},
    };
    for (const auto& c : cases) {
        zvl::set_script_limits({});
        zvl::test::write_file(bin / "zuvelo.config", c.text);
        facade::initialize({});
        EXPECT_EQ(zvl::current_script_limits().call_time, c.call_time) << c.text;
        EXPECT_EQ(zvl::current_script_limits().heap_bytes, c.heap_bytes) << c.text;
        facade::release();
    }
    // A text in place of a number is an error, unlike the zero and negative values above.
    zvl::test::write_file(bin / "zuvelo.config", R"({"script_time_limit_ms": "2 s"})");
    EXPECT_THROW(facade::initialize({}), std::exception);
    zvl::set_script_limits(saved);
}

// Each text mixes acceptable limits with one faulty entry, so applying settings while still
// reading them would show. The configuration has to be checked as a whole before any limit takes
// effect.
TEST_F(utility_manager_test, a_configuration_that_fails_puts_none_of_its_limits_into_force)
{
    const zvl::script_limits saved = zvl::current_script_limits();
    const char* texts[] = {
        R"({"script_time_limit_ms": 150, "script_heap_limit_mb": 96, "max_image_pixels": 1000, "resources": [5]})",
        R"({"script_time_limit_ms": 150, "max_image_pixels": 1000, "max_name_length": 0})",
        R"({"script_heap_limit_mb": 96, "max_image_pixels": 1000, "resources": ["x", {}]})",
        R"({"script_time_limit_ms": 150, "max_image_pixels": "many"})",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        // These script limits match neither the defaults nor the values in the texts, so both a
        // partly applied configuration and a reset to defaults would be noticed. For example,
        // call_time must still be 700 ms, not 150 and not 2000.
        zvl::set_script_limits({std::chrono::milliseconds(700), std::size_t{3} << 20});
        zvl::set_image_pixel_budget(7);
        zvl::set_content_limits({});
        zvl::test::write_file(bin / "zuvelo.config", text);
        EXPECT_THROW(facade::initialize({}), std::exception);
        EXPECT_EQ(zvl::current_script_limits().call_time, std::chrono::milliseconds(700));
        EXPECT_EQ(zvl::current_script_limits().heap_bytes, std::size_t{3} << 20);
        EXPECT_EQ(zvl::image_pixel_budget(), 7u);
        EXPECT_EQ(zvl::current_content_limits().max_name_length, 4096u);
        EXPECT_FALSE(zvl::resource_manager::exists());
    }
    zvl::set_script_limits(saved);
    zvl::set_image_pixel_budget(zvl::default_image_pixel_budget);
}

// The resource side must go while the log still works, or its last records would be lost.
TEST_F(utility_manager_test, release_tears_down_resources_before_the_log)
{
    facade::initialize({});
    // Drops the records of initialize, so that what follows was logged during release.
    clear_lines();
    facade::release();
    auto info = messages("INFO");
    ASSERT_FALSE(info.empty());
    EXPECT_EQ(info.back(), "destruct");
    EXPECT_THROW(zvl::resource_manager::instance(), std::logic_error);
    clear_lines();
    // The fixture's writer is still installed here, so an empty result shows that release removed
    // the log's own route to it.
    zvl::log_info(zvl::log_tag("after"), "dropped");
    EXPECT_TRUE(messages("INFO").empty());
}

TEST_F(utility_manager_test, builtin_resources_come_last_and_carry_the_version)
{
    zvl::default_paths::set_builtin_resources_folder(ZVL_BUILTIN_RESOURCES_DIR);
    facade::initialize({"/A"});
    auto locations = resources().search_locations();
    // No configuration file exists in this test, so the list is the root, "/A" and the built-in
    // folder, which puts the last one at index 2.
    ASSERT_EQ(locations.size(), 3u);
    EXPECT_EQ(locations[2], "file://" + std::string(ZVL_BUILTIN_RESOURCES_DIR));
    EXPECT_EQ(facade::get_zuvelo_sdk_resources_version_archive_string(), "7.14.0");
    auto info = messages("INFO");
    EXPECT_NE(std::find(info.begin(), info.end(), "Current resources version: 7.14.0"), info.end());
}

// One row of the version table: the text of the version file, the version read from it, and the
// expected results of the exact check and of the check that ignores the patch number, both against
// 7.14.0.
struct version_case {
    const char* file; // nullptr: no "resources-versions.txt"
    const char* archive;
    bool exact;
    bool ignore_patch;
};

// Lets GoogleTest print a readable parameter when a row fails. The null file needs its own word,
// since streaming a null const char* is undefined.
std::ostream& operator<<(std::ostream& out, const version_case& c) { return out << (c.file ? c.file : "none"); }

// Joins the fixture with a table row, so each row runs with its own temporary folder and a fresh
// manager.
class utility_manager_version : public utility_manager_test, public ::testing::WithParamInterface<version_case> {};

TEST_P(utility_manager_version, checks_the_archive_version)
{
    const version_case& c = GetParam();
    if (c.file)
        zvl::test::write_file(root.path() / "res/resources-versions.txt", c.file);
    facade::initialize({(root.path() / "res").string()});
    // Initialisation and the version query can log version records themselves. Clearing before
    // each check leaves just the records of the call under test.
    clear_lines();

    EXPECT_EQ(facade::get_zuvelo_sdk_resources_version_archive_string(), c.archive);
    clear_lines();
    EXPECT_EQ(facade::check_zuvelo_sdk_resources_version(), c.exact);
    std::string archive = c.archive;
    std::vector<std::string> expected_warnings;
    // Order matters in the comparison: the warning about the missing version file comes first,
    // then the mismatch, which in that case shows an empty current version.
    if (!c.file)
        expected_warnings.push_back(
            "The provided archive of resources does not include the version. The Zuvelo SDK can’t validate the "
            "version of resources against the expected version of resources. Please contact support.");
    if (!c.exact)
        expected_warnings.push_back("Current resources version: " + archive + ", expected version: 7.14.0");
    EXPECT_EQ(messages("WARNING"), expected_warnings);

    clear_lines();
    EXPECT_EQ(facade::check_zuvelo_sdk_resources_version_ignore_patch(), c.ignore_patch);
    // This check reports at INFO even when the versions differ. For 7.14.3 it succeeds and logs
    // only the current version, whereas the exact check above fails and warns.
    EXPECT_EQ(messages("INFO"), (std::vector<std::string>{c.ignore_patch ? "Current resources version: " + archive
                                                                         : "Current resources version: " + archive +
                                                                               ", expected version: 7.14.0"}));
}

// "7.14" has no patch number and fails both checks. The text with 7.13.0 and 7.14.0 yields the
// later one, so surrounding words and white space do not matter. 17.14.0 guards against comparing
// only the end of the text, which would match 7.14.0.
INSTANTIATE_TEST_SUITE_P(table, utility_manager_version,
                         ::testing::Values(version_case{"7.14.3", "7.14.3", false, true},
                                           version_case{"7.14", "7.14", false, false},
                                           version_case{"7.14.0\n", "7.14.0", true, true},
                                           version_case{"resources\n  7.13.0 7.14.0\n", "7.14.0", true, true},
                                           version_case{"17.14.0", "17.14.0", false, false},
                                           version_case{nullptr, "", false, false}));

TEST_F(utility_manager_test, versions_and_constants_need_no_initialisation)
{
    // The number agrees with the version text below: 1 * 10^7 + 17 * 10^5 + 3 * 10^3 = 11703000.
    // The resources version follows the same pattern, 7.14.0 giving 71400000.
    EXPECT_EQ(facade::get_zuvelo_sdk_version(), 11703000);
    // Only the start is compared; whatever follows "-g" is left open.
    EXPECT_EQ(facade::get_zuvelo_sdk_version_string().rfind("1.17.3-g", 0), 0u);
    EXPECT_EQ(facade::get_zuvelo_sdk_resources_version(), 71400000);
    EXPECT_EQ(facade::get_zuvelo_sdk_resources_version_string(), "7.14.0");
    EXPECT_EQ(static_cast<int>(facade::get_hardware_class()), 1);
    EXPECT_EQ(facade::cpu_env(), "");
}

// Two messages are expected: calls that need the resource singleton report the missing singleton,
// while the two log setters report the utility manager itself.
TEST_F(utility_manager_test, resource_functions_need_initialisation)
{
    // Turns the outcome into text, so a call that fails to throw shows up as "no error" in the
    // comparison. Exceptions of other types pass through and fail the test.
    auto singleton_error = [](auto&& call) {
        try {
            call();
        } catch (const std::logic_error& e) {
            return report_text(e);
        }
        return std::string("no error");
    };
    const std::string missing = "You are trying to use singleton which doesn't exist.: *_instance()";
    EXPECT_EQ(singleton_error([] { facade::use_resources_cache(true); }), missing);
    EXPECT_EQ(singleton_error([] { facade::add_resource_path("/x"); }), missing);
    EXPECT_EQ(singleton_error([] { facade::get_zuvelo_sdk_resources_version_archive_string(); }), missing);
    EXPECT_EQ(singleton_error([] { facade::set_log_level(zvl::interfaces::severity_level::error); }),
              "Utility manager is uninialized");
    EXPECT_EQ(singleton_error([] { facade::set_log_record_callback(nullptr, zvl::interfaces::severity_level::error); }),
              "Utility manager is uninialized");
}

TEST_F(utility_manager_test, host_record_callback_and_log_level)
{
    // Joins tag and line with "|" so that one string comparison covers both arguments.
    struct callback : zvl::interfaces::log_record_callback {
        void on_record(zvl::interfaces::severity_level level, const std::string& tag, const std::string& line) override
        {
            records.push_back({level, tag + "|" + line});
        }
        std::vector<std::pair<zvl::interfaces::severity_level, std::string>> records;
    };
    facade::initialize({});
    auto host = std::make_shared<callback>();
    // The severity given with the callback acts as a threshold: the info record below is dropped
    // and the warning arrives.
    facade::set_log_record_callback(host, zvl::interfaces::severity_level::warning);
    zvl::log_info(zvl::log_tag("t"), "quiet");
    zvl::log_warning(zvl::log_tag("t"), "loud %d", 1);
    ASSERT_EQ(host->records.size(), 1u);
    EXPECT_EQ(host->records[0].first, zvl::interfaces::severity_level::warning);
    // Checks just the two ends, leaving open what the line holds between the library's name and
    // the level.
    EXPECT_TRUE(host->records[0].second.starts_with("t|[zvl_sdk|"));
    EXPECT_TRUE(host->records[0].second.ends_with("|WARNING][t] loud 1"));

    // Lowering the level takes effect on the callback already registered, so the debug record
    // becomes the second one.
    facade::set_log_level(zvl::interfaces::severity_level::debug);
    zvl::log_debug(zvl::log_tag("t"), "detail");
    EXPECT_EQ(host->records.size(), 2u);

    // A null callback detaches the host, yet the severity passed with it still applies, as the
    // last check shows.
    facade::set_log_record_callback(nullptr, zvl::interfaces::severity_level::error);
    zvl::log_warning(zvl::log_tag("t"), "after removal");
    EXPECT_EQ(host->records.size(), 2u);
    EXPECT_EQ(zvl::log_core::get()->min_severity(), zvl::severity_level::error);
}

// A missing loader and a loader returning 0 both count as failure; any other result tried here is
// handed back to the caller. No initialisation is needed.
TEST_F(utility_manager_test, load_gl_functions_goes_through_the_registered_loader)
{
    zvl::set_gl_functions_loader(nullptr);
    try {
        facade::load_gl_functions();
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(report_text(e), "Failed to initialize OpenGL");
    }
    zvl::set_gl_functions_loader([] { return 0; });
    EXPECT_THROW(facade::load_gl_functions(), std::runtime_error);
    zvl::set_gl_functions_loader([] { return 3; });
    EXPECT_EQ(facade::load_gl_functions(), 3);
    // The loader is process-wide and the fixture does not reset it.
    zvl::set_gl_functions_loader(nullptr);
}

// A key of 16 bytes is refused and one of 32 is accepted, without the manager being initialised.
// The stored key is global, so the test clears it at the end.
TEST_F(utility_manager_test, decryption_key_setting_checks_its_size)
{
    EXPECT_THROW(facade::set_resources_decryption_key(std::vector<std::uint8_t>(16)), std::invalid_argument);
    facade::set_resources_decryption_key(std::vector<std::uint8_t>(32, 7));
    EXPECT_EQ(zvl::resources_decryption_key().value()[0], 7);
    zvl::clear_resources_decryption_key();
}

// Relies on the start-up table, so tests that replace an entry have to call reset, as the fixture
// does.
TEST(default_paths, table_of_folders)
{
    EXPECT_EQ(zvl::default_paths::get(0).to_string(), fs::temp_directory_path().string());
    std::string executable = zvl::default_paths::get(1).to_string();
    EXPECT_TRUE(executable.ends_with("/"));
    // Ties the test to the program's file name: renaming the test executable makes this check
    // fail.
    EXPECT_TRUE(fs::exists(executable + "utils_tests"));
    std::string caches = zvl::default_paths::get(2).to_string();
    EXPECT_TRUE(caches.ends_with("/.cache/zuvelo_sdk")) << caches;
    EXPECT_TRUE(fs::is_directory(caches));
    // A key without an entry ends in a call of an empty std::function, which is what raises this
    // exception.
    EXPECT_THROW(zvl::default_paths::get(3), std::bad_function_call);
}

TEST(default_paths, builtin_folder_is_beside_the_module)
{
    // An empty text removes the override, so the folder is worked out from the module's own
    // location.
    zvl::default_paths::set_builtin_resources_folder({});
    // In a test program the module is the program itself.
    EXPECT_EQ(zvl::default_paths::builtin_resources_folder(), zvl::default_paths::get(1).path + "zvl-resources");
    zvl::default_paths::set_builtin_resources_folder("/elsewhere");
    EXPECT_EQ(zvl::default_paths::builtin_resources_folder(), "/elsewhere");
    zvl::default_paths::reset();
}

// EXPECT_DEATH runs the call in a child process, so the crash does not end the remaining tests.
TEST(utility_manager_death, diagnostic_crash_ends_the_process) { EXPECT_DEATH(facade::diagnostic_crash(), ""); }

} // namespace
