#pragma once

#include <zvl/interfaces/component_type.hpp>

#include <cstdint>

namespace zvl {

class entity;

// The entities below root (root itself aside) that hold a component of the
// kind. Walks the tree in place: it allocates nothing, so it may run every
// frame.
std::int32_t count_descendants_with(const entity& root, interfaces::component_type kind);

} // namespace zvl
