#pragma once

#include "zvl/platform/async/task.hpp"

namespace zvl::async {

// A task finished from outside: set() gives it its value, set_exception()
// an error, abandon() (also done by the destructor of an event never set)
// the abandoned_event_task error. Only the first of these counts; each
// answers whether it was the one.
template <class T>
class event_task {
public:
    event_task() : m_state(std::make_shared<detail::value_state<T>>()) {}

    event_task(event_task&&) noexcept = default;
    event_task& operator=(event_task&& other) noexcept
    {
        if (this != &other) {
            abandon();
            m_state = std::move(other.m_state);
        }
        return *this;
    }
    ~event_task() { abandon(); }

    // Every call returns a task of the same event.
    shared_task<T> get_task() const { return detail::task_access::make<T>(m_state).share(); }

    bool set() requires std::is_void_v<T> { return m_state && m_state->complete(detail::void_value{}); }

    template <class V>
    requires(!std::is_void_v<T> && std::is_constructible_v<T, V&&>) bool set(V&& value)
    {
        return m_state && m_state->complete(T(std::forward<V>(value)));
    }

    bool set_exception(std::exception_ptr error)
    {
        if (!error)
            throw std::invalid_argument("event_task::set_exception: no exception given");
        return m_state && m_state->fail(std::move(error));
    }

    bool abandon() noexcept
    {
        return m_state && !m_state->ready() && m_state->fail(std::make_exception_ptr(abandoned_event_task{}));
    }

private:
    std::shared_ptr<detail::value_state<T>> m_state;
};

} // namespace zvl::async
