#pragma once

#include <zvl/interfaces/component.hpp>
#include <zvl/interfaces/component_type.hpp>
#include <zvl/interfaces/entity.hpp>

#include <memory>

namespace zvl {

// The component of that kind of the nearest ancestor that has one,
// starting at the parent: a tracker on the entity itself does not count.
// Null without such an ancestor. Allocates nothing.
inline std::shared_ptr<interfaces::component> ancestor_component(const std::shared_ptr<interfaces::entity>& start,
                                                                 interfaces::component_type kind)
{
    if (start == nullptr)
        return nullptr;
    for (auto current = start->get_parent(); current != nullptr; current = current->get_parent())
        if (auto found = current->get_component(kind))
            return found;
    return nullptr;
}

} // namespace zvl
