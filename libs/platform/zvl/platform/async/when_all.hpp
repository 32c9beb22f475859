#pragma once

#include "zvl/platform/async/task.hpp"

#include <atomic>

namespace zvl::async {
namespace detail {

// Finishes once every input has finished; then fails with the error of the
// first failed input in list order, or completes.
class join_state final : public value_state<void>, public std::enable_shared_from_this<join_state> {
public:
    explicit join_state(std::vector<std::shared_ptr<state_base>> inputs)
        : m_inputs(std::move(inputs)), m_remaining(m_inputs.size())
    {}

    void start()
    {
        for (auto& input : m_inputs)
            input->on_finished([self = shared_from_this()](state_base&) {
                if (self->m_remaining.fetch_sub(1, std::memory_order_acq_rel) == 1)
                    self->settle();
            });
    }

private:
    void settle()
    {
        for (auto& input : m_inputs)
            if (input->state() == task_state::cancelled) {
                fail(input->error());
                return;
            }
        complete(void_value{});
    }

    std::vector<std::shared_ptr<state_base>> m_inputs;
    std::atomic<std::size_t> m_remaining;
};

} // namespace detail

// A task that finishes when every task of the list has finished (at once
// for an empty list) and fails with the first failure in list order. The
// list holds tasks or shared tasks, which stay usable.
template <class Range>
task<void> when_all(Range&& tasks)
{
    std::vector<std::shared_ptr<detail::state_base>> inputs;
    for (auto&& t : tasks) {
        auto s = detail::task_access::state(t);
        if (!s)
            detail::empty_task_error();
        inputs.push_back(std::move(s));
    }
    if (inputs.empty())
        return make_task();
    auto joined = std::make_shared<detail::join_state>(std::move(inputs));
    joined->start();
    return detail::task_access::make<void>(std::move(joined));
}

} // namespace zvl::async
