/*
 * Tracks the landmarks of a single face from one camera frame to the next. `track` finds a face
 * through the detector, or crops around the previous network points, then runs the landmark
 * network and lets its score decide whether the face slot stays alive. Points of a live slot are
 * smoothed, fitted with the head model and copied into the result; `postprocess` later completes
 * finished frames from the same slots. The slot in `m_faces` carries state between calls, and the
 * network buffers are overwritten on each run, so points must be converted before the next run.
 */
#include "zvl/recognizer/internal/features/zor/landmark_path.hpp"

#include "zvl/recognizer/internal/features/segmentation/whole_image_segmentation.hpp"
#include "zvl/recognizer/internal/features/zor/landmark_regions.hpp"
#include "zvl/recognizer/internal/nn/helpers/crop_transformations.hpp"
#include "zvl/recognizer/internal/nn/helpers/image_conversions.hpp"

#include <zvl/types/frame_data.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/utils/perf_meter.hpp>

#include <opencv2/core/mat.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

namespace zvl::features {

namespace {

constexpr int side = 112;
constexpr std::size_t input_floats = std::size_t(side) * side * 3;
constexpr std::size_t output_floats = 201;
constexpr int border_constant = 0;
constexpr int rgb_subsampling = 2;
// v / 127.5 - 1 in single precision.
constexpr double input_scale = 0.007843138;
constexpr std::size_t refined_points = 18;
// Frames between detections while no face is tracked, and after a loss.
constexpr std::int32_t detection_period = 30;
// `track` adds one per call and detects at 30. Starting from 15 after a loss, detection comes on
// the 15th call; after an unsuccessful detection the count is 0 and it takes 30.
constexpr std::int32_t detection_after_loss = 15;
constexpr float confirm_score = 0.5f;
constexpr float keep_score = 0.8f;
constexpr float doubt_score = 0.1f;
constexpr float overlap_to_keep = 0.75f;
constexpr float crop_growth = 1.125f;
constexpr float crop_margin = 16.f;

std::int64_t now_microseconds(const platform::steady_clock_source& clock)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(clock.now().time_since_epoch()).count();
}

// Bounding box of the masked landmarks, truncated.
pixel_rect landmark_box(const std::vector<float>& landmarks, const std::vector<bool>& mask)
{
    // With no masked landmark the box is all zeros. Position and size are truncated separately: x
    // from 10.6 to 20.4 gives x = 10 and width 9.
    float min_x = 0.f, min_y = 0.f, max_x = 0.f, max_y = 0.f;
    bool any = false;
    for (std::size_t i = 0; 2 * i + 1 < landmarks.size() && i < mask.size(); ++i) {
        if (!mask[i])
            continue;
        const float x = landmarks[2 * i], y = landmarks[2 * i + 1];
        min_x = any ? std::min(min_x, x) : x;
        max_x = any ? std::max(max_x, x) : x;
        min_y = any ? std::min(min_y, y) : y;
        max_y = any ? std::max(max_y, y) : y;
        any = true;
    }
    return {std::int32_t(min_x), std::int32_t(min_y), std::int32_t(max_x - min_x), std::int32_t(max_y - min_y)};
}

float rounded_distance(const point2d& a, const point2d& b)
{
    // Coordinates are rounded before subtracting, so 9.6 and 10.4 count as the same position and
    // differences below a pixel can vanish.
    return std::hypot(std::round(a.x) - std::round(b.x), std::round(a.y) - std::round(b.y));
}

// The crop's turn in degrees from the camera and face orientations. Sums
// beyond a full turn wrap like any other angle.
std::int32_t crop_rotation(const image_format& format)
{
    // In 64 bits: the face orientation is the host's, any 32-bit value.
    const std::int64_t camera = (360 - 90 * std::int64_t(format.orientation)) % 360;
    // Orientation 1 with face orientation 0 gives camera 270 and a turn of 90. With face
    // orientation 180 the remainder is -90, which the next line lifts to 270.
    const auto turn = std::int32_t((360 - (camera + format.face_orientation)) % 360);
    return turn < 0 ? turn + 360 : turn;
}

} // namespace

