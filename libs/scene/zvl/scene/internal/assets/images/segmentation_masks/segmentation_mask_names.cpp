/*
 * Converts between mask types and their names through one table, where a name's position is the
 * type's numeric value. The table's order therefore has to follow the enum, and a change to one
 * needs the same change in the other.
 */
#include "zvl/scene/internal/assets/images/segmentation_masks/segmentation_mask_names.hpp"

#include "zvl/scene/internal/scene_errors.hpp"

#include <zvl/utils/errors.hpp>

#include <array>
#include <stdexcept>
#include <string_view>

namespace zvl {

namespace {

namespace errors = scene_errors::segmentation_masks;

// Indexed by the mask type's value.
constexpr std::array<std::string_view, 22> k_names = {
    "background",
    "hair",
    "skin",
    "lips",
    "teeth",
    "left_eye",
    "right_eye",
    "left_eye_pupil",
    "right_eye_pupil",
    "left_eye_corneosclera",
    "right_eye_corneosclera",
    "lips_shining",
    "occlusion",
    "body",
    "hair_strand",
    "neck",
    "left_brow",
    "right_brow",
    "nails",
    "face",
    "face_skin",
    "lips_glare",
};

} // namespace

interfaces::segmentation_mask_type segmentation_mask_type_from_name(const std::string& name)
{
    // The position found is itself the answer: "teeth" stands at index 4, so it gives the type
    // whose value is 4.
    for (std::size_t i = 0; i < k_names.size(); ++i)
        if (k_names[i] == name)
            return static_cast<interfaces::segmentation_mask_type>(i);
    raise<std::runtime_error>(errors::k_source, errors::k_unknown_name_line, errors::k_unknown_name);
}

std::string segmentation_mask_type_to_name(interfaces::segmentation_mask_type type)
{
    const auto value = static_cast<std::int32_t>(type);
    // Throws where make_segmentation_mask would return null. With 22 names, 21 gives "lips_glare",
    // while 22 and -1 throw.
    if (value < 0 || static_cast<std::size_t>(value) >= k_names.size())
        raise<std::runtime_error>(errors::k_source, errors::k_unknown_type_line, errors::k_unknown_type);
    return std::string(k_names[static_cast<std::size_t>(value)]);
}

} // namespace zvl
