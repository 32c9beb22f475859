#pragma once

#include <zvl/types/event.hpp>

#include <memory>
#include <utility>

namespace zvl {

// A pooled event of type T built from the arguments.
template <class T, class... Args>
std::unique_ptr<T, event_deleter> make_event(Args&&... args)
{
    return allocate_unique<T>(event_pool<T>{}, std::forward<Args>(args)...);
}

} // namespace zvl
