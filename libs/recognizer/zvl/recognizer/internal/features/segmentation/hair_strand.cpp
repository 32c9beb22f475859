/*
 * Warps the hair mask to camera resolution, cuts out the box around the hair and scales it up or
 * down, then brings the camera luma onto the same grid and clusters its horizontal derivative over
 * the hair pixels. Mask and luma must pass through the same shift and scaling, because the pixel
 * loops address both with the same x and y. The published transformation repeats that chain. A
 * frame with no usable hair mask, no hair or too few hair pixels gets no event, so the mask event
 * has to be in the frame before this runs.
 */
#include "zvl/recognizer/internal/features/segmentation/hair_strand.hpp"

#include "zvl/recognizer/internal/features/segmentation/whole_image_segmentation.hpp"
#include "zvl/recognizer/internal/nn/helpers/image_conversions.hpp"

#include <zvl/types/event_pool.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_events.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/types/mat_ops.hpp>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace zvl::features {

namespace {

// K-means needs at least this many samples, and the ranks written to the map run from 0 to one
// less.
constexpr int clusters = 5;
// The map's shorter side.
constexpr float map_side = 256.f;
// The hair box grows by this share of its size on each side.
constexpr double box_margin = 0.1;
// The blurred interior keeps this many pixels of the map's border out.
constexpr int blur_border = 5;

transformation translation(float dx, float dy)
{
    return transformation(transformation::mat_t{1.f, 0.f, dx, 0.f, 1.f, dy, 0.f, 0.f, 1.f});
}

transformation scaling(float s)
{
    return transformation(transformation::mat_t{s, 0.f, 0.f, 0.f, s, 0.f, 0.f, 0.f, 1.f});
}

// The full-resolution luma of the camera image, a copy.
cv::Mat luma_of(const full_image_t& image)
{
    if (const auto* bpc8 = std::get_if<bpc8_image_t>(&image.image)) {
        // The clone keeps the in-place RGB conversion away from the camera image's own pixels.
        cv::Mat rgb = full_image_as_mat(image).clone();
        nn::convert_to_rgb(rgb, bpc8->get_pixel_format());
        cv::Mat yuv, luma;
        cv::cvtColor(rgb, yuv, cv::COLOR_RGB2YUV);
        cv::extractChannel(yuv, luma, 0);
        return luma;
    }
    return nn::full_image_to_nv12_mats(image).luma.clone();
}

} // namespace

hair_strand::hair_strand() : base<hair_strand>("HairStrand") {}

