#pragma once

#include <zvl/platform/async/task.hpp>
#include <zvl/recognizer/frame_buffer.hpp>
#include <zvl/interfaces/recognizer.hpp>
#include <zvl/recognizer/options_storage.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/utils/log.hpp>
#include <zvl/utils/recursive_shared_mutex.hpp>
#include <zvl/utils/smart_ptr_observable.hpp>
#include <zvl/utils/task_scheduler.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace zvl {

// The recognizer facade: forwards every operation to its engine.
class recognizer final : public interfaces::recognizer {
public:
    class impl;

    using feature_factory = std::function<std::shared_ptr<interfaces::feature>(features::options_storage&)>;

    // How to make one feature type and which feature types it needs:
    // dependency type ids packed from the front, 0 for an empty slot.
    struct feature_registry_entry {
        unsigned long type_id = 0;
        feature_factory factory;
        std::array<unsigned long, 8> dependencies{};
    };

    explicit recognizer(interfaces::recognizer_mode mode);
    ~recognizer() override;

    // The engine, for the player and the C layer.
    impl& engine() noexcept { return *m_impl; }

    std::shared_ptr<interfaces::feature> get_feature(interfaces::feature_id id) override;
    void set_features(const std::unordered_set<interfaces::feature_id>& features) override;
    void add_feature(const std::shared_ptr<interfaces::feature>& feature,
                     const std::unordered_set<interfaces::feature_id>& dependencies) override;
    void remove_feature(const std::shared_ptr<interfaces::feature>& feature) override;
    void set_max_faces(std::int32_t count) override;
    void set_offline_mode(bool on) override;
    void set_use_future_filter(bool on) override;
    void set_use_future_interpolate(bool on) override;
    void set_use_landmarks_nn(bool on) override;
    bool process(const std::shared_ptr<interfaces::frame_data>& frame) override;
    void push_frame_data(const std::shared_ptr<interfaces::frame_data>& frame) override;
    bool pop_frame_data(const std::shared_ptr<interfaces::frame_data>& frame) override;
    void resume() override;
    void pause() override;
    void stop() override;
    void clear() override;

private:
    std::unique_ptr<impl> m_impl;
};

enum class recognizer_state : int { running = 0, paused = 1, stopped = 2 };

// The engine: takes frames into an input buffer, runs every active feature
// on each as a chain of tasks (one chain at a time, at most one more queued
// behind it) and hands processed frames out through an output buffer.
//
// Locks nest in one order: the state mutex, then the chain's mutex, a
// buffer's mutex or the instance lock. Nobody holds the state mutex while
// waiting for chains, so a chain may take it as it begins and ends, and no
// chain runs under it (a synchronous one neither): its callbacks may take
// locks that are held while this engine is called. A processed-frame
// callback may call pause, resume, stop, clear and the feature-set
// operations: they return without waiting for the chain that calls them,
// and what needs no chain in flight is done by that chain when it ends (a
// failure there is logged). Features must call none of them.
class recognizer::impl : public logged_object {
public:
    using frame_callback = std::function<void(frame_data&)>;

    // Throws std::invalid_argument for an unknown mode.
    explicit impl(interfaces::recognizer_mode mode);
    // Stops the engine and waits for the chain in flight, also when a
    // callback of that chain has stopped it already.
    ~impl() override;

    impl(const impl&) = delete;
    impl& operator=(const impl&) = delete;

    // Chooses the scheduler: synchronous runs chain ends on the calling
    // thread, asynchronous on the process-wide task queue.
    void set_mode(interfaces::recognizer_mode mode);
    interfaces::recognizer_mode mode() const noexcept { return m_mode; }

    // Moves the frame into the input buffer (the oldest waiting frame is
    // dropped beyond two) and starts a chain for each waiting frame that has
    // none, as far as the start rule allows: a frame the rule refused
    // before gets its chain with the next push, or every pop after would
    // return the frame before. Throws std::logic_error when the registry
    // puts a feature before one of its dependencies; nothing is scheduled
    // then.
    void push_frame_data(frame_data& frame);
    // The oldest processed frame, exchanged into the caller's; false with
    // the caller's frame untouched when none is ready. In synchronous mode
    // it first waits for the chains in flight.
    bool pop_frame_data(frame_data& frame);
    // No chain in flight and no frame waiting for one: a frame that is not
    // in the output buffer now will not arrive without another push. A
    // chain takes its slot before it takes its input frame and gives it
    // back after delivering, so idle read before an empty pop is final.
    bool idle() const { return m_free_slots.load() == 2 && m_input_buffer.size() == 0; }
    // Runs the whole chain on the caller's frame and waits for it; false
    // (logged) when it failed. The frame keeps the results either way.
    // Must not overlap a push, pop or another process on this engine.
    bool process(frame_data& frame);

    // Runs fn under the state mutex once no chain runs or waits; no chain
    // starts while it waits or runs. From a callback of this engine's chain
    // it returns at once and the chain runs fn when it ends: fn then must
    // own what it uses.
    void run_paused(std::function<void()> fn);

