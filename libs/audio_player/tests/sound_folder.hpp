#pragma once

#include "zvl/test_support/temp_folder.hpp"
#include "zvl/utils/resource_manager.hpp"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace zvl::test {

// A temporary folder of sound files, reachable by their absolute paths
// through a resource manager that lives as long as the folder.
class sound_folder {
public:
    sound_folder()
    {
        m_resources.add_url_scheme_handler("file");
        m_resources.add_resource_path("file:///");
    }

    // Writes the file and returns its path.
    std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        const auto path = (m_folder.path() / name).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    std::string path(const std::string& name) const { return (m_folder.path() / name).string(); }

private:
    temp_folder m_folder;
    resource_manager m_resources;
};

} // namespace zvl::test
