#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zvl {

class resource_manager;

// Names the resource module a missing resource belongs to, from the
// "modules.json" of the resource folders: its "modules" map module names to
// objects whose "resources" list URL prefixes (in groups). Read once per
// process, on the first note wanted, and kept (the empty fallback included)
// across resource managers.
//
// The catalogue's lock is never held while the resource manager runs: the
// document is read and parsed first, so a lookup that holds the resource
// cache's lock and ends here cannot wait on a load that waits on the cache.
class module_catalog {
public:
    // The catalogue of the process.
    static module_catalog& process();

    // "\nTHIS RESOURCE IS A PART OF \"<module>\" MODULE" for the first module
    // (by name) with a prefix that `url` begins with, else empty. A
    // "modules.json" that is not valid JSON raises the JSON reader's error
    // and is read again next time.
    std::string note_for(resource_manager& manager, std::string_view url);

    // Drops the loaded document, so the next note reads "modules.json"
    // again. Tests use it to start from a process that has read nothing.
    void forget();

private:
    using module = std::pair<std::string, std::vector<std::string>>;

    std::string note_locked(std::string_view url) const;

    std::mutex m_mutex;
    bool m_loaded = false;
    std::vector<module> m_modules;
};

} // namespace zvl
