// Completes the classic path's published result once the next frame has
// been tracked: future interpolation or filtering, vertices, camera
// matrices, contour corrections and the latent anti-jitter.

#include "zvl/recognizer/internal/features/zor/contour_correction.hpp"
#include "zvl/recognizer/internal/features/zor/face_tables.hpp"
#include "zvl/recognizer/internal/features/zor/landmark_regions.hpp"
#include "zvl/recognizer/internal/features/zor/zor_tracker.hpp"

#include <zvl/types/frame_data.hpp>
#include <zvl/types/full_image.hpp>

#include <cmath>
#include <numbers>

namespace zvl::features {

namespace {

// Half the depth range of the head's clipping box, in model units.
constexpr float depth_half_range = 212.16758f;
// rx, ry, rz lead the latents.
constexpr std::size_t pose_angle_count = 3;

using eyes_correction_marker = empty_event<511>;
using lips_correction_marker = empty_event<512>;
using anti_jitter_marker = empty_event<515>;

// The matrices are derived from the latents, so this must be called again after any later change
// to the pose entries.
void set_camera(const head_model_set& models, zvl::face_data& face)
{
    face.camera_position = make_camera_position(models, face.latents);
    face.detected = 1;
}

// Smooths the latents towards their new values with a gain that grows
// with the last step; the first call only records them.
void anti_jitter(latent_anti_jitter& state, std::vector<float>& latents)
{
    // Starting with zero steps makes the next gain depend on gain_offset alone. The first latents
    // pass through unchanged.
    if (state.last_step.empty()) {
        state.last_step.assign(latents.size(), 0.0f);
        state.last_output = latents;
        return;
    }
    // Entries beyond the shortest of the three vectors are left unsmoothed, so a changed latent
    // count cannot read past the end.
    const std::size_t n = std::min({latents.size(), state.last_step.size(), state.last_output.size()});
    for (std::size_t k = 0; k < n; ++k) {
        const float step = state.last_step[k];
        // With a = gain_offset + gain_slope * step^2 the gain is a / (1 + a): 0.5 for a = 1 and
        // 0.75 for a = 3. Small steps are damped more than large ones when the slope is positive.
        const float gain = 1.0f / (1.0f + 1.0f / (state.gain_offset + state.gain_slope * step * step));
        // An angle moves the short way round and stays in (-pi, pi].
        const bool angle = k < pose_angle_count;
        const float change = latents[k] - state.last_output[k];
        // The damped step is stored, not the raw change, and sets the next gain. For an angle
        // going from 3.1 to -3.1 the change of -6.2 wraps to about 0.083; a gain of 0.75 then
        // gives 3.162, which wraps to about -3.121.
        state.last_step[k] = (angle ? wrap_angle(change) : change) * gain;
        state.last_output[k] += state.last_step[k];
        if (angle)
            state.last_output[k] = wrap_angle(state.last_output[k]);
        latents[k] = state.last_output[k];
    }
}

} // namespace

// Builds a model-view and a clip-space projection matrix, written column by column straight into
// the output arrays through Eigen maps. The latents must hold at least the six pose values.
// Without a camera record, a default one is used.
zvl::face_data::camera_matrices make_camera_position(const head_model_set& models, std::span<const float> latents)
{
    const camera_record camera = models.camera ? *models.camera : camera_record{};
    const model_pose pose = make_model_pose(latents);
    const float t = std::tan(half_fov_radians(camera.fov));
    // This is the same distance as in pose_matrix: at 60 degrees about 245 units for scale 1 and
    // half that for scale 2.
    const float d = translation_scale / t / std::exp(pose.log_scale);

    zvl::face_data::camera_matrices out;
    Eigen::Map<Eigen::Matrix4f> mv(out.model_view.data());
    mv.setIdentity();
    mv.topLeftCorner<3, 3>() = pose.rotation.toRotationMatrix();
    mv.col(3) = Eigen::Vector4f(translation_scale * pose.tx, translation_scale * pose.ty, -d, 1.0f);

    const float width = static_cast<float>(camera.width), height = static_cast<float>(camera.height);
    const float m = std::max(width, height);
    // The depth range is centred on the head's distance and moves with it, spanning about 424.3
    // units.
    const float near = d - depth_half_range, far = d + depth_half_range;
    Eigen::Map<Eigen::Matrix4f> p(out.projection.data());
    p.setZero();
    // The longer side gets 1 / t and the shorter side a larger factor, which keeps the
    // proportions: 1280 x 720 at 60 degrees gives about 1.732 and 3.079. For an empty camera size
    // both stay 0, avoiding a division by zero.
    if (m > 0.0f) {
        p(0, 0) = 1.0f / ((width / m) * t);
        p(1, 1) = 1.0f / ((height / m) * t);
    }
    // After the divide by -z, the near plane lands at -1 and the far plane at 1.
    p(2, 2) = -(far + near) / (far - near);
    p(3, 2) = -1.0f;
    p(2, 3) = -2.0f * far * near / (far - near);
    return out;
}

// The views are rebuilt on each call because they point into the elements of m_faces and would
// dangle if that vector were reallocated.
void zor_tracker::postprocess(frame_data& finished, frame_data& next)
{
    m_views.clear();
    for (face_state& state : m_faces)
        m_views.push_back({&state.landmarks, &state.latents, &state.filter, state.mouth_flag, &state.anti_jitter});
    complete_result(m_models, m_options, finished, next, m_views);
}

// Works in place on the finished frame's result, while the views hold the tracker's current state.
// Faces and views are paired by index, so both must keep the same slot order. The order of steps
// matters: landmarks and latents are settled first, then vertices and matrices are derived from
// them, then contours are corrected and the latents smoothed.
void complete_result(const head_model_set& models, const options_storage& options, frame_data& finished,
                     frame_data& next, const std::vector<tracked_face_view>& faces)
{
    auto* result = finished.find_event<zor_recognition_result>();
    if (!result)
        return;
    // Only the presence of the next result is tested; its values are taken from the tracker state
    // in the views.
    const bool has_next = next.find_event<zor_recognition_result>() != nullptr;
    const bool offline = options.offline_mode.load();
    const bool filter = has_next && options.use_future_filter.load() && !offline;
    const bool interpolate = has_next && options.use_future_interpolate.load() && !offline;
    const bool smooth_latents = finished.find_event<anti_jitter_marker>() != nullptr;
    if (result->faces.empty())
        return;
    const bool correct_eye_contours = finished.find_event<eyes_correction_marker>() != nullptr;
    const bool correct_lip_contours = finished.find_event<lips_correction_marker>() != nullptr;
    const auto& model = *models.model;

    for (std::size_t i = 0; i < std::min(faces.size(), result->faces.size()); ++i) {
        zvl::face_data& face = result->faces[i];
        const tracked_face_view& state = faces[i];
        const std::vector<float>& state_landmarks = *state.landmarks;
        const std::vector<float>& state_latents = *state.latents;
        if (face.landmarks.empty() || face.latents.empty())
            continue;
        if (!state_landmarks.empty() && !state_latents.empty()) {
            // Interpolation takes precedence: while it is on, the filter branch is not taken even
            // for a face whose flag is unset.
            if (interpolate && face.tracker_flag_2) {
                for (std::size_t k = 0; k < std::min(face.landmarks.size(), state_landmarks.size()); ++k)
                    face.landmarks[k] = 0.5f * (face.landmarks[k] + state_landmarks[k]);
                // Angles are averaged along the short way: 3.0 and -3.1 differ by 0.183 after
                // wrapping, so the result is about 3.092. A plain mean would give -0.05, nearly
                // the opposite direction.
                for (std::size_t k = 0; k < std::min(face.latents.size(), state_latents.size()); ++k)
                    face.latents[k] =
                        k < pose_angle_count
                            ? wrap_angle(face.latents[k] + 0.5f * wrap_angle(state_latents[k] - face.latents[k]))
                            : 0.5f * (face.latents[k] + state_latents[k]);
            } else if (filter && !interpolate) {
                // The filter works on copies, so the published values stay untouched when average3
                // returns false.
                std::vector<float> points = state_landmarks;
                std::vector<float> latents = state_latents;
                if (state.filter->average3(points, latents, pose_angle_count)) {
                    // The eyes blink too fast for a three-frame mean.
                    for (const std::int32_t k : eye_landmark_group)
                        for (std::size_t a = 0; a < 2; ++a) {
                            // Coordinates are interleaved, so landmark 36 has its x at 72 and its
                            // y at 73. The eye points are put back from the finished frame's own
                            // values.
                            const auto at = static_cast<std::size_t>(2 * k) + a;
                            if (at < points.size() && at < face.landmarks.size())
                                points[at] = face.landmarks[at];
                        }
                    face.landmarks = std::move(points);
                    face.latents = std::move(latents);
                }
            }
        }
        // Entries 6 to 35 shape the mesh. The six pose values are not applied to the vertices;
        // they go into the camera matrices instead.
        if (face.latents.size() >= parameter_count) {
            const Eigen::Map<const Eigen::VectorXf> shape(face.latents.data() + pose_parameter_count, latent_count);
            const Eigen::VectorXf vertices = model.mean + model.blendshapes.leftCols(latent_count) * shape;
            face.vertices.assign(vertices.data(), vertices.data() + vertices.size());
        }
        // Must come before the contour corrections, which receive these matrices.
        set_camera(models, face);

        const image_format format = finished.get_event<full_image_t>().get_format();
        const auto width = static_cast<int>(format.width), height = static_cast<int>(format.height);
        // The corrections run only on full-size data: all model vertex coordinates and 136
        // landmark values, with 40 brow values needed as well for the eyes.
        const bool complete = face.vertices.size() == static_cast<std::size_t>(model.mean.size()) &&
                              face.landmarks.size() == NEURO_ZOR_LNDS_CNT * 2;
        if (complete && correct_eye_contours && face.brows_lms.size() == NEURO_ZOR_BROWS_LNDS_CNT * 2)
            correct_eyes(face.vertices, face.landmarks, face.brows_lms, face.latents, width, height,
                         face.camera_position.model_view.data(), face.camera_position.projection.data());
        if (complete && correct_lip_contours && state.lips_correctable)
            correct_lips(face.landmarks, face.vertices, width, height, face.camera_position.model_view.data(),
                         face.camera_position.projection.data());
        // Smoothing needs both the frame's marker and a state in the view, so a view with a null
        // anti_jitter pointer skips it.
        if (smooth_latents && state.anti_jitter) {
            // The pitch field overrides the fitted pitch only when it holds
            // an angle; otherwise the fitted pitch is smoothed as it is.
            if (face.tracker_angle != 0.0f)
                face.latents[0] =
                    static_cast<float>(-static_cast<double>(face.tracker_angle) * std::numbers::pi / 180.0);
            // The override is in place by now, so it is smoothed too. The field is in degrees with
            // the opposite sign: 10 becomes about -0.1745 radians.
            anti_jitter(*state.anti_jitter, face.latents);
            // The smoothed pose differs from the one used above, so the matrices are built again
            // to match the published latents.
            set_camera(models, face);
        }
    }
}

} // namespace zvl::features
