/*
 * Fills marked areas of the camera image with network output and publishes the result as a new
 * image. The inpaint method builds a nine-plane square from the image, mask, ellipse regions and
 * face lines, runs the network, then sends the hole pixels through write_holes into a YUV or 8-bit
 * copy of the newest camera image. Coordinate systems are linked by transformations chained with
 * >>, the left one applied first. The state's buffers are overwritten by each pass, so one
 * instance must not run two passes at once. Its scratch buffer serves twice within a pass, which
 * fixes the order of the steps.
 */
#include "zvl/recognizer/internal/features/retouching/face_reconstruction.hpp"

#include "zvl/recognizer/internal/features/camera_image_step.hpp"
#include "zvl/recognizer/internal/features/face_crops/face_crop_common.hpp"
#include "zvl/recognizer/internal/features/segmentation/whole_image_segmentation.hpp"
#include "zvl/recognizer/internal/nn/helpers/image_conversions.hpp"

#include <zvl/types/event_pool.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_results.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/types/mat_ops.hpp>
#include <zvl/types/planar_image.hpp>
#include <zvl/types/rect_fitting.hpp>
#include <zvl/types/zor_recognition_result.hpp>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace zvl::features {

namespace {

constexpr int side = 512;
// Pixels in one plane, 512 * 512 = 262144; plane n of a tensor starts n times this many floats in.
constexpr std::size_t plane = std::size_t(side) * side;
// Planes 0 to 2 hold the colour, 3 to 5 the known-pixel marks and 6 to 8 the face drawing; the two
// constants below name the first plane of the later groups.
constexpr int input_planes = 9;
constexpr int output_planes = 3;
constexpr int known_plane = 3;
constexpr int drawing_plane = 6;
constexpr int border_constant = 0;
constexpr int rgb_subsampling = 2;

constexpr const char* unsupported_image = "Unsupported image type";
constexpr const char* zero_size = "Image can not be zero size";
constexpr const char* bad_mask = "Mask size does not match its width and height";

struct drawing_row {
    std::vector<int> landmarks; // counted from 1
    cv::Scalar colour;          // R, G, B, 0
};

// Both ends are included: run_of(18, 22) gives the five numbers 18 to 22.
std::vector<int> run_of(int first, int last)
{
    std::vector<int> v;
    for (int n = first; n <= last; ++n)
        v.push_back(n);
    return v;
}

// The lines of the face drawing, in drawing order. Built once, read by any
// thread.
const std::vector<drawing_row>& face_drawing()
{
    // A function-local static is initialised once even when several threads arrive together, and
    // the rows are const afterwards, so readers need no lock.
    static const std::vector<drawing_row> rows = [] {
        std::vector<int> lips_outer = run_of(49, 60);
        // Repeating the first landmark closes the outline, because lines are drawn just between
        // neighbours in a row.
        lips_outer.push_back(49);
        return std::vector<drawing_row>{
            {run_of(18, 22), {1.0, 0.5, 0.0, 0.0}},
            {run_of(23, 27), {1.0, 1.0, 0.0, 0.0}},
            {{37, 38, 39, 40, 41, 42, 37}, {75.0 / 255.0, 0.0, 130.0 / 255.0, 0.0}},
            {{43, 44, 45, 46, 47, 48, 43}, {148.0 / 255.0, 0.0, 211.0 / 255.0, 0.0}},
            {{28, 29, 30, 31, 32, 33, 34, 35, 36, 31}, {0.0, 1.0, 0.0, 0.0}},
            {run_of(1, 17), {1.0, 0.0, 0.0, 0.0}},
            {lips_outer, {0.0, 0.0, 1.0, 0.0}},
            {{49, 61, 62, 63, 64, 65, 55, 65, 66, 67, 68, 61}, {0.0, 0.0, 1.0, 0.0}},
        };
    }();
    return rows;
}

// The returned matrix is a view of the tensor's own memory, so drawing into it changes the network
// input directly. It must not outlive the vector or a reallocation of it.
cv::Mat plane_of(std::vector<float>& tensor, int index)
{
    return cv::Mat(side, side, CV_32FC1, tensor.data() + std::size_t(index) * plane);
}

// The first tracked face's landmarks, when the frame has a face with all of
// them.
const std::vector<float>* drawable_landmarks(const frame_data& frame, transformation& result_transform)
{
    // The returned pointer refers to data inside the frame's event and must not outlive it. When
    // null is returned, result_transform is left as the caller set it.
    const auto* result = frame.find_event<zor_recognition_result>();
    if (!result || result->faces.empty())
        return nullptr;
    const auto& landmarks = result->faces.front().landmarks;
    if (landmarks.size() < landmark_floats)
        return nullptr;
    result_transform = result->basis_transform;
    return &landmarks;
}

// Applies a row-major 3 x 3 matrix to the point (x, y, 1) and divides by the third component. With
// a last row of 0, 0, 1 the divisor is 1 and the mapping is affine.
cv::Point2f project(const transformation& k, float x, float y)
{
    const auto& m = k.get_mat();
    const float w = m[6] * x + m[7] * y + m[8];
    return {(m[0] * x + m[1] * y + m[2]) / w, (m[3] * x + m[4] * y + m[5]) / w};
}

// Rows are copied one by one because a matrix may have padding between them, while the plane is
// packed without gaps.
color_plane copy_to_plane(const cv::Mat& m)
{
    const std::size_t row = m.cols * m.elemSize();
    color_plane p = make_color_plane_for_overwrite(row * std::size_t(m.rows));
    for (int y = 0; y < m.rows; ++y)
        std::memcpy(p.get() + row * std::size_t(y), m.ptr(y), row);
    return p;
}

} // namespace

