#pragma once

#include <filesystem>

namespace zvl::test {

// A fresh, empty folder under the system's temporary folder, removed with
// everything in it when the object goes away.
class temp_folder {
public:
    temp_folder();
    ~temp_folder();

    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;

    const std::filesystem::path& path() const noexcept { return m_path; }

private:
    std::filesystem::path m_path;
};

} // namespace zvl::test
