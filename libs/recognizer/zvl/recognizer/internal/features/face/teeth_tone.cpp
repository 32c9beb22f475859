/*
 * Measures the colour of the teeth and repaints them towards a target Lab tone. process_impl warps
 * the teeth mask onto the camera image, works within its bounding box, and averages the Lab colour
 * of the brighter teeth pixels. That average is published first; the repainted picture follows
 * only if whitening is on and the measurement allows it. The recolouring uses the unblurred mask,
 * optionally refined by teeth_mask_improvement, while the blurred copy serves the measurement
 * alone.
 */
#include "zvl/recognizer/internal/features/face/teeth_tone.hpp"

#include <zvl/recognizer/internal/nn/helpers/image_conversions.hpp>
#include <zvl/types/event_pool.hpp>
#include <zvl/types/feature_image_helpers.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_events.hpp>
#include <zvl/types/frame_results.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/types/zor_recognition_result.hpp>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace zvl::features {

namespace {

constexpr const char* log_tag_name = "teeth_tone";
constexpr const char* missing_parameters = "`feature_parameters` is missing, using default `BL1` teeth tone.";
constexpr const char* zero_size_image = "Image can not be zero size";
constexpr lab_tone default_tone{216, 129, 122};
constexpr std::size_t scale_latent = 5;
constexpr int bins = 10;
constexpr float teeth_level = 0.5f;
constexpr int improvement_min_size = 21;

struct teeth_settings {
    lab_tone target = default_tone;
    teeth_mask_settings mask;
};

// Parameter values run x, y, z, w of each parameter in turn.
teeth_settings settings_from(const frame_data& frame)
{
    teeth_settings s;
    const auto* params = frame.find_event<feature_parameters>();
    if (!params || params->parameters.empty()) {
        // Settings are read again for each frame, so the flag keeps this to one warning per
        // process.
        static std::once_flag warned;
        std::call_once(warned, [] { log_warning(log_tag(log_tag_name), "%s", missing_parameters); });
        return s;
    }
    auto it = params->parameters.find(interfaces::feature_id::teeth_tone);
    if (it == params->parameters.end())
        return s;
    std::vector<float> v;
    for (const auto& p : it->second)
        v.insert(v.end(), {p.x, p.y, p.z, p.w});
    if (v.size() >= 3) {
        const std::optional<std::uint8_t> tone[] = {teeth_tone_byte(v[0]), teeth_tone_byte(v[1]),
                                                    teeth_tone_byte(v[2])};
        // The tone is taken whole or not at all: one unusable value leaves the default in place.
        if (tone[0] && tone[1] && tone[2])
            s.target = {*tone[0], *tone[1], *tone[2]};
    }
    // With four values per parameter, these are x and y of the second one, so the mask defaults
    // hold when only a tone is given.
    if (v.size() >= 6)
        s.mask = {v[4], v[5]};
    return s;
}

// Pixels of a single-channel float image at or above a level, paired with
// the L channel of the same-size Lab image, row-major.
template <class F>
void for_each_teeth_pixel(const cv::Mat& level, const cv::Mat& lab, F&& f)
{
    // The comparison is strict: a level of exactly 0.5 is not visited.
    for (int r = 0; r < level.rows; ++r)
        for (int c = 0; c < level.cols; ++c)
            if (level.at<float>(r, c) > teeth_level)
                f(r, c, static_cast<float>(lab.at<cv::Vec3b>(r, c)[0]));
}

} // namespace

std::optional<std::uint8_t> teeth_tone_byte(float value)
{
    // The floats that truncate into int: -2^31 up to, not including, 2^31.
    constexpr float lowest = static_cast<float>(std::numeric_limits<int>::min());
    constexpr float past_highest = -lowest;
    // NaN fails both comparisons and so yields nothing.
    if (!(value >= lowest && value < past_highest))
        return std::nullopt;
    // The fraction is dropped and the low eight bits are kept: 300.7 becomes 300, then 44.
    return static_cast<std::uint8_t>(static_cast<int>(value));
}

// Brightening applies the full ratio, darkening only its square root: target 216 over 150 gives
// 1.44, while 100 over 144 gives 0.833, which takes 144 to 120. The measured value must not be 0;
// process_impl returns before that.
float teeth_gain(float target_l, float measured_l)
{
    float g = target_l / measured_l;
    return target_l > measured_l ? g : std::sqrt(g);
}

