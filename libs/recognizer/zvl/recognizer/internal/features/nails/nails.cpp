/*
 * Finds nails with a segmentation network and publishes the camera image with them repainted,
 * followed by a result holding the mask, pixel lists and centroids. Each frame is brought upright
 * and shrunk to the network's grid; a filter decides whether the network runs again or its last
 * output is reused. That output, enlarged to camera size, weights the repainting of each connected
 * blob in the newest camera image. The feature's state keeps the last output and paint along with
 * working buffers, so one object must not process two frames at once.
 */
#include "zvl/recognizer/internal/features/nails/nails.hpp"

#include "zvl/recognizer/internal/features/camera_image_step.hpp"
#include "zvl/recognizer/internal/features/segmentation/whole_image_segmentation.hpp"
#include "zvl/recognizer/internal/nn/frame_skip_filter.hpp"
#include "zvl/recognizer/internal/nn/helpers/image_conversions.hpp"

#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_results.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/types/planar_image.hpp>
#include <zvl/utils/log.hpp>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace zvl::features {

namespace {

constexpr int net_width = 288;
constexpr int net_height = 512;
constexpr std::size_t pixels = std::size_t(net_width) * net_height;
constexpr int planes = 3;
// Components larger than this keep their pixel list.
constexpr int listed_area = 100;
// Below this luminance deviation a nail is flat and gets no gloss.
constexpr double flat_deviation = 1e-6;
// The two shares add up to 1: a pixel that is fully nail keeps a tenth of its own value and takes
// nine tenths of the target colour.
constexpr float target_share = 0.9f;
constexpr float shaded_share = 0.1f;

const log_tag nails_tag{"nails"};
constexpr const char* missing_parameters = "`feature_parameters` is missing, using default RED color and gloss 50.";
constexpr const char* unsupported_image = "Unsupported image type";
constexpr const char* zero_size = "Image can not be zero size";

std::uint8_t sat(double v) { return cv::saturate_cast<std::uint8_t>(v); }

// The paint of the frame: the effect's NAILS entry, or the defaults.
nail_paint paint_of(const frame_data& frame)
{
    nail_paint paint;
    const auto* params = frame.find_event<feature_parameters>();
    // The warning appears once per process, not once per frame. Parameters that merely lack a
    // nails entry give the defaults silently, and an entry with a single vector sets the colour
    // but leaves the default gloss.
    if (!params || params->parameters.empty()) {
        static std::once_flag warned;
        std::call_once(warned, [] { log_warning(nails_tag, "%s", missing_parameters); });
        return paint;
    }
    const auto it = params->parameters.find(interfaces::feature_id::nails);
    if (it == params->parameters.end() || it->second.empty())
        return paint;
    const auto& c = it->second[0];
    paint.colour = {c.x, c.y, c.z, c.w};
    if (it->second.size() >= 2)
        paint.gloss = double(it->second[1].x);
    return paint;
}

bool same_paint(const nail_paint& a, const nail_paint& b)
{
    // A NaN never matches, so it reruns the network.
    return a.colour[0] == b.colour[0] && a.colour[1] == b.colour[1] && a.colour[2] == b.colour[2] &&
           a.colour[3] == b.colour[3] && a.gloss == b.gloss;
}

} // namespace

void recolor_nails(const nail_paint& paint, const cv::Mat& u, cv::Mat& image, nails_segm_result& result)
{
    nail_buffers buffers;
    recolor_nails(paint, u, image, result, buffers);
}

