/*
 * Checks what switching on diagnostics does: it clears earlier diagnostics files from a folder,
 * starts a log there, writes a JSON report that is also printed, and turns metrics on. The tests
 * initialize the utility manager, call enable and then inspect the folder, the captured output and
 * the recorded log. Initialization has to come first, since both switches raise a logic error
 * without it. The facade, the default paths, the diagnostics folder and the metrics flag outlive a
 * test, so TearDown puts them back.
 */
#include "resource_fixture.hpp"

#include "zvl/interfaces/utility_manager.hpp"
#include "zvl/platform/steady_clock.hpp"
#include "zvl/platform/system_info.hpp"
#include "zvl/test_support/log_recorder.hpp"
#include "zvl/utils/default_paths.hpp"
#include "zvl/utils/informer.hpp"
#include "zvl/utils/metrics.hpp"
#include "zvl/utils/perf_meter.hpp"
#include "zvl/utils/versions.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace {

using facade = zvl::interfaces::utility_manager;
using json = nlohmann::json;
namespace fs = std::filesystem;
using zvl::test::write_file;

// Compared with the logged text as a whole, including the typographic apostrophe, so the two must
// match byte for byte.
constexpr const char* missing_versions_warning =
    "The provided archive of resources does not include the version. The Zuvelo SDK can’t validate the version of "
    "resources against the expected version of resources. Please contact support.";

// Reads in binary mode, so the comparisons see the file's exact bytes. A file that cannot be
// opened gives an empty string.
std::string read_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Directory iteration has no fixed order, so the names are sorted before they are compared.
// Subfolders appear by name but are not entered.
std::vector<std::string> names_in(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A resource folder (given to initialize) and a separate diagnostics
// folder; the executable's folder holds no configuration.
class diagnostics_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(bin);
        fs::create_directories(resources);
        fs::create_directories(folder);
        // The callback refers to this fixture, so TearDown has to reset the default paths before
        // the fixture is destroyed. The built-in resources folder set below is never created.
        zvl::default_paths::set(1, [this] { return bin.string() + "/"; });
        zvl::default_paths::set_builtin_resources_folder((root.path() / "no builtin").string());
    }

    // Runs after tests that already released the manager, or never initialized it, as well.
    // Without the last two resets a later test would start with metrics on and a deleted folder.
    void TearDown() override
    {
        facade::release();
        zvl::default_paths::reset();
        zvl::utils::set_diagnostics_folder({});
        zvl::utils::metrics_enabled = false;
    }

    // Enables diagnostics and returns what went to standard output.
    std::string enable(const fs::path& where)
    {
        testing::internal::CaptureStdout();
        try {
            facade::enable_diagnostics(where.string());
        } catch (...) {
            // GoogleTest allows one capture of standard output at a time, so it has to be ended on
            // the error path too, or the next one would abort the run.
            testing::internal::GetCapturedStdout();
            throw;
        }
        return testing::internal::GetCapturedStdout();
    }

    zvl::test::temp_folder root;
    fs::path bin = root.path() / "bin";
    fs::path resources = root.path() / "resources";
    fs::path folder = root.path() / "diagnostics";
};

TEST_F(diagnostics_test, both_switches_need_the_utility_manager_and_touch_nothing_without_it)
{
    write_file(folder / "sdk_log.txt", "old");
    // The unary plus turns each lambda into a plain function pointer, which gives the list a
    // single element type.
    for (auto call : {+[] { facade::enable_diagnostics("unused"); }, +[] { facade::enable_telemetry(); }}) {
        try {
            call();
            ADD_FAILURE() << "no error raised";
        } catch (const std::logic_error& e) {
            const std::string text = e.what();
            const std::string ending = "Initialize SDK Utility manager first";
            // Compares the end of the message only. The 36 characters of the ending are counted
            // back from the end; std::min keeps the start at 0 for a shorter text, where substr
            // would otherwise throw.
            EXPECT_EQ(text.substr(text.size() - std::min(text.size(), ending.size())), ending) << text;
        }
    }
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"sdk_log.txt"});
    EXPECT_EQ(read_text(folder / "sdk_log.txt"), "old");
    EXPECT_FALSE(zvl::utils::metrics_enabled);
    EXPECT_FALSE(zvl::usage_statistics_enabled);
}

