#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace zvl::async {

// Where a task is in its life. The numbers are stable: callers compare
// with 3 and 4 to ask whether a task has finished.
enum class task_state : int {
    pending = 0,   // waiting for its predecessor, its event or a scheduler
    running = 1,   // its body is running
    unwrapped = 2, // its body returned a task, whose outcome it waits for
    completed = 3, // finished with a value
    cancelled = 4, // finished with an exception: its body or a predecessor
                   // failed, it was cancelled or never run, or its event
                   // was abandoned
};

// Thrown by interruption_point: the task's work was cancelled.
class task_cancelled : public std::exception {
public:
    const char* what() const noexcept override { return "task cancelled"; }
};

// Stored in a task whose run handle was destroyed before it ran (for
// example by a scheduler that no longer accepts work).
class task_not_executed : public task_cancelled {
public:
    const char* what() const noexcept override { return "task not executed"; }
};

// Stored in the task of an event that was abandoned before it was set.
class abandoned_event_task : public std::exception {
public:
    const char* what() const noexcept override { return "abandoned event task"; }
};

class task_run_handle;

namespace detail {

struct void_value {};
template <class T>
using stored_t = std::conditional_t<std::is_void_v<T>, void_value, T>;

class state_base;

// The task bodies running on this thread, innermost first, linked through
// the frames of their runs.
struct executing_frame {
    const state_base* state;
    const executing_frame* outer;
};
inline thread_local const executing_frame* t_executing = nullptr;

// Outcome and continuations of one task, shared by every handle to it.
// Finishing happens once; the callbacks registered before it run on the
// finishing thread, later ones at once on the registering thread.
class state_base {
public:
    using callback = std::function<void(state_base&)>;

    virtual ~state_base() = default;

    task_state state() const noexcept { return m_state.load(std::memory_order_acquire); }

    bool ready() const noexcept
    {
        task_state s = state();
        return s == task_state::completed || s == task_state::cancelled;
    }

    // Valid once the state is cancelled.
    const std::exception_ptr& error() const noexcept { return m_error; }

    // A waiter first runs the task's body itself when the body was handed
    // to a scheduler whose work may run on any thread and no thread has
    // taken it yet: a queue worker that waits for work queued behind it
    // would otherwise wait for ever once every worker waits.
    void wait()
    {
        if (ready())
            return;
        run_here();
        if (ready())
            return;
        std::unique_lock lock(m_mutex);
        m_finished.wait(lock, [this] { return ready(); });
    }

    // Whether the calling thread is inside this task's body: waiting for
    // the task there would wait for itself.
    bool executing_here() const noexcept
    {
        for (const executing_frame* f = t_executing; f != nullptr; f = f->outer)
            if (f->state == this)
                return true;
        return false;
    }

    void on_finished(callback cb)
    {
        {
            std::lock_guard lock(m_mutex);
            if (!ready()) {
                m_callbacks.push_back(std::move(cb));
                return;
            }
        }
        cb(*this);
    }

    // False when the task had finished already.
    bool fail(std::exception_ptr error)
    {
        return finish([&] { m_error = std::move(error); }, task_state::cancelled);
    }

    void mark(task_state s) noexcept { m_state.store(s, std::memory_order_release); }

protected:
    // Runs the body on the calling thread when that is allowed and nobody
    // has started it; true when it ran here.
    virtual bool run_here() noexcept { return false; }

    template <class Store>
    bool finish(Store&& store, task_state final_state)
    {
        std::vector<callback> callbacks;
        {
            std::lock_guard lock(m_mutex);
            if (ready())
                return false;
            store();
            callbacks.swap(m_callbacks);
            m_state.store(final_state, std::memory_order_release);
            m_finished.notify_all();
        }
        for (auto& cb : callbacks)
            cb(*this);
        return true;
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_finished;
    std::atomic<task_state> m_state{task_state::pending};
    std::exception_ptr m_error;
    std::vector<callback> m_callbacks;
};

template <class T>
class value_state : public state_base {
public:
    bool complete(stored_t<T> value)
    {
        return finish([&] { m_value.emplace(std::move(value)); }, task_state::completed);
    }

    // Valid once the state is completed.
    stored_t<T>& value() noexcept { return *m_value; }

private:
    std::optional<stored_t<T>> m_value;
};

// Something a scheduler runs once: the body of a task.
class runnable {
public:
    virtual ~runnable() = default;
    virtual void run() noexcept = 0;
    // The body will never run: the task ends as not executed.
    virtual void cancel() noexcept = 0;
};

} // namespace detail

// The right to run one task, handed to a scheduler. Running consumes it;
// destroying it unrun cancels the task (task_not_executed), so a scheduler
// that drops work still finishes every task it was given.
class task_run_handle {
public:
    task_run_handle() = default;
    explicit task_run_handle(std::shared_ptr<detail::runnable> body) noexcept : m_body(std::move(body)) {}

    task_run_handle(task_run_handle&& other) noexcept = default;
    task_run_handle& operator=(task_run_handle&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_body = std::move(other.m_body);
        }
        return *this;
    }
    ~task_run_handle() { reset(); }

    bool valid() const noexcept { return m_body != nullptr; }

    void run() noexcept
    {
        if (auto body = std::move(m_body))
            body->run();
    }

private:
    void reset() noexcept
    {
        if (auto body = std::move(m_body))
            body->cancel();
    }

    std::shared_ptr<detail::runnable> m_body;
};

} // namespace zvl::async
