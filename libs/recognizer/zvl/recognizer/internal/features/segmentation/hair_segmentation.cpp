#include "zvl/recognizer/internal/features/segmentation/hair_segmentation.hpp"

#include "zvl/recognizer/internal/features/segmentation/whole_image_segmentation.hpp"
#include "zvl/recognizer/internal/nn/frame_skip_filter.hpp"
#include "zvl/recognizer/internal/nn/helpers/image_conversions.hpp"
#include "zvl/recognizer/internal/nn/mask_one_euro_filter.hpp"

#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_events.hpp>
#include <zvl/types/frame_results.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/types/rect_fitting.hpp>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace zvl::features {

namespace {

struct model_entry {
    const char* resource;
    float scale;
    float offset;
    std::int32_t width;
    std::int32_t height;
    const char* runner_name;
};

constexpr std::size_t planes = 6;
constexpr std::size_t ring_size = 3;
// Planes 3, 4 and 5 hold the previous outputs, oldest first.
constexpr std::size_t first_recurrent_plane = 3;
constexpr int border_constant = 0;

// Index 0 portrait, 1 landscape.
constexpr std::array<model_entry, 2> models = {{
    {"cml/coreMLHairPortrait.mlmodelc", 2.f / 255.f, -1.f, 288, 384, "hair_vert"},
    {"cml/coreMLHairLandscape.mlmodelc", 2.f / 255.f, -1.f, 416, 240, "hair_horiz"},
}};

// Whether the effect asked for the temporal filter: the first value of the
// first HAIR parameter is not 0.
bool temporal_filter_on(const frame_data& frame)
{
    const auto* params = frame.find_event<feature_parameters>();
    if (!params || params->parameters.empty())
        return false;
    auto found = params->parameters.find(interfaces::feature_id::hair);
    return found != params->parameters.end() && !found->second.empty() && found->second.front().x != 0.f;
}

} // namespace

template <>
struct feature_state<hair_segmentation<nn::coreml_runner>> {
    std::array<std::unique_ptr<nn::coreml_runner>, 2> runners;
    // R, G, B in -1..1, then the three previous outputs.
    std::vector<float> input;
    std::vector<std::uint8_t> scratch;
    // The outputs of the last three runs; ring_index is the slot the next
    // run writes (the oldest).
    std::array<std::vector<float>, ring_size> ring;
    std::size_t ring_index = 0;
    // True: landscape. Empty until the first run.
    std::optional<bool> orientation;
    std::vector<std::uint8_t> mask;
    nn::frame_skip_filter filter;
    std::optional<nn::mask_one_euro_filter> temporal;

    // A fresh temporal filter and buffers for the entry. The buffers only
    // grow, and every use takes just the entry's share of them, so the
    // other orientation's size can never be left behind in them; the mask
    // is exactly the entry's size, as it is published whole.
    void configure(const model_entry& e)
    {
        const std::size_t pixels = std::size_t(e.width) * std::size_t(e.height);
        temporal.emplace(e.height, e.width);
        grow(input, pixels * planes);
        grow(scratch, pixels * 7);
        for (auto& r : ring)
            grow(r, pixels);
        mask.resize(pixels);
    }

    template <class T>
    static void grow(std::vector<T>& buffer, std::size_t size)
    {
        if (buffer.size() < size)
            buffer.resize(size);
    }
};

hair_segmentation<nn::coreml_runner>::hair_segmentation()
    : stateful_base<hair_segmentation<nn::coreml_runner>>("HairSegmentationCoreML")
{}

void hair_segmentation<nn::coreml_runner>::clean_impl()
{
    for (auto& r : m_state->ring)
        std::fill(r.begin(), r.end(), 0.f);
    m_state->filter.reset();
    if (m_state->temporal)
        m_state->temporal->restart();
}

void hair_segmentation<nn::coreml_runner>::process_impl(frame_data& frame)
{
    state& s = *m_state;
    const auto& image = supported_camera_image(frame);
    const bool landscape = is_landscape_frame(image);
    const model_entry& e = models[landscape];
    auto& runner = s.runners[landscape];
    if (!runner)
        runner = make_runner_for_resource(e.resource, e.runner_name);
    // Buffers follow the orientation that runs: a missing model of the other
    // one must not size them.
    if (!runner->has_model())
        return;
    if (!s.orientation || landscape != *s.orientation) {
        s.orientation = landscape;
        clean_impl();
        s.configure(e);
    }

    const std::size_t pixels = std::size_t(e.width) * std::size_t(e.height);
    const transformation t =
        make_fitted_image_transformation(image, e.width, e.height, 0, fit_mode::fit_inside).transform;
    const cv::Mat rgb =
        nn::transform_fullimg_rgb_into_buf(image, s.scratch.data(), e.width, e.height, t, border_constant, 2);
    nn::split_to_planar(rgb, s.input.data(), e.width, e.height, e.scale, e.offset);
    cv::Mat grey;
    cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);

    s.filter.process(grey, [&]() {
        const std::size_t i = s.ring_index;
        for (std::size_t k = 0; k < ring_size; ++k) {
            const std::vector<float>& previous = s.ring[(i + k) % ring_size];
            std::copy_n(previous.begin(), pixels,
                        s.input.begin() + std::ptrdiff_t((first_recurrent_plane + k) * pixels));
        }
        std::vector<float>& out = s.ring[i];
        runner->add_tensor(false, s.input.data(), std::int32_t(nn::tensor_kind::float32), std::size_t(e.width),
                           std::size_t(e.height), planes, 1);
        runner->add_tensor(true, out.data(), std::int32_t(nn::tensor_kind::float32), pixels, 1, 1, 1);
        timed_run{*runner}();

        const cv::Mat m(e.height, e.width, CV_32FC1, out.data());
        const cv::Mat smoothed = temporal_filter_on(frame) ? s.temporal->filter(m) : m;
        auto byte = s.mask.begin();
        for (int y = 0; y < smoothed.rows; ++y) {
            const float* row = smoothed.ptr<float>(y);
            for (int x = 0; x < smoothed.cols; ++x)
                *byte++ = to_mask_byte(row[x] * 255.f);
        }
        s.ring_index = (i + 1) % ring_size;
        return m;
    });

    publish_mask<hair_mask_event>(frame, e.width, e.height, s.mask, t);
}

} // namespace zvl::features
