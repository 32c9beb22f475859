#pragma once

#include <zvl/interfaces/asset_types.hpp>
#include <zvl/interfaces/feature_id.hpp>

#include <cstdint>
#include <optional>

namespace zvl {

class entity;

// Adds to `count` the entities below `parent` (itself excluded) that track
// a face.
void count_flagged_entities(const entity& parent, std::int32_t& count);

// The recognizer feature a segmentation mask of the type needs; none for a
// type outside the table.
std::optional<interfaces::feature_id> feature_of_mask(interfaces::segmentation_mask_type type);

} // namespace zvl
