#pragma once

// Counts the opens of the files of chosen folders while it lives, through
// the kernel's file notifications, so that a test sees how often the code
// under test opened a file without reaching into that code.

#include <sys/inotify.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <map>
#include <stdexcept>

namespace zvl::test {

class file_opens {
public:
    file_opens() : m_descriptor(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_descriptor < 0)
            throw std::runtime_error("inotify_init1 failed");
    }
    ~file_opens() { ::close(m_descriptor); }
    file_opens(const file_opens&) = delete;
    file_opens& operator=(const file_opens&) = delete;

    // Counts from now on the opens of the files directly in the folder.
    void watch(const std::filesystem::path& folder)
    {
        const int watch = inotify_add_watch(m_descriptor, folder.c_str(), IN_OPEN);
        if (watch < 0)
            throw std::runtime_error("cannot watch " + folder.string());
        m_folders[watch] = folder;
    }

    // Opens of the file since its folder was watched.
    std::size_t count(const std::filesystem::path& file)
    {
        drain();
        return m_counts[file];
    }

private:
    void drain()
    {
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t got = ::read(m_descriptor, buffer, sizeof buffer);
            if (got <= 0)
                return;
            for (const char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if ((event->mask & IN_Q_OVERFLOW) != 0)
                    throw std::runtime_error("file notifications were lost");
                // An event without a name is the folder's own.
                if ((event->mask & IN_OPEN) != 0 && event->len > 0)
                    ++m_counts[m_folders.at(event->wd) / event->name];
                at += sizeof(inotify_event) + event->len;
            }
        }
    }

    int m_descriptor;
    std::map<int, std::filesystem::path> m_folders;
    std::map<std::filesystem::path, std::size_t> m_counts;
};

} // namespace zvl::test
