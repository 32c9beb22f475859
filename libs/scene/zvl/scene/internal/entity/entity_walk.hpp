#pragma once

#include "zvl/scene/internal/entity/entity.hpp"

namespace zvl {

// Calls visit(entity&) for every entity below root, depth first, parents
// before children and siblings in order; root itself is not visited. The
// updaters' walk: it allocates nothing.
template <class Visit>
void for_each_descendant(const entity& root, Visit&& visit)
{
    for (auto& child : root.children()) {
        visit(*child);
        for_each_descendant(*child, visit);
    }
}

} // namespace zvl
