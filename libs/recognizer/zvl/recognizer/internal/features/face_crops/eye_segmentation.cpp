/*
 * Segments both eyes with one network that is run once per eye, the left eye first. Landmarks are
 * first moved into the space of the current camera image; each eye then gets its own crop, and its
 * output overwrites the prior it was computed from. After both runs, three output planes are
 * published as three events that share the same two crop transformations. A missing model or face
 * clears the priors, so old answers do not leak into a later face.
 */
#include "zvl/recognizer/internal/features/face_crops/eye_segmentation.hpp"

#include "zvl/recognizer/internal/features/face_crops/face_crop_common.hpp"
#include "zvl/recognizer/internal/features/segmentation/whole_image_segmentation.hpp"
#include "zvl/recognizer/internal/nn/helpers/crop_transformations.hpp"
#include "zvl/recognizer/internal/nn/helpers/image_conversions.hpp"

#include <zvl/types/face_data.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_results.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/types/zor_recognition_result.hpp>

#include <opencv2/core.hpp>

#include <algorithm>
#include <array>

namespace zvl::features {

namespace {

constexpr int side = 128;
constexpr std::size_t pixels = std::size_t(side) * side;
constexpr int colour_planes = 3;
constexpr int output_planes = 4;
// Floats in one eye's output: 4 x 16384 = 65536, which is also the offset of the right eye's part.
constexpr std::size_t half = output_planes * pixels;
constexpr int border_constant = 0;
constexpr nn::crop_margins margins = {3.f, 3.f, 3.f, 3.f};

// The six landmarks of an eye are consecutive, so the first index is enough to find them.
struct eye_entry {
    int first_landmark;
    bool mirror;
};
// Index 0 the left eye, 1 the right one.
constexpr std::array<eye_entry, 2> eye_entries = {{{42, true}, {36, false}}};

// Publishes one output plane of both eyes as a single event. Plane 2 of the right eye, for
// example, starts at 65536 + 2 x 16384 = 98304.
template <class Event>
void publish_eyes(frame_data& frame, const std::vector<float>& outputs, int plane,
                  const std::array<transformation, 2>& transforms)
{
    auto event = make_event<Event>();
    byte_mask* masks[2] = {&event->left, &event->right};
    for (std::size_t eye = 0; eye < 2; ++eye) {
        byte_mask& m = *masks[eye];
        m.width = side;
        m.height = side;
        m.mask.resize(pixels);
        probabilities_to_bytes(outputs.data() + eye * half + std::size_t(plane) * pixels, pixels, m.mask.data());
        m.transformation = transforms[eye];
    }
    frame.add_event(std::move(event));
}

} // namespace

template <>
struct feature_state<eye_segmentation<nn::coreml_runner>> {
    std::unique_ptr<nn::coreml_runner> runner;
    // Red, green, blue of the eye being processed, 0..255.
    std::vector<float> input;
    std::vector<std::uint8_t> scratch;
    // The left eye's four output planes, then the right eye's: each half is
    // also that eye's prior.
    std::vector<float> outputs;
};

eye_segmentation<nn::coreml_runner>::eye_segmentation()
    : stateful_base<eye_segmentation<nn::coreml_runner>>("EyeSegmentationCoreML")
{}

void eye_segmentation<nn::coreml_runner>::clean_impl()
{
    // Before the first frame outputs is still empty, and the fill then does nothing.
    std::fill(m_state->outputs.begin(), m_state->outputs.end(), 0.f);
}

void eye_segmentation<nn::coreml_runner>::process_impl(frame_data& frame)
{
    state& s = *m_state;
    if (!s.runner) {
        s.runner = make_runner_for_resource("cml/coreMLEyes_v3.mlmodelc", "eye_segmentation");
        s.input.assign(pixels * colour_planes, 0.f);
        s.scratch.assign(pixels * 14, 0);
        s.outputs.assign(2 * half, 0.f);
    }
    if (!s.runner->has_model()) {
        clean_impl();
        return;
    }
    const full_image_t& image = supported_camera_image(frame);
    const face_data* face = first_tracked_face(frame);
    if (!face) {
        clean_impl();
        return;
    }

    const transformation mb = mirror_then_basis(image);
    // The inverse undoes the basis of the tracking result, then mb applies this image's mirroring
    // and basis. A non-null face already proves that the frame holds the result read here.
    const transformation to_image = frame.get_event<zor_recognition_result>().basis_transform.inverse() >> mb;
    std::vector<float> lm(face->landmarks.begin(), face->landmarks.begin() + landmark_floats);
    for (std::size_t i = 0; i < lm.size(); i += 2) {
        const point2d p = to_image * point2d{lm[i], lm[i + 1]};
        lm[i] = p.x;
        lm[i + 1] = p.y;
    }
    // Measured on the moved landmarks, since mirroring or a turned basis changes the angle.
    const float angle = roll_angle(lm, 36, 45);

    std::array<transformation, 2> transforms;
    // The input buffer is shared by both eyes, so an eye's run must finish before the next crop is
    // written.
    for (std::size_t eye = 0; eye < 2; ++eye) {
        const eye_entry& e = eye_entries[eye];
        const auto first = lm.begin() + 2 * e.first_landmark;
        const std::vector<float> points(first, first + 12);
        transforms[eye] =
            mb >> nn::make_face_crop_transformation(image, points, side, side, margins, angle, {}, e.mirror);
        const cv::Mat rgb = nn::transform_fullimg_rgb_into_buf(image, s.scratch.data(), side, side, transforms[eye],
                                                               border_constant, 2);
        nn::split_to_planar(rgb, s.input.data(), side, side, 1.0, 0.0);

        float* prior = s.outputs.data() + eye * half;
        auto& runner = *s.runner;
        // The prior's memory is bound twice: as an input of three planes and as the output of
        // four. The fourth plane is therefore written but neither fed back nor published.
        runner.add_tensor(false, s.input.data(), std::int32_t(nn::tensor_kind::float32), side, side, colour_planes, 0);
        runner.add_tensor(false, prior, std::int32_t(nn::tensor_kind::float32), side, side, colour_planes, 0);
        runner.add_tensor(true, prior, std::int32_t(nn::tensor_kind::float32), side, side, output_planes, 0);
        timed_run{runner}();
    }

    publish_eyes<eyes_corneosclera_mask>(frame, s.outputs, 0, transforms);
    publish_eyes<eyes_iris_mask>(frame, s.outputs, 1, transforms);
    publish_eyes<eyes_pupil_mask>(frame, s.outputs, 2, transforms);
}

} // namespace zvl::features