// Here u is the background share per pixel, 0 on a nail and 1 off it, as floats in the size of
// image. The RGB image is changed in place, so a caller's matrix over foreign memory sees the
// paint there.
void recolor_nails(const nail_paint& paint, const cv::Mat& u, cv::Mat& image, nails_segm_result& result,
                   nail_buffers& buffers)
{
    cv::Mat& labels = buffers.labels;
    const cv::Mat& stats = buffers.stats;
    // Turns the background share into a nail byte, 255 - 255u. The threshold then clears bytes of
    // 0 and 1: a nail share of 0.01 gives 3 and stays, while 0.005 gives 1 and is dropped.
    u.convertTo(buffers.bytes, CV_8U, -255.0, 255.0);
    cv::threshold(buffers.bytes, buffers.mask, 1, 255, cv::THRESH_TOZERO);
    const int n = cv::connectedComponentsWithStats(buffers.mask, labels, buffers.stats, buffers.centroids, 8, CV_32S);
    const cv::Mat& centroids = buffers.centroids;

    // One box per component, sized to the count.
    const std::size_t boxes = std::size_t(std::max(n - 1, 0));
    auto& min_x = buffers.min_x;
    auto& max_x = buffers.max_x;
    auto& min_y = buffers.min_y;
    auto& max_y = buffers.max_y;
    // Minima start beyond the last column and row and maxima at 0, so a component's first pixel
    // sets its box.
    min_x.assign(boxes, image.cols);
    max_x.assign(boxes, 0);
    min_y.assign(boxes, image.rows);
    max_y.assign(boxes, 0);
    // Emptied, not freed: the lists of the last frame keep their memory.
    result.components.resize(std::size_t(n));
    for (auto& list : result.components)
        list.clear();
    for (int y = 0; y < image.rows; ++y) {
        const int* row = labels.ptr<int>(y);
        for (int x = 0; x < image.cols; ++x) {
            const int label = row[x];
            if (label <= 0)
                continue;
            // Components of 100 pixels or fewer are painted like the others but leave their list
            // empty. Points are stored as row, then column.
            if (stats.at<int>(label, cv::CC_STAT_AREA) > listed_area)
                result.components[std::size_t(label)].push_back({float(y), float(x)});
            const std::size_t b = std::size_t(label - 1);
            min_x[b] = std::min(min_x[b], x);
            max_x[b] = std::max(max_x[b], x);
            min_y[b] = std::min(min_y[b], y);
            max_y[b] = std::max(max_y[b], y);
        }
    }
    // Makes the maxima exclusive: columns 10 to 14 become 10 and 15, a width of 5.
    for (std::size_t b = 0; b < boxes; ++b) {
        ++max_x[b];
        ++max_y[b];
    }

    // A one-pixel image takes the paint through the same conversion as the nails, so both are in
    // the same colour space. A component of 0.5 truncates to 127.
    const cv::Mat target_rgb(1, 1, CV_8UC3,
                             cv::Scalar(std::trunc(paint.colour[0] * 255.f), std::trunc(paint.colour[1] * 255.f),
                                        std::trunc(paint.colour[2] * 255.f)));
    cv::Mat target;
    cv::cvtColor(target_rgb, target, cv::COLOR_RGB2YCrCb);
    const cv::Vec3b t = target.at<cv::Vec3b>(0, 0);
    const double share = double(target_share);
    const double yt = sat(std::nearbyint(t[0] * share)), crt = sat(std::nearbyint(t[1] * share)),
                 cbt = sat(std::nearbyint(t[2] * share));

    for (int label = 1; label < n; ++label) {
        const std::size_t b = std::size_t(label - 1);
        const cv::Rect box(min_x[b], min_y[b], max_x[b] - min_x[b], max_y[b] - min_y[b]);
        // A view, not a copy: the conversions keep size and type, so they write into image itself.
        // Pixels in the box with another label are converted there and back too, but both passes
        // skip them.
        cv::Mat v = image(box);
        const cv::Mat l = labels(box), uu = u(box);
        cv::cvtColor(v, v, cv::COLOR_RGB2YCrCb);

        // The first pass gathers luminance statistics and fades the old chroma towards neutral 128
        // by the nail share w. With w = 0.5, a chroma of 180 becomes 90 + 64 = 154.
        double sum = 0.0, squares = 0.0, count = 0.0;
        for (int y = 0; y < v.rows; ++y)
            for (int x = 0; x < v.cols; ++x) {
                if (l.at<int>(y, x) != label)
                    continue;
                cv::Vec3b& p = v.at<cv::Vec3b>(y, x);
                const double w = 1.0 - double(uu.at<float>(y, x));
                const double luma = p[0] / 255.0;
                sum += luma;
                squares += luma * luma;
                count += 1.0;
                const int c = sat(std::nearbyint(128.0 * w));
                p[0] = std::uint8_t(std::min(sat(std::nearbyint(w * p[0])) + sat(std::nearbyint((1 - w) * p[0])), 255));
                p[1] = std::uint8_t(std::min(sat(std::nearbyint((1 - w) * p[1])) + c, 255));
                p[2] = std::uint8_t(std::min(sat(std::nearbyint((1 - w) * p[2])) + c, 255));
            }
        const double mean = sum / count;
        // Rounding can push the variance slightly below zero, hence the clamp before the root. The
        // count is at least 1, as every label has a pixel.
        const double deviation = std::sqrt(std::max(squares / count - mean * mean, 0.0));
        // A flat nail has no shading to keep.
        const double gloss = deviation < flat_deviation ? 0.0 : paint.gloss / (255.0 * deviation);

        // The second pass mixes in the target and stretches the nail's own shading so that one
        // standard deviation equals paint.gloss levels. With mean 0.5, deviation 0.1 and gloss 50,
        // a luminance of 153 lies 25.5 above the mean and gains 50; for w = 1 and yt = 68 the
        // result is 15.3 + 68 + 50, stored as 133. OpenCV may spread forEach over threads, so the
        // lambda writes only its own pixel.
        v.forEach<cv::Vec3b>([&](cv::Vec3b& p, const int* pos) {
            if (l.at<int>(pos[0], pos[1]) != label)
                return;
            const double w = 1.0 - double(uu.at<float>(pos[0], pos[1]));
            const double keep = (1.0 - w) + double(shaded_share) * w;
            const double value = p[0] * keep + (yt + (p[0] - 255.0 * mean) * gloss) * w;
            p[0] = value > 255.0 ? 255 : std::uint8_t(std::trunc(std::max(value, 0.0)));
            p[1] = std::uint8_t(std::trunc(std::trunc(p[1] * keep) + crt * w));
            p[2] = std::uint8_t(std::trunc(std::trunc(p[2] * keep) + cbt * w));
        });
        cv::cvtColor(v, v, cv::COLOR_YCrCb2RGB);
    }

    // Label 0, the background, gets an entry too, which keeps centroids and components on the same
    // index. OpenCV gives x first; the swap matches the pixel lists.
    result.centroids.clear();
    for (int label = 0; label < n; ++label)
        result.centroids.push_back({float(centroids.at<double>(label, 1)), float(centroids.at<double>(label, 0))});
}