    // While a hold lives no chain of this engine is in flight and none
    // starts; the engine's calls go on as usual. Unlike run_paused it keeps
    // no mutex, so its maker may go on to take locks that a callback takes
    // too. From a callback of this engine's chain it holds nothing: the
    // chain that calls cannot be waited for. The end of the last hold
    // starts the chains that the frames pushed meanwhile need (a
    // synchronous one on the thread that ends it), as those pushes would
    // have.
    class chain_hold {
    public:
        chain_hold() = default;
        chain_hold(chain_hold&& other) noexcept : m_engine(std::exchange(other.m_engine, nullptr)) {}
        chain_hold& operator=(chain_hold&&) = delete;
        ~chain_hold();

    private:
        friend class impl;
        explicit chain_hold(impl* engine) noexcept : m_engine(engine) {}
        impl* m_engine = nullptr;
    };
    [[nodiscard]] chain_hold hold_chains();
    // Stopping clears the engine. From a callback of this engine's chain
    // the frames waiting and those finished are dropped at once, and the
    // chain that calls neither delivers its frame nor lets another chain
    // begin before it has emptied the frame slots and cleaned every
    // feature, as it ends. A resume, from the callback or from any thread,
    // changes none of that: it comes after the clear of the stop before it,
    // and the frames pushed after it are processed and delivered.
    void set_state(recognizer_state state);
    recognizer_state state() const;
    void pause();
    // Starts the chains that the frames pushed while paused or stopped
    // need, as far as the start rule allows (a synchronous one on the
    // calling thread; from a callback they wait behind the calling chain),
    // as the end of a hold does. A layout error is logged.
    void resume();
    void stop() { set_state(recognizer_state::stopped); }

    // Adds a callback that sees each processed frame before it is queued for
    // pop; it is dropped once its owner has gone. The same callback may be
    // added twice.
    void set_on_data_processed_callback(const std::weak_ptr<frame_callback>& callback);

    void set_max_faces(std::int32_t count);
    void set_offline_mode(bool on) { m_options.offline_mode = on; }
    void set_use_future_filter(bool on) { m_options.use_future_filter = on; }
    void set_use_future_interpolate(bool on) { m_options.use_future_interpolate = on; }
    void set_use_landmarks_nn(bool on) { m_options.use_landmarks_nn = on; }
    const features::options_storage& options() const noexcept { return m_options; }

    // Makes the requested features and, recursively, their dependencies and
    // those of the caller-added features the active set. An unregistered id
    // throws std::runtime_error and changes nothing.
    void set_features(const std::set<unsigned long>& type_ids);
    // Registers a caller-made feature after every existing entry, under its
    // own get_id, then reapplies the active set. More than eight
    // dependencies throw std::out_of_range, an unsupported id
    // std::runtime_error; nothing changes then.
    void add_feature(const std::shared_ptr<interfaces::feature>& feature,
                     const std::unordered_set<interfaces::feature_id>& dependencies);
    // Removes every entry with the feature's type id and reapplies the
    // active set. Throws "not registered" and changes nothing while the
    // feature is still active.
    void remove_feature(const std::shared_ptr<interfaces::feature>& feature);
    // The live instance, restored or created when needed.
    std::shared_ptr<interfaces::feature> get_feature(interfaces::feature_id id);
    std::shared_ptr<interfaces::feature> find_feature(unsigned long type_id);
    // A copy of the first entry with the type id; throws std::runtime_error
    // "recognizer: feature is requested but not registered. id N".
    feature_registry_entry find_registry_entry(unsigned long type_id) const;
    // Empties both buffers and both frame slots and cleans every instance.
    void clear();

    std::set<unsigned long> active_features() const;
    std::vector<feature_registry_entry> registry() const;

    // False from a set_features that asked for something new until a frame
    // has reached the callback stage. Read by the realtime frame processor.
    std::atomic<bool> features_applied{true};

private:
    using instance_map = std::unordered_map<unsigned long, std::shared_ptr<interfaces::feature>>;
    using registry_t = std::vector<feature_registry_entry>;

    // One active feature of the chain layout: its type id and the positions
    // of its dependencies in the layout.
    struct layout_step {
        unsigned long type_id = 0;
        std::array<std::uint32_t, 8> dependencies{};
        std::uint32_t dependency_count = 0;
    };

    void fill_registry();

    // Per-frame chain; its graph and records live in `chain`.
    class chain;
    // Under the state mutex, after a push: requests a chain when the start
    // rule allows. True when the caller must start it (chain::start_requested)
    // once it has let go of the state mutex.
    bool schedule_processing();
    // Under the state mutex: requests a chain for every waiting frame that
    // has none, as far as the start rule allows. Sets `start` when the
    // caller must start one (chain::start_requested) once it has let go of
    // the mutex, also when it throws (a layout error, before any request).
    void request_waiting_chains(bool& start);
    // The same where nobody can take the error: a layout error is logged.
    // True when the caller must start a chain once it has let go of the
    // mutex.
    bool request_waiting_chains_logged() noexcept;
    // Under the state mutex: sets the state running and requests the chains
    // the waiting frames need. True when the caller must start one once it
    // has let go of the mutex.
    bool resume_locked() noexcept;
    void update_layout();
    // Takes the chain's input frame under the state mutex, so that a push
    // sees the frames and the chains that will take them together. False
    // when none is there; a chain is started only for a frame, so that
    // means a clear came between.
    bool pop_input_task();
    void check_full_image_task();
    void notify_callbacks_task(bool use_future);
    // Gives the slot back; unless the chain found no frame to take, counts
    // the frame and delivers it, or logs the chain's failure.
    void finish_frame_task(const std::exception_ptr& error, bool use_future, bool dropped) noexcept;
    void deliver_frame(bool use_future);
    void log_unexpected(const std::exception_ptr& error);

