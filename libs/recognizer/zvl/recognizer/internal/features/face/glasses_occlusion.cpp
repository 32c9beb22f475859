/*
 * Landmarks of the first face give a roll angle and a padded box, from which one transformation
 * from the frame space to the network crop is built. That transformation fills the image planes of
 * m_input and goes out with the mask, so callers can map points onto it. The last plane of m_input
 * carries the raw output of one run into the next, so results depend on the order of the calls
 * until clean() zeroes it.
 */
#include "zvl/recognizer/internal/features/face/glasses_occlusion.hpp"

#include "zvl/recognizer/internal/features/segmentation/whole_image_segmentation.hpp"
#include "zvl/recognizer/internal/nn/helpers/crop_transformations.hpp"
#include "zvl/recognizer/internal/nn/helpers/image_conversions.hpp"

#include <zvl/types/frame_data.hpp>
#include <zvl/types/rect_fitting.hpp>
#include <zvl/types/zor_recognition_result.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace zvl::features {

namespace {

constexpr std::size_t plane = std::size_t(face_occlusion_network::side) * face_occlusion_network::side;
constexpr std::size_t eye_outer_first = 36, eye_outer_second = 45;

// The roll of the line through the outer eye corners, degrees.
float roll_degrees(const std::vector<float>& l)
{
    // With corner 36 at the smaller x, level eyes give dy = 0 and dx < 0, so atan2 yields 180
    // degrees and the result is 0. A slightly negative dy gives nearly -360, which is the same
    // rotation.
    const float dy = l[2 * eye_outer_first + 1] - l[2 * eye_outer_second + 1];
    const float dx = l[2 * eye_outer_first] - l[2 * eye_outer_second];
    return float(double(std::atan2(dy, dx) * 180.f) / std::numbers::pi - 180.0);
}

} // namespace

face_occlusion_network::face_occlusion_network()
    : face_occlusion_network(make_runner_for_resource(model_resource, "occlusion"))
{}

// Four input planes: three for the image, the last for the previous output, which is zero before
// the first run.
face_occlusion_network::face_occlusion_network(std::unique_ptr<nn::coreml_runner> runner)
    : m_runner(std::move(runner)), m_input(4 * plane, 0.f), m_scratch(7 * plane, 0), m_output(plane, 0.f)
{
    std::fill_n(m_scratch.begin() + plane, 2 * plane, std::uint8_t{128});
}

face_occlusion_network::~face_occlusion_network() = default;

void face_occlusion_network::clean() { std::fill(m_input.begin(), m_input.end(), 0.f); }

occlusion_mask face_occlusion_network::run(const frame_data& frame)
{
    // The early exits all come before m_input is written, so a skipped frame keeps the previous
    // output for the next run.
    if (!m_runner || !m_runner->has_model())
        return {};
    const auto* result = frame.find_event<zor_recognition_result>();
    if (!result || result->faces.empty())
        return {};
    const std::vector<float>& l = result->faces.front().landmarks;
    if (l.size() < 2 * (eye_outer_second + 1))
        return {};

    // The landmark box in the frame turned upright.
    const float angle = roll_degrees(l);
    const transformation upright = nn::make_rotation_transformation(angle, 0.f, 0.f);
    float min_x = std::numeric_limits<float>::max(), min_y = min_x;
    float max_x = -min_x, max_y = -min_x;
    for (std::size_t i = 0; i + 1 < l.size(); i += 2) {
        const point2d p = upright * point2d{l[i], l[i + 1]};
        min_x = std::min(min_x, p.x), max_x = std::max(max_x, p.x);
        min_y = std::min(min_y, p.y), max_y = std::max(max_y, p.y);
    }
    const auto wd = std::int32_t(max_x - min_x), ht = std::int32_t(max_y - min_y);
    // Margins are 20% of the box at the left, right and bottom and 50% on top. A 100 x 100 box at
    // (50, 60) becomes 140 x 170 at (30, 10).
    const pixel_rect crop{std::int32_t(float(std::int32_t(min_x)) - 0.2f * float(wd)),
                          std::int32_t(float(std::int32_t(min_y)) - 0.5f * float(ht)), std::int32_t(1.4f * float(wd)),
                          std::int32_t(1.7f * float(ht))};
    // Back to landmark coordinates, because the chain below scales there first and only then
    // rotates about the crop centre (64, 64).
    pixel_rect source = upright.inverse().transform_rect(crop);
    if (source.width == 0)
        return {};
    pixel_rect target{0, 0, side, side};
    fit_rects_aspect_ratio(source, target, fit_mode::fit_inside);
    const transformation to_crop = result->basis_transform >>
                                   transformation(source, target, transformation::deg_0, false, false) >>
                                   nn::make_rotation_transformation(angle, side * 0.5f, side * 0.5f);

    nn::fill_yuv_planar_input(frame, m_input.data(), m_scratch.data(), side, side, 2.0 / 255.0, -1.0, to_crop, 0);
    // The network takes Y, V, U.
    std::swap_ranges(m_input.begin() + plane, m_input.begin() + 2 * plane, m_input.begin() + 2 * plane);

    m_runner->add_tensor(false, m_input.data(), std::int32_t(nn::tensor_kind::float32), side, side, 4, 0);
    m_runner->add_tensor(true, m_output.data(), std::int32_t(nn::tensor_kind::float32), plane, 1, 1, 0);
    timed_run{*m_runner}();

    // The feedback is the raw output; the 0.5 threshold below shapes only the returned mask, where
    // exactly 0.5 becomes 0.
    std::copy(m_output.begin(), m_output.end(), m_input.begin() + 3 * plane);
    occlusion_mask out;
    out.mask.resize(plane);
    std::transform(m_output.begin(), m_output.end(), out.mask.begin(),
                   [](float v) { return v > 0.5f ? std::uint8_t{255} : std::uint8_t{0}; });
    out.to_mask = to_crop;
    return out;
}

} // namespace zvl::features