float teeth_dark_cutoff(std::span<const float> values)
{
    if (values.empty())
        return 0.f;
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    // The added 1 keeps the brightest value inside the last half-open bin and the width above
    // zero: 100 to 199 gives ten bins of width 10, the last one 190 to 200.
    const float min = *lo, width = (*hi - *lo + 1.f) / static_cast<float>(bins);
    std::vector<float> means, shares;
    for (int i = 0; i < bins; ++i) {
        const float from = min + static_cast<float>(i) * width, to = min + static_cast<float>(i + 1) * width;
        double sum = 0.0;
        std::size_t count = 0;
        for (float v : values)
            if (from <= v && v < to)
                sum += v, ++count;
        // Skipping empty bins makes each running share larger than the one before, so the slope
        // below does not divide by zero.
        if (count == 0)
            continue;
        means.push_back(static_cast<float>(sum / static_cast<double>(count)));
        shares.push_back(static_cast<float>(count) / static_cast<float>(values.size()));
    }
    for (std::size_t c = 1; c < shares.size(); ++c)
        shares[c] += shares[c - 1];
    // Finds the two bins between which the running share reaches 0.8 and reads the line through
    // them at 0.9. Shares 0.7 and 0.85 at means 150 and 165 give k = 100 and a cutoff of 150 - 70
    // + 90 = 170.
    for (std::size_t c = 1; c < shares.size(); ++c)
        if (shares[c - 1] < 0.8f && 0.8f <= shares[c]) {
            const float k = (means[c] - means[c - 1]) / (shares[c] - shares[c - 1]);
            return means[c - 1] - shares[c - 1] * k + 0.9f * k;
        }
    // Reached when the first bin alone holds 80 percent or more, as with uniform brightness; a
    // cutoff of 0 then removes nothing.
    return 0.f;
}

cv::Mat teeth_mask_improvement(const cv::Mat& mask, const cv::Mat& lab, const teeth_mask_settings& settings)
{
    cv::Mat m2 = mask.clone();
    m2.forEach<float>([&](float& v, const int* pos) {
        // 8-bit Lab stores the a channel with 128 added, so above 145 means clearly reddish, and
        // such pixels leave the mask.
        if (lab.at<cv::Vec3b>(pos[0], pos[1])[1] > 145)
            v = 0.f;
    });
    int clear = 0;
    for (int r = 0; r < m2.rows; ++r)
        for (int c = 0; c < m2.cols; ++c)
            clear += static_cast<double>(m2.at<float>(r, c)) > 0.2 ? 1 : 0;
    // With four or fewer clear pixels left, the mask is returned as it came, reddish pixels
    // included, so the refinement cannot wipe out the whitening.
    if (clear <= 4)
        return mask;

    float l_min = 255.f, l_max = 0.f;
    for (int r = 0; r < m2.rows; ++r)
        for (int c = 0; c < m2.cols; ++c)
            if (m2.at<float>(r, c) > 0.f) {
                const float l = lab.at<cv::Vec3b>(r, c)[0];
                l_min = std::min(l_min, l), l_max = std::max(l_max, l);
            }
    // One brightness among all teeth pixels: every one weighs fully.
    const float range = l_max - l_min;
    if (range <= 0.f)
        return m2;
    m2.forEach<float>([&](float& v, const int* pos) {
        if (v <= 0.f)
            return;
        const float l = lab.at<cv::Vec3b>(pos[0], pos[1])[0];
        // For a positive exponent the darkest pixel is weighted by the floor and the brightest by
        // 1. With floor 0.4 and exponent 1, a pixel halfway between gets 0.4 + 0.6 x 0.5 = 0.7.
        const double ratio = std::pow((l - l_min) / range, settings.exponent);
        v *= static_cast<float>(settings.floor + (1.0 - settings.floor) * ratio);
    });
    return m2;
}

cv::Mat teeth_recolour(const cv::Mat& rgb, const cv::Mat& lab, const lab_tone& target, const cv::Mat& mask,
                       const std::array<int, 3>& measured)
{
    cv::Mat tone;
    lab.convertTo(tone, CV_32FC3);
    const float gain = teeth_gain(target[0], static_cast<float>(measured[0]));
    tone.forEach<cv::Vec3f>([&](cv::Vec3f& p, const int*) {
        // Lightness is scaled rather than replaced, which keeps the shading of the teeth, while a
        // and b become flat target values.
        p[0] *= gain;
        p[1] = target[1];
        p[2] = target[2];
    });
    cv::Mat recoloured;
    // The conversion to bytes clamps: lightness 200 with gain 1.44 would be 288 and ends at 255.
    tone.convertTo(recoloured, CV_8UC3);
    cv::cvtColor(recoloured, recoloured, cv::COLOR_Lab2RGB);

    cv::Mat out(rgb.size(), CV_8UC3);
    out.forEach<cv::Vec3b>([&](cv::Vec3b& o, const int* pos) {
        const float m = mask.at<float>(pos[0], pos[1]);
        const auto& src = rgb.at<cv::Vec3b>(pos[0], pos[1]);
        const auto& rec = recoloured.at<cv::Vec3b>(pos[0], pos[1]);
        for (int k = 0; k < 3; ++k)
            o[k] = cv::saturate_cast<std::uint8_t>(static_cast<float>(rec[k]) * m +
                                                   static_cast<float>(src[k]) * (1.f - 0.99f * m));
    });
    return out;
}

