#pragma once

// Frames with injected faces, action units and masks for the face analysis
// features' tests: nothing here needs a tracker or a network.

#include <zvl/interfaces/feature.hpp>
#include <zvl/types/event_pool.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_events.hpp>
#include <zvl/types/frame_results.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/types/head_model_tables.hpp>
#include <zvl/types/zor_recognition_result.hpp>

#include <array>
#include <memory>
#include <vector>

namespace face_fixtures {

using points68 = std::array<float, 136>;

// The landmarks of the neutral head model: x, y of each point, y up.
inline points68 neutral_points()
{
    points68 p{};
    for (std::size_t k = 0; k < zvl::features::head_landmark_count; ++k) {
        auto v = static_cast<std::size_t>(zvl::features::landmark_vertex_ids[k]);
        p[2 * k] = zvl::features::base_shape[3 * v];
        p[2 * k + 1] = zvl::features::base_shape[3 * v + 1];
    }
    return p;
}

// A tracked face whose fitted mesh has the given landmark points; the other
// vertices stay at the neutral head.
inline zvl::face_data face_with_points(const points68& points, float pitch = 0.f, float yaw = 0.f, float roll = 0.f)
{
    zvl::face_data face;
    face.detected = 1;
    face.vertices.assign(zvl::features::base_shape.begin(), zvl::features::base_shape.end());
    for (std::size_t k = 0; k < zvl::features::head_landmark_count; ++k) {
        auto v = static_cast<std::size_t>(zvl::features::landmark_vertex_ids[k]);
        face.vertices[3 * v] = points[2 * k];
        face.vertices[3 * v + 1] = points[2 * k + 1];
    }
    face.latents.assign(36, 0.f);
    face.latents[0] = pitch;
    face.latents[1] = yaw;
    face.latents[2] = roll;
    return face;
}

inline void add_faces(zvl::frame_data& frame, std::vector<zvl::face_data> faces)
{
    auto result = zvl::make_event<zvl::zor_recognition_result>();
    result->faces = std::move(faces);
    frame.add_event(std::move(result));
}

inline std::shared_ptr<zvl::frame_data> frame_with_faces(std::vector<zvl::face_data> faces)
{
    auto frame = std::make_shared<zvl::frame_data>();
    add_faces(*frame, std::move(faces));
    return frame;
}

// Action units for the first face: 51 zeros with the given (unit, value)
// pairs set.
inline void add_units(zvl::frame_data& frame, std::initializer_list<std::pair<std::size_t, float>> values)
{
    zvl::interfaces::action_units record;
    record.units.assign(51, 0.f);
    for (auto [unit, value] : values)
        record.units[unit] = value;
    frame.add_event(zvl::make_event<zvl::action_units_data>(std::vector{record}));
}

// Runs the post-processing stage of a feature on one frame.
inline void postprocess(zvl::interfaces::feature& feature, const std::shared_ptr<zvl::frame_data>& frame)
{
    feature.postprocess(frame, std::make_shared<zvl::frame_data>());
}

template <int ID>
void add_mask(zvl::frame_data& frame, std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> bytes,
              const zvl::transformation& t = {})
{
    zvl::byte_mask mask;
    mask.width = width;
    mask.height = height;
    mask.mask = std::move(bytes);
    mask.transformation = t;
    frame.add_event(zvl::make_event<zvl::byte_mask_event<ID>>(std::move(mask)));
}

// Adds an RGB camera image over pixels (width x height x 3 bytes) and, when
// asked, a mask that covers it pixel for pixel.
template <int ID>
void add_camera_and_mask(zvl::frame_data& frame, int width, int height, zvl::color_plane pixels,
                         std::vector<std::uint8_t> mask, bool with_mask = true)
{
    zvl::full_image_t image(
        zvl::bpc8_image_t(std::move(pixels), zvl::interfaces::pixel_format::rgb,
                          zvl::image_format(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height))));
    frame.add_full_img(image);
    if (with_mask)
        add_mask<ID>(frame, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), std::move(mask),
                     image.basis_transform);
}

} // namespace face_fixtures
