/*
 * Gives names to the integer codes that describe an effect's images, render attachments, morphs
 * and masks. The asset manager's create calls take some of these enums to choose what to build,
 * and a fixed 32-bit type with explicit numbers keeps each code stable when entries are reordered.
 */
#pragma once

#include <cstdint>

namespace zvl::interfaces {

// What an image is; the value get_type reports.
enum class image_type : std::int32_t {
    attachment = 0,
    cubemap = 1,
    // Made through create_segmentation_mask, which also needs the mask kind; create_image refuses
    // this type for a new name.
    segmentation_mask = 2,
    texture = 3,
    camera_texture = 4,
    video = 5,
    lut = 6,
    text_texture = 7,
    // Likewise made through create_procedural_texture, which takes the algorithm.
    procedural_texture = 8,
};

// Pixel formats of textures and attachments. 2 is three bytes per pixel.
enum class pixel_format_type : std::int32_t {
    r8 = 0,
    rg8 = 1,
    // Tightly packed rows need not be a multiple of four bytes: 5 pixels take 15.
    rgb8 = 2,
    rgba8 = 3,
    bgra8 = 4,
    r16f = 5,
    rg16f = 6,
    rgba16f = 7,
    r32f = 8,
    rgba32f = 9,
    rgb10a2 = 10,
    depth16 = 11,
    depth24 = 12,
    depth32f = 13,
};

enum class texture_filtering_mode : std::int32_t { point = 0, linear = 1, trilinear = 2 };

enum class attachment_type : std::int32_t { color = 0, depth = 1 };
// Zero is dont_care, so a value-initialised op does not ask for earlier contents to be kept.
enum class attachment_load_op : std::int32_t { dont_care = 0, clear = 1, load = 2 };
enum class attachment_store_op : std::int32_t { save = 0, discard = 1 };

enum class procedural_algorithm_type : std::int32_t { camera_composer = 0 };
enum class morphing_type : std::int32_t { beauty = 0, mesh = 1, lips = 2 };
// The recognizer masks an effect can show as images.
enum class segmentation_mask_type : std::int32_t {
    background = 0,
    hair = 1,
    skin = 2,
    lips = 3,
    teeth = 4,
    left_eye = 5,
    right_eye = 6,
    left_eye_pupil = 7,
    right_eye_pupil = 8,
    left_eye_corneosclera = 9,
    right_eye_corneosclera = 10,
    lips_shining = 11,
    occlusion = 12,
    body = 13,
    hair_strand = 14,
    neck = 15,
    left_brow = 16,
    right_brow = 17,
    nails = 18,
    face = 19,
    face_skin = 20,
    lips_glare = 21,
};

} // namespace zvl::interfaces
