/*
 * Checks the per-type pool behind `make_event`: six slots, handed out from slot 5 downwards, with
 * the heap as fallback once they are taken. Releasing an event gives its slot back, whichever
 * thread does it and even when the constructor threw. The tests watch this through `slot_of`,
 * which gives -1 for an event outside the pool, and `free_count`. Pools last for the whole
 * process, so exact slot numbers hold only for types no other test uses.
 */
#include <zvl/types/event_pool.hpp>
#include <zvl/types/frame_events.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Each test uses its own event types so every pool starts fresh.
template <int N>
using fresh_event = zvl::simple_event<int, 9000 + N>;

template <class T>
using pool = zvl::event_pool<T>;

// The slot freed last is reused first: 5 is taken, freed and taken again, and only then comes 4.
TEST(event_pool, freed_slot_is_handed_out_again)
{
    using E = fresh_event<1>;
    const void* first;
    {
        auto e = zvl::make_event<E>(1);
        // Kept only as an address to compare; the event itself is gone once the block ends.
        first = e.get();
        EXPECT_EQ(pool<E>::slot_of(first), 5);
    }
    auto again = zvl::make_event<E>(2);
    EXPECT_EQ(again.get(), first);
    auto next = zvl::make_event<E>(3);
    EXPECT_EQ(pool<E>::slot_of(next.get()), 4);
}

TEST(event_pool, seventh_live_event_comes_from_heap_and_pool_keeps_six_slots)
{
    using E = fresh_event<2>;
    std::vector<zvl::event_ptr> live;
    for (int i = 0; i < 6; ++i)
        live.push_back(zvl::make_event<E>(i));
    EXPECT_EQ(pool<E>::free_count(), 0u);
    auto seventh = zvl::make_event<E>(7);
    EXPECT_EQ(pool<E>::slot_of(seventh.get()), -1);
    EXPECT_EQ(seventh->value, 7);
    // A heap event must not enter the free list when it is released, or the pool would count a
    // slot it does not own.
    seventh.reset();
    EXPECT_EQ(pool<E>::free_count(), 0u);

    // Free in an arbitrary order; every slot comes back exactly once.
    for (int i : {3, 0, 5, 1, 4, 2})
        live[i].reset();
    EXPECT_EQ(pool<E>::free_count(), 6u);
    std::vector<zvl::event_ptr> again;
    // Six new events must fill six different slots; a slot returned twice would turn up here as
    // already seen.
    std::vector<bool> seen(6, false);
    for (int i = 0; i < 6; ++i) {
        again.push_back(zvl::make_event<E>(i));
        auto slot = pool<E>::slot_of(again.back().get());
        ASSERT_GE(slot, 0);
        EXPECT_FALSE(seen[slot]);
        seen[slot] = true;
    }
}

// Fails on demand, so a failed and a successful construction go through the same pool.
struct throwing_event : zvl::base_event<throwing_event, 6> {
    explicit throwing_event(bool fail)
    {
        if (fail)
            throw std::runtime_error("no");
    }
};

TEST(event_pool, throwing_constructor_returns_the_slot)
{
    // The slot is taken before the constructor runs, so the exception has to give it back on its
    // way out. Slot 5 being handed out next shows that it returned to the top.
    EXPECT_THROW(zvl::make_event<throwing_event>(true), std::runtime_error);
    EXPECT_EQ(pool<throwing_event>::free_count(), 6u);
    auto ok = zvl::make_event<throwing_event>(false);
    EXPECT_EQ(pool<throwing_event>::slot_of(ok.get()), 5);
}

TEST(event_pool, type_ids_are_distinct_per_type_and_match_objects)
{
    auto smile = zvl::make_event<zvl::smile_event>(true);
    auto mouth = zvl::make_event<zvl::mouth_open_event>(false);
    EXPECT_NE(zvl::smile_event::static_type_id(), zvl::mouth_open_event::static_type_id());
    EXPECT_EQ(smile->get_type_id(), zvl::smile_event::static_type_id());
    EXPECT_EQ(mouth->get_type_id(), zvl::mouth_open_event::static_type_id());
    EXPECT_NE(pool<zvl::smile_event>::slot_of(smile.get()), -1);
    EXPECT_NE(pool<zvl::mouth_open_event>::slot_of(mouth.get()), -1);

    // The float brightness event takes an integer that converts.
    auto glare = zvl::make_event<zvl::lips_glare_max_brightness_event>(3);
    EXPECT_EQ(glare->value, 3.f);
}

TEST(event_pool, events_freed_on_other_threads_return_their_slots)
{
    using E = fresh_event<3>;
    constexpr int rounds = 2000;
    std::atomic<bool> failed{false};
    // Each producer has at most four live events, as it joins the releasing thread before the next
    // round. Two producers can thus want eight at once, more than the six slots, which brings the
    // heap fallback into play too.
    auto producer_consumer = [&] {
        for (int i = 0; i < rounds; ++i) {
            std::vector<zvl::event_ptr> batch;
            for (int k = 0; k < 4; ++k)
                batch.push_back(zvl::make_event<E>(i));
            // Moving the batch makes the new thread the owner, so the events are released there
            // and not on the thread that made them. A value other than `i` would mean that a slot
            // was in use twice.
            std::thread t([b = std::move(batch), i, &failed]() mutable {
                for (auto& e : b)
                    if (static_cast<const E&>(*e).value != i)
                        failed = true;
                b.clear();
            });
            t.join();
        }
    };
    std::thread a(producer_consumer), b(producer_consumer);
    a.join();
    b.join();
    EXPECT_FALSE(failed);
    EXPECT_EQ(pool<E>::free_count(), 6u);
}

} // namespace