// Mixes two lists of refined points into `p`, each group with its own weight. If any list is too
// short, `p` stays unchanged. The four target groups do not overlap, so their order does not
// matter.
void blend_refined_points(network_points& p, const network_points& a, const network_points& b)
{
    if (p.size() < zor_landmark_path::point_count || a.size() < refined_points || b.size() < refined_points)
        return;
    // Read before points 96 and 97 are themselves replaced. A distance of 100 gives 7; the floor
    // prevents division by zero when both round to the same position.
    const float scale = std::max(0.00001f, 0.07f * rounded_distance(p[96], p[97]));
    const auto weight = [&](const point2d& q1, const point2d& p1, const point2d& q2, const point2d& p2) {
        // The refined points count fully while the two anchor distances sum to at most 0.4 of the
        // scale, and not at all from 2.4 on. At scale 7, a sum of 7 gives 0.7.
        return std::clamp(1.2f - 0.5f * (rounded_distance(q1, p1) + rounded_distance(q2, p2)) / scale, 0.f, 1.f);
    };
    const auto replace = [&](float w, std::initializer_list<int> targets, const network_points& source,
                             std::initializer_list<int> from) {
        // Entries are paired by position and the loop is bounded by the targets alone, so `from`
        // must be at least as long.
        auto f = from.begin();
        for (int t : targets) {
            const point2d& q = source[std::size_t(*f++)];
            point2d& v = p[std::size_t(t)];
            v = {q.x * w + v.x * (1.f - w), q.y * w + v.y * (1.f - w)};
        }
    };
    replace(weight(a[9], p[60], a[13], p[64]), {60, 61, 62, 63, 64, 65, 66, 67, 96}, a,
            {9, 10, 11, 12, 13, 14, 15, 16, 17});
    // List b runs the other way round its loop: its point 9 lands on 72, the far end of the group,
    // where point 9 of list a lands on 60, the near end.
    replace(weight(b[13], p[68], b[9], p[72]), {68, 69, 70, 71, 72, 73, 74, 75, 97}, b,
            {13, 12, 11, 10, 9, 16, 15, 14, 17});
    replace(weight(a[4], p[37], a[5], p[38]), {33, 34, 35, 36, 37, 38, 39, 40, 41}, a, {0, 1, 2, 3, 4, 5, 6, 7, 8});
    replace(weight(b[5], p[50], b[4], p[42]), {42, 43, 44, 45, 46, 47, 48, 49, 50}, b, {4, 3, 2, 1, 0, 8, 7, 6, 5});
}

// Fills three lists from the same network points: the raw copy that places the next crop, the
// averaged landmarks for the fit, and the separate brow points. `p` must hold at least
// `point_count` points.
void convert_network_points(const network_points& p, landmark_face_state& slot)
{
    slot.raw_points.resize(2 * zor_landmark_path::point_count);
    for (std::size_t i = 0; i < zor_landmark_path::point_count; ++i) {
        slot.raw_points[2 * i] = p[i].x;
        slot.raw_points[2 * i + 1] = p[i].y;
    }
    // Landmark k is the mean of its group of network points (a repeated
    // index counts twice).
    static const std::vector<std::vector<int>> groups = [] {
        // Built once and in landmark order: 17 single points, 10 brow groups, 9 single points, 12
        // eye groups and 20 single points, 68 in total. Reordering would shift the landmark
        // indices the fit relies on.
        std::vector<std::vector<int>> g;
        for (int k = 0; k <= 32; k += 2)
            g.push_back({k});
        for (const auto& brow : {std::vector<std::vector<int>>{{33}, {34, 41}, {35, 40}, {36, 39}, {37, 38}},
                                 std::vector<std::vector<int>>{{42, 50}, {43, 49}, {44, 48}, {45, 47}, {46}}})
            g.insert(g.end(), brow.begin(), brow.end());
        for (int k = 51; k <= 59; ++k)
            g.push_back({k});
        for (int eye : {60, 68})
            for (const auto& offsets :
                 std::vector<std::vector<int>>{{0}, {1, 1, 2}, {2, 3, 3}, {4}, {5, 5, 6}, {6, 7, 7}}) {
                // For eye 60, offsets {1, 1, 2} become 61, 61, 62, whose mean lies a third of the
                // way from point 61 to point 62.
                std::vector<int> group;
                for (int o : offsets)
                    group.push_back(eye + o);
                g.push_back(group);
            }
        for (int k = 76; k <= 95; ++k)
            g.push_back({k});
        return g;
    }();
    // Five pairs per brow; 33 and 46 have no partner and are repeated. The second brow starts at
    // 46, the reverse of its order in the landmark groups.
    static const int brows[] = {33, 33, 34, 41, 35, 40, 36, 39, 37, 38, 46, 46, 45, 47, 44, 48, 43, 49, 42, 50};

    slot.landmarks.resize(2 * NEURO_ZOR_LNDS_CNT);
    for (std::size_t k = 0; k < groups.size(); ++k) {
        float x = 0.f, y = 0.f;
        for (int i : groups[k]) {
            x += p[std::size_t(i)].x;
            y += p[std::size_t(i)].y;
        }
        const auto n = float(groups[k].size());
        slot.landmarks[2 * k] = x / n;
        slot.landmarks[2 * k + 1] = y / n;
    }
    slot.landmarks_brows.resize(2 * NEURO_ZOR_BROWS_LNDS_CNT);
    for (std::size_t k = 0; k < std::size(brows); ++k) {
        slot.landmarks_brows[2 * k] = p[std::size_t(brows[k])].x;
        slot.landmarks_brows[2 * k + 1] = p[std::size_t(brows[k])].y;
    }
}

