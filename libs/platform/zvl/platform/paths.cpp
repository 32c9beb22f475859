/*
 * Asks the operating system for the paths of the running program, a loaded module and the user's
 * caches, and answers a failed lookup with an empty string.
 */
#include "zvl/platform/paths.hpp"

#include <vector>

#include <dlfcn.h>
#include <pwd.h>
#include <unistd.h>

namespace zvl::platform {

std::string executable_path()
{
    std::vector<char> buffer(256);
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0)
            return {};
        // readlink neither terminates the text nor reports truncation, so a full buffer may hold a
        // cut path: 256 bytes read into 256 are read again into 512.
        if (static_cast<size_t>(n) < buffer.size())
            return std::string(buffer.data(), static_cast<size_t>(n));
        buffer.resize(buffer.size() * 2);
    }
}

std::string module_path(const void* address)
{
    Dl_info info{};
    if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr)
        return {};
    return info.dli_fname;
}

std::string user_caches_folder()
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr || found->pw_dir[0] == '\0')
        return {};
    return std::string(found->pw_dir) + "/.cache";
}

} // namespace zvl::platform
