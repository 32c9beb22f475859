#include "zvl/utils/sdk_config.hpp"

#include "zvl/utils/default_paths.hpp"
#include "zvl/utils/file_reading.hpp"
#include "zvl/utils/resource_manager.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace zvl {

namespace {

// Each limit is read on its own, so a relaxed atomic per field is enough.
std::atomic<std::size_t> g_max_name_length{content_limits{}.max_name_length};
// Stored as plain numbers so that readers on any thread need no lock.
std::atomic<std::int64_t> script_call_time_ms{script_limits{}.call_time.count()};
std::atomic<std::size_t> script_heap_bytes{script_limits{}.heap_bytes};

// A limit of the configuration: a positive integer, or the default when
// the key is absent.
std::size_t read_limit(const nlohmann::json& document, const char* key, std::size_t fallback)
{
    auto found = document.find(key);
    if (found == document.end())
        return fallback;
    if (!found->is_number_unsigned() || found->get<std::uint64_t>() == 0)
        throw std::invalid_argument(std::string("zuvelo.config: ") + key + " must be a positive integer");
    return static_cast<std::size_t>(found->get<std::uint64_t>());
}

// The positive number under `key`, if the document has one.
std::optional<double> positive_setting(const nlohmann::json& document, const char* key)
{
    if (!document.contains(key))
        return std::nullopt;
    const double value = document[key].get<double>();
    if (value > 0)
        return value;
    log_message(severity_level::warning, "zuvelo.config", "%s must be positive, ignored", key);
    return std::nullopt;
}

script_limits read_script_limits(const nlohmann::json& document)
{
    script_limits limits = current_script_limits();
    if (auto ms = positive_setting(document, "script_time_limit_ms"))
        limits.call_time = std::chrono::milliseconds(static_cast<std::int64_t>(std::clamp(*ms, 1.0, 1e12)));
    if (auto mb = positive_setting(document, "script_heap_limit_mb"))
        limits.heap_bytes = static_cast<std::size_t>(std::min(*mb, 1e12) * (1 << 20));
    return limits;
}

// The folders the entries name that exist, canonical; relative entries are
// taken in `folder`.
std::vector<std::string> read_folders(const nlohmann::json& entries, const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    std::vector<std::string> folders;
    for (const auto& entry : entries) {
        fs::path path = entry.get<std::string>();
        if (!path.has_root_directory())
            path = folder / path;
        std::error_code error;
        fs::file_status status = fs::status(path, error);
        if (status.type() != fs::file_type::not_found && status.type() != fs::file_type::none) {
            folders.push_back(fs::canonical(path).string());
        } else {
            log_message(severity_level::warning, "zuvelo.config", "Path %s doesn't exist, skip", path.c_str());
        }
    }
    return folders;
}

} // namespace

sdk_config read_sdk_config(resource_manager& resources)
{
    namespace fs = std::filesystem;
    const fs::path folder = default_paths::get(1).to_string();
    fs::path config = folder / "zuvelo.config";
    std::error_code ignored;
    if (!fs::is_regular_file(config, ignored))
        config = folder / ".." / "resources" / "zuvelo.config";
    if (!fs::is_regular_file(config, ignored)) {
        log_message(severity_level::warning, "zuvelo.config", "config file doesn't exist: %s", config.c_str());
        // A set-up without the file (or without the key) has the default.
        set_image_pixel_budget(default_image_pixel_budget);
        return {};
    }

    // Everything is read and checked before anything is put into force: a
    // file that fails leaves the limits in force as they were.
    nlohmann::json document = nlohmann::json::parse(resources.read_resource_text("file://" + config.string()));
    sdk_config result;
    if (!document.is_object()) {
        set_image_pixel_budget(default_image_pixel_budget);
        return result;
    }
    const script_limits scripts = read_script_limits(document);
    std::uint64_t pixel_budget = default_image_pixel_budget;
    if (document.contains("max_image_pixels"))
        pixel_budget = document["max_image_pixels"].get<std::uint64_t>();
    result.limits.max_name_length = read_limit(document, "max_name_length", result.limits.max_name_length);
    if (document.contains("resources") && document["resources"].is_array())
        result.folders = read_folders(document["resources"], folder);
    set_script_limits(scripts);
    set_image_pixel_budget(pixel_budget);
    return result;
}

std::vector<std::string> read_sdk_config_folders(resource_manager& resources)
{
    return read_sdk_config(resources).folders;
}

content_limits current_content_limits()
{
    content_limits limits;
    limits.max_name_length = g_max_name_length.load(std::memory_order_relaxed);
    return limits;
}

void set_content_limits(const content_limits& limits)
{
    g_max_name_length.store(limits.max_name_length, std::memory_order_relaxed);
}

script_limits current_script_limits() noexcept
{
    return {std::chrono::milliseconds(script_call_time_ms.load()), script_heap_bytes.load()};
}

void set_script_limits(const script_limits& limits) noexcept
{
    script_call_time_ms.store(limits.call_time.count());
    script_heap_bytes.store(limits.heap_bytes);
}

} // namespace zvl
