#pragma once

#include <zvl/types/event.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

namespace zvl {

using shared_event = std::shared_ptr<const base_event_iface>;
using collected_events = std::unordered_map<event_type_id, std::vector<shared_event>>;

// Stores the events routed to one consumer until it takes them. add runs on
// the publishing thread, wait_and_take on the consumer's.
class event_collector {
public:
    explicit event_collector(const std::atomic<bool>& stop) : m_stop(stop) { m_collected.max_load_factor(1.0f); }

    void expect(event_type_id type);
    void add(const shared_event& event, event_type_id type);

    // Waits until every expected type has at least one event, or until the
    // owning event manager stops (checked at least every 300 ms), then
    // returns everything collected since the last take. With nothing
    // expected it returns at once.
    collected_events wait_and_take();

    // Wakes a waiter so it sees the stop flag at once.
    void wake();

private:
    const std::atomic<bool>& m_stop;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    collected_events m_collected;
    std::vector<event_type_id> m_expected;
    std::uint32_t m_received = 0;
    // Read without the mutex, so that a take with nothing to wait for and
    // nothing collected (most frames) costs no lock; written under it.
    std::atomic<bool> m_expects{false};
    std::atomic<std::size_t> m_collected_count{0};
};

// The per-player registry of the events that are not tied to a frame:
// listeners are called at once on the publishing thread, collectors keep
// events for their owner. Registration may overlap publishing; listeners run
// outside the registry's lock, so a listener may publish or register.
class event_manager {
public:
    using listener = std::function<void(const shared_event&)>;

    event_manager() = default;
    ~event_manager();

    event_manager(const event_manager&) = delete;
    event_manager& operator=(const event_manager&) = delete;

    void add_listener(event_type_id type, listener l);
    // Routes events of the type to the collector (created here on first
    // subscription); with wait, the collector's take waits for the type.
    void subscribe_collector(std::uint64_t collector_id, event_type_id type, bool wait);

    template <class E>
    void publish(const std::shared_ptr<E>& event)
    {
        shared_event e = event;
        event_type_id type = std::remove_cv_t<E>::static_type_id();
        notify(e, type);
        route(e, type);
    }

    // Calls the type's listeners in registration order; a listener without
    // target throws std::bad_function_call to the publisher.
    void notify(const shared_event& event, event_type_id type);

    // The subscribed collector, or null for an id that never subscribed.
    event_collector* collector(std::uint64_t collector_id);

    // Ends the waits of this manager's collectors (within 300 ms at the
    // latest). The destructor calls it; the owner calls it earlier when a
    // consumer thread may still be waiting while the manager goes away.
    void stop_waits();

private:
    void route(const shared_event& event, event_type_id type);

    std::atomic<bool> m_stop{false};
    mutable std::shared_mutex m_mutex;
    std::unordered_map<event_type_id, std::vector<std::uint64_t>> m_collector_routes;
    std::unordered_map<std::uint64_t, std::unique_ptr<event_collector>> m_collectors;
    std::unordered_map<event_type_id, std::vector<listener>> m_listeners;
};

} // namespace zvl