float intersection_over_union(const pixel_rect& a, const pixel_rect& b)
{
    // Clamped at zero because boxes apart on both axes would otherwise multiply two negative
    // overlaps into a positive area.
    const float w = float(std::max(0, std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x)));
    const float h = float(std::max(0, std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y)));
    const float inter = w * h;
    const float both = float(a.width) * float(a.height) + float(b.width) * float(b.height) - inter;
    // Two 10x10 boxes shifted by 5 along one axis share 50 of 150, giving 1/3. Two empty boxes
    // give 0 instead of 0/0.
    return both > 0.f ? inter / both : 0.f;
}

zor_landmark_path::zor_landmark_path(options_storage& options, std::unique_ptr<interfaces::feature>* detector,
                                     const platform::steady_clock_source& clock)
    : zor_landmark_path(options, detector, clock, load_head_model_from_resources())
{}

zor_landmark_path::zor_landmark_path(options_storage& options, std::unique_ptr<interfaces::feature>* detector,
                                     const platform::steady_clock_source& clock, head_model_set models)
    : m_options(options), m_detector(detector), m_clock(clock), m_models(std::move(models)),
      m_runner(make_runner_for_resource("cml/coreMLLandmarks_112.mlmodelc", "CoreMLZORRondo")),
      m_input(input_floats, 0.f), m_scratch(std::size_t(side) * side * 7, 0), m_output(output_floats, 0.f),
      m_points(point_count)
{}

zor_landmark_path::~zor_landmark_path() = default;

std::vector<pixel_rect> zor_landmark_path::detect_faces(frame_data& frame, const transformation& mirroring,
                                                        const transformation& image_transform)
{
    // Both pointers are tested on each call, since the detector's owner may be empty. Without a
    // detector the rectangles are read from the frame as it stands.
    if (m_detector && *m_detector)
        // The frame pointer handed to a feature does not own the frame.
        (*m_detector)->process(std::shared_ptr<frame_data>(std::shared_ptr<frame_data>{}, &frame));
    return detected_face_rects(frame, mirroring, image_transform);
}

