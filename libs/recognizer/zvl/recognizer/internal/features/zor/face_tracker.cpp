// The per-face step of the classic path: takes the host's landmarks (or
// keeps smoothing the ones it has), fits the head model and writes the face.

#include "zvl/recognizer/internal/features/zor/face_tables.hpp"
#include "zvl/recognizer/internal/features/zor/initial_fit.hpp"
#include "zvl/recognizer/internal/features/zor/landmark_fitting.hpp"
#include "zvl/recognizer/internal/features/zor/landmark_regions.hpp"
#include "zvl/recognizer/internal/features/zor/zor_tracker.hpp"
#include "zvl/recognizer/internal/recognizer_errors.hpp"

#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_results.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/utils/errors.hpp>
#include <zvl/utils/perf_meter.hpp>

#include <bit>
#include <chrono>
#include <cmath>
#include <limits>

namespace zvl::features {

namespace {

constexpr std::size_t landmark_floats = NEURO_ZOR_LNDS_CNT * 2;
constexpr std::size_t brow_floats = NEURO_ZOR_BROWS_LNDS_CNT * 2;
constexpr std::size_t ears_floats = 6;
constexpr float implausible_log_prior = -100.0f;

// A plausible shape has a log prior above -100 over the 30 shape latents.
bool latents_plausible(const std::vector<float>& latents)
{
    if (latents.size() <= pose_parameter_count)
        return true;
    return latent_log_prior(std::span<const float>(latents).subspan(pose_parameter_count)) > implausible_log_prior;
}

// Host landmarks can be anything: out-of-range values saturate instead of
// being undefined.
std::int32_t to_int(float v)
{
    if (std::isnan(v))
        return 0;
    constexpr float limit = 2147483520.0f; // largest float below 2^31
    return static_cast<std::int32_t>(std::clamp(v, -limit, limit));
}

pixel_rect masked_bounds(const std::vector<float>& landmarks, const std::vector<bool>& mask)
{
    if (landmarks.size() < 2)
        return {};
    float min_x = landmarks[0], max_x = landmarks[0], min_y = landmarks[1], max_y = landmarks[1];
    for (std::size_t i = 0; 2 * i + 1 < landmarks.size() && i < mask.size(); ++i)
        if (mask[i]) {
            min_x = std::min(min_x, landmarks[2 * i]);
            max_x = std::max(max_x, landmarks[2 * i]);
            min_y = std::min(min_y, landmarks[2 * i + 1]);
            max_y = std::max(max_y, landmarks[2 * i + 1]);
        }
    return {to_int(min_x), to_int(min_y), to_int(max_x - min_x), to_int(max_y - min_y)};
}

void check_external(const external_face& face)
{
    namespace err = recognizer_errors::face_tracker;
    if (face.landmarks.size() != landmark_floats)
        raise_assert<std::logic_error>(err::unit, err::landmarks_line, err::landmarks, err::landmarks_condition);
    if (face.landmarks_mask.size() != NEURO_ZOR_LNDS_CNT)
        raise_assert<std::logic_error>(err::unit, err::mask_line, err::mask, err::mask_condition);
    if (face.landmarks_brows.size() != brow_floats)
        raise_assert<std::logic_error>(err::unit, err::brows_line, err::brows, err::brows_condition);
    if (!face.int_array.empty() && face.int_array.size() != parameter_count)
        raise_assert<std::logic_error>(err::unit, err::latents_line, err::latents, err::latents_condition);
}

std::int64_t now_microseconds(const platform::steady_clock_source& clock)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(clock.now().time_since_epoch()).count();
}

} // namespace