namespace {

// Pixel buffers of the published camera images. A buffer comes back when
// the last image sharing it is released, so steady frames of one size take
// turns with a few buffers instead of allocating (and faulting in) a new
// frame's worth of memory each time.
class image_buffer_pool : public std::enable_shared_from_this<image_buffer_pool> {
public:
    color_plane acquire(std::size_t bytes)
    {
        std::unique_ptr<std::uint8_t[]> buffer;
        {
            std::lock_guard lock(m_mutex);
            // Free buffers all have the current size, so a change of image size drops them.
            if (bytes != m_bytes) {
                m_free.clear();
                m_bytes = bytes;
            }
            if (!m_free.empty()) {
                buffer = std::move(m_free.back());
                m_free.pop_back();
            }
        }
        if (!buffer)
            buffer = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
        // The deleter holds the pool weakly: an image may outlive the pool, and its buffer is then
        // simply freed. This needs the pool itself to be owned by a shared_ptr.
        return color_plane(buffer.release(), [pool = weak_from_this(), bytes](std::uint8_t* p) {
            std::unique_ptr<std::uint8_t[]> owned(p);
            if (auto alive = pool.lock())
                alive->give_back(std::move(owned), bytes);
        });
    }

private:
    static constexpr std::size_t kept = 4;

    void give_back(std::unique_ptr<std::uint8_t[]> buffer, std::size_t bytes)
    {
        std::lock_guard lock(m_mutex);
        // A buffer of an earlier size, or a fifth spare one, is freed instead of kept.
        if (bytes == m_bytes && m_free.size() < kept)
            m_free.push_back(std::move(buffer));
    }

    std::mutex m_mutex;
    std::size_t m_bytes = 0;
    std::vector<std::unique_ptr<std::uint8_t[]>> m_free;
};

} // namespace

template <>
struct feature_state<nails<nn::coreml_runner>> {
    std::unique_ptr<nn::coreml_runner> runner;
    nn::frame_skip_filter filter;
    std::vector<std::uint8_t> grey = std::vector<std::uint8_t>(pixels, 0);
    std::vector<float> input = std::vector<float>(pixels * planes, 0.f);
    std::vector<float> output = std::vector<float>(pixels, 0.f);
    nail_paint last_paint{{0.f, 0.f, 0.f, 0.f}, 0.0};
    // Reused from frame to frame: the per-frame road allocates only the
    // published events' copies of the result lists.
    std::shared_ptr<image_buffer_pool> images = std::make_shared<image_buffer_pool>();
    cv::Mat camera_rgb, upright, resized, scaled, background, u;
    nail_buffers buffers;
    nails_segm_result result;
};

nails<nn::coreml_runner>::nails() : stateful_base<nails<nn::coreml_runner>>("Nails")
{
    m_state->runner = make_runner_for_resource("cml/coreMLNails.mlmodelc", "coreMLNails");
}

void nails<nn::coreml_runner>::clean_impl() { m_state->filter.reset(); }

