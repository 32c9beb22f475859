#include "zvl/utils/sdk_config.hpp"

#include "zvl/utils/default_paths.hpp"
#include "zvl/utils/resource_manager.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

namespace zvl {

namespace {

// Stored as plain numbers so that readers on any thread need no lock.
std::atomic<std::int64_t> script_call_time_ms{script_limits{}.call_time.count()};
std::atomic<std::size_t> script_heap_bytes{script_limits{}.heap_bytes};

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

void read_script_limits(const nlohmann::json& document)
{
    script_limits limits = current_script_limits();
    if (auto ms = positive_setting(document, "script_time_limit_ms"))
        limits.call_time = std::chrono::milliseconds(static_cast<std::int64_t>(std::clamp(*ms, 1.0, 1e12)));
    if (auto mb = positive_setting(document, "script_heap_limit_mb"))
        limits.heap_bytes = static_cast<std::size_t>(std::min(*mb, 1e12) * (1 << 20));
    set_script_limits(limits);
}

} // namespace

script_limits current_script_limits() noexcept
{
    return {std::chrono::milliseconds(script_call_time_ms.load()), script_heap_bytes.load()};
}

void set_script_limits(const script_limits& limits) noexcept
{
    script_call_time_ms.store(limits.call_time.count());
    script_heap_bytes.store(limits.heap_bytes);
}

std::vector<std::string> read_sdk_config_folders(resource_manager& resources)
{
    namespace fs = std::filesystem;
    const fs::path folder = default_paths::get(1).to_string();
    fs::path config = folder / "zuvelo.config";
    std::error_code ignored;
    if (!fs::is_regular_file(config, ignored))
        config = folder / ".." / "resources" / "zuvelo.config";
    if (!fs::is_regular_file(config, ignored)) {
        log_message(severity_level::warning, "zuvelo.config", "config file doesn't exist: %s", config.c_str());
        return {};
    }

    nlohmann::json document = nlohmann::json::parse(resources.read_resource_text("file://" + config.string()));
    std::vector<std::string> folders;
    if (document.is_object())
        read_script_limits(document);
    if (!document.is_object() || !document.contains("resources") || !document["resources"].is_array())
        return folders;
    for (const auto& entry : document["resources"]) {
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

} // namespace zvl
