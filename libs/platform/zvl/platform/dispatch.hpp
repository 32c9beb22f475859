#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace zvl::platform {

// A unit of work for a dispatch queue: a move-only callable without
// arguments or result. It must not throw; an escaping exception ends the
// process, as it would on a system dispatch queue.
class dispatch_block {
public:
    dispatch_block() = default;

    template <class F>
    requires(!std::is_same_v<std::decay_t<F>, dispatch_block> && std::is_invocable_v<std::decay_t<F>&>)
        dispatch_block(F&& fn) // NOLINT: implicit on purpose, like a lambda literal at the call site
        : m_fn(std::make_unique<model<std::decay_t<F>>>(std::forward<F>(fn)))
    {}

    explicit operator bool() const noexcept { return m_fn != nullptr; }
    void operator()() noexcept { m_fn->call(); }

private:
    struct callable {
        virtual ~callable() = default;
        virtual void call() = 0;
    };
    template <class F>
    struct model final : callable {
        explicit model(F f) : fn(std::move(f)) {}
        void call() override { fn(); }
        F fn;
    };

    std::unique_ptr<callable> m_fn;
};

class dispatch_group;

// Work that its owner keeps alive until it has run, queued through a link of
// its own, so dispatching it allocates nothing: for per-frame work whose
// records are made once and reused. One item is queued at most once at a
// time; its function runs exactly once per dispatch, must not throw, and
// may dispatch or destroy the item again. A group given with the item is
// left after the function returns.
class dispatch_work {
public:
    using function = void (*)(dispatch_work&) noexcept;

    explicit dispatch_work(function fn) noexcept : m_fn(fn) {}

    dispatch_work(const dispatch_work&) = delete;
    dispatch_work& operator=(const dispatch_work&) = delete;

    // What the item runs: tells a kind of item from others in a queue.
    function fn() const noexcept { return m_fn; }

private:
    friend class dispatch_queue;

    function m_fn;
    dispatch_work* m_next = nullptr;
    dispatch_group* m_group = nullptr;
};

// A concurrent queue: a fixed pool of worker threads taking blocks in the
// order they were queued. Blocks queued one after the other may run at the
// same time and finish in any order. Destruction runs every block still
// queued (also those queued meanwhile by running blocks), then joins the
// workers.
class dispatch_queue {
public:
    // threads 0 means one worker per hardware thread (at least one).
    explicit dispatch_queue(std::string label, unsigned threads = 0);
    ~dispatch_queue();

    dispatch_queue(const dispatch_queue&) = delete;
    dispatch_queue& operator=(const dispatch_queue&) = delete;

    void async(dispatch_block block);
    // Queues every item under one lock with at most one wake-up (a worker
    // that takes an item wakes another while items are left); each item's group,
    // when given, is left after the item has run. Items may run before
    // blocks queued earlier.
    void async(std::span<dispatch_work* const> items, dispatch_group* group = nullptr);

    // Until `done` answers true, takes the queued items that `match`
    // accepts, oldest first, and runs them on the calling thread (leaving
    // their groups after), sleeping while none is queued. For a worker that
    // waits for work queued behind it: with every worker waiting, nothing
    // else would run it. Both are called under the queue's mutex and must
    // not call back into the queue; whoever makes `done` true calls
    // wake_helpers afterwards.
    using work_match = bool (*)(const dispatch_work& item, const void* context) noexcept;
    using done_check = bool (*)(const void* context) noexcept;
    void help_until(work_match match, done_check done, const void* context);
    void wake_helpers();

    // The queue whose worker the calling thread is, or null.
    static const dispatch_queue* current() noexcept;
    bool runs_here() const noexcept { return current() == this; }

    const std::string& label() const noexcept { return m_label; }
    unsigned thread_count() const noexcept { return static_cast<unsigned>(m_workers.size()); }

    // One worker per hardware thread, at least one.
    static unsigned hardware_threads() noexcept;

private:
    void work();
    // Whether the caller, holding the mutex, is the one to wake a worker.
    bool claim_wake() noexcept;

    std::string m_label;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<dispatch_block> m_blocks;
    dispatch_work* m_work_head = nullptr;
    dispatch_work* m_work_tail = nullptr;
    // Workers waiting for work, and whether one has been woken and has not
    // yet run.
    std::size_t m_sleeping = 0;
    // Threads in help_until, woken when items are queued or by
    // wake_helpers; counted under the mutex, read without it.
    std::atomic<std::size_t> m_helpers{0};
    std::condition_variable m_helper_wake;
    bool m_wake_pending = false;
    bool m_draining = false;
    std::vector<std::thread> m_workers;
};

// Counts work in flight: enter before dispatching, leave when done; wait
// blocks until the count is back to zero.
class dispatch_group {
public:
    void enter(std::size_t count = 1);
    void leave();
    void wait();

private:
    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::size_t m_in_flight = 0;
};

} // namespace zvl::platform