void hair_strand::process_impl(frame_data& frame)
{
    const auto* hair = frame.find_event<hair_mask_event>();
    if (!hair)
        return;
    const auto& image = supported_camera_image(frame);
    const image_format& f = image.get_format();
    const int width = int(f.width), height = int(f.height);
    // The mask header below wraps the event's bytes without a copy and reads width x height of
    // them, so a shorter buffer must be turned away here.
    if (hair->width == 0 || hair->height == 0 ||
        hair->mask.size() < std::size_t(hair->width) * std::size_t(hair->height))
        return;
    const transformation& basis = image.basis_transform;

    // The hair mask at camera resolution, thresholded.
    const cv::Mat mask(int(hair->height), int(hair->width), CV_8UC1, const_cast<std::uint8_t*>(hair->mask.data()));
    cv::Mat canvas = cv::Mat::zeros(height, width, CV_8UC1);
    // The operator >> applies its left side first: mask pixels go back through the mask's own
    // transformation, then through the image's basis into buffer pixels.
    apply_transformation_to_mat(mask, canvas, hair->transformation.inverse() >> basis, 0, cv::BORDER_CONSTANT);
    cv::threshold(canvas, canvas, 127.5, 255, cv::THRESH_BINARY);

    // The hair box widened by a tenth on each side, inside the image.
    const cv::Rect box = cv::boundingRect(canvas);
    // A box at x = 100, 200 wide, gives x0 = 80 and x2 = 320. The right edge is counted from the
    // clamped x0, so a box at x = 5, 100 wide, spans 0 to 120.
    const int x0 = std::max(0, int(std::trunc(box.x - box_margin * box.width)));
    const int y0 = std::max(0, int(std::trunc(box.y - box_margin * box.height)));
    const int x2 = int(std::trunc(x0 + 1.2 * box.width));
    const int y2 = int(std::trunc(y0 + 1.2 * box.height));
    const int w = std::max(0, std::min(x2, width) - x0);
    const int h = std::max(0, std::min(y2, height) - y0);
    // An empty mask has an empty bounding box and ends here, which also keeps the divisions by the
    // shorter side below from meeting a zero.
    if (w == 0 || h == 0)
        return;

    const transformation shift = translation(-float(x0), -float(y0));
    cv::Mat crop = cv::Mat::zeros(h, w, CV_8UC1);
    apply_transformation_to_mat(canvas, crop, shift, 0, cv::BORDER_CONSTANT);
    const float s = map_side / float(std::min(w, h));
    // Sizes in whole numbers: the single-precision product can fall just
    // short (120 x (256 / 120) is 255.99998) and lose the last row.
    const int shorter = std::min(w, h);
    // A 120 x 300 crop becomes 256 columns by 300 * 256 / 120 = 640 rows; the 64-bit product
    // cannot overflow.
    const int rows = int(std::int64_t(h) * int(map_side) / shorter);
    const int cols = int(std::int64_t(w) * int(map_side) / shorter);
    cv::Mat scaled = cv::Mat::zeros(rows, cols, CV_8UC1);
    apply_transformation_to_mat(crop, scaled, scaling(s), 0, cv::BORDER_CONSTANT);
    const transformation to_map = basis >> shift >> scaling(s);

    // The luma of the region, zero outside the hair.
    cv::Mat luma = cv::Mat::zeros(rows, cols, CV_8UC1);
    apply_transformation_to_mat(luma_of(image), luma, shift >> scaling(s), 0, cv::BORDER_CONSTANT);
    cv::Mat hair_bits;
    // The mask becomes 0 or 1, so the 8-bit product below keeps the luma inside the hair instead
    // of saturating it.
    cv::divide(scaled, 255, hair_bits);
    luma = luma.mul(hair_bits);

    if (cols > 2 * blur_border && rows > 2 * blur_border) {
        // A view into luma, so the blur writes straight back into it; with a shorter side of 256
        // it is at least 246 pixels each way.
        cv::Mat inner = luma(cv::Rect(blur_border, blur_border, cols - 2 * blur_border, rows - 2 * blur_border));
        cv::GaussianBlur(inner, inner, cv::Size(3, 3), 3, 3, cv::BORDER_REFLECT_101);
    }
    cv::Mat derivative;
    // Float output keeps the sign: luma that falls from left to right gives negative values, which
    // end up in the low ranks.
    cv::Sobel(luma, derivative, CV_32F, 1, 0, 5, 1, 0, cv::BORDER_REFLECT_101);

    cv::Mat values(0, 1, CV_32FC1);
    // Samples are collected row by row under the test m[x] > 0. The labelling loop below must
    // visit the same pixels in the same order, since a label is tied to its pixel by position
    // alone.
    for (int y = 0; y < rows; ++y) {
        const std::uint8_t* m = scaled.ptr<std::uint8_t>(y);
        const float* d = derivative.ptr<float>(y);
        for (int x = 0; x < cols; ++x)
            if (m[x] > 0)
                values.push_back(d[x]);
    }
    // Too few hair pixels to form the clusters: nothing for this frame.
    if (values.rows < clusters)
        return;

    cv::Mat labels, centres;
    // Runs ten attempts and keeps the most compact one. The cluster numbers it returns are
    // arbitrary, which is why the centres are sorted before they become ranks.
    cv::kmeans(values, clusters, labels, cv::TermCriteria(cv::TermCriteria::EPS + cv::TermCriteria::COUNT, 10, 1.0), 10,
               cv::KMEANS_PP_CENTERS, centres);
    cv::Mat sorted;
    cv::sort(centres, sorted, cv::SORT_EVERY_COLUMN + cv::SORT_ASCENDING);
    const float* order = sorted.ptr<float>();

    // Pixels outside the hair stay 0, the same value as the lowest rank, so the hair area cannot
    // be read from this map alone.
    cv::Mat strands = cv::Mat::zeros(rows, cols, CV_8UC1);
    int k = 0;
    for (int y = 0; y < rows && k < labels.rows; ++y) {
        const std::uint8_t* m = scaled.ptr<std::uint8_t>(y);
        std::uint8_t* out = strands.ptr<std::uint8_t>(y);
        for (int x = 0; x < cols && k < labels.rows; ++x) {
            if (m[x] == 0)
                continue;
            const float centre = centres.at<float>(labels.at<int>(k++), 0);
            // Exact float comparison works here because sorted holds the same values as centres;
            // equal centres share the first matching rank.
            out[x] = std::uint8_t(std::find(order, order + clusters, centre) - order);
        }
    }

    auto event = make_event<hair_strand_mask_event>();
    event->width = std::uint32_t(cols);
    event->height = std::uint32_t(rows);
    // A freshly allocated matrix has no row padding, so this range is exactly rows x cols bytes.
    event->mask.assign(strands.datastart, strands.dataend);
    event->transformation = to_map;
    frame.add_event(std::move(event));
}

} // namespace zvl::features
