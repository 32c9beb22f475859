/*
 * Delivers events by type along two paths. Listeners are called directly on the notifying thread,
 * while collectors store events until a consumer takes them in one batch. A collector can be told
 * to expect types, and taking the batch then blocks until each of them has arrived or waiting is
 * stopped. Routes must be subscribed first, since events of an unrouted type are dropped.
 */
#include "zvl/types/event_manager.hpp"

#include <algorithm>
#include <chrono>

namespace zvl {

void event_collector::expect(event_type_id type)
{
    std::lock_guard lock(m_mutex);
    m_expected.push_back(type);
    m_expects.store(true, std::memory_order_release);
}

void event_collector::add(const shared_event& event, event_type_id type)
{
    std::lock_guard lock(m_mutex);
    auto& list = m_collected[type];
    // Only the first event of an expected type counts. With A and B expected, A, A, B raises the
    // count to 1, leaves it there, then raises it to 2 and wakes the waiter.
    if (list.empty() && std::find(m_expected.begin(), m_expected.end(), type) != m_expected.end())
        ++m_received;
    list.push_back(event);
    m_collected_count.store(m_collected_count.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    if (m_expected.size() == m_received)
        m_cv.notify_one();
}

collected_events event_collector::wait_and_take()
{
    // With nothing expected and nothing collected, the call returns without taking the lock.
    if (!m_expects.load(std::memory_order_acquire) && m_collected_count.load(std::memory_order_acquire) == 0)
        return {};
    std::unique_lock lock(m_mutex);
    // A stop ends the wait early, so the batch may lack expected types.
    while (m_expected.size() != m_received && !m_stop.load())
        m_cv.wait_for(lock, std::chrono::milliseconds(300));
    m_received = 0;
    collected_events taken = std::move(m_collected);
    m_collected_count.store(0, std::memory_order_relaxed);
    m_collected = collected_events{};
    m_collected.max_load_factor(1.0f);
    return taken;
}

void event_collector::wake()
{
    std::lock_guard lock(m_mutex);
    m_cv.notify_all();
}

event_manager::~event_manager() { stop_waits(); }

void event_manager::add_listener(event_type_id type, listener l)
{
    std::unique_lock lock(m_mutex);
    m_listeners[type].push_back(std::move(l));
}

void event_manager::subscribe_collector(std::uint64_t collector_id, event_type_id type, bool wait)
{
    std::unique_lock lock(m_mutex);
    m_collector_routes[type].push_back(collector_id);
    auto& entry = m_collectors[collector_id];
    if (!entry)
        entry = std::make_unique<event_collector>(m_stop);
    if (wait)
        entry->expect(type);
}

void event_manager::notify(const shared_event& event, event_type_id type)
{
    std::vector<listener> listeners;
    {
        std::shared_lock lock(m_mutex);
        auto it = m_listeners.find(type);
        if (it == m_listeners.end())
            return;
        // The copy lets callbacks run without the lock, so a listener may add another one without
        // deadlocking.
        listeners = it->second;
    }
    for (const auto& l : listeners)
        l(event);
}

void event_manager::route(const shared_event& event, event_type_id type)
{
    std::shared_lock lock(m_mutex);
    auto it = m_collector_routes.find(type);
    if (it == m_collector_routes.end())
        return;
    // Collectors are created at subscription and never removed, so the
    // lookups below always succeed and never modify the map.
    for (std::uint64_t id : it->second)
        m_collectors.at(id)->add(event, type);
}

event_collector* event_manager::collector(std::uint64_t collector_id)
{
    std::shared_lock lock(m_mutex);
    auto it = m_collectors.find(collector_id);
    return it == m_collectors.end() ? nullptr : it->second.get();
}

void event_manager::stop_waits()
{
    // The flag is set before the wake-up, so a woken waiter sees it and leaves its loop.
    m_stop.store(true);
    std::shared_lock lock(m_mutex);
    for (auto& [id, c] : m_collectors)
        c->wake();
}

} // namespace zvl
