#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace zvl::test {

// Descriptors handed to calls that take an open file; closed when the test
// ends, whether or not the call took them.
class open_descriptors {
public:
    open_descriptors() = default;
    open_descriptors(const open_descriptors&) = delete;
    open_descriptors& operator=(const open_descriptors&) = delete;

    ~open_descriptors()
    {
        for (int fd : m_fds)
            ::close(fd);
    }

    // Writes a few bytes to `path` and opens it for reading.
    int open(const std::filesystem::path& path)
    {
        std::ofstream(path, std::ios::binary) << "bytes";
        int fd = ::open(path.c_str(), O_RDONLY);
        EXPECT_GE(fd, 0);
        m_fds.push_back(fd);
        return fd;
    }

private:
    std::vector<int> m_fds;
};

} // namespace zvl::test
