#pragma once

#include <zvl/interfaces/asset_types.hpp>

#include <string>

namespace zvl {

// The mask names effects use ("background", "hair_strand", ...), exact and
// case-sensitive. An unknown name throws std::runtime_error "Unknown
// segmentation mask name.", an unknown value "Unknown segmentation mask
// type.". Any thread.
interfaces::segmentation_mask_type segmentation_mask_type_from_name(const std::string& name);
std::string segmentation_mask_type_to_name(interfaces::segmentation_mask_type type);

} // namespace zvl
