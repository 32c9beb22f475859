#pragma once

// The task library: tasks and shared tasks with continuations, event
// tasks, joins, cancellation tokens and the stock schedulers.
#include "zvl/platform/async/cancellation.hpp"
#include "zvl/platform/async/event_task.hpp"
#include "zvl/platform/async/schedulers.hpp"
#include "zvl/platform/async/task.hpp"
#include "zvl/platform/async/when_all.hpp"
