/*
 * Turns a few event templates into separate types by giving each alias its own number. The frame's
 * getters look events up by type, so the number is what keeps smile_event and mouth_open_event,
 * both a bool, from being one and the same event. A new alias therefore needs a number not yet
 * used with the same template and payload.
 */
#pragma once

#include <zvl/types/event.hpp>
#include <zvl/types/frame_results.hpp>

#include <array>
#include <cstdint>
#include <vector>

namespace zvl {

// The frame events that carry one value, one mask or nothing, under their
// numeric ids. The ids only make the types distinct.

enum class gestures_t : std::int32_t {};

// The pixels live in the event as a byte vector, so copying the event duplicates them.
template <int ID>
using byte_mask_event = transformed_mask_event<std::vector<std::uint8_t>, ID>;
// Holds an unsigned handle in place of pixels, so a copied event refers to the same texture. The
// payload type already separates these from the byte masks, whatever the id.
template <int ID>
using gpu_mask_event = transformed_mask_event<unsigned int, ID>;

using occlusion_mask_event = byte_mask_event<453>;
using lips_mask_event = byte_mask_event<454>;
using teeth_mask_event = byte_mask_event<455>;
using lips_glare_mask_event = byte_mask_event<463>;
using body_mask_event = byte_mask_event<464>;
using hair_mask_event = byte_mask_event<465>;
using hair_strand_mask_event = byte_mask_event<466>;
using background_mask_event = byte_mask_event<467>;
using skin_mask_event = byte_mask_event<468>;
using face_mask_event = byte_mask_event<469>;
using face_skin_mask_event = byte_mask_event<470>;
using neck_mask_event = byte_mask_event<471>;
using eye_bags_mask_event = byte_mask_event<472>;
using face_acne_mask_event = byte_mask_event<473>;
using acne_eye_bags_mask_event = byte_mask_event<474>;

using background_mask_gpu_event = gpu_mask_event<487>;
using hair_mask_gpu_event = gpu_mask_event<488>;
using skin_mask_gpu_event = gpu_mask_event<489>;
using lips_mask_gpu_event = gpu_mask_event<490>;

using chromakey_color_event = simple_event<std::array<float, 3>, 501>;
using hand_gestures_event = simple_event<gestures_t, 502>;
using ruler_event = simple_event<float, 503>;
using light_from_right_event = simple_event<bool, 504>;
using mouth_open_event = simple_event<bool, 505>;
using smile_event = simple_event<bool, 506>;
using brows_raised_event = simple_event<bool, 507>;
using brows_shifted_event = simple_event<bool, 508>;
using glasses_event = simple_event<bool, 509>;
using eyes_correction_active_event = empty_event<511>;
using lips_correction_active_event = empty_event<512>;
using light_correction_event = simple_event<float, 513>;
using action_units_antijitter_active_event = empty_event<515>;
using pupillary_distance_event = simple_event<float, 517>;
using lips_glare_max_brightness_event = simple_event<float, 520>;
using pulse_event = simple_event<pulse_value, 534>;

} // namespace zvl