    // Feature set.
    static const feature_registry_entry& registry_entry(const registry_t& registry, unsigned long type_id);
    static void add_dependencies(const registry_t& registry, std::set<unsigned long>& closure, unsigned long type_id);
    static std::set<unsigned long> feature_closure(const registry_t& registry, const std::set<unsigned long>& requested,
                                                   const std::set<unsigned long>& added);
    void apply_feature_set(std::set<unsigned long> closure, const std::set<unsigned long>& requested);
    void replace_registry(registry_t registry);
    void clear_now();
    // Empties the previous-frame slot, cleans every instance and resets the
    // rate counters. Only while no feature runs.
    void empty_slots_and_clean();
    void log_rate_and_reset_counters();
    // Called by a chain as it ends, before it delivers, with no lock held:
    // does what a stop from one of its callbacks left for the end of the
    // chain (empty_slots_and_clean, leaving the current frame when it is a
    // caller's being processed in place). True when a stop came: the
    // chain's frame is then not delivered.
    bool finish_stop_from_callback(bool keep_current) noexcept;

    // run_paused with the state mutex held by the caller's lock. True when
    // the caller must start a chain (chain::start_requested) once it has
    // let go of the mutex; on an exception from fn that is done here, and
    // the lock is let go.
    [[nodiscard]] bool run_paused(std::unique_lock<std::recursive_mutex>& lock, std::function<void()> fn);
    // Counts a hold and waits until no chain runs or waits, with the state
    // mutex held by the caller's lock, from outside the chain.
    void take_hold(std::unique_lock<std::recursive_mutex>& lock);
    // Under the state mutex: ends a hold and, after the last one, requests
    // the chains the waiting frames need. True when the caller must start
    // one (chain::start_requested) once it has let go of the mutex.
    bool end_hold() noexcept;
    // Waits until no chain runs or waits; returns at once inside a callback
    // of this engine's chain, which cannot wait for itself.
    void wait_last_task() const;
    // Called by the chain as it ends, before it goes idle: runs the work that
    // its callbacks put off, under the state mutex.
    void run_deferred() noexcept;

    interfaces::recognizer_mode m_mode = interfaces::recognizer_mode::synchronous;
    frame_buffer<swapable_queue> m_output_buffer{"OutputFrameBuffer"};
    frame_buffer<swapable_queue> m_input_buffer{"InputFrameBuffer"};
    features::options_storage m_options;
    smart_ptr_observable<std::weak_ptr<frame_callback>> m_on_data_processed;
    // Written only by the callback stage (one chain at a time) and by the
    // feature-set operations while no chain is in flight.
    std::uint64_t m_frames_processed = 0;
    std::uint64_t m_processing_time_total = 0; // nanoseconds
    // Guards the two instance maps, m_instances_at_last_change and changes
    // of m_registry (factories run under its exclusive side).
    mutable recursive_shared_mutex m_instances_mutex;
    std::set<unsigned long> m_added_features;
    // Changed only while paused under the state mutex; chains read it when
    // they are built, under the same mutex.
    std::set<unsigned long> m_active_features;
    std::set<unsigned long> m_instances_at_last_change;
    instance_map m_instances;
    instance_map m_parked_instances;
    registry_t m_registry;
    recognizer_state m_state = recognizer_state::running;
    // Guards m_state, the start rule and the chain layout.
    mutable std::recursive_mutex m_state_mutex;
    // Callers of run_paused waiting for the chains and chain holds: no
    // chain starts meanwhile.
    std::size_t m_holds = 0;
    // Chains requested that have not yet taken their input frame. A push
    // into a full input buffer drops the oldest frame, which such a chain
    // was started for: it takes the new frame instead, and the push starts
    // no chain of its own.
    std::size_t m_unclaimed_requests = 0;
    // A callback has stopped the engine: the chain that called empties the
    // frame slots and cleans the features as it ends.
    bool m_stop_from_callback = false;
    std::vector<layout_step> m_layout;
    bool m_layout_valid = false;
    frame_data m_current_frame;
    frame_data m_previous_frame;
    // Made first and kept to the end: every wait for the chains goes
    // through it.
    std::unique_ptr<chain> m_chain;
    std::atomic<std::int32_t> m_free_slots{2};
    std::atomic<std::int32_t> m_frames_waiting{0};
};

} // namespace zvl
