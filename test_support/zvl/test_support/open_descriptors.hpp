#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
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

    int open(const std::filesystem::path& path, int flags = O_RDONLY)
    {
        const int fd = ::open(path.c_str(), flags);
        EXPECT_GE(fd, 0) << path;
        if (fd >= 0)
            m_fds.push_back(fd);
        return fd;
    }

    // Writes a few bytes to `path` and opens it for reading.
    int write_and_open(const std::filesystem::path& path)
    {
        std::ofstream(path, std::ios::binary) << "bytes";
        return open(path);
    }

    // Makes `path` `size` bytes long (a hole past what it held, so a huge
    // file costs no disk) and opens it for reading.
    int open_sparse(const std::filesystem::path& path, std::uintmax_t size)
    {
        std::ofstream(path, std::ios::binary | std::ios::app).flush();
        std::filesystem::resize_file(path, size);
        return open(path);
    }

    // The reading end of a new pipe: open, but no regular file.
    int pipe_end()
    {
        int ends[2] = {-1, -1};
        EXPECT_EQ(::pipe(ends), 0);
        m_fds.push_back(ends[0]);
        m_fds.push_back(ends[1]);
        return ends[0];
    }

    // A number that named an open descriptor a moment ago and names none
    // now; `existing` is any path that can be opened for reading.
    static int closed_number(const std::filesystem::path& existing)
    {
        const int fd = ::open(existing.c_str(), O_RDONLY);
        EXPECT_GE(fd, 0) << existing;
        ::close(fd);
        return fd;
    }

private:
    std::vector<int> m_fds;
};

} // namespace zvl::test
