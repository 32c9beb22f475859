/*
 * Serves shader bytes from memory and fills misses through the owning manager. get resolves the
 * name to a key, and get_resolved holds the lock across lookup, read and insertion, so two threads
 * do not read the same miss twice. The list holds the bytes and their order, the map points into
 * it, and both must change together with the total size.
 */
#include "zvl/utils/internal/resources/resources_cache.hpp"

#include "zvl/utils/resource_manager.hpp"

#include <cctype>
#include <filesystem>
#include <mutex>
#include <shared_mutex>

namespace zvl {

resources_cache::resources_cache(resource_manager& owner) : m_extensions{".vert", ".frag", ".glsl"}, m_owner(owner)
{
    m_index.max_load_factor(1.0f);
}

bool resources_cache::is_cacheable(std::string_view url) const
{
    std::string extension = std::filesystem::path(url).extension().string();
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return m_extensions.count(extension) != 0;
}

std::vector<std::uint8_t> resources_cache::get(const std::string& url, const resource_context& context)
{
    Url resolved;
    // This lookup does not raise; a miss leaves the key empty, and the read below then raises.
    m_owner.find_resource(url, resolved, false, context, true);
    std::string key = resolved.path.empty() ? std::string() : resolved.to_string();
    return get_resolved(key, [&] { return m_owner.open_resource(url, true, context, true)->read_all(); });
}

std::vector<std::uint8_t> resources_cache::get_resolved(const std::string& key,
                                                        const std::function<std::vector<std::uint8_t>()>& read)
{
    std::unique_lock lock(m_mutex);
    return get_locked(key, read);
}

std::vector<std::uint8_t> resources_cache::get_locked(const std::string& key,
                                                      const std::function<std::vector<std::uint8_t>()>& read)
{
    // An unresolved URL has no key; its read raises the not-found error.
    if (key.empty())
        return read();
    auto found = m_index.find(key);
    if (found != m_index.end()) {
        // splice moves the node without invalidating its iterator, so the index needs no update.
        if (found->second != m_entries.begin())
            m_entries.splice(m_entries.begin(), m_entries, found->second);
        return found->second->second;
    }
    // If the read raises, nothing has been inserted yet.
    std::vector<std::uint8_t> bytes = read();
    insert_locked(key, bytes);
    return bytes;
}

void resources_cache::insert_locked(std::string key, std::vector<std::uint8_t> bytes)
{
    // With 500000 bytes held, adding 20000 passes 512000, so entries go until about 330000 remain.
    // An entry larger than the budget is still stored.
    if (m_total_size + bytes.size() > budget) {
        auto target = static_cast<size_t>(static_cast<float>(m_total_size) * eviction_factor);
        while (m_total_size > target && !m_index.empty()) {
            m_total_size -= m_entries.back().second.size();
            // The index entry goes first, because its key is read from the list node that pop_back
            // destroys.
            m_index.erase(m_entries.back().first);
            m_entries.pop_back();
        }
    }
    m_total_size += bytes.size();
    m_entries.emplace_back(std::move(key), std::move(bytes));
    m_index[m_entries.back().first] = std::prev(m_entries.end());
}

bool resources_cache::contains(const std::string& key) const
{
    std::shared_lock lock(m_mutex);
    return m_index.count(key) != 0;
}

size_t resources_cache::total_size() const
{
    std::shared_lock lock(m_mutex);
    return m_total_size;
}

} // namespace zvl