float zor_landmark_path::run_landmark_network(const full_image_t& image, const transformation& c,
                                              const transformation& r)
{
    const cv::Mat rgb =
        nn::transform_fullimg_rgb_into_buf(image, m_scratch.data(), side, side, c, border_constant, rgb_subsampling);
    // The network takes three separate 112x112 planes, 37632 floats in total, which is the exact
    // size of `m_input`.
    nn::split_to_planar(rgb, m_input.data(), side, side, input_scale, -1.0);
    m_runner->add_tensor(false, m_input.data(), std::int32_t(nn::tensor_kind::float32), side, side, 3, 1);
    m_runner->add_tensor(true, m_output.data(), std::int32_t(nn::tensor_kind::float32), output_floats, 1, 1, 0);
    timed_run{*m_runner}();

    // The callers pass c = r >> crop, so r cancels out and this equals the inverse of the crop.
    // The points therefore land in the coordinates in which the crop rectangle was given.
    const transformation back = c.inverse() >> r;
    for (std::size_t i = 0; i < point_count; ++i)
        m_points[i] = back * point2d{m_output[2 * i] * float(side), m_output[2 * i + 1] * float(side)};
    // The score sits directly behind the x, y pairs in the output.
    return m_output[2 * point_count];
}

// `raw_points` keeps its old values, but `track` cannot use them for a crop until a new face has
// been confirmed and fitted, because `previous_landmarks` is empty. Resetting both filters stops a
// new face from being smoothed towards the old one.
void zor_landmark_path::reset_slot(landmark_face_state& slot)
{
    slot.landmarks.clear();
    slot.landmarks_mask.clear();
    slot.previous_landmarks.clear();
    slot.landmarks_brows.clear();
    slot.latents.clear();
    slot.filter.reset();
    slot.brows_filter.reset();
    slot.models = {};
    slot.frame_counter = 0;
    slot.life = 0;
    slot.detection_countdown = detection_after_loss;
}

void zor_landmark_path::fit(landmark_face_state& slot)
{
    thread_local utils::perf_meter meter("solve_latents");
    const utils::perf_meter_scope timing(meter);
    fit_head_model(m_models, slot.models, slot.landmarks, slot.previous_landmarks, slot.latents, slot.landmarks_mask);
    // Must follow the fit, which compares the new landmarks with those of the previous processed
    // frame. A non-empty list is also what lets `track` crop from earlier points.
    slot.previous_landmarks = slot.landmarks;
}

