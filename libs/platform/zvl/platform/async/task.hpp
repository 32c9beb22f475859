#pragma once

#include "zvl/platform/async/task_state.hpp"

#include <functional>
#include <stdexcept>

namespace zvl::async {

template <class T>
class task;
template <class T>
class shared_task;

namespace detail {

template <class X>
struct task_traits {
    static constexpr bool is_task = false;
    using result = X;
};
template <class U>
struct task_traits<task<U>> {
    static constexpr bool is_task = true;
    using result = U;
};
template <class U>
struct task_traits<shared_task<U>> {
    static constexpr bool is_task = true;
    using result = U;
};

// What a task whose body returns X yields: a body that returns a task
// yields that task's result (the continuation is unwrapped).
template <class X>
using unwrapped_t = typename task_traits<std::decay_t<X>>::result;

// Reaches the shared state behind the task types.
struct task_access {
    template <class Task>
    static const auto& state(const Task& t) noexcept
    {
        return t.m_state;
    }

    template <class T>
    static task<T> make(std::shared_ptr<value_state<T>> s) noexcept
    {
        return task<T>(std::move(s));
    }
};

[[noreturn]] inline void empty_task_error() { throw std::logic_error("use of an empty task object"); }

// A task with a body: runs it once when its handle runs, and keeps its
// result; a body that returns a task finishes with that task's outcome.
template <class R, class Body>
class body_state final : public value_state<R>,
                         public runnable,
                         public std::enable_shared_from_this<body_state<R, Body>> {
public:
    explicit body_state(Body body) : m_body(std::move(body)) {}

    void run() noexcept override
    {
        if (claim())
            execute();
    }

    void cancel() noexcept override
    {
        if (claim())
            drop(std::make_exception_ptr(task_not_executed{}));
    }

    // Finishes with the given error without running the body.
    void skip(std::exception_ptr error) noexcept
    {
        if (claim())
            drop(std::move(error));
    }

    // From here on a waiting thread may run the body in place of the
    // scheduler it was handed to.
    void allow_any_thread() noexcept { m_any_thread.store(true, std::memory_order_release); }

protected:
    bool run_here() noexcept override
    {
        if (!m_any_thread.load(std::memory_order_acquire) || !claim())
            return false;
        execute();
        return true;
    }

private:
    // Exactly one of the scheduler's run, a waiter, a cancel or a skip gets
    // the body; the others do nothing.
    bool claim() noexcept { return !m_claimed.exchange(true, std::memory_order_acq_rel); }

    void execute() noexcept
    {
        this->mark(task_state::running);
        // Kept for the run: the body may drop the last handle to its task.
        const auto self = this->shared_from_this();
        const executing_frame frame{this, t_executing};
        t_executing = &frame;
        run_body();
        t_executing = frame.outer;
    }

    void run_body() noexcept
    {
        try {
            using result = std::invoke_result_t<Body&>;
            if constexpr (task_traits<std::decay_t<result>>::is_task) {
                auto inner = (*m_body)();
                m_body.reset();
                adopt(std::move(inner));
            } else if constexpr (std::is_void_v<result>) {
                (*m_body)();
                m_body.reset();
                this->complete(void_value{});
            } else {
                stored_t<R> value = (*m_body)();
                m_body.reset();
                this->complete(std::move(value));
            }
        } catch (...) {
            drop(std::current_exception());
        }
    }

    void drop(std::exception_ptr error) noexcept
    {
        m_body.reset();
        this->fail(std::move(error));
    }

    template <class Inner>
    void adopt(Inner inner)
    {
        auto inner_state = task_access::state(inner);
        if (!inner_state)
            empty_task_error();
        this->mark(task_state::unwrapped);
        inner_state->on_finished([self = this->shared_from_this()](state_base& done) {
            if (done.state() == task_state::cancelled) {
                self->fail(done.error());
            } else if constexpr (std::is_same_v<Inner, task<R>>) {
                self->complete(std::move(static_cast<value_state<R>&>(done).value()));
            } else {
                self->complete(static_cast<value_state<R>&>(done).value());
            }
        });
    }

    std::optional<Body> m_body;
    std::atomic<bool> m_claimed{false};
    std::atomic<bool> m_any_thread{false};
};

// Schedulers whose work may run on any thread say so with
// `static constexpr bool runs_on_any_thread = true;`.
template <class Sched>
concept any_thread_scheduler = requires { requires Sched::runs_on_any_thread; };

// Hands the body to the scheduler. A scheduler that throws has destroyed
// the handle (the task is then not executed) or it fails with the error.
template <class Sched, class State>
void schedule_on(Sched& sched, const std::shared_ptr<State>& body)
{
    if constexpr (any_thread_scheduler<Sched>)
        body->allow_any_thread();
    try {
        sched.schedule(task_run_handle(body));
    } catch (...) {
        body->fail(std::current_exception());
    }
}

template <class F>
using body_result_t = unwrapped_t<std::invoke_result_t<std::decay_t<F>&>>;

template <class F>
auto make_body_state(F&& fn)
{
    return std::make_shared<body_state<body_result_t<F>, std::decay_t<F>>>(std::forward<F>(fn));
}

// A continuation of pred. When fn accepts the predecessor task itself it
// always runs and sees the outcome; otherwise it receives the value and,
// after a failed predecessor, is skipped and fails with the same error.
template <class Pred, class Sched, class F>
auto continue_with(Pred pred, Sched& sched, F&& fn)
{
    using T = typename Pred::value_type;
    constexpr bool takes_task = std::is_invocable_v<std::decay_t<F>&, Pred>;
    constexpr bool unique = std::is_same_v<Pred, task<T>>;

    auto pred_state = task_access::state(pred);
    if (!pred_state)
        empty_task_error();
    auto body = [pred = std::move(pred), fn = std::forward<F>(fn)]() mutable {
        if constexpr (takes_task)
            return std::invoke(fn, std::move(pred));
        else if constexpr (std::is_void_v<T>)
            return std::invoke(fn);
        else if constexpr (unique)
            return std::invoke(fn, std::move(task_access::state(pred)->value()));
        else
            return std::invoke(fn, std::as_const(task_access::state(pred)->value()));
    };
    using R = body_result_t<decltype(body)>;
    auto cont = make_body_state(std::move(body));
    pred_state->on_finished([cont, sched = &sched](state_base& done) {
        if constexpr (!takes_task) {
            if (done.state() == task_state::cancelled) {
                cont->skip(done.error());
                return;
            }
        }
        schedule_on(*sched, cont);
    });
    return task_access::make<R>(std::move(cont));
}

template <class T>
void rethrow_if_failed(const value_state<T>& s)
{
    if (s.state() == task_state::cancelled)
        std::rethrow_exception(s.error());
}

} // namespace detail

namespace detail {

// What both task kinds offer: state queries and waiting.
template <class T>
class task_base {
public:
    using value_type = T;

