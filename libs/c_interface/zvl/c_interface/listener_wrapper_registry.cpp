#include "zvl/c_interface/internal/listener_wrapper_registry.hpp"

namespace zvl::c_interface {

listener_wrapper_registry& listener_wrapper_registry::instance()
{
    static listener_wrapper_registry registry;
    return registry;
}

void listener_wrapper_registry::erase(std::uint64_t key)
{
    std::any released;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_wrappers.find(key);
        if (found == m_wrappers.end())
            return;
        // The wrapper dies outside the lock: its destructor may call back
        // into the library.
        released = std::move(found->second);
        m_wrappers.erase(found);
    }
}

std::size_t listener_wrapper_registry::size() const
{
    std::lock_guard lock(m_mutex);
    return m_wrappers.size();
}

} // namespace zvl::c_interface