TEST_F(diagnostics_test, the_report_describes_the_installation_in_file_and_on_standard_output)
{
    facade::initialize({resources.string()});
    const std::string printed = enable(folder);
    const std::string written = read_text(folder / "sdk_info.txt");
    EXPECT_EQ(printed, written);

    const json report = json::parse(written);
    // The JSON library keeps object members sorted, so parsing and dumping again gives the
    // canonical text. Equality shows that the file has this order and indent, and no trailing
    // newline.
    EXPECT_EQ(written, report.dump(4)) << "4-space indent, members in byte order";
    // Values that depend on the machine come from the same platform functions the test can call;
    // the rest are literals. The resource folder has no versions file, hence the null for
    // "sdk_resources".
    const json expected = {
        {"desktop", {{"gpu_env", zvl::platform::display_devices_text("/sys")}}},
        {"general",
         {{"OS", "linux"},
          {"OS_version", zvl::platform::os_version_text()},
          {"cpu_env", ""},
          {"sdk_features", "ToDo -> Recognizer -> GetFeatureSet() -> Impl"},
          {"sdk_resources", nullptr},
          {"sdk_resources_version", "7.14.0"},
          {"sdk_version", zvl::versions::sdk_version_text()}}},
        {"mobile", {{"device_name", ""}, {"hardware_class", 1}, {"opengl_es_version", "not supported"}}},
        {"unity", {{"target_platform", "ToDo"}, {"version", "ToDo"}}},
        {"web", {{"browser", "ToDo"}, {"browser_version", "ToDo"}, {"domain", "ToDo"}}},
    };
    EXPECT_EQ(report, expected);
    // Guards the comparison above, which would also hold if both sides were empty.
    EXPECT_FALSE(zvl::platform::os_version_text().empty());
}

struct model_case {
    const char* name;
    // Content of "resources-versions.txt"; none when null.
    const char* versions;
    // Pairs of a path relative to the resource folder and the file's content.
    std::vector<std::pair<std::string, std::string>> files;
    json expected; // "sdk_resources"
    std::size_t errors;
    std::size_t warnings;
};

TEST_F(diagnostics_test, listed_models_are_hashed_by_their_bytes)
{
    // The hashes agree with Adler-32 in hexadecimal without leading zeros. For "abc" the low sum
    // is 1+97+98+99 = 295 (0x127) and the high sum 98+196+295 = 589 (0x24d), giving "24d0127"; an
    // empty file gives "1". Entries are keyed by the file name without its folder, which is why
    // cml/face.tflite replaces flow/face.tflite. Words around a version and path pair are ignored,
    // and a path under other/ is not taken as a model.
    const model_case cases[] = {
        {"a compiled model folder hashes its network",
         "7.14.0\n1.0.3 cml/coreMLLips.mlmodelc\n",
         {{"cml/coreMLLips.mlmodelc/model.onnx", "Wikipedia"}},
         {{"coreMLLips.mlmodelc", {{"content_hash", "11e60398"}, {"expected_version", "1.0.3"}}}},
         0,
         0},
        {"an empty model",
         "2.0.1 flow/empty.tflite",
         {{"flow/empty.tflite", ""}},
         {{"empty.tflite", {{"content_hash", "1"}, {"expected_version", "2.0.1"}}}},
         0,
         0},
        {"a plain model file hashes itself",
         "x 1.0.3 flow/face.tflite y\n",
         {{"flow/face.tflite", "abc"}},
         {{"face.tflite", {{"content_hash", "24d0127"}, {"expected_version", "1.0.3"}}}},
         0,
         0},
        {"the version word alone", "7.14.0\n", {}, nullptr, 0, 0},
        {"no model line", "some words\n1.0.3 other/face.tflite\n", {{"other/face.tflite", "abc"}}, nullptr, 0, 0},
        {"a missing model is skipped",
         "1.0.0 flow/gone.tflite\n1.0.3 flow/face.tflite\n",
         {{"flow/face.tflite", "abc"}},
         {{"face.tflite", {{"content_hash", "24d0127"}, {"expected_version", "1.0.3"}}}},
         1,
         0},
        {"a repeat replaces",
         "1.0.0 flow/face.tflite\n1.0.3 cml/face.tflite\n",
         {{"flow/face.tflite", "abc"}, {"cml/face.tflite", "Wikipedia"}},
         {{"face.tflite", {{"content_hash", "11e60398"}, {"expected_version", "1.0.3"}}}},
         0,
         0},
        {"no versions file", nullptr, {}, nullptr, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zvl::test::temp_folder models;
        if (c.versions)
            write_file(models.path() / "resources-versions.txt", std::string_view(c.versions));
        for (const auto& [name, content] : c.files)
            write_file(models.path() / name, std::string_view(content));
        // Each round initializes with its own temporary folder and releases at the end. The
        // recorder starts after this call, so the counts cover what enabling logs, not what
        // initialization does.
        facade::initialize({models.path().string()});
        zvl::test::log_recorder log;
        const json report = json::parse(enable(folder));
        EXPECT_EQ(report["general"]["sdk_resources"], c.expected);
        const auto records = log.records();
        EXPECT_EQ(std::count_if(records.begin(), records.end(),
                                [](const auto& r) { return r.level == zvl::severity_level::error; }),
                  static_cast<std::ptrdiff_t>(c.errors));
        std::size_t warnings = log.count(zvl::severity_level::warning, "utility_manager", missing_versions_warning);
        EXPECT_EQ(warnings, c.warnings);
        facade::release();
    }
}

TEST_F(diagnostics_test, a_model_folder_without_its_network_stops_the_report)
{
    write_file(resources / "resources-versions.txt", std::string_view("1.0.3 cml/coreMLLips.mlmodelc\n"));
    fs::create_directories(resources / "cml/coreMLLips.mlmodelc");
    // The model folder exists and is not empty, so the error must come from the missing model.onnx
    // itself.
    write_file(resources / "cml/coreMLLips.mlmodelc/model.espresso.weights", std::string_view("w"));
    facade::initialize({resources.string()});
    try {
        enable(folder);
        FAIL() << "no error raised";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("model.onnx"), std::string::npos) << e.what();
    }
    // The log file is already there when the report fails, but no partial sdk_info.txt is left
    // behind.
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"sdk_log.txt"});
}

