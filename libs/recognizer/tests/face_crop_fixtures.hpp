#pragma once

// A synthetic face of 68 landmarks and 20 brow points placed in a frame as
// the face tracker would publish it, for the features cut around a face.

#include "nn_test_support.hpp"

#include <zvl/recognizer/internal/features/face_crops/face_crop_common.hpp>
#include <zvl/types/event_pool.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/zor_recognition_result.hpp>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace face_crop_test {

using zvl::frame_data;

struct placement {
    float cx = 320.f, cy = 240.f, size = 120.f;
    // Degrees, counter-clockwise on screen.
    float roll = 0.f;
};

// A face in a unit frame (x right, y down, eyes at y -0.25, chin at y 1):
// jaw, brows, nose, eyes (36..41 on the image's left), mouth.
inline std::vector<zvl::point2d> unit_face()
{
    std::vector<zvl::point2d> p;
    for (int k = 0; k <= 16; ++k) {
        const double t = std::numbers::pi * k / 16;
        p.push_back({float(-std::cos(t)), float(std::sin(t))});
    }
    for (int k = 0; k < 10; ++k)
        p.push_back({-0.8f + 0.16f * float(k) + (k >= 5 ? 0.16f : 0.f), -0.5f});
    for (int k = 0; k < 9; ++k)
        p.push_back({k < 4 ? 0.f : -0.2f + 0.1f * float(k - 4), k < 4 ? -0.3f + 0.15f * float(k) : 0.3f});
    for (float centre : {-0.4f, 0.4f})
        for (int k = 0; k < 6; ++k) {
            const double t = std::numbers::pi + 2 * std::numbers::pi * k / 6;
            p.push_back({centre + 0.15f * float(std::cos(t)), -0.25f + 0.06f * float(std::sin(t))});
        }
    for (int k = 0; k < 20; ++k) {
        const double t = std::numbers::pi + 2 * std::numbers::pi * k / 20;
        p.push_back({0.3f * float(std::cos(t)), 0.5f + 0.12f * float(std::sin(t))});
    }
    return p;
}

// Two brows of five upper and five lower points each, interleaved.
inline std::vector<zvl::point2d> unit_brows()
{
    std::vector<zvl::point2d> p;
    for (float start : {0.15f, -0.85f})
        for (int k = 0; k < 5; ++k) {
            const float x = start + 0.175f * float(k);
            p.push_back({x, -0.55f});
            p.push_back({x, -0.45f});
        }
    return p;
}

inline std::vector<float> placed(const std::vector<zvl::point2d>& unit, const placement& at)
{
    const double a = -double(at.roll) * std::numbers::pi / 180.0;
    const float c = float(std::cos(a)), s = float(std::sin(a));
    std::vector<float> out;
    for (const auto& u : unit) {
        const float x = u.x * at.size, y = u.y * at.size;
        out.push_back(at.cx + c * x - s * y);
        out.push_back(at.cy + s * x + c * y);
    }
    return out;
}

inline zvl::face_data synthetic_face(const placement& at = {})
{
    zvl::face_data f;
    f.landmarks = placed(unit_face(), at);
    f.brows_lms = placed(unit_brows(), at);
    return f;
}

inline zvl::full_image_t camera(std::uint8_t level = 100)
{
    return nn_test::uniform_bpc8(640, 480, zvl::interfaces::pixel_format::rgba, {level, level, level, 255});
}

inline std::shared_ptr<frame_data> frame_with(const zvl::full_image_t& image, std::vector<zvl::face_data> faces)
{
    auto frame = std::make_shared<frame_data>();
    frame->add_full_img(image);
    auto result = zvl::make_event<zvl::zor_recognition_result>();
    result->faces = std::move(faces);
    // As the face tracker sets it: landmarks lie in the stored pixels.
    result->basis_transform = zvl::features::mirror_then_basis(frame->get_event<zvl::full_image_t>());
    frame->add_event(std::move(result));
    return frame;
}

inline std::shared_ptr<frame_data> face_frame(const placement& at = {}, std::uint8_t level = 100)
{
    return frame_with(camera(level), {synthetic_face(at)});
}

} // namespace face_crop_test
