#pragma once

#include "zvl/utils/recursive_shared_mutex.hpp"
#include "zvl/utils/url.hpp"

#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zvl {

class resource_manager;
class resource_context;

// Shader sources kept in memory, keyed by the resolved URL's text form.
// Entries hit again move to the front; new entries go to the back, and a
// full cache evicts from the back down to 0.66 of its size. Entries never
// expire: a changed file is not re-read.
class resources_cache {
public:
    static constexpr size_t budget = 512000;
    static constexpr float eviction_factor = 0.66f;

    explicit resources_cache(resource_manager& owner);

    // Whether the text's extension, lower-cased, is ".vert", ".frag" or
    // ".glsl".
    bool is_cacheable(std::string_view url) const;

    // The bytes of the resource named by the URL text: resolved through the
    // owner, read on a miss. A resource that is not found raises the owner's
    // not-found error and inserts nothing.
    std::vector<std::uint8_t> get(const std::string& url, const resource_context& context);

    // The bytes under an already resolved key; `read` fills a miss.
    std::vector<std::uint8_t> get_resolved(const std::string& key,
                                           const std::function<std::vector<std::uint8_t>()>& read);

    // Whether an entry exists under the resolved URL text. Takes the lock
    // shared, which the thread filling the cache already holds.
    bool contains(const std::string& key) const;

    size_t total_size() const;

private:
    using entry = std::pair<std::string, std::vector<std::uint8_t>>;

    std::vector<std::uint8_t> get_locked(const std::string& key,
                                         const std::function<std::vector<std::uint8_t>()>& read);
    void insert_locked(std::string key, std::vector<std::uint8_t> bytes);

    std::unordered_set<std::string> m_extensions;
    resource_manager& m_owner;
    std::list<entry> m_entries;
    std::unordered_map<std::string, std::list<entry>::iterator> m_index;
    size_t m_total_size = 0;
    // A fill holds the lock exclusively while it resolves and reads through
    // the owner, whose lookups ask contains() on the same thread.
    mutable recursive_shared_mutex m_mutex;
};

} // namespace zvl
