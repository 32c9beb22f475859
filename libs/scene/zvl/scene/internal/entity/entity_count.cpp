/*
 * Counts the entities below a root that give a non-null component of one kind; the root's own
 * component does not count.
 */
#include "zvl/scene/entity_count.hpp"

#include "zvl/scene/internal/entity/entity.hpp"
#include "zvl/scene/internal/entity/entity_walk.hpp"

namespace zvl {

std::int32_t count_descendants_with(const entity& root, interfaces::component_type kind)
{
    std::int32_t count = 0;
    for_each_descendant(root, [&count, kind](const entity& e) {
        if (e.component(kind) != nullptr)
            ++count;
    });
    return count;
}

} // namespace zvl
