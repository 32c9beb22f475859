/*
 * Numbers the recognizer features and defines the four-float record passed for them;
 * frame_data::set_feature_parameters takes the two together, as a map from an id to a list of
 * records.
 */
#pragma once

#include <cstdint>

namespace zvl::interfaces {

// Public ids of the recognizer features (script enumeration "FeatureID").
enum class feature_id : std::int32_t {
    // Ids run consecutively and are not bit flags: pulse | action_units would give 3, which is
    // background.
    zor = 0,
    pulse = 1,
    action_units = 2,
    background = 3,
    hair = 4,
    eyes = 5,
    brows = 6,
    skin = 7,
    face = 8,
    lips = 9,
    lips_shine = 10,
    occlusion = 11,
    glasses = 12,
    acne = 13,
    hand_skelet = 14,
    eye_bags = 15,
    face_acne = 16,
    ruler = 17,
    hair_strand = 18,
    ring = 19,
    neck = 20,
    pose_estimation = 21,
    body = 22,
    nails = 23,
    acne_eyebags = 24,
    hand_gestures = 25,
    tex_nails = 26,
    eyes_correction = 27,
    lips_correction = 28,
    light_correction = 29,
    watch = 30,
    face_match = 31,
    ears = 32,
    action_units_antijitter = 33,
    face_skin = 34,
    face_attributes = 35,
    pupillary_distance = 36,
    frown_detection = 37,
    gender_detect = 38,
    teeth_tone = 39,
    light_source = 40,
    chromakey = 41,
    lips_glare = 42,
};

// Script class "FeatureParameter".
struct feature_parameter {
    float x = 0.f;
    float y = 0.f;
    float z = 0.f;
    float w = 0.f;

    // Compares the four floats exactly, without a tolerance, so a record holding a NaN is unequal
    // even to itself.
    friend bool operator==(const feature_parameter&, const feature_parameter&) = default;
};

} // namespace zvl::interfaces
