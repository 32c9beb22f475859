#pragma once

#include "zvl/recognizer/recognizer.hpp"

#include <zvl/platform/dispatch.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace zvl {

// Runs the engine's chains one after another: take the oldest input, check
// the camera image, run every active feature's process and then postprocess
// (each after its dependencies), call the processed-frame callbacks, and
// move the frame into the output buffer.
//
// The graph of the feature tasks is built once per layout and kept while
// the feature set is unchanged. Its records (one per feature, plus the
// chain's own stages) are reused by every chain, which is safe because one
// chain runs at a time; so a chain allocates nothing. A feature whose last
// dependency finishes is run on the finishing thread when it would run on
// the same kind of thread anyway; the other ready features are handed to
// the process-wide queue together, with one wake-up.
//
// Where things run: the first stage and the final hand-over on the engine's
// scheduler (the pushing thread in synchronous mode, the queue otherwise);
// a feature on the queue, or on the engine's scheduler while its auxiliary
// flag is set; the image check and the callbacks where the stage before
// them ended.
class recognizer::impl::chain {
public:
    explicit chain(impl& engine);
    ~chain();

    chain(const chain&) = delete;
    chain& operator=(const chain&) = delete;

    // Builds the graph of the layout. Only while no chain runs or waits.
    void rebuild(const std::vector<layout_step>& layout);

    // Queues a chain for the oldest pushed frame, under the engine's state
    // mutex. True when no chain ran: the caller then starts this one with
    // start_requested once it has let go of the state mutex, since a
    // synchronous chain runs on the calling thread and its callbacks may
    // take locks of their own.
    bool request_frame(bool use_future);
    // Starts the chain request_frame asked for, on the engine's scheduler.
    void start_requested() noexcept;

    // Runs a chain on the engine's current frame, without the input and
    // output stages, and waits for it: the chain's error, or null.
    std::exception_ptr run_process();

    // Blocks until no chain runs or waits. A worker of the process-wide
    // queue runs this chain's queued work itself meanwhile: with every
    // worker waiting (a listener of another engine's chain, say), nothing
    // else would run it.
    void wait_idle() const;
    bool idle() const;

    // Whether the calling thread is running a part of this chain (a feature
    // or a callback): it must not wait for the chain then.
    bool runs_here() const noexcept;
    // Puts work off until the running chain ends: the chain that ends with
    // no other waiting hands it to the engine before going idle.
    void defer(std::function<void()> fn);
    // The work put off, or nothing while another chain waits to start.
    std::vector<std::function<void()>> take_deferred();

private:
    enum class stage : std::uint8_t { start, node, finish };
    enum class kind : std::uint8_t { frame, process };

    struct request {
        kind what = kind::frame;
        bool use_future = false;
    };

    // A dispatchable record of the chain: its function runs `what` (for
    // `index` when it is a feature) on the queue's thread.
    struct work_item : platform::dispatch_work {
        work_item() noexcept : platform::dispatch_work(run_item) {}
        chain* owner = nullptr;
        stage what = stage::node;
        std::uint32_t index = 0;
    };

    struct node;

    static void run_item(platform::dispatch_work& work) noexcept;
    // Whether a queued item is work of the chain `owner`, and whether that
    // chain is idle.
    static bool owned_by(const platform::dispatch_work& work, const void* owner) noexcept;
    static bool idle_at(const void* owner) noexcept;

    // Nodes to run on the current thread before it returns, linked through
    // the nodes (a ready node is in one thread's list at most).
    struct local_list {
        std::uint32_t head;
    };

    void drive(stage what, std::uint32_t index) noexcept;
    void drive_here(stage what, std::uint32_t index) noexcept;
    bool start_chain(local_list& local) noexcept;
    bool start_phase(int phase, local_list& local) noexcept;
    void release(std::span<const std::uint32_t> ready, std::span<platform::dispatch_work*> batch,
                 local_list& local) noexcept;
    void push_local(std::uint32_t index, local_list& local) noexcept;
    void execute(std::uint32_t index) noexcept;
    bool complete(std::uint32_t index, local_list& local) noexcept;
    bool end_phase(local_list& local) noexcept;
    bool finish_chain() noexcept;
    bool next_chain() noexcept;
    bool dispatch(std::span<platform::dispatch_work* const> items) noexcept;
    bool scheduler_runs_here() const noexcept;

    impl& m_engine;

    // The graph: nodes in layout order, each one's successors as a slice of
    // m_successors; ready scratch and dispatch batches are slices of the
    // same sizes, written only by the thread that finishes the node (the
    // last slice, for the roots, by the one that starts the phase).
    std::unique_ptr<node[]> m_nodes;
    std::uint32_t m_node_count = 0;
    std::vector<std::uint32_t> m_successors;
    std::vector<std::uint32_t> m_roots;
    std::vector<std::uint32_t> m_ready;
    std::vector<platform::dispatch_work*> m_batch;

    // The running chain; written by the thread that starts a stage before
    // it hands work on.
    request m_current;
    int m_phase = 0;
    std::exception_ptr m_error;
    // The chain found no frame to take: it delivers and counts nothing.
    bool m_dropped = false;
    std::atomic<std::uint32_t> m_remaining{0};
    work_item m_start_item;
    work_item m_finish_item;

    static constexpr std::uint32_t no_node = ~std::uint32_t(0);

    // Chains waiting to start, in order; at most two frames and one
    // process wait at a time.
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_idle;
    bool m_running = false;
    request m_waiting[4];
    std::size_t m_waiting_head = 0;
    std::size_t m_waiting_count = 0;
    bool m_process_done = false;
    std::exception_ptr m_process_error;
    std::vector<std::function<void()>> m_deferred;
};

} // namespace zvl
