#pragma once

#include "zvl/utils/log.hpp"
#include "zvl/utils/scoped_singleton.hpp"

#include <memory>
#include <string>
#include <vector>

namespace zvl {

class log_configurator;
class resource_manager;

// The process-wide set-up: owns the log configurator and the resource
// manager from initialisation to its destruction, which tears both down
// (the resource manager first, so its last records still reach the sinks).
class utility_manager : public scoped_singleton<utility_manager> {
public:
    // Creates the log configurator and the resource manager, sets the
    // minimum severity, registers the "file" scheme and the locations
    // "file:///", each path and each folder of "zuvelo.config", in order,
    // and puts the content limits of "zuvelo.config" in force.
    // Raises std::logic_error while another utility manager exists; any
    // failure leaves nothing set up.
    static std::unique_ptr<utility_manager> initialize(const std::vector<std::string>& resource_paths,
                                                       severity_level min_severity);

    ~utility_manager() override;

private:
    struct services;

    utility_manager();

    std::unique_ptr<services> m_services;
};

} // namespace zvl