TEST_F(diagnostics_test, only_earlier_diagnostics_files_are_removed)
{
    // Removal goes by the exact form of the name: the log, the report, and an optional meter name
    // followed by a number with six decimals. "scene_draw5001.0.txt" has one decimal and stays,
    // and so do a folder with a matching name and anything inside a subfolder.
    write_file(folder / "sdk_log.txt", "old log");
    write_file(folder / "sdk_info.txt.target", "kept");
    write_file(folder / "scene_draw5001.000000.txt", "old report");
    write_file(folder / "5.000000.txt", "nameless meter");
    write_file(folder / "notes.txt", "notes");
    write_file(folder / "scene_draw5001.0.txt", "not a report name");
    write_file(folder / "sub/sdk_log.txt", "nested");
    fs::create_directories(folder / "scene_draw1.000000.txt");
    fs::create_symlink(folder / "sdk_info.txt.target", folder / "sdk_info.txt");

    facade::initialize({});
    const std::string printed = enable(folder);

    EXPECT_EQ(names_in(folder),
              (std::vector<std::string>{"notes.txt", "scene_draw1.000000.txt", "scene_draw5001.0.txt", "sdk_info.txt",
                                        "sdk_info.txt.target", "sdk_log.txt", "sub"}));
    // The old link itself was removed and a regular file written in its place. Had the link been
    // followed, the report would have replaced "kept" in the target.
    EXPECT_FALSE(fs::is_symlink(folder / "sdk_info.txt"));
    EXPECT_EQ(read_text(folder / "sdk_info.txt"), printed);
    EXPECT_EQ(read_text(folder / "sdk_info.txt.target"), "kept");
    EXPECT_EQ(read_text(folder / "sub/sdk_log.txt"), "nested");
    EXPECT_EQ(read_text(folder / "notes.txt"), "notes");
    EXPECT_EQ(read_text(folder / "sdk_log.txt").find("old log"), std::string::npos);
}

TEST_F(diagnostics_test, a_missing_folder_is_no_error)
{
    facade::initialize({});
    const fs::path missing = root.path() / "missing";
    // Diagnostics count as enabled although nothing can be written: the folder is remembered and
    // metrics are on, but the folder is not created.
    EXPECT_NO_THROW(enable(missing));
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_TRUE(zvl::utils::metrics_enabled);
    EXPECT_EQ(zvl::utils::diagnostics_folder(), missing.string());
}

TEST_F(diagnostics_test, later_log_records_and_meter_reports_land_in_the_folder)
{
    facade::initialize({});
    zvl::platform::manual_clock clock;
    // The meter is made before diagnostics are enabled, so its report lands in the folder only if
    // the folder is looked up later than construction. The clock is declared first because the
    // meter works with it.
    zvl::utils::perf_meter meter("scene_draw", clock);
    enable(folder);
    zvl::log_info(zvl::log_tag("diagnostics_probe"), "after %d", 1);
    EXPECT_NE(read_text(folder / "sdk_log.txt").find("[diagnostics_probe] after 1"), std::string::npos);

    meter.start();
    clock.advance(std::chrono::milliseconds(5001));
    meter.stop();
    // The file name joins the meter's name and the elapsed milliseconds with six decimals:
    // "scene_draw" and 5001 give scene_draw5001.000000.txt.
    const std::string report = read_text(folder / "scene_draw5001.000000.txt");
    EXPECT_NE(report.find("[m_histogram_calls]"), std::string::npos) << report;
}

} // namespace