zor_recognition_result zor_landmark_path::track(frame_data& frame)
{
    const full_image_t& image = supported_camera_image(frame);
    const image_format format = image.get_format();
    update_camera_record(m_models, format);

    // Resizing to the same length keeps the slot, so tracking state survives between calls.
    m_faces.resize(1);
    landmark_face_state& slot = m_faces.front();
    // Capped at 30, so the count cannot run on while a face is being tracked.
    slot.detection_countdown = std::min(slot.detection_countdown, detection_period - 1) + 1;
    // Existing values survive the resize, which is how a skipped frame can report the last
    // landmarks again; zeros fill the list just after a reset.
    slot.landmarks.resize(2 * NEURO_ZOR_LNDS_CNT, 0.f);
    slot.landmarks_brows.resize(2 * NEURO_ZOR_BROWS_LNDS_CNT, 0.f);
    slot.landmarks_mask.assign(NEURO_ZOR_LNDS_CNT, true);

    zor_recognition_result result;
    result.faces.resize(1);
    const pixel_rect frame_rect{0, 0, std::int32_t(format.width), std::int32_t(format.height)};
    const transformation mirroring(frame_rect, frame_rect, transformation::deg_0, format.require_mirroring, false);
    const transformation r = mirroring >> image.basis_transform;
    result.basis_transform = r;
    result.full_roi = frame_rect;

    // The counter rises on each frame with a live face, skipped ones included. Counts 0, 1, 3 and
    // 5 run the network, while 2, 4 and 6 reuse the last result.
    const bool skip_frame = m_options.use_future_interpolate.load() && !m_options.offline_mode.load() &&
                            slot.frame_counter != 0 && slot.frame_counter % 2 == 0;
    // No refined eye and brow points are available to blend with.
    const network_points no_refinement;

    if (slot.life < 1) {
        std::vector<pixel_rect> rects;
        if (slot.detection_countdown > detection_period - 1) {
            rects = detect_faces(frame, mirroring, image.basis_transform);
            slot.detection_countdown -= detection_period;
        }
        if (!rects.empty()) {
            const pixel_rect& box = rects.front();
            const float grown = float(std::max(box.width, box.height)) * crop_growth;
            // Grows the box to a square around the same centre. An 80x100 box gives 112.5, moves
            // 16.25 left and 6.25 up, and its side is truncated to 112.
            const pixel_rect source{std::int32_t(float(box.x) - (grown - float(box.width)) * 0.5f),
                                    std::int32_t(float(box.y) - (grown - float(box.height)) * 0.5f),
                                    std::int32_t(grown), std::int32_t(grown)};
            const transformation crop(source, {0, 0, side, side},
                                      static_cast<transformation::rotate_t>(crop_rotation(format)), false, false);
            const float score = run_landmark_network(image, r >> crop, r);
            blend_refined_points(m_points, no_refinement, no_refinement);
            convert_network_points(m_points, slot);
            // Either a good score or landmarks that fill the detected box confirm the face.
            // Otherwise life stays below 1 and nothing is reported for this frame.
            if (score > confirm_score ||
                intersection_over_union(box, landmark_box(slot.landmarks, slot.landmarks_mask)) > overlap_to_keep)
                slot.life = confirmed_life;
        }
    } else if (!slot.previous_landmarks.empty() && !skip_frame) {
        const auto& raw = slot.raw_points;
        // Angle of the line between network points 0 and 32. With point 0 level and to the left,
        // atan2 gives 180 degrees and the roll is 0.
        const float roll =
            float(double(std::atan2(raw[1] - raw[65], raw[0] - raw[64])) * 180.0 / std::numbers::pi - 180.0);
        const transformation crop = nn::make_face_crop_transformation(
            image, raw, side, side, {crop_margin, crop_margin, crop_margin, crop_margin}, roll, {}, false);
        const float score = run_landmark_network(image, r >> crop, r);
        blend_refined_points(m_points, no_refinement, no_refinement);
        convert_network_points(m_points, slot);
        bool lost = false;
        // A score of 0.9 restores full life. A score of 0.6 turns life 3 into 2, but at life 1 it
        // goes to the detector, as does a score of 0.1 or less.
        if (score > keep_score) {
            slot.life = confirmed_life;
        } else if (score > doubt_score && slot.life > 1) {
            --slot.life;
        } else {
            // The face counts as lost unless the detector, run here regardless of the countdown,
            // returns a first box that overlaps the new landmarks enough.
            lost = true;
            const std::vector<pixel_rect> rects = detect_faces(frame, mirroring, image.basis_transform);
            if (!rects.empty() &&
                intersection_over_union(rects.front(), landmark_box(slot.landmarks, slot.landmarks_mask)) >
                    overlap_to_keep) {
                slot.life = confirmed_life;
                lost = false;
            }
        }
        if (lost)
            reset_slot(slot);
    }

    if (slot.life > 0) {
        ++slot.frame_counter;
        if (!skip_frame) {
            // One reading serves both filters, so landmarks and brows are smoothed over the same
            // time step.
            const std::int64_t now = now_microseconds(m_clock);
            slot.filter.smooth(slot.landmarks, now);
            slot.brows_filter.smooth(slot.landmarks_brows, now);
            // Runs after smoothing, so the fit and the references for the next one use steadied
            // points, while the next crop still follows the unsmoothed `raw_points`.
            fit(slot);
        }
        slot.face_rect = landmark_box(slot.landmarks, slot.landmarks_mask);
        zvl::face_data& face = result.faces.front();
        face.landmarks = slot.landmarks;
        face.brows_lms = slot.landmarks_brows;
        face.latents = slot.latents;
        face.set_face_rect(slot.face_rect);
        // True tells later stages that these landmarks are carried over from an earlier frame.
        face.tracker_flag_2 = skip_frame;
        // The post-processing marks the rectangle valid once the face is complete.
        face.detected = 0;
    }
    return result;
}

void zor_landmark_path::postprocess(frame_data& finished, frame_data& next)
{
    // The views borrow pointers into `m_faces`, so they are rebuilt on each call and must not be
    // used after the slots move or are removed.
    m_views.clear();
    for (landmark_face_state& slot : m_faces)
        m_views.push_back({&slot.landmarks, &slot.latents, &slot.filter, true, nullptr});
    complete_result(m_models, m_options, finished, next, m_views);
}

} // namespace zvl::features