// The first list entry is a header with the target width, height and fit mode; the entries after
// it are regions given by centre and size. An entry of (100, 50, 20, 10) becomes the rectangle x
// 90, y 45, width 20, height 10. A list holding just the header yields no regions.
repaint_regions read_repaint_regions(const frame_data& frame)
{
    repaint_regions r;
    const auto* params = frame.find_event<feature_parameters>();
    if (!params)
        return r;
    const auto it = params->parameters.find(interfaces::feature_id::face_acne);
    if (it == params->parameters.end() || it->second.empty())
        return r;
    const auto& list = it->second;
    r.target_width = std::int32_t(list[0].x);
    r.target_height = std::int32_t(list[0].y);
    r.fit_mode = std::uint8_t(std::int32_t(list[0].z));
    for (std::size_t i = 1; i < list.size(); ++i) {
        const auto& p = list[i];
        r.regions.push_back(
            {std::int32_t(p.x - p.z * 0.5f), std::int32_t(p.y - p.w * 0.5f), std::int32_t(p.z), std::int32_t(p.w)});
    }
    return r;
}

// Growing by a quarter of the size on either side keeps the centre. A rectangle at (100, 100) of
// 40 x 20 gives a 60 x 30 ellipse: cx = (2 * 90 + 60) / 2 = 120 and cy = (2 * 95 + 30) / 2 = 110.
// Fractions are dropped at each conversion, so odd sizes can shift the centre by a pixel.
ellipse_box region_ellipse(const pixel_rect& q)
{
    const auto w = float(q.width), h = float(q.height);
    const auto a = std::int32_t(1.5f * w), b = std::int32_t(1.5f * h);
    const std::int32_t cx = (2 * std::int32_t(float(q.x) - 0.25f * w) + a) / 2;
    const std::int32_t cy = (2 * std::int32_t(float(q.y) - 0.25f * h) + b) / 2;
    return {float(cx), float(cy), a, b};
}

std::uint8_t paint_byte(float v)
{
    const long b = std::lroundf((v + 1.f) * 127.5f);
    // Clamping has to come before the narrowing, or a value slightly above 1 that rounds to 256
    // would wrap to 0.
    return std::uint8_t(std::clamp(b, 0L, 255L));
}

