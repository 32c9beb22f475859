/*
 * Draws a soft mask for each brow from tracked landmarks, without a network. For each brow,
 * process_impl builds a crop transformation from the brow's points and carries those points into
 * crop pixels. draw_brow_mask then makes a closed outline from them, adds points along its edges,
 * averages neighbours, fills the shape and blurs it. Both masks leave in one event, and nothing is
 * published unless the face has its brow points.
 */
#include "zvl/recognizer/internal/features/face_crops/brows_segmentation.hpp"

#include "zvl/recognizer/internal/features/face_crops/face_crop_common.hpp"
#include "zvl/recognizer/internal/features/segmentation/whole_image_segmentation.hpp"
#include "zvl/recognizer/internal/nn/helpers/crop_transformations.hpp"

#include <zvl/types/face_data.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_results.hpp>
#include <zvl/types/full_image.hpp>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <array>
#include <cmath>

namespace zvl::features {

namespace {

constexpr int side = 256;
constexpr int brow_points = 10;
// The even points forward, then the odd points back: around the brow.
constexpr std::array<int, brow_points> polygon_order = {0, 2, 4, 6, 8, 9, 7, 5, 3, 1};
constexpr nn::crop_margins margins = {10.f, 10.f, 10.f, 10.f};
// The blurred inner square; the frame around it keeps its drawn values.
constexpr int frame_width = 5;
constexpr float weight = 0.333f;

int trunc_i(float v) { return static_cast<int>(std::trunc(v)); }

} // namespace

// The side comes from a tenth of the length: 100 pixels give trunc(9.5) = 9 and a side of 19.
// Truncation toward zero turns the -0.5 of a zero length into 0, so the side never falls below 1,
// and 2n + 1 keeps it odd as GaussianBlur requires.
int brow_blur_kernel(int dx, int dy)
{
    const double length = std::sqrt(double(dx) * dx + double(dy) * dy);
    return 2 * static_cast<int>(std::trunc(double(0.1f) * length - 0.5)) + 1;
}

// Reads 20 floats without checking the size, so the caller must pass all ten x, y pairs.
std::vector<std::uint8_t> draw_brow_mask(const std::vector<float>& crop_points)
{
    std::array<cv::Point, brow_points> q;
    for (int i = 0; i < brow_points; ++i) {
        const int k = polygon_order[std::size_t(i)];
        q[std::size_t(i)] = {trunc_i(crop_points[std::size_t(2 * k)]), trunc_i(crop_points[std::size_t(2 * k + 1)])};
    }
    // q[0] and q[4] are points 0 and 8, the ends of the even row, so d spans the brow's length.
    const cv::Point d = q[0] - q[4];

    std::vector<cv::Point> dense;
    // Every edge gives its start and two inner points, 30 points in all; an edge from x 10 to x 20
    // adds 13 and 16. The modulo closes the outline.
    for (int i = 0; i < brow_points; ++i) {
        const cv::Point a = q[std::size_t(i)], b = q[std::size_t((i + 1) % brow_points)];
        const cv::Point diff = b - a;
        dense.push_back(a);
        for (float t : {0.33f, 0.66f})
            dense.emplace_back(a.x + trunc_i(float(diff.x) * t), a.y + trunc_i(float(diff.y) * t));
    }
    const std::size_t n = dense.size();
    // The averages go into a second vector so that each reads unsmoothed neighbours. The weights
    // sum to 0.999 and the result is truncated, so three points at x 100 give 99.
    std::vector<cv::Point> smooth(n);
    for (std::size_t i = 0; i < n; ++i) {
        const cv::Point &p = dense[(i + n - 1) % n], &c = dense[i], &x = dense[(i + 1) % n];
        smooth[i] = {trunc_i((weight * float(p.x) + weight * float(c.x)) + weight * float(x.x)),
                     trunc_i((weight * float(p.y) + weight * float(c.y)) + weight * float(x.y))};
    }

    std::vector<std::uint8_t> bytes(std::size_t(side) * side, 0);
    // The Mat is a view of bytes, so drawing and blurring fill the returned vector directly.
    cv::Mat image(side, side, CV_8UC1, bytes.data());
    const cv::Point* contour = smooth.data();
    const int count = int(smooth.size());
    cv::fillPoly(image, &contour, &count, 1, cv::Scalar(255), cv::LINE_8);
    const int k = brow_blur_kernel(d.x, d.y);
    if (k > 1) {
        cv::Mat inner = image(cv::Rect(frame_width, frame_width, side - 2 * frame_width, side - 2 * frame_width));
        cv::GaussianBlur(inner, inner, cv::Size(k, k), 0, 0, cv::BORDER_REFLECT_101);
    }
    return bytes;
}

brows_segm::brows_segm() : base<brows_segm>("BrowsSegmentation") {}

void brows_segm::process_impl(frame_data& frame)
{
    const face_data* face = first_tracked_face(frame, true);
    if (!face)
        return;
    const float angle = roll_angle(face->landmarks, 36, 45);
    const full_image_t& image = supported_camera_image(frame);
    const transformation mb = mirror_then_basis(image);

    auto event = make_event<brows_mask>();
    byte_mask* masks[2] = {&event->left, &event->right};
    for (int brow = 0; brow < 2; ++brow) {
        const auto first = face->brows_lms.begin() + 2 * brow_points * brow;
        const std::vector<float> points(first, first + 2 * brow_points);
        const transformation c =
            nn::make_face_crop_transformation(image, points, side, side, margins, angle, {}, false);
        std::vector<float> in_crop(points.size());
        for (std::size_t i = 0; i < points.size(); i += 2) {
            const point2d p = c * point2d{points[i], points[i + 1]};
            in_crop[i] = p.x;
            in_crop[i + 1] = p.y;
        }
        byte_mask& m = *masks[brow];
        m.width = side;
        m.height = side;
        m.mask = draw_brow_mask(in_crop);
        // The brow points went through c alone, but the published transformation starts from
        // camera-image pixels, so mb has to come first.
        m.transformation = mb >> c;
    }
    frame.add_event(std::move(event));
}

} // namespace zvl::features
