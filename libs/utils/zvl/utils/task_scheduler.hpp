#pragma once

#include "zvl/platform/async/task_state.hpp"

namespace zvl {

// The scheduler that the system's tasks are given: runs each task it is
// handed exactly once, or destroys the handle unrun, which ends the task
// as not executed.
class i_task_scheduler {
public:
    virtual ~i_task_scheduler() = default;
    virtual void schedule(async::task_run_handle t) = 0;
};

// Runs each task at once on the scheduling thread.
class inline_scheduler final : public i_task_scheduler {
public:
    void schedule(async::task_run_handle t) override { t.run(); }
};

} // namespace zvl