void fit_head_model(const head_model_set& models, fitting_models& fitting, const std::vector<float>& landmarks,
                    const std::vector<float>& previous, std::vector<float>& latents, const std::vector<bool>& mask)
{
    if (!latents.empty() && fitting.landmark && fitting.vertex && fitting.default_landmark) {
        latents = solve_latents(*fitting.landmark, *fitting.vertex, *fitting.default_landmark, *models.topology,
                                landmarks, 0.001f, models.camera_size, previous, latents, 10, mask);
        return;
    }
    const camera_setup camera = make_camera_setup(*models.camera);
    const auto& model = *models.model;
    fitting.landmark =
        std::make_unique<projection_model>(make_projection_model(model, model.landmark_vertices, camera));
    fitting.vertex =
        std::make_unique<projection_model>(make_projection_model(model, models.topology->local_vertices, camera));
    fitting.default_landmark =
        std::make_unique<projection_model>(make_projection_model(model, model.landmark_vertices, camera));
    latents = initial_fit({*fitting.landmark, *fitting.vertex, *fitting.default_landmark, *models.topology},
                          models.camera_fov, models.camera_size, landmarks, mask);
}

void zor_tracker::fit(face_state& state, bool not_offline)
{
    thread_local utils::perf_meter meter("solve_latents");
    const bool was_empty = state.latents.empty();
    bool plausible = false;
    {
        const utils::perf_meter_scope timing(meter);
        fitting_models fitting{std::move(state.landmark_model), std::move(state.vertex_model),
                               std::move(state.default_landmark_model)};
        fit_head_model(m_models, fitting, state.landmarks, state.previous_landmarks, state.latents,
                       state.landmarks_mask);
        state.landmark_model = std::move(fitting.landmark);
        state.vertex_model = std::move(fitting.vertex);
        state.default_landmark_model = std::move(fitting.default_landmark);
        state.previous_landmarks = state.landmarks;
        plausible = latents_plausible(state.latents);
    }

    // An implausible shape starts the face over on the next frame.
    if (not_offline && state.mouth_flag && !plausible) {
        if (was_empty)
            state.latents.clear();
        state.landmark_model.reset();
        state.vertex_model.reset();
        state.default_landmark_model.reset();
        state.filter.reset();
    }
}

void zor_tracker::track_face(bool external_mode, const external_faces_data* external, std::size_t index,
                             face_state& state, face_rect_queue& rects, frame_data& frame, zvl::face_data& face,
                             bool not_offline)
{
    bool interpolation = false;
    bool needs_fit = true;
    if (external_mode) {
        const external_face& source = external->faces.at(index);
        check_external(source);
        state.landmarks = source.landmarks;
        state.landmarks_mask = source.landmarks_mask;
        state.landmarks_brows = source.landmarks_brows;
        if (!source.int_array.empty()) {
            state.latents.resize(source.int_array.size());
            std::transform(source.int_array.begin(), source.int_array.end(), state.latents.begin(),
                           [](std::int32_t bits) { return std::bit_cast<float>(bits); });
            needs_fit = false;
        }
    } else {
        if (!rects.empty() && state.landmarks.empty()) {
            (void)frame.get_event<full_image_t>();
            rects.drain();
        }
        if (state.landmarks.empty())
            return;
        ++state.frame_counter;
        if (m_options.use_future_interpolate.load() && not_offline && state.frame_counter % 2 == 0) {
            interpolation = true;
            needs_fit = false;
        } else {
            state.landmarks.resize(landmark_floats, 0.0f);
            state.landmarks_brows.resize(brow_floats, 0.0f);
            state.ears_landmarks.resize(ears_floats, 0.0f);
            const std::int64_t now = now_microseconds(m_clock);
            state.filter.smooth(state.landmarks, now);
            state.brows_filter.smooth(state.landmarks_brows, now);
            state.ears_filter.smooth(state.ears_landmarks, now);
            state.landmarks_mask.assign(NEURO_ZOR_LNDS_CNT, true);
        }
    }
    if (needs_fit)
        fit(state, not_offline);

    state.face_rect = masked_bounds(state.landmarks, state.landmarks_mask);
    face.ears_landmarks = state.ears_landmarks;
    face.ears_latents = state.ears_latents;
    face.landmarks = state.landmarks;
    face.latents = state.latents;
    face.brows_lms = state.landmarks_brows;
    face.tracker_flag_1 = state.mouth_flag;
    face.tracker_flag_2 = interpolation;
    face.set_face_rect(state.face_rect);
    face.tracker_angle = 0.0f;
    // The post-processing marks the rectangle valid once the face is complete.
    face.detected = 0;
}

} // namespace zvl::features
