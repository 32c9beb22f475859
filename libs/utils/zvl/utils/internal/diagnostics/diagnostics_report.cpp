#include "zvl/utils/internal/diagnostics/diagnostics_report.hpp"

#include "zvl/interfaces/utility_manager.hpp"
#include "zvl/platform/system_info.hpp"
#include "zvl/utils/resource_manager.hpp"
#include "zvl/utils/versions.hpp"

#include <nlohmann/json.hpp>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <system_error>

namespace zvl::diagnostics {

namespace {

namespace fs = std::filesystem;

constexpr const char* log_file_name = "sdk_log.txt";
constexpr const char* report_file_name = "sdk_info.txt";
constexpr const char* versions_file_name = "resources-versions.txt";
// A listed model folder holds the network the model runner loads.
constexpr const char* model_folder_weights = "/model.onnx";

// A meter report is named after the meter and the interval it covers, in
// milliseconds with six decimals.
const std::regex& meter_report_name()
{
    static const std::regex pattern(R"(.*[0-9]+\.[0-9]{6}\.txt)");
    return pattern;
}

// Version, blank, folder and model file name; found anywhere in a line.
const std::regex& model_line()
{
    static const std::regex pattern(R"((\d+.\d+.\d+)\s(cml/|flow/)(\w+.(tflite|mlmodelc)))");
    return pattern;
}

const log_tag& utility_manager_tag()
{
    static const log_tag tag("utility_manager");
    return tag;
}

bool is_previous_material(const std::string& name)
{
    return name == log_file_name || name == report_file_name || std::regex_match(name, meter_report_name());
}

std::string lower_hex(std::uint32_t value)
{
    char text[9];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

std::uint32_t adler32_of(const std::vector<std::uint8_t>& bytes)
{
    uLong sum = adler32(0L, Z_NULL, 0);
    const std::uint8_t* data = bytes.data();
    std::size_t left = bytes.size();
    // zlib takes at most a uInt per call.
    while (left > 0) {
        const uInt part = static_cast<uInt>(std::min<std::size_t>(left, 1u << 30));
        sum = adler32(sum, data, part);
        data += part;
        left -= part;
    }
    return static_cast<std::uint32_t>(sum);
}

nlohmann::json model_table()
{
    auto& resources = scoped_singleton<resource_manager>::instance();
    auto versions = resources.open_resource(versions_file_name, false, {}, false);
    if (!versions) {
        log_warning(utility_manager_tag(),
                    "The provided archive of resources does not include the version. The Zuvelo SDK can’t validate "
                    "the version of resources against the expected version of resources. Please contact support.");
        return nullptr;
    }
    std::vector<std::string> lines;
    {
        std::istream& in = versions->open_for_read();
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        versions->close();
    }

    nlohmann::json table = nullptr;
    for (const auto& line : lines) {
        std::smatch groups;
        if (!std::regex_search(line, groups, model_line()))
            continue;
        std::string path = groups[2].str() + groups[3].str();
        Url resolved;
        resources.find_resource(path, resolved, false, {}, true);
        std::error_code error;
        if (resolved.path.empty())
            continue;
        if (fs::is_directory(resolved.path, error))
            path += model_folder_weights;
        const auto bytes = resources.read_resource(path);
        table[groups[3].str()] = {{"content_hash", lower_hex(adler32_of(bytes))},
                                  {"expected_version", groups[1].str()}};
    }
    return table;
}

} // namespace

void remove_previous_material(const fs::path& folder)
{
    std::error_code error;
    std::vector<fs::path> doomed;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code status_error;
        const auto status = it->symlink_status(status_error);
        if (status_error || !(fs::is_regular_file(status) || fs::is_symlink(status)))
            continue;
        if (is_previous_material(it->path().filename().string()))
            doomed.push_back(it->path());
    }
    for (const auto& path : doomed)
        fs::remove(path, error); // a link goes, never its target
}

std::string build_report(const fs::path& sysfs_root)
{
    nlohmann::json report;
    report["desktop"] = {{"gpu_env", platform::display_devices_text(sysfs_root)}};
    report["general"] = {
        {"OS", "linux"},
        {"OS_version", platform::os_version_text()},
        {"cpu_env", interfaces::utility_manager::cpu_env()},
        {"sdk_features", "ToDo -> Recognizer -> GetFeatureSet() -> Impl"},
        {"sdk_resources", model_table()},
        {"sdk_resources_version", versions::resources_version_text()},
        {"sdk_version", versions::sdk_version_text()},
    };
    report["mobile"] = {{"device_name", ""}, {"hardware_class", 1}, {"opengl_es_version", "not supported"}};
    report["unity"] = {{"target_platform", "ToDo"}, {"version", "ToDo"}};
    report["web"] = {{"browser", "ToDo"}, {"browser_version", "ToDo"}, {"domain", "ToDo"}};
    return report.dump(4, ' ', false, nlohmann::json::error_handler_t::strict);
}

void write_report(const std::string& folder, const std::string& report)
{
    std::string path = folder;
    if (!fs::path(folder).filename().empty())
        path += '/';
    path += report_file_name;
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (out)
            out << report;
    }
    std::cout << report;
    std::cout.flush();
}

} // namespace zvl::diagnostics