void teeth_tone::process_impl(frame_data& frame)
{
    const teeth_settings settings = settings_from(frame);
    const auto* teeth = frame.find_event<teeth_mask_event>();
    if (!teeth)
        return;
    const auto& result = frame.get_event<zor_recognition_result>();
    if (result.faces.empty() || result.faces.front().latents.size() <= scale_latent)
        return;
    const float scale = result.faces.front().latents[scale_latent];
    const full_image_t& image = frame.get_event<full_image_t>();

    const image_format format = image.get_format();
    const int width = static_cast<int>(format.width), height = static_cast<int>(format.height);
    // Has to precede the buffer allocation and the conversion, which need a real size.
    if (static_cast<std::size_t>(width) * static_cast<std::size_t>(height) == 0)
        throw std::runtime_error(zero_size_image);
    // The published picture is converted straight into a frame buffer that
    // the next frames take turns with.
    color_plane pixels = make_color_plane_for_overwrite(std::size_t(width) * std::size_t(height) * 3);
    cv::Mat rgb(height, width, CV_8UC3, pixels.get());
    nn::full_image_to_mat(image, rgb);
    if (rgb.data != pixels.get()) {
        // Stored sides other than the format's: the conversion made its own
        // matrix, which the plane then keeps alive.
        auto owner = std::make_shared<cv::Mat>(rgb);
        pixels = color_plane(owner, owner->data);
    }
    const cv::Mat warped = warp_image_by_transformation(*teeth, image.basis_transform, {0, 0, width, height});
    const cv::Rect box = cv::boundingRect(warped);
    if (box.width < 2 || box.height < 2)
        return;

    // A view into rgb, not a copy, so it shows the original pixels only until the recoloured ones
    // are written back.
    const cv::Mat crop = rgb(box);
    cv::Mat mask_crop;
    warped(box).convertTo(mask_crop, CV_32F, 1.0 / 255.0);
    cv::Mat lab;
    cv::cvtColor(crop, lab, cv::COLOR_RGB2Lab);

    // Large mouths are measured on a reduced copy; the Lab pixels are
    // reduced alike so that both pair up by row and column.
    const float reduction = static_cast<float>(std::max(box.height, box.width)) * scale / 1100.f;
    const bool reduced = reduction > 1.f;
    cv::Mat blurred, lab_measured = lab;
    if (reduced) {
        const cv::Size small(std::max(1, static_cast<int>(static_cast<float>(box.width) / reduction)),
                             std::max(1, static_cast<int>(static_cast<float>(box.height) / reduction)));
        cv::resize(mask_crop, blurred, small, 0, 0, cv::INTER_LINEAR);
        cv::resize(lab, lab_measured, small, 0, 0, cv::INTER_LINEAR);
    } else {
        // Cloned because the blur and the cutoff overwrite it, while mask_crop is still needed for
        // the recolouring.
        blurred = mask_crop.clone();
    }
    // Blurring pulls thin parts and edges of the mask below the 0.5 level, so they stay out of the
    // measurement.
    cv::GaussianBlur(blurred, blurred, cv::Size(17, 17), static_cast<double>(3.1f), 0, cv::BORDER_REFLECT_101);

    std::vector<float> levels;
    for_each_teeth_pixel(blurred, lab_measured, [&](int, int, float l) { levels.push_back(l); });
    const float cutoff = teeth_dark_cutoff(levels);
    // Clearing a pixel during the walk is fine, as its own level has already been tested.
    for_each_teeth_pixel(blurred, lab_measured, [&](int r, int c, float l) {
        if (l < cutoff)
            blurred.at<float>(r, c) = 0.f;
    });
    if (reduced)
        cv::resize(blurred, blurred, box.size(), 0, 0, cv::INTER_LINEAR);

    std::array<double, 3> sum{};
    std::size_t count = 0;
    // The average is taken from the full-size Lab crop, so the reduced copy decides only which
    // pixels count.
    for_each_teeth_pixel(blurred, lab, [&](int r, int c, float) {
        const auto& p = lab.at<cv::Vec3b>(r, c);
        for (int k = 0; k < 3; ++k)
            sum[static_cast<std::size_t>(k)] += p[k];
        ++count;
    });
    if (count == 0)
        return;
    std::array<int, 3> measured{};
    for (std::size_t k = 0; k < 3; ++k)
        measured[k] = static_cast<int>(sum[k] / static_cast<double>(count));
    // Added before the whitening checks, so the measured colour is published even when the picture
    // is left alone.
    frame.add_event(make_event<teeth_color_data>(measured));

    // Whitening off, or teeth so dark that no gain reaches the target.
    if (settings.target[0] == 0 || measured[0] == 0)
        return;

    // A box under 21 pixels on either side uses the warped mask unrefined.
    const bool improve = box.height >= improvement_min_size && box.width >= improvement_min_size;
    const cv::Mat whitening = improve ? teeth_mask_improvement(mask_crop, lab, settings.mask) : mask_crop;
    // The copy lands in the buffer behind rgb, so it must happen before pixels is moved into the
    // event below.
    teeth_recolour(crop, lab, settings.target, whitening, measured).copyTo(rgb(box));

    frame.add_event(make_full_image_event(bpc8_image_t(std::move(pixels), interfaces::pixel_format::rgb, format)));
}

} // namespace zvl::features