// The extra pixel makes neighbouring tiles overlap, so rounding leaves no unwritten seams between
// them. A covered rectangle at (10, 20) of 2 x 2 becomes 3 x 3; one at x = -1 of width 2 is cut to
// columns 0 and 1.
pixel_rect write_back_tile(const pixel_rect& covered, std::int32_t cols, std::int32_t rows)
{
    const std::int32_t x0 = std::max(covered.x, 0), y0 = std::max(covered.y, 0);
    const std::int32_t x1 = std::min(covered.x + covered.width + 1, cols);
    const std::int32_t y1 = std::min(covered.y + covered.height + 1, rows);
    if (x1 - x0 <= 0 || y1 - y0 <= 0)
        return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

struct face_reconstruction<nn::coreml_runner>::state {
    std::unique_ptr<nn::coreml_runner> runner;
    // Colour, known marks and drawing lie plane after plane, not interleaved, in the order set by
    // the plane constants.
    std::vector<float> input = std::vector<float>(plane * input_planes, 0.f);
    // The RGB square and the resampled mask.
    std::vector<std::uint8_t> scratch = std::vector<std::uint8_t>(plane * 7, 0);
    std::vector<float> output = std::vector<float>(plane * output_planes, 0.f);
    // Reused from pass to pass.
    cv::Mat drawing;
    cv::Mat result_square;
    cv::Mat yuv_planes;
    cv::Mat u_full, v_full;
    cv::Mat tile;
};

face_reconstruction<nn::coreml_runner>::face_reconstruction()
    : base<face_reconstruction<nn::coreml_runner>>("FaceRestoration"), m_state(std::make_unique<state>())
{
    // A runner without a model is tolerated here; inpaint checks for that on each call and then
    // leaves the frame unchanged.
    m_state->runner = make_runner_for_resource("cml/coreMLPaint.mlmodelc", "face_model_cml");
}

face_reconstruction<nn::coreml_runner>::~face_reconstruction() = default;

// The network input is the one buffer cleared, and inpaint refills all its planes before a run, so
// no result carries over from an earlier frame.
void face_reconstruction<nn::coreml_runner>::clean_impl()
{
    std::fill(m_state->input.begin(), m_state->input.end(), 0.f);
}

namespace {

// Writes the hole pixels of the result square (three bytes per pixel) into
// a destination through `put(row, column, pixel)`.
template <class Put>
void write_holes(const cv::Mat& square, const cv::Mat& holes, const transformation& tb, std::int32_t cols,
                 std::int32_t rows, cv::Mat& tile, Put put)
{
    for (int y = 0; y < side; ++y) {
        const float* h = holes.ptr<float>(y);
        for (int x = 0; x < side; ++x) {
            // The known plane holds exactly 1 for kept pixels and 0 for holes, so the threshold
            // merely separates the two.
            if (h[x] > 0.5f)
                continue;
            // A square pixel may cover several image pixels. For an image twice as large as the
            // square it covers 2 x 2, and the tile becomes 3 x 3 before clipping.
            const pixel_rect r = write_back_tile(tb.transform_rect({x, y, 1, 1}), cols, rows);
            if (r.width <= 0)
                continue;
            tile.create(r.height, r.width, CV_8UC3);
            // Moves the tile's corner to the origin, so that just these few pixels are resampled
            // instead of a whole image-sized result.
            const transformation shift(1.f, 1.f, -float(r.x), -float(r.y), transformation::deg_0, false, false);
            apply_transformation_to_mat(square, tile, tb >> shift, 0, border_constant);
            for (int ty = 0; ty < r.height; ++ty) {
                const auto* t = tile.ptr<cv::Vec3b>(ty);
                for (int tx = 0; tx < r.width; ++tx)
                    put(r.y + ty, r.x + tx, t[tx]);
            }
        }
    }
}

} // namespace

// A null mask is allowed as long as the effect lists regions; with neither there is nothing to
// repaint. Mask and regions can also be combined, and their holes then add up.
void face_reconstruction<nn::coreml_runner>::inpaint(frame_data& frame, const byte_mask* mask)
{
    state& s = *m_state;
    if (!s.runner->has_model())
        return;
    const full_image_t camera = frame.get_event<full_image_t>();
    const repaint_regions params = read_repaint_regions(frame);
    if (!mask && params.regions.empty())
        return;

    // Target coordinates, and the camera image's basis fitted whole into
    // the square.
    pixel_rect fitted = camera.full_roi;
    // Without parameters the target is 0 x 0. No transformation can be built on an empty
    // rectangle, so the image's own basis transformation is used instead.
    pixel_rect target{0, 0, params.target_width, params.target_height};
    fit_rects_aspect_ratio(fitted, target, static_cast<fit_mode>(params.fit_mode));
    const transformation tp = target.width >= 1 && target.height >= 1
                                  ? transformation(fitted, target, transformation::deg_0, false, false)
                                  : camera.basis_transform;
    pixel_rect basis = camera.full_roi;
    pixel_rect square{0, 0, side, side};
    fit_rects_aspect_ratio(basis, square, fit_mode::fit_inside);
    const transformation t(basis, square, transformation::deg_0, false, false);
    // Takes a region from target coordinates back to the image's basis and from there onto the
    // square.
    const transformation tr = tp.inverse() >> t;

    const cv::Mat rgb =
        nn::transform_fullimg_rgb_into_buf(camera, s.scratch.data(), side, side, t, border_constant, rgb_subsampling);
    // Starts from a square that is fully known and has an empty drawing; the steps below punch the
    // holes and add the lines.
    for (int k = known_plane; k < input_planes; ++k)
        plane_of(s.input, k).setTo(k < drawing_plane ? 1.0 : 0.0);
    // Maps bytes to -1..1, so 0 becomes -1 and 255 becomes 1. This must happen before the mask is
    // resampled, which reuses the scratch memory holding the RGB square.
    nn::split_to_planar(rgb, s.input.data(), side, side, 2.0 / 255.0, -1.0);

    if (mask) {
        // The matrix built below has no length of its own to check against, so a short vector
        // would be read past its end.
        if (mask->mask.size() < std::size_t(mask->width) * mask->height)
            throw std::invalid_argument(bad_mask);
        cv::Mat resampled(side, side, CV_8UC1, s.scratch.data());
        resampled.setTo(0);
        const cv::Mat src(int(mask->height), int(mask->width), CV_8UC1, const_cast<std::uint8_t*>(mask->mask.data()));
        // Goes from mask pixels through the basis to the square. Square pixels outside the mask
        // keep the value 0.
        apply_transformation_to_mat(src, resampled, mask->transformation.inverse() >> t, 0, border_constant);
        float* colour = s.input.data();
        float* known = s.input.data() + known_plane * plane;
        for (std::size_t i = 0; i < plane; ++i) {
            // The flag chooses which side of the mask is repainted. With aux_flag false, a byte of
            // 200 becomes a hole and 100 is kept; with aux_flag true it is the other way round.
            if ((resampled.data[i] >= 128) == mask->aux_flag)
                continue;
            for (int c = 0; c < 3; ++c) {
                // In the -1..1 range 1 is white, so a hole is white in all three colour planes and
                // 0 in all three known planes.
                colour[c * plane + i] = 1.f;
                known[c * plane + i] = 0.f;
            }
        }
    }

    for (int c = 0; c < 3; ++c)
        for (int pass = 0; pass < 2; ++pass) {
            // The first pass whitens the ellipse in a colour plane, the second zeroes it in the
            // matching known plane. Both must use the same shape, or colour and marks would
            // disagree about the hole.
            cv::Mat target_plane = plane_of(s.input, pass == 0 ? c : c + known_plane);
            for (const pixel_rect& region : params.regions) {
                const ellipse_box e = region_ellipse(tr.transform_rect(region));
                // LINE_8 fills without blended edges, which keeps the known plane at exactly 0 or
                // 1.
                cv::ellipse(target_plane,
                            cv::RotatedRect({e.cx, e.cy}, cv::Size2f(float(e.width), float(e.height)), 0.f),
                            cv::Scalar(pass == 0 ? 1.0 : 0.0), -1, cv::LINE_8);
            }
        }

    // An empty face list or a face without all its landmarks draws nothing.
    transformation z;
    if (const std::vector<float>* landmarks = drawable_landmarks(frame, z)) {
        s.drawing.create(side, side, CV_32FC3);
        s.drawing.setTo(cv::Scalar::all(0.0));
        // Landmarks go from the recognition result's coordinates to the basis and then onto the
        // square.
        const transformation k = z.inverse() >> t;
        for (const drawing_row& row : face_drawing()) {
            // The origin stands for no previous point, so the first landmark of a row starts a
            // line without drawing one from the corner.
            cv::Point2f previous(0.f, 0.f);
            for (int n : row.landmarks) {
                // Landmark numbers count from 1 with two floats each: number 18 is found at floats
                // 34 and 35.
                const std::size_t i = std::size_t(2 * n - 2);
                const cv::Point2f p = project(k, (*landmarks)[i], (*landmarks)[i + 1]);
                if (previous != cv::Point2f(0.f, 0.f))
                    cv::line(s.drawing, {int(std::lround(previous.x)), int(std::lround(previous.y))},
                             {int(std::lround(p.x)), int(std::lround(p.y))}, row.colour, 3, cv::LINE_AA);
                previous = p;
            }
        }
        // The drawing's colours are already in 0..1 and enter the network unscaled, unlike the
        // camera colours.
        nn::split_to_planar(s.drawing, s.input.data() + drawing_plane * plane, side, side, 1.0, 0.0);
    }

    s.runner->add_tensor(false, s.input.data(), std::int32_t(nn::tensor_kind::float32), side, side, input_planes, 0);
    s.runner->add_tensor(true, s.output.data(), std::int32_t(nn::tensor_kind::float32), side, side, output_planes, 0);
    timed_run{*s.runner}();

    // Turns the network's three separate planes into interleaved bytes, the layout the resampling
    // in write_holes works on.
    s.result_square.create(side, side, CV_8UC3);
    for (int y = 0; y < side; ++y) {
        auto* row = s.result_square.ptr<cv::Vec3b>(y);
        for (int x = 0; x < side; ++x) {
            const std::size_t i = std::size_t(y) * side + std::size_t(x);
            row[x] = {paint_byte(s.output[i]), paint_byte(s.output[plane + i]), paint_byte(s.output[2 * plane + i])};
        }
    }
    // The three known planes are always written alike, so the first one alone tells where the
    // holes are.
    const cv::Mat holes = plane_of(s.input, known_plane);

    // Written into the newest camera image, which another pass or the nails
    // may have published since this pass read its input.
    const auto step = camera_image_step();
    const full_image_t& target_image = frame.get_event<full_image_t>();
    // The square was built from the earlier image, but the pixels go into this one; the shared
    // basis connects the two.
    const transformation tb = t.inverse() >> target_image.basis_transform;
    if (target_image.image.valueless_by_exception())
        throw std::runtime_error(unsupported_image);
    const image_format format = target_image.get_format();
    if (format.width == 0 || format.height == 0)
        throw std::runtime_error(zero_size);

    if (const auto* yuv = std::get_if<yuv_image_t>(&target_image.image)) {
        const color_range range = yuv->get_yuv_format().range;
        cv::cvtColor(s.result_square, s.result_square, cv::COLOR_BGR2RGB);
        // Room for 512 rows of Y followed by quarter-size U and V planes: 262144 + 65536 + 65536
        // bytes, which is 768 rows of 512.
        s.yuv_planes.create(side + side / 2, side, CV_8UC1);
        std::uint8_t* y_plane = s.yuv_planes.data;
        std::uint8_t* u_plane = y_plane + plane;
        std::uint8_t* v_plane = u_plane + plane / 4;
        nn::rgb_to_yuv_i420(range, s.result_square.data, side * 3, y_plane, side, u_plane, side / 2, v_plane, side / 2,
                            side, side);
        // Chroma is enlarged to the full square so that each pixel can carry its Y, U and V
        // together and write_holes can treat it like a three-channel image.
        cv::resize(cv::Mat(side / 2, side / 2, CV_8UC1, u_plane), s.u_full, {side, side}, 0, 0, cv::INTER_LINEAR);
        cv::resize(cv::Mat(side / 2, side / 2, CV_8UC1, v_plane), s.v_full, {side, side}, 0, 0, cv::INTER_LINEAR);
        const cv::Mat yuv_mats[] = {cv::Mat(side, side, CV_8UC1, y_plane), s.u_full, s.v_full};
        cv::merge(yuv_mats, 3, s.result_square);

        const nn::nv12_planes src = nn::full_image_to_nv12_mats(target_image);
        // The clones take the changes, so the image already in the frame keeps its pixels for
        // whoever still reads it.
        cv::Mat luma = src.luma.clone(), chroma = src.chroma.clone();
        write_holes(s.result_square, holes, tb, luma.cols, luma.rows, s.tile,
                    [&](int row, int col, const cv::Vec3b& p) {
                        luma.at<std::uint8_t>(row, col) = p[0];
                        // One U, V pair serves 2 x 2 luma pixels. Row 11, column 7 uses chroma row
                        // 5 and bytes 6 and 7; the last write to a block sets its chroma.
                        std::uint8_t* uv = chroma.ptr<std::uint8_t>(row / 2) + (col & ~1);
                        uv[0] = p[1];
                        uv[1] = p[2];
                    });
        // Marked with the camera image's own range and standard: the pixels
        // are its own or were converted with its range.
        yuv_format_t published = yuv->get_yuv_format();
        published.format = yuv_layout::nv12;
        yuv_image_t image(copy_to_plane(luma), copy_to_plane(chroma), nullptr, format, published);
        frame.add_event(make_event<full_image_t>(std::move(image)));
        return;
    }
    if (const auto* bpc8 = std::get_if<bpc8_image_t>(&target_image.image)) {
        // Cloned before the conversion, because convert_to_rgb works in place and the frame's
        // image must stay as it is.
        cv::Mat copy = full_image_as_mat(target_image).clone();
        nn::convert_to_rgb(copy, bpc8->get_pixel_format());
        write_holes(s.result_square, holes, tb, copy.cols, copy.rows, s.tile,
                    [&](int row, int col, const cv::Vec3b& p) { copy.at<cv::Vec3b>(row, col) = p; });
        bpc8_image_t image(copy_to_plane(copy), interfaces::pixel_format::rgb, format);
        frame.add_event(make_event<full_image_t>(std::move(image)));
        return;
    }
    throw std::runtime_error(unsupported_image);
}

} // namespace zvl::features