namespace {

image_format checked_format(const full_image_t& image)
{
    if (image.image.valueless_by_exception())
        throw std::runtime_error(unsupported_image);
    const image_format format = image.get_format();
    if (format.width == 0 || format.height == 0)
        throw std::runtime_error(zero_size);
    return format;
}

} // namespace

void nails<nn::coreml_runner>::process_impl(frame_data& frame)
{
    state& s = *m_state;
    if (!s.runner->has_model())
        return;
    const full_image_t& camera = frame.get_event<full_image_t>();
    checked_format(camera);

    // The network sees the camera image upright (taller than wide); a
    // landscape frame is worked transposed.
    nn::full_image_to_mat(camera, s.camera_rgb);
    cv::Mat work = s.camera_rgb;
    if (s.camera_rgb.cols > s.camera_rgb.rows) {
        cv::transpose(s.camera_rgb, s.upright);
        work = s.upright;
    }
    // The aspect ratio is not kept. A 1280 x 720 frame, transposed to 720 x 1280, shrinks by 0.4
    // both ways; other shapes are squeezed unevenly.
    cv::resize(work, s.resized, cv::Size(net_width, net_height), 0, 0, cv::INTER_LINEAR);
    cv::Mat grey(net_height, net_width, CV_8UC1, s.grey.data());
    cv::cvtColor(s.resized, grey, cv::COLOR_RGB2GRAY);

    const nail_paint paint = paint_of(frame);
    if (!same_paint(paint, s.last_paint)) {
        s.last_paint = paint;
        s.filter.reset();
    }

    s.filter.process(grey, [&]() {
        // Maps bytes 0 to 255 onto -1 to 1, so the split below needs no scaling of its own.
        s.resized.convertTo(s.scaled, CV_32F, 2.0 / 255.0, -1.0);
        nn::split_to_planar(s.scaled, s.input.data(), net_width, net_height, 1.0, 0.0);
        s.runner->add_tensor(false, s.input.data(), std::int32_t(nn::tensor_kind::float32), net_width, net_height,
                             planes, 0);
        s.runner->add_tensor(true, s.output.data(), std::int32_t(nn::tensor_kind::float32), pixels, 1, 1, 0);
        timed_run{*s.runner}();
        return cv::Mat(net_height, net_width, CV_32FC1, s.output.data());
    });

    // Skipped frames are repainted too, with the last network answer, so
    // the camera image is always this frame's own.
    const cv::Mat p(net_height, net_width, CV_32FC1, s.output.data());
    cv::subtract(cv::Scalar(1.0), p, s.background);
    cv::resize(s.background, s.u, work.size(), 0, 0, cv::INTER_LINEAR);

    // Repainted into the newest camera image, which a retouching pass may
    // have published since the network read its input. The published image
    // is converted straight into its pooled buffer.
    auto step = camera_image_step();
    const full_image_t& newest = frame.get_event<full_image_t>();
    const image_format format = checked_format(newest);
    const int cols = newest.get_width(), rows = newest.get_height();
    const bool landscape = cols > rows;
    color_plane published = s.images->acquire(std::size_t(cols) * std::size_t(rows) * 3);
    cv::Mat out(rows, cols, CV_8UC3, published.get());
    if (landscape) {
        // Unless someone published since, the upright copy is still current.
        if (&newest != &camera) {
            nn::full_image_to_mat(newest, s.camera_rgb);
            cv::transpose(s.camera_rgb, s.upright);
        }
        work = s.upright;
    } else {
        nn::full_image_to_mat(newest, out);
        work = out;
    }
    // The newest image may differ in size from the one the network saw; the weights must match it
    // pixel for pixel.
    if (s.u.size() != work.size())
        cv::resize(s.background, s.u, work.size(), 0, 0, cv::INTER_LINEAR);
    recolor_nails(s.last_paint, s.u, work, s.result, s.buffers);
    if (landscape)
        cv::transpose(work, out);

    s.result.mask.resize(pixels);
    // The mask stays on the network's upright grid, while lists and centroids are in upright
    // camera pixels: for a 1280 x 720 frame their rows run to 1279.
    for (std::size_t i = 0; i < pixels; ++i)
        s.result.mask[i] = to_mask_byte(s.output[i] * 255.f);
    s.result.width = net_width;
    s.result.height = net_height;
    s.result.value = 1;
    s.result.flag = false;

    frame.add_event(
        make_event<full_image_t>(bpc8_image_t(std::move(published), interfaces::pixel_format::rgb, format)));
    // Held since before the newest image was read; an earlier release would let another pass
    // taking this step publish in between and have its image replaced.
    step.unlock();
    frame.add_event(make_event<nails_segm_result>(s.result));
}

} // namespace zvl::features
