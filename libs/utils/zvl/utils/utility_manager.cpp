/*
 * Builds the logging and resource services as one object and configures them in a fixed order:
 * severity, the "file" scheme, the caller's paths, then the folders and limits from the
 * configuration.
 */
#include "zvl/utils/utility_manager.hpp"

#include "zvl/utils/resource_manager.hpp"
#include "zvl/utils/log_configurator.hpp"
#include "zvl/utils/sdk_config.hpp"

namespace zvl {

// Members in construction order: the log configurator first, so that the
// resource manager's records have somewhere to go.
struct utility_manager::services {
    log_configurator log;
    resource_manager resources;
};

// The singleton base is constructed first, so a second manager raises before any services are
// made.
utility_manager::utility_manager() : m_services(std::make_unique<services>()) {}

// Defined here because unique_ptr needs the complete services type to delete it.
utility_manager::~utility_manager() = default;

std::unique_ptr<utility_manager> utility_manager::initialize(const std::vector<std::string>& resource_paths,
                                                             severity_level min_severity)
{
    // Owned from the start, so an exception in a later step destroys the services and unregisters
    // the manager.
    std::unique_ptr<utility_manager> manager(new utility_manager());
    scoped_singleton<log_configurator>::instance();
    log_core::get()->set_min_severity(min_severity);

    resource_manager& resources = manager->m_services->resources;
    resources.add_url_scheme_handler("file");
    resources.add_resource_path("file:///");
    for (const auto& path : resource_paths)
        resources.add_resource_path("file:///" + path);
    const sdk_config config = read_sdk_config(resources);
    for (const auto& folder : config.folders)
        resources.add_resource_path("file:///" + folder);
    set_content_limits(config.limits);
    return manager;
}

} // namespace zvl
