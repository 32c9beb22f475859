#pragma once

#include <zvl/types/event.hpp>
#include <zvl/interfaces/feature_id.hpp>
#include <zvl/interfaces/frame_values.hpp>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace zvl {

// Payloads of the frame events that carry more than one value. Plain data
// after the event base; copies are deep.

using byte_mask = transformed_mask<std::vector<std::uint8_t>>;
using external_face = interfaces::external_face;
using feature_parameter_map = std::unordered_map<interfaces::feature_id, std::vector<interfaces::feature_parameter>>;

// Faces supplied by the host. mode 0: the face tracker runs no detection of
// its own on this frame.
class external_faces_data : public base_event<external_faces_data, 6> {
public:
    external_faces_data() = default;
    external_faces_data(std::int32_t mode, std::vector<external_face> faces) : mode(mode), faces(std::move(faces)) {}

    std::int32_t mode = 0;
    std::vector<external_face> faces;
};

// Parameters effects set for recognizer features; the map's maximum load
// factor travels with it.
class feature_parameters : public base_event<feature_parameters, 6> {
public:
    feature_parameters() { parameters.max_load_factor(1.0f); }
    explicit feature_parameters(const feature_parameter_map& p) : parameters(p)
    {
        parameters.max_load_factor(p.max_load_factor());
    }

    feature_parameter_map parameters;
};

class depth_map : public base_event<depth_map, 6> {
public:
    depth_map() = default;
    depth_map(std::vector<std::uint8_t> data, std::uint32_t first_size, std::uint32_t second_size)
        : data(std::move(data)), first_size(first_size), second_size(second_size)
    {}

    std::vector<std::uint8_t> data;
    std::uint32_t first_size = 0;
    std::uint32_t second_size = 0;
};

class action_units_data : public base_event<action_units_data, 6> {
public:
    action_units_data() = default;
    explicit action_units_data(std::vector<interfaces::action_units> faces) : faces(std::move(faces)) {}

    std::vector<interfaces::action_units> faces;
};

class acne_regions_result : public transformable_event<acne_regions_result> {
public:
    std::vector<pixel_rect> regions;
};

class eye_state : public base_event<eye_state, 6> {
public:
    eye_state() = default;
    eye_state(bool left_open, bool right_open) : left_open(left_open), right_open(right_open) {}

    bool left_open = false;
    bool right_open = false;
};

// The eye contours of the 68-point scheme and their centres: points 0..11
// pair each contour point of the first eye (36..41) with its mirror of the
// second eye (45, 44, 43, 42, 47, 46); then the first centre, the second
// centre, their midpoint and first minus second.
class eye_position : public base_event<eye_position, 6> {
public:
    eye_position() = default;
    // landmarks: x, y pairs of at least 48 points; fewer throws
    // std::invalid_argument.
    explicit eye_position(std::span<const float> landmarks);

    std::array<point2d, 16> points{};
};

// A left and a right mask, each with its own size and transformation.
template <class Tag>
class paired_mask_event : public base_event<Tag, 6> {
public:
    byte_mask left;
    byte_mask right;
};

class brows_mask : public paired_mask_event<brows_mask> {};
class eyes_iris_mask : public paired_mask_event<eyes_iris_mask> {};
class eyes_pupil_mask : public paired_mask_event<eyes_pupil_mask> {};
class eyes_corneosclera_mask : public paired_mask_event<eyes_corneosclera_mask> {};

// The iris masks as GPU textures, each side with its own size and
// transformation.
class eyes_iris_mask_gpu : public base_event<eyes_iris_mask_gpu, 6> {
public:
    transformed_mask<unsigned int> left;
    transformed_mask<unsigned int> right;
};

class lips_shine_mask : public base_event<lips_shine_mask, 6>, public byte_mask {
public:
    // Lower and upper shine brightness on a 0..1 scale.
    std::array<float, 2> brightness_range{0.f, 0.f};
};

class teeth_color_data : public base_event<teeth_color_data, 6> {
public:
    teeth_color_data() = default;
    explicit teeth_color_data(std::array<std::int32_t, 3> color) : color(color) {}

    // Each component 0..255, in the order the teeth-tone analysis writes.
    std::array<std::int32_t, 3> color{};
};

// The pulse measurement: progress 0..99 while measuring (value 0), 100 once
// the value is known.
struct pulse_value {
    std::int16_t progress = 0;
    float value = 0.f;
};

class nails_segm_result : public transformable_event<nails_segm_result> {
public:
    std::vector<point2d> centroids;
    std::vector<std::vector<point2d>> components;
    std::vector<std::uint8_t> mask;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t value = 0;
    bool flag = false;
};

class hand_skelet_result : public transformable_event<hand_skelet_result> {
public:
    // The hand-skeleton block, in the result's pixel space. Its first 42
    // floats are the 21 joints, (x, y) each, that a hand mesh takes; the
    // rest is not read.
    std::array<float, 126> joints{};
};

class pose_estimation_data_t : public transformable_event<pose_estimation_data_t> {
public:
    std::vector<float> landmarks;
};

// A ring placed on a finger: its camera matrices, column-major.
class ring_result : public transformable_event<ring_result> {
public:
    std::array<float, 16> model_view{};
    std::array<float, 16> projection{};
};

// A watch placed on the wrist: its pose, column-major, in the result's
// pixel space.
class watch_result : public transformable_event<watch_result> {
public:
    std::array<float, 16> pose{};
};

// Textured nails: one pose per nail (column-major, in the result's pixel
// space), the orthographic projection they are drawn with, and per nail the
// two values that go into the nail mesh's "_tex_st" parameter as
// (s, t, 0, 0).
class textured_nails_result : public transformable_event<textured_nails_result> {
public:
    std::vector<std::array<float, 16>> nails;
    std::array<float, 16> projection{};
    std::vector<float> tex_s;
    std::vector<float> tex_t;
};

// The tracked bodies of a frame, one record each.
class pose_estimation_event : public base_event<pose_estimation_event, 6> {
public:
    std::vector<pose_estimation_data_t> bodies;
};

// One detected face box: flag, corners, a value and four spare bytes.
struct face_box {
    std::int32_t flag = 0;
    std::array<point2d, 4> corners{};
    float value = 0.f;
    std::uint32_t reserved = 0;
};

// Frame events that the getters read and nothing in the system creates.
class face_box_list : public base_event<face_box_list, 6> {
public:
    zvl::transformation transformation;
    std::vector<face_box> boxes;
};

class face_attributes : public base_event<face_attributes, 6> {
public:
    std::string text;
};

class light_source_params : public base_event<light_source_params, 6> {
public:
    std::vector<float> values;
};

} // namespace zvl
