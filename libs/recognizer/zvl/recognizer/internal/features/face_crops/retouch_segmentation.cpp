/*
 * Turns a crop of the first tracked face into a byte mask with one segmentation network and
 * publishes it as the event type named in that network's table row. The two feature classes differ
 * only in the row and name they pass on; the worker does the rest. One thing carries over between
 * frames: the complement of each output is written into the fourth input plane, where the next run
 * reads it, so frames must come in order and cleaning gives the next one a fresh start.
 */
#include "zvl/recognizer/internal/features/face_crops/retouch_segmentation.hpp"

#include "zvl/recognizer/internal/features/face_crops/face_crop_common.hpp"
#include "zvl/recognizer/internal/features/segmentation/whole_image_segmentation.hpp"
#include "zvl/recognizer/internal/nn/helpers/crop_transformations.hpp"
#include "zvl/recognizer/internal/nn/helpers/image_conversions.hpp"

#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_events.hpp>
#include <zvl/types/zor_recognition_result.hpp>

#include <algorithm>
#include <functional>

namespace zvl::features {

struct retouch_network {
    const char* resource;
    const char* runner_name;
    std::int32_t width;
    std::int32_t height;
    // Publishes the mask with its transformation.
    void (*publish)(frame_data&, std::int32_t, std::int32_t, const std::vector<std::uint8_t>&, const transformation&);
};

namespace {

constexpr int planes = 4;
constexpr int prior_plane = 3;
constexpr int border_constant = 0;

const retouch_network bags_network{"cml/bags.mlmodelc", "coreMLEyeBags", 256, 256, &publish_mask<eye_bags_mask_event>};
const retouch_network acne_network{"cml/acne.mlmodelc", "coreMLFaceAcne", 1280, 720,
                                   &publish_mask<face_acne_mask_event>};

} // namespace

// The network is held by reference, so a row must outlive its worker; both rows above are
// namespace-scope constants.
struct retouch_segmentation::state {
    const retouch_network& network;
    std::size_t pixels;
    std::unique_ptr<nn::coreml_runner> runner;
    // Y, U, V of the crop in 0..1, then 1 minus the last output.
    std::vector<float> input;
    std::vector<std::uint8_t> scratch;
    std::vector<float> output;
    std::vector<std::uint8_t> mask;
};

retouch_segmentation::retouch_segmentation(const retouch_network& network)
    : m_state(std::make_unique<state>(
          state{network, std::size_t(network.width) * std::size_t(network.height), {}, {}, {}, {}, {}}))
{
    state& s = *m_state;
    s.input.assign(s.pixels * planes, 0.f);
    // Seven bytes per pixel; the second and third pixel-sized stretches start at 128, the zero
    // point of 8-bit chroma.
    s.scratch.assign(s.pixels * 7, 0);
    std::fill_n(s.scratch.begin() + std::ptrdiff_t(s.pixels), 2 * s.pixels, std::uint8_t(128));
    s.output.assign(s.pixels, 0.f);
    s.mask.assign(s.pixels, 0);
    s.runner = make_runner_for_resource(network.resource, network.runner_name);
}

retouch_segmentation::~retouch_segmentation() = default;

void retouch_segmentation::clean() { std::fill(m_state->input.begin(), m_state->input.end(), 0.f); }

void retouch_segmentation::process(frame_data& frame)
{
    state& s = *m_state;
    // Both early returns publish nothing and leave the fourth plane as it was, so after a gap the
    // next run still sees the prior from before it.
    if (!s.runner->has_model())
        return;
    if (!first_tracked_face(frame))
        return;
    const auto& result = frame.get_event<zor_recognition_result>();
    const std::int32_t w = s.network.width, h = s.network.height;
    const transformation t = nn::make_landmark_crop_transformation(result, std::uint32_t(w), std::uint32_t(h));
    nn::fill_yuv_planar_input(frame, s.input.data(), s.scratch.data(), w, h, 1.0 / 255.0, 0.0, t, border_constant);
    s.runner->add_tensor(false, s.input.data(), std::int32_t(nn::tensor_kind::float32), std::size_t(w), std::size_t(h),
                         planes, 0);
    s.runner->add_tensor(true, s.output.data(), std::int32_t(nn::tensor_kind::float32), s.pixels, 1, 1, 0);
    timed_run{*s.runner}();
    // The prior is replaced only after the run has used it. An output of 0.2 gives a prior of 0.8
    // and passes 204 to the mask conversion, so high outputs become low mask values.
    float* prior = s.input.data() + prior_plane * s.pixels;
    for (std::size_t i = 0; i < s.pixels; ++i) {
        prior[i] = 1.f - s.output[i];
        s.mask[i] = to_mask_byte(prior[i] * 255.f);
    }
    s.network.publish(frame, w, h, s.mask, t);
}

eyebags<nn::coreml_runner>::eyebags() : base<eyebags<nn::coreml_runner>>("EyeBagsCoreML"), m_work(bags_network) {}

face_acne<nn::coreml_runner>::face_acne() : base<face_acne<nn::coreml_runner>>("FaceAcne"), m_work(acne_network) {}

} // namespace zvl::features
