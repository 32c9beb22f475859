/*
 * Separates the background with a network chosen by the frame's orientation and publishes the
 * result as a byte mask. The network reads three image planes plus its own previous output, so
 * consecutive runs depend on each other. A frame-skip filter decides from a grey image whether to
 * run it; on skipped frames the stored mask goes out again with the current transformation.
 */
#include "zvl/recognizer/internal/features/segmentation/background.hpp"

#include "zvl/recognizer/internal/features/segmentation/whole_image_segmentation.hpp"
#include "zvl/recognizer/internal/nn/frame_skip_filter.hpp"
#include "zvl/recognizer/internal/nn/helpers/image_conversions.hpp"

#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_events.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/types/rect_fitting.hpp>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <vector>

namespace zvl::features {

namespace {

struct model_entry {
    const char* resource;
    std::int32_t rotation;
    std::int32_t width;
    std::int32_t height;
    // Must equal width times height, 256 * 144 = 36864, as the buffers are sized from it.
    std::size_t pixels;
    float scale;
    float offset;
    const char* runner_name;
};

constexpr int planes = 4;
// The previous network output is the last input plane.
constexpr int recurrent_plane = 3;
constexpr int border_reflect = 2;

// Index 0 portrait, 1 landscape.
constexpr std::array<model_entry, 2> models = {{
    {"cml/coreMLBGPortraitLow.mlmodelc", 270, 256, 144, 36864, 1.f / 255.f, 0.f, "bg_vert"},
    {"cml/coreMLBGLandscapeLow.mlmodelc", 0, 256, 144, 36864, 1.f / 255.f, 0.f, "bg_horiz"},
}};

} // namespace

template <>
struct feature_state<background<nn::coreml_runner>> {
    // Filled on first use, so an orientation that never occurs loads no model. Both share the
    // buffers below, which works because the two entries have equal sizes.
    std::array<std::unique_ptr<nn::coreml_runner>, 2> runners;
    // Planes R, G, B (landscape) or Y, U, V (portrait), then the previous
    // output.
    std::vector<float> input;
    std::vector<std::uint8_t> scratch;
    std::vector<float> output;
    bool landscape = false;
    std::vector<std::uint8_t> mask;
    nn::frame_skip_filter filter;
    std::vector<std::uint8_t> grey;
};

background<nn::coreml_runner>::background() : stateful_base<background<nn::coreml_runner>>("BackgroundCoreML") {}

// Zeroing the input also forgets the previous output, and the filter reset drops its history along
// with it.
void background<nn::coreml_runner>::clean_impl()
{
    std::fill(m_state->input.begin(), m_state->input.end(), 0.f);
    m_state->filter.reset();
}

void background<nn::coreml_runner>::process_impl(frame_data& frame)
{
    state& s = *m_state;
    const auto& image = supported_camera_image(frame);
    const bool landscape = is_landscape_frame(image);
    // The bool serves as the index: false picks portrait, true landscape.
    const model_entry& e = models[landscape];
    auto& runner = s.runners[landscape];
    const std::size_t pixels = e.pixels;
    if (!runner) {
        runner = make_runner_for_resource(e.resource, e.runner_name);
        s.input.resize(pixels * planes);
        s.scratch.resize(pixels * 7);
        s.output.resize(pixels);
        s.grey.resize(pixels);
    }
    // The runner pointer stays set even without a model, so loading is not tried again on later
    // frames.
    if (!runner->has_model())
        return;
    // The previous output belongs to the other orientation's network and must be cleared before
    // the new planes are filled in.
    if (landscape != s.landscape) {
        s.landscape = landscape;
        clean_impl();
    }

    // Portrait frames are rotated by 270 degrees, so both orientations use a 256 x 144 input.
    const transformation t =
        make_fitted_image_transformation(image, e.width, e.height, e.rotation, fit_mode::fit_inside).transform;
    cv::Mat grey;
    if (landscape) {
        const cv::Mat rgb =
            nn::transform_fullimg_rgb_into_buf(image, s.scratch.data(), e.width, e.height, t, border_reflect, 2);
        nn::split_to_planar(rgb, s.input.data(), e.width, e.height, e.scale, e.offset);
        grey = cv::Mat(e.height, e.width, CV_8UC1, s.grey.data());
        cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);
    } else {
        grey = nn::fill_yuv_planar_input(frame, s.input.data(), s.scratch.data(), e.width, e.height, e.scale, e.offset,
                                         t, border_reflect)
                   .luma;
    }

    s.filter.process(grey, [&]() {
        runner->add_tensor(false, s.input.data(), std::int32_t(nn::tensor_kind::float32), std::size_t(e.width),
                           std::size_t(e.height), planes, 0);
        runner->add_tensor(true, s.output.data(), std::int32_t(nn::tensor_kind::float32), pixels, 1, 1, 0);
        timed_run{*runner}();
        // Stored after the run for the next one; the fourth plane starts at float 3 * 36864 =
        // 110592, which the image planes do not touch.
        std::copy(s.output.begin(), s.output.end(), s.input.begin() + std::ptrdiff_t(recurrent_plane * pixels));
        s.mask.resize(pixels);
        // The output is inverted: 0.2 becomes 0.8 * 255 = 204.
        std::transform(s.output.begin(), s.output.end(), s.mask.begin(),
                       [](float p) { return to_mask_byte((1.f - p) * 255.f); });
        return cv::Mat(e.height, e.width, CV_32FC1, s.output.data());
    });

    // Stands outside the callback so that skipped frames get a mask too.
    publish_mask<background_mask_event>(frame, e.width, e.height, s.mask, t);
}

} // namespace zvl::features
