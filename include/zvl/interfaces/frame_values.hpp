#pragma once

#include <zvl/interfaces/transformation.hpp>
#include <zvl/pixel_formats.hpp>

#include <cstdint>
#include <utility>
#include <vector>

namespace zvl::interfaces {

// Value types that leave a frame through its interface; each is a copy.
// Transformations travel as nine floats, row-major.

struct transformed_mask {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t aux_value = 0;
    bool aux_flag = false;
    std::vector<float> basis_transform;
    std::vector<std::uint8_t> data;
};

struct transformed_mask_gpu {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t aux_value = 0;
    bool aux_flag = false;
    std::vector<float> basis_transform;
    std::uint32_t texture = 0;
};

struct lips_shine_mask : transformed_mask {
    std::pair<float, float> brightness_range{0.f, 0.f};
};

struct eyes_masks {
    transformed_mask left_iris;
    transformed_mask right_iris;
    transformed_mask left_eye_white;
    transformed_mask right_eye_white;
    transformed_mask left_pupil;
    transformed_mask right_pupil;
};

struct action_units {
    float rot_x = 0.f;
    float rot_y = 0.f;
    float rot_z = 0.f;
    std::vector<float> units;
};

// The action units of every face of a frame, one record per face.
struct action_units_data {
    std::vector<action_units> faces;
};

struct acne_regions {
    std::vector<pixel_rect> regions;
    std::vector<float> basis_transform;
};

struct eyes_state {
    bool is_open_left = false;
    bool is_open_right = false;
};

struct full_img_format {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    camera_orientation orientation = camera_orientation::deg_0;
};

// (the box is valid, its value).
using face_box_summary = std::pair<bool, std::int32_t>;

// A depth map as the host hands it in.
struct depth_data {
    std::vector<std::uint8_t> data;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// One face supplied by the host; the face tracker checks the landmark
// counts (68 points, 68 mask flags, 20 brow points).
struct external_face {
    std::vector<float> float_array_1;
    std::vector<float> float_array_2;
    std::vector<float> float_array_3;
    std::vector<float> float_array_4;
    std::vector<float> landmarks;
    std::vector<bool> landmarks_mask;
    std::vector<float> landmarks_brows;
    std::vector<std::int32_t> int_array;
};

// A face-tracking result's placement in the camera image.
struct transformable_event {
    std::vector<float> basis_transform;
    pixel_rect full_roi;
};

// Two 4x4 matrices of 16 floats each (script names "modelViewM",
// "projectionM").
struct camera_position {
    std::vector<float> model_view;
    std::vector<float> projection;
};

} // namespace zvl::interfaces