    bool valid() const noexcept { return m_state != nullptr; }
    task_state state() const { return checked().state(); }
    bool ready() const { return checked().ready(); }

    // Whether the calling thread is running this task's body.
    bool executing_here() const { return checked().executing_here(); }

    // Blocks until the task has finished, whatever the outcome. The state
    // is held while waiting: the waiter may run the body, and the body may
    // replace the handle it was waited through.
    void wait_ready() const { held()->wait(); }

    // Blocks until the task has finished and rethrows its exception.
    void wait() const
    {
        const auto state = held();
        state->wait();
        rethrow_if_failed(*state);
    }

protected:
    task_base() = default;
    explicit task_base(std::shared_ptr<value_state<T>> s) noexcept : m_state(std::move(s)) {}

    // The state is shared, not part of the handle: waiting may run its body.
    value_state<T>& checked() const
    {
        if (!m_state)
            empty_task_error();
        return *m_state;
    }

    std::shared_ptr<value_state<T>> held() const
    {
        if (!m_state)
            empty_task_error();
        return m_state;
    }

    std::shared_ptr<value_state<T>> m_state;
};

} // namespace detail

// The result of work that finishes later: a value of T (or nothing for
// void) or an exception. A task is the one owner of its result: get() and
// then() consume it. share() turns it into a shared_task for several
// readers.
template <class T>
class task : public detail::task_base<T> {
public:
    task() = default;
    task(task&&) noexcept = default;
    task& operator=(task&&) noexcept = default;

    // Waits, then gives up the task: returns its value or rethrows its
    // exception.
    T get()
    {
        auto s = std::move(this->m_state);
        if (!s)
            detail::empty_task_error();
        s->wait();
        detail::rethrow_if_failed(*s);
        if constexpr (!std::is_void_v<T>)
            return std::move(s->value());
    }

    shared_task<T> share() &&;

    // Runs fn on sched once this task has finished; see continue_with.
    // The scheduler must outlive the continuation.
    template <class Sched, class F>
    auto then(Sched& sched, F&& fn) &&
    {
        return detail::continue_with(std::move(*this), sched, std::forward<F>(fn));
    }

private:
    friend struct detail::task_access;
    explicit task(std::shared_ptr<detail::value_state<T>> s) noexcept : detail::task_base<T>(std::move(s)) {}
};

// A task that many may hold, wait for and continue; get() returns a
// reference to the one stored value.
template <class T>
class shared_task : public detail::task_base<T> {
public:
    using get_result = std::conditional_t<std::is_void_v<T>, void, std::add_lvalue_reference_t<const T>>;

    shared_task() = default;

    get_result get() const
    {
        this->wait();
        if constexpr (!std::is_void_v<T>)
            return this->m_state->value();
    }

    template <class Sched, class F>
    auto then(Sched& sched, F&& fn) const
    {
        return detail::continue_with(*this, sched, std::forward<F>(fn));
    }

private:
    friend struct detail::task_access;
    friend class task<T>;
    explicit shared_task(std::shared_ptr<detail::value_state<T>> s) noexcept : detail::task_base<T>(std::move(s)) {}
};

template <class T>
shared_task<T> task<T>::share() &&
{
    this->checked();
    return shared_task<T>(std::move(this->m_state));
}

// Runs fn on sched; a body that returns a task is unwrapped.
template <class Sched, class F>
auto spawn(Sched& sched, F&& fn)
{
    using R = detail::body_result_t<F>;
    auto body = detail::make_body_state(std::forward<F>(fn));
    detail::schedule_on(sched, body);
    return detail::task_access::make<R>(std::move(body));
}

// Tasks that have finished already.
template <class V>
task<std::decay_t<V>> make_task(V&& value)
{
    auto s = std::make_shared<detail::value_state<std::decay_t<V>>>();
    s->complete(std::forward<V>(value));
    return detail::task_access::make<std::decay_t<V>>(std::move(s));
}

inline task<void> make_task()
{
    auto s = std::make_shared<detail::value_state<void>>();
    s->complete(detail::void_value{});
    return detail::task_access::make<void>(std::move(s));
}

template <class T>
task<T> make_exception_task(std::exception_ptr error)
{
    if (!error)
        throw std::invalid_argument("make_exception_task: no exception given");
    auto s = std::make_shared<detail::value_state<T>>();
    s->fail(std::move(error));
    return detail::task_access::make<T>(std::move(s));
}
} // namespace zvl::async
