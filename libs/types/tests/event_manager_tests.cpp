/*
 * Exercises the two ways an event leaves the manager: listeners called during `publish`, and
 * collectors that store events by type id until `wait_and_take` empties them. A collector is
 * subscribed under a numeric id, type by type, with a flag telling whether a take must wait for
 * that type. The waiting tests run the take on a second thread and use timeouts to tell a blocked
 * take from a finished one. `stop_waits` ends such waits for one manager.
 */
#include <zvl/types/event_manager.hpp>
#include <zvl/types/shared_events.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace {

using zvl::action_key_event;
using zvl::effect_event;
using zvl::event_manager;
using zvl::touch_event;

constexpr std::uint64_t collector_id = 42;

std::shared_ptr<effect_event> effect(const char* name)
{
    return std::make_shared<effect_event>(name, std::unordered_map<std::string, std::string>{});
}

// Looking up an id that was never subscribed gives null and does not create a collector.
TEST(event_manager, publishing_without_listeners_or_routes_does_nothing)
{
    event_manager m;
    EXPECT_NO_THROW(m.publish(effect("a")));
    EXPECT_EQ(m.collector(collector_id), nullptr);
}

TEST(event_manager, listeners_run_in_registration_order_with_the_same_event)
{
    event_manager m;
    // Keeps the raw address of each event received, to show that both listeners get the published
    // object itself and not a copy.
    std::vector<std::pair<int, const zvl::base_event_iface*>> calls;
    m.add_listener(effect_event::static_type_id(), [&](const zvl::shared_event& e) { calls.push_back({1, e.get()}); });
    m.add_listener(effect_event::static_type_id(), [&](const zvl::shared_event& e) { calls.push_back({2, e.get()}); });
    // Registered for another type, so it must stay silent: two calls are expected, not three.
    m.add_listener(action_key_event::static_type_id(), [&](const zvl::shared_event&) {
        calls.push_back({3, nullptr});
    });
    auto e = effect("x");
    m.publish(e);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0], std::make_pair(1, static_cast<const zvl::base_event_iface*>(e.get())));
    EXPECT_EQ(calls[1], std::make_pair(2, static_cast<const zvl::base_event_iface*>(e.get())));

    // An empty function is accepted at registration and fails only when an event of its type is
    // published. This comes last because every later publish of that type would throw as well.
    m.add_listener(effect_event::static_type_id(), {});
    EXPECT_THROW(m.publish(e), std::bad_function_call);
}

// The listener re-enters the manager on the publishing thread, so a non-recursive lock held across
// listener calls would deadlock here. The nested publish must already reach the listener added
// just before it.
TEST(event_manager, listener_may_register_and_publish_while_called)
{
    event_manager m;
    int keys = 0;
    m.add_listener(effect_event::static_type_id(), [&](const zvl::shared_event&) {
        m.add_listener(action_key_event::static_type_id(), [&](const zvl::shared_event&) { ++keys; });
        m.publish(std::make_shared<action_key_event>(action_key_event::key_up, 1));
    });
    m.publish(effect("x"));
    EXPECT_EQ(keys, 1);
}

// With the wait flag false a take returns at once, even with nothing stored. Events of one type
// keep their publishing order, and a take leaves the collector empty.
TEST(event_manager, collector_without_wait_takes_what_arrived)
{
    event_manager m;
    m.subscribe_collector(collector_id, effect_event::static_type_id(), false);
    auto* c = m.collector(collector_id);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->wait_and_take().empty());

    auto first = effect("1");
    auto second = effect("2");
    m.publish(first);
    m.publish(second);
    auto taken = c->wait_and_take();
    ASSERT_EQ(taken.size(), 1u);
    const auto& list = taken.at(effect_event::static_type_id());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].get(), first.get());
    EXPECT_EQ(list[1].get(), second.get());
    EXPECT_TRUE(c->wait_and_take().empty());
}

