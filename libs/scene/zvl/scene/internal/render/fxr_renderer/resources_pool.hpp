#pragma once

#include "zvl/scene/internal/scene_errors.hpp"

#include <zvl/utils/errors.hpp>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace zvl {

// Records of one kind whose positions (handlers) are recycled while the
// builders work: a released position keeps a placeholder record and is
// handed out again by the next acquisition, last released first.
// Invariants: m_resources and m_resource_is_free_flags have the same length;
// a handler is on m_free_handlers exactly when its flag is set.
template <class T>
class resources_pool {
public:
    struct acquired {
        T& resource;
        std::uint32_t handler;
    };

    explicit resources_pool(std::function<T()> default_factory) : m_default_factory(std::move(default_factory)) {}

    // A zeroed record (not the placeholder) and its handler.
    acquired acquire()
    {
        if (m_free_handlers.empty()) {
            const auto handler = static_cast<std::uint32_t>(m_resources.size());
            m_resource_is_free_flags.push_back(false);
            m_resources.emplace_back();
            return {m_resources.back(), handler};
        }
        const std::uint32_t handler = m_free_handlers.back();
        m_resources[handler] = T{};
        m_resource_is_free_flags[handler] = false;
        m_free_handlers.pop_back();
        return {m_resources[handler], handler};
    }

    T& get(std::uint32_t handler)
    {
        check(handler);
        return m_resources[handler];
    }

    // Resets the record to the placeholder and recycles its handler.
    void release(std::uint32_t handler)
    {
        check(handler);
        m_resources[handler] = m_default_factory();
        m_resource_is_free_flags[handler] = true;
        m_free_handlers.push_back(handler);
    }

    // Hands every record over (released positions with their placeholders)
    // and forgets the free positions.
    std::vector<T> take_resources()
    {
        std::vector<T> resources = std::move(m_resources);
        m_resources.clear();
        m_free_handlers.clear();
        m_resource_is_free_flags.clear();
        return resources;
    }

    std::size_t size() const noexcept { return m_resources.size(); }

private:
    void check(std::uint32_t handler) const
    {
        if (handler >= m_resources.size())
            raise<std::logic_error>(scene_errors::resources_pool::k_source,
                                    scene_errors::resources_pool::k_no_handler_line,
                                    scene_errors::resources_pool::k_no_handler);
        if (m_resource_is_free_flags[handler])
            raise<std::logic_error>(scene_errors::resources_pool::k_source,
                                    scene_errors::resources_pool::k_freed_handler_line,
                                    scene_errors::resources_pool::k_freed_handler);
    }

    std::vector<T> m_resources;
    std::vector<std::uint32_t> m_free_handlers;
    std::vector<bool> m_resource_is_free_flags;
    std::function<T()> m_default_factory;
};

} // namespace zvl
