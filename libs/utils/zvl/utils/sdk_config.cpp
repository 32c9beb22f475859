#include "zvl/utils/sdk_config.hpp"

#include "zvl/utils/default_paths.hpp"
#include "zvl/utils/file_reading.hpp"
#include "zvl/utils/resource_manager.hpp"

#include <filesystem>

#include <nlohmann/json.hpp>

namespace zvl {

std::vector<std::string> read_sdk_config_folders(resource_manager& resources)
{
    namespace fs = std::filesystem;
    // A set-up without the key (or without the file) has the default.
    set_image_pixel_budget(default_image_pixel_budget);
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
    if (document.is_object() && document.contains("max_image_pixels"))
        set_image_pixel_budget(document["max_image_pixels"].get<std::uint64_t>());
    std::vector<std::string> folders;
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