// Waiting counts distinct types, not events: two effects do not stand in for the missing key
// event. Once both types are there, the take hands over everything gathered, including both
// effects.
TEST(event_manager, collector_expecting_two_types_waits_for_both)
{
    event_manager m;
    m.subscribe_collector(collector_id, effect_event::static_type_id(), true);
    m.subscribe_collector(collector_id, action_key_event::static_type_id(), true);
    auto* c = m.collector(collector_id);

    // `std::launch::async` forces a separate thread; a deferred call would not start until `get`,
    // and `wait_for` would report neither a timeout nor readiness.
    auto taken = std::async(std::launch::async, [c] { return c->wait_and_take(); });
    m.publish(effect("1"));
    m.publish(effect("2"));
    EXPECT_EQ(taken.wait_for(std::chrono::milliseconds(400)), std::future_status::timeout);
    m.publish(std::make_shared<action_key_event>(action_key_event::key_down, 13));
    ASSERT_EQ(taken.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    auto events = taken.get();
    EXPECT_EQ(events.at(effect_event::static_type_id()).size(), 2u);
    EXPECT_EQ(events.at(action_key_event::static_type_id()).size(), 1u);

    // The count starts again: one type alone does not complete the next take.
    auto next = std::async(std::launch::async, [c] { return c->wait_and_take(); });
    m.publish(effect("3"));
    EXPECT_EQ(next.wait_for(std::chrono::milliseconds(400)), std::future_status::timeout);
    // Stopping releases the take although the key event is missing, and what had arrived is still
    // returned, not dropped.
    m.stop_waits();
    ASSERT_EQ(next.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(next.get().at(effect_event::static_type_id()).size(), 1u);
}

TEST(event_manager, waiting_collector_returns_soon_after_stop)
{
    event_manager m;
    m.subscribe_collector(collector_id, touch_event::static_type_id(), true);
    auto* c = m.collector(collector_id);
    auto taken = std::async(std::launch::async, [c] { return c->wait_and_take(); });
    // Gives the other thread time to enter the wait, so that the stop has to wake a take already
    // in progress. Only the time after the stop is measured.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto stopped = std::chrono::steady_clock::now();
    m.stop_waits();
    ASSERT_EQ(taken.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::milliseconds(350));
    EXPECT_TRUE(taken.get().empty());
}

TEST(event_manager, stopping_one_manager_leaves_another_waiting)
{
    event_manager stopped, running;
    stopped.subscribe_collector(collector_id, touch_event::static_type_id(), true);
    running.subscribe_collector(collector_id, touch_event::static_type_id(), true);
    // The stop comes before the take here, so it must be remembered: a later take on this manager
    // returns without waiting.
    stopped.stop_waits();
    EXPECT_TRUE(stopped.collector(collector_id)->wait_and_take().empty());

    auto* c = running.collector(collector_id);
    auto taken = std::async(std::launch::async, [c] { return c->wait_and_take(); });
    EXPECT_EQ(taken.wait_for(std::chrono::milliseconds(400)), std::future_status::timeout);
    running.publish(std::make_shared<touch_event>(touch_event::began, zvl::touches_t{{7, {1.f, 2.f, 7}}}));
    ASSERT_EQ(taken.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(taken.get().at(touch_event::static_type_id()).size(), 1u);
}

TEST(event_manager, publishing_and_subscribing_overlap_safely)
{
    event_manager m;
    m.subscribe_collector(collector_id, effect_event::static_type_id(), false);
    // Atomic because the publisher thread runs the listeners while this thread keeps adding more.
    // The count is not checked, as it depends on how the threads interleave.
    std::atomic<int> heard{0};
    std::thread publisher([&] {
        for (int i = 0; i < 500; ++i)
            m.publish(effect("p"));
    });
    for (int i = 0; i < 50; ++i) {
        m.add_listener(effect_event::static_type_id(), [&](const zvl::shared_event&) { ++heard; });
        // Ids 43 to 92, so these collectors do not touch collector 42, whose events are counted.
        m.subscribe_collector(collector_id + 1 + i, effect_event::static_type_id(), false);
    }
    // Collector 42 does not wait, so all publishing must be over before the take. It was
    // subscribed before the thread started and therefore must hold all 500 events.
    publisher.join();
    std::size_t total = 0;
    for (auto& [type, list] : m.collector(collector_id)->wait_and_take())
        total += list.size();
    EXPECT_EQ(total, 500u);
}

} // namespace
