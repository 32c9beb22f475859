/*
 * Tests a list of listeners, held by shared or weak pointers, that passes its entries one by one
 * to a function given to notify(). A notification works on the entries present when it began, so
 * changes made by a listener count from the next one. Null and expired entries are skipped and
 * leave the list during a notification. The tests record calls in order or count them, then check
 * what remains.
 */
#include "zvl/utils/smart_ptr_observable.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using callback = std::function<void(int)>;

// Appends its id to a vector shared by the listeners, which makes the order of calls visible. The
// vector isn't owned and must outlive the listener.
struct listener {
    int id;
    std::vector<int>* calls;
    void on_event() { calls->push_back(id); }
};

TEST(smart_ptr_observable, notifies_in_list_order_with_duplicates_and_removes_the_first_match)
{
    zvl::smart_ptr_observable<std::shared_ptr<listener>> list;
    std::vector<int> calls;
    auto a = std::make_shared<listener>(listener{1, &calls});
    auto b = std::make_shared<listener>(listener{2, &calls});
    list.add(a);
    list.add(b);
    list.add(a);
    list.notify([](const auto& l) { l->on_event(); });
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 1}));

    calls.clear();
    // The list is a, b, a. Removing the first match leaves b, a, so the next calls are 2 and 1.
    list.remove(a);
    list.remove(std::make_shared<listener>(listener{3, &calls})); // not there: nothing happens
    list.notify([](const auto& l) { l->on_event(); });
    EXPECT_EQ(calls, (std::vector<int>{2, 1}));
}

// The list's lock is not held while listeners run: a listener that adds
// to or removes from the same list would otherwise deadlock.
TEST(smart_ptr_observable, a_listener_removing_itself_is_called_this_time_and_not_the_next)
{
    zvl::smart_ptr_observable<std::shared_ptr<callback>> list;
    std::vector<std::string> calls;
    auto other = std::make_shared<callback>([&](int) { calls.push_back("other"); });
    std::shared_ptr<callback> self;
    // Captures "self" by reference because it is still null here; a copy would stay null and
    // remove nothing. The outer variable also keeps the callback alive while it removes itself
    // from the list.
    self = std::make_shared<callback>([&](int) {
        calls.push_back("self");
        list.remove(self);
        list.add(std::make_shared<callback>([&](int) { calls.push_back("added"); }));
    });
    list.add(self);
    list.add(other);
    list.notify([](const auto& cb) { (*cb)(0); });
    // "added" joined during this notification and has to wait for the next, where it comes last.
    EXPECT_EQ(calls, (std::vector<std::string>{"self", "other"}));

    calls.clear();
    list.notify([](const auto& cb) { (*cb)(0); });
    EXPECT_EQ(calls, (std::vector<std::string>{"other", "added"}));
}

TEST(smart_ptr_observable, a_listener_removed_by_an_earlier_one_is_still_called_once)
{
    zvl::smart_ptr_observable<std::shared_ptr<callback>> list;
    int second_calls = 0;
    auto second = std::make_shared<callback>([&](int) { ++second_calls; });
    // Runs first and removes "second" while the notification is under way. "second" still gets its
    // call in the first round and none in the second, so the count is 1.
    list.add(std::make_shared<callback>([&](int) { list.remove(second); }));
    list.add(second);
    list.notify([](const auto& cb) { (*cb)(0); });
    list.notify([](const auto& cb) { (*cb)(0); });
    EXPECT_EQ(second_calls, 1);
}

TEST(smart_ptr_observable, expired_weak_listeners_are_not_called_and_leave_the_list)
{
    zvl::smart_ptr_observable<std::weak_ptr<callback>> list;
    int calls = 0;
    auto live = std::make_shared<callback>([&](int v) { calls += v; });
    {
        // Its sole owner ends with this block, so the list's weak entry has already expired when
        // notify() runs.
        auto gone = std::make_shared<callback>([&](int) { ADD_FAILURE() << "expired listener called"; });
        list.add(gone);
    }
    list.add(live);
    list.notify([](const auto& cb) { (*cb)(5); });
    EXPECT_EQ(calls, 5);
    EXPECT_FALSE(list.empty());
    live.reset();
    list.notify([](const auto& cb) { (*cb)(5); });
    // Checked after a notification because that is the call that drops expired entries.
    EXPECT_TRUE(list.empty());
}

TEST(smart_ptr_observable, an_empty_shared_entry_is_dropped)
{
    zvl::smart_ptr_observable<std::shared_ptr<callback>> list;
    // add() accepts null; the entry is dropped by notify() without reaching the function.
    list.add(nullptr);
    int calls = 0;
    list.notify([&](const auto&) { ++calls; });
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(list.empty());
}

TEST(smart_ptr_observable, an_exception_stops_the_notification_and_reaches_the_caller)
{
    zvl::smart_ptr_observable<std::shared_ptr<callback>> list;
    int later = 0;
    list.add(std::make_shared<callback>([](int) { throw std::runtime_error("listener failed"); }));
    list.add(std::make_shared<callback>([&](int) { ++later; }));
    EXPECT_THROW(list.notify([](const auto& cb) { (*cb)(0); }), std::runtime_error);
    EXPECT_EQ(later, 0);
    // Also shows that the list is still usable after the exception.
    list.clear();
    EXPECT_TRUE(list.empty());
}

// Notifications, adds, removes and expiring listeners from several threads
// at once (a race shows under the sanitizer build).
TEST(smart_ptr_observable, concurrent_notify_add_and_remove)
{
    zvl::smart_ptr_observable<std::weak_ptr<callback>> list;
    std::atomic<long> calls{0};
    auto keeper = std::make_shared<callback>([&](int) { ++calls; });
    list.add(keeper);
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i)
                list.notify([](const auto& cb) { (*cb)(0); });
        });
    threads.emplace_back([&] {
        for (int i = 0; i < 2000; ++i) {
            // Expires at the end of each iteration. Odd rounds remove the entry explicitly, even
            // rounds leave it for a notification to drop.
            auto temp = std::make_shared<callback>([&](int) { ++calls; });
            list.add(temp);
            if (i % 2)
                list.remove(temp);
        }
    });
    for (auto& t : threads)
        t.join();
    // Three threads with 2000 notifications each call "keeper" 6000 times. Short-lived listeners
    // may add an unpredictable number of calls, so this is a lower bound.
    EXPECT_GE(calls.load(), 6000);
    // Sweeps out expired entries left after the last concurrent notification, so that "keeper" is
    // the one entry still to remove.
    list.notify([](const auto& cb) { (*cb)(0); });
    list.remove(keeper);
    EXPECT_TRUE(list.empty());
}

} // namespace
