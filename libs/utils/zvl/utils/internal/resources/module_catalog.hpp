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
// resource manager, on the first note wanted.
class module_catalog {
public:
    // "\nTHIS RESOURCE IS A PART OF \"<module>\" MODULE" for the first module
    // (by name) with a prefix that `url` begins with, else empty. A
    // "modules.json" that is not valid JSON raises the JSON reader's error
    // and is read again next time.
    std::string note_for(resource_manager& manager, std::string_view url);

private:
    using module = std::pair<std::string, std::vector<std::string>>;

    std::mutex m_mutex;
    bool m_loaded = false;
    std::vector<module> m_modules;
};

} // namespace zvl
