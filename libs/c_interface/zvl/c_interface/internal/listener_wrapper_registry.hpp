#pragma once

#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace zvl::c_interface {

// Keeps alive the wrappers of host listeners that can be removed later.
// The key is the address of the wrapper's listener interface, and it is the
// identifier handed to the host; the value is the shared pointer that owns
// the wrapper. Wrappers never removed live until process exit. Registrations
// and removals may come from several host threads, so the map has a lock.
class listener_wrapper_registry {
public:
    static listener_wrapper_registry& instance();

    // Stores the owner under the listener's address (replacing what an
    // earlier wrapper at that address left) and returns the identifier.
    template <class Wrapper, class Listener>
    std::uint64_t add(const std::shared_ptr<Wrapper>& wrapper, const Listener* listener)
    {
        auto key = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(listener));
        std::lock_guard lock(m_mutex);
        m_wrappers[key] = wrapper;
        return key;
    }

    // The wrapper stored under the identifier; empty when there is none.
    // An identifier of another listener kind throws std::bad_any_cast and
    // stays registered.
    template <class Wrapper>
    std::shared_ptr<Wrapper> find(std::uint64_t key) const
    {
        std::lock_guard lock(m_mutex);
        auto found = m_wrappers.lower_bound(key);
        if (found == m_wrappers.end() || found->first != key)
            return {};
        return std::any_cast<std::shared_ptr<Wrapper>>(found->second);
    }

    // Drops the registry's reference; unknown identifiers are ignored.
    void erase(std::uint64_t key);

    std::size_t size() const;

private:
    mutable std::mutex m_mutex;
    std::map<std::uint64_t, std::any> m_wrappers;
};

} // namespace zvl::c_interface
