// The per-face step of the classic path: takes the host's landmarks (or
// keeps smoothing the ones it has), fits the head model and writes the face.

#include "zvl/recognizer/internal/features/zor/face_tables.hpp"
#include "zvl/recognizer/internal/features/zor/fit_error.hpp"
#include "zvl/recognizer/internal/features/zor/initial_fit.hpp"
#include "zvl/recognizer/internal/features/zor/landmark_fitting.hpp"
#include "zvl/recognizer/internal/features/zor/landmark_regions.hpp"
#include "zvl/recognizer/internal/features/zor/zor_tracker.hpp"
#include "zvl/recognizer/internal/recognizer_errors.hpp"

#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_results.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/utils/errors.hpp>
#include <zvl/utils/log.hpp>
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
constexpr const char* log_tag = "zor_meta";
// Mean distance of the inner landmarks from the fitted head, in units of
// their spread, past which the landmarks are taken for no face at all. Fits
// of generated heads at any pose in the table of the tests stay below 0.12
// with 2 % noise, a photographed face at about 0.10 (the spread is near half
// the eye distance); shuffled landmarks end above 1.2 and points on a line
// have no spread.
constexpr float refused_fit_error = 0.5f;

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

// The fit's judgement of the landmarks: do they look like a face at all?
bool fits_a_head(const face_state& state)
{
    if (!state.landmark_model || state.latents.size() != parameter_count)
        return false;
    const float scale = inner_landmark_spread(state.landmarks, state.landmarks_mask);
    const float error =
        inner_landmark_error(*state.landmark_model, state.latents, state.landmarks, state.landmarks_mask);
    return scale > 0.0f && error <= refused_fit_error * scale;
}

// The next fit starts the face from scratch, as for a face never seen.
void start_over(face_state& state)
{
    state.latents.clear();
    state.landmark_model.reset();
    state.vertex_model.reset();
    state.default_landmark_model.reset();
    state.filter.reset();
}

// Once per slot until a fit holds again: the host may keep sending the same
// bad landmarks every frame.
void warn_refused(face_state& state, std::size_t index, const char* reason)
{
    if (state.refused)
        return;
    state.refused = true;
    log_message(severity_level::warning, log_tag, "face %zu: %s; the face is not published", index, reason);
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
        wrap_pose_angles(latents);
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
    wrap_pose_angles(latents);
}

bool zor_tracker::fit(face_state& state, bool not_offline)
{
    thread_local utils::perf_meter meter("solve_latents");
    const bool was_empty = state.latents.empty();
    bool plausible = false;
    bool holds = false;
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
        holds = fits_a_head(state);
    }

    if (!not_offline)
        return holds;
    // An implausible shape starts the face over on the next frame; a fit
    // that does not hold loses the face.
    if (!holds) {
        start_over(state);
    } else if (state.mouth_flag && !plausible) {
        const std::vector<float> kept = was_empty ? std::vector<float>{} : state.latents;
        start_over(state);
        state.latents = kept;
    }
    return holds;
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
        if (!all_finite(source.landmarks)) {
            // Such landmarks never enter the slot, so no later frame fits
            // them either.
            state.landmarks.clear();
            start_over(state);
            warn_refused(state, index, "landmarks are not finite numbers");
            return;
        }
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
    if (needs_fit) {
        if (!fit(state, not_offline)) {
            // Refused landmarks leave the slot as a lost face does: kept,
            // they would be fitted again on every later frame (online from
            // scratch, as the fit has started the face over).
            state.landmarks.clear();
            warn_refused(state, index, "landmarks fit no head");
            return;
        }
        state.refused = false;
    }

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
