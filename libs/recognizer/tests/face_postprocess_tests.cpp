// Completion of the face-tracking result: camera matrices, vertices, the
// future filter, the latent anti-jitter, the contour corrections and the
// activators that ask for them.

#include "face_tracker_fixtures.hpp"

#include "zvl/recognizer/internal/features/face/correctors/correction_activators.hpp"
#include "zvl/recognizer/internal/features/zor/contour_correction.hpp"
#include "zvl/recognizer/internal/features/zor/contour_correction_tables.hpp"
#include "zvl/recognizer/internal/features/zor/zor_meta.hpp"
#include "zvl/recognizer/internal/features/zor/zor_tracker.hpp"

#include <zvl/recognizer/recognizer.hpp>
#include <zvl/test_support/log_recorder.hpp>
#include <zvl/types/event_pool.hpp>
#include <zvl/utils/utility_manager.hpp>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace face_tracker_test;
using zvl::frame_data;
using zvl::zor_recognition_result;

head_model_set camera_set(float fov = 55.0f)
{
    // The camera is the one member filled in, so make_camera_position must get by on the image
    // size and the field of view.
    head_model_set set;
    set.camera = std::make_unique<camera_record>(camera_record{1280, 720, fov});
    return set;
}

TEST(camera_position, fov_55_at_unit_scale_gives_the_stated_distance_and_planes)
{
    // The matrices are column-major: entries 12 to 14 of the model view are the translation, and
    // the head lies at negative z in front of the camera.
    const auto matrices = make_camera_position(camera_set(), pose{}.parameters());
    const auto& p = matrices.projection;
    const auto& mv = matrices.model_view;
    EXPECT_NEAR(-mv[14], 271.713f, 1e-3f);
    // With p[10] = -(f + n) / (f - n) and p[14] = -2fn / (f - n), dividing by p[10] - 1 gives the
    // near plane n and dividing by p[10] + 1 gives the far plane f.
    EXPECT_NEAR(p[14] / (p[10] - 1.0f), 59.546f, 1e-3f);  // near
    EXPECT_NEAR(p[14] / (p[10] + 1.0f), 483.881f, 1e-2f); // far
    EXPECT_EQ(p[11], -1.0f);
    // The 55 degrees span the image width, so p[0] uses half of that angle directly, about 1.921.
    // The vertical entry scales the tangent by 720 / 1280 to keep pixels square, which gives about
    // 3.415.
    EXPECT_NEAR(p[0], 1.0f / std::tan(27.5f * 3.14159265f / 180.0f), 1e-5f);
    EXPECT_NEAR(p[5], 1.0f / (720.0f / 1280.0f * std::tan(27.5f * 3.14159265f / 180.0f)), 1e-5f);

    // Translation in model units and a nearer head at a larger scale.
    const auto moved = make_camera_position(camera_set(), pose{0, 0, 0, 0.5f, -1.0f, 2.0f, {}}.parameters());
    // 141.44505 is 271.713 * tan 27.5, half the visible width at the unit-scale distance. A
    // translation of 0.5 therefore moves the head by about 70.72. The scale of 2 halves the depth
    // but does not touch this offset.
    EXPECT_NEAR(moved.model_view[12], 0.5f * 141.44505f, 1e-3f);
    EXPECT_NEAR(moved.model_view[13], -141.44505f, 1e-3f);
    EXPECT_NEAR(moved.model_view[14], -271.713f / 2.0f, 1e-3f);
}

class face_postprocessing : public with_resources {
protected:
    // Host data with verbatim latents, so no fit blurs what is checked.
    static std::shared_ptr<frame_data> frame_with_latents(const std::vector<float>& landmarks,
                                                          const std::vector<float>& latents)
    {
        return frame_with_faces({external_face_at(landmarks, latents)});
    }

    // The result event is dereferenced unchecked, so the frame must have gone through meta.process
    // first.
    static zor_recognition_result& result_of(frame_data& frame) { return *frame.find_event<zor_recognition_result>(); }

    options_storage options;
    zvl::platform::manual_clock clock;
};

std::vector<float> latents_with(float base)
{
    // Indices 0 to 5 are the pose and 6 to 35 the blendshape weights. Entries 0, 1, 5 and 6 follow
    // the base while the others stay fixed, so smoothing has both moving and constant latents to
    // work on. Index 5 is the scale and starts at 1.
    std::vector<float> l(36, 0.0f);
    l[0] = 0.1f + base;
    l[1] = -0.2f + base;
    l[2] = 0.05f;
    l[5] = 1.0f + base;
    l[6] = 0.5f + base;
    return l;
}

TEST_F(face_postprocessing, vertices_and_camera_follow_the_latents_and_mark_the_face_complete)
{
    zor_meta meta(options, clock);
    const auto latents = latents_with(0.0f);
    auto frame = frame_with_latents(landmarks_at({}), latents);
    meta.process(frame);
    // Postprocessing takes the frame to complete and the one after it. Here an empty frame takes
    // the place of the successor.
    meta.postprocess(frame, std::make_shared<frame_data>());
    const auto& face = result_of(*frame).faces[0];
    EXPECT_EQ(face.detected, 1);
    const auto& model = *shipped_model().model;
    // 9924 is three coordinates for each of 3308 vertices.
    ASSERT_EQ(face.vertices.size(), 9924u);
    // Samples the x of the first vertex, the y of vertex 1617 and the z of the last one, so a
    // wrong stride or a short loop would be caught.
    for (int k : {0, 3 * 1617 + 1, 9923}) {
        float expected = model.mean[k];
        // The mesh is linear in the weights: the mean plus each blendshape times its latent. The
        // offset of 6 skips the pose, which acts through the camera matrices and not through the
        // vertices.
        for (int j = 0; j < 30; ++j)
            expected += model.blendshapes(k, j) * latents[static_cast<std::size_t>(6 + j)];
        EXPECT_NEAR(face.vertices[static_cast<std::size_t>(k)], expected, 1e-4f) << k;
    }
    const auto matrices = make_camera_position(meta.tracker()->models(), latents);
    EXPECT_EQ(face.camera_position.model_view, matrices.model_view);
    EXPECT_EQ(face.camera_position.projection, matrices.projection);
}

TEST_F(face_postprocessing, future_filter_averages_three_frames_from_the_fourth_except_the_eyes)
{
    zor_meta meta(options, clock);
    auto landmarks = [](int n) {
        auto l = landmarks_at({});
        // The shift grows as n squared on purpose. Over a linear motion the average of three
        // frames equals the middle one and the filter could not be seen, whereas here the average
        // lies 2/3 above it.
        for (float& v : l)
            v += static_cast<float>(n * n);
        return l;
    };
    std::vector<std::shared_ptr<frame_data>> frames;
    for (int n = 0; n < 7; ++n) {
        frames.push_back(frame_with_latents(landmarks(n), latents_with(0.01f * static_cast<float>(n * n))));
        meta.process(frames.back());
        // Postprocessing runs one frame behind, since frame n - 1 is averaged with frame n. The
        // frames are kept in a vector for this, and the seventh is never completed because it has
        // no successor.
        if (n > 0)
            meta.postprocess(frames[static_cast<std::size_t>(n - 1)], frames.back());
    }
    for (int n = 0; n < 6; ++n) {
        const auto& face = result_of(*frames[static_cast<std::size_t>(n)]).faces[0];
        SCOPED_TRACE(n);
        // The first three frames pass through bit for bit, hence the exact comparisons. Averaging
        // starts with n = 3.
        if (n < 3) {
            EXPECT_EQ(face.landmarks, landmarks(n));
            EXPECT_EQ(face.latents, latents_with(0.01f * static_cast<float>(n * n)));
            continue;
        }
        // Frames n - 1, n and n + 1 (the states after the next frame).
        const auto own = landmarks(n);
        // Landmarks 35 and 48 lie just outside the eye range and 36 and 47 are its ends, so a
        // range that is off by one fails.
        for (int i : {0, 30, 35, 36, 47, 48, 67}) {
            float mean = 0;
            for (int m = n - 1; m <= n + 1; ++m)
                mean += landmarks(m)[static_cast<std::size_t>(2 * i)];
            // For n = 3 an ordinary landmark is shifted by (4 + 9 + 16) / 3 = 9.667, while an eye
            // landmark keeps its own shift of 9.
            const float expected = (i >= 36 && i <= 47) ? own[static_cast<std::size_t>(2 * i)] : mean / 3.0f;
            EXPECT_NEAR(face.landmarks[static_cast<std::size_t>(2 * i)], expected, 1e-3f) << i;
        }
        float mean_scale = 0;
        for (int m = n - 1; m <= n + 1; ++m)
            mean_scale += latents_with(0.01f * static_cast<float>(m * m))[5];
        // The latents are averaged over the same three frames: for n = 3 the scale is 1 + 0.01 *
        // 29 / 3, about 1.0967.
        EXPECT_NEAR(face.latents[5], mean_scale / 3.0f, 1e-6f);
    }
}

TEST_F(face_postprocessing, anti_jitter_records_first_then_moves_by_the_gain_and_keeps_the_fitted_pitch)
{
    // The future filter would also change the latents, so it is switched off before the meta
    // object is built. What remains is the effect of the anti-jitter alone.
    options.use_future_filter = false;
    zor_meta meta(options, clock);
    const auto first = latents_with(0.0f);
    const auto second = latents_with(0.1f);
    std::vector<std::vector<float>> published;
    for (const auto& latents : {first, second}) {
        auto frame = frame_with_latents(landmarks_at({}), latents);
        // Event 515 is the marker that asks for the anti-jitter. It has to be on both frames,
        // while the recorded latents live in the shared meta object between them.
        frame->add_event(zvl::make_event<zvl::empty_event<515>>());
        meta.process(frame);
        meta.postprocess(frame, std::make_shared<frame_data>());
        published.push_back(result_of(*frame).faces[0].latents);
    }
    EXPECT_EQ(published[0], first) << "the first frame only records";
    // The gain is 1.4 / 2.4 = 0.5833. The pitch goes from 0.1 towards 0.2 and is published as 0.1
    // + 0.1 * 0.5833, about 0.1583.
    const float gain = 1.0f / (1.0f + 1.0f / 1.4f);
    EXPECT_NEAR(gain, 0.5833f, 1e-4f);
    for (std::size_t k = 0; k < 36; ++k)
        EXPECT_NEAR(published[1][k], first[k] + (second[k] - first[k]) * gain, 1e-6f) << k;
    EXPECT_NE(published[1][0], 0.0f) << "the pitch is smoothed, not zeroed";
}

// --- contour correction ---------------------------------------------------

TEST(contour_correction, catmull_rom_weights_hit_the_knots_and_two_targets_clamp)
{
    const std::vector<float> knots{0.0f, 0.25f, 0.5f, 1.0f};
    // The search goes forward from the previous query's segment, so 0.5
    // after 0.6 sits at the start of segment 2 (v = 0) and 0.25 at the end
    // of segment 0 (v = 1): either way exactly on its knot.
    const std::vector<float> queries{0.0f, 0.25f, 0.6f, 0.5f, 1.0f};
    const auto w = catmull_rom_weights(knots, queries);
    // The four entries stand for the knot before the segment, its start, its end and the knot
    // after it. An index beyond either end reflects inwards: 4 becomes 2 here, and -1 becomes 1 in
    // the next check.
    EXPECT_EQ(w[3], (weighted_indices{{1, 0.0f}, {2, 1.0f}, {3, 0.0f}, {2, 0.0f}}));
    EXPECT_EQ(w[1], (weighted_indices{{1, 0.0f}, {0, 0.0f}, {1, 1.0f}, {2, 0.0f}}));
    // A query at the very first or last knot does not go through the segment formula. It puts the
    // full weight of 1 on that knot in the first entry.
    EXPECT_EQ(w[0], (weighted_indices{{0, 1.0f}, {0, 0.0f}, {0, 0.0f}, {0, 0.0f}}));
    EXPECT_EQ(w[4][0], (std::pair<int, float>{3, 1.0f}));

    const std::vector<float> two{0.0f, 1.0f};
    const std::vector<float> v{0.0f, 0.3f, 1.0f};
    const auto clamped = catmull_rom_weights(two, v);
    std::vector<int> indices;
    for (const auto& [i, weight] : clamped[1])
        indices.push_back(i);
    // With two knots the outer neighbours reflect onto the knots themselves, so each index occurs
    // twice and the weights have to be added up by index.
    EXPECT_EQ(indices, (std::vector<int>{1, 0, 1, 0}));
    float towards_second = 0;
    for (const auto& [i, weight] : clamped[1])
        towards_second += i == 1 ? weight : 0.0f;
    // At v = 0.3 the weights on knot 1 are -0.0735 as outer neighbour and 0.2895 as segment end.
    // Together they are 3v^2 - 2v^3 = 0.216, a smooth step between the two targets.
    EXPECT_NEAR(towards_second, 3 * 0.09f - 2 * 0.027f, 1e-6f);
}

TEST(contour_correction, coinciding_targets_end_the_search_at_the_last_segment)
{
    Eigen::Matrix2Xf targets(2, 4);
    // The four targets coincide, so each segment between them has zero length. A blend whose
    // weights add up to one still returns (5, 7), while a division by the zero length would yield
    // NaN and fail the comparisons.
    targets.colwise() = Eigen::Vector2f(5.0f, 7.0f);
    Eigen::Matrix2Xf projected(2, 6);
    for (int i = 0; i < 6; ++i)
        projected.col(i) = Eigen::Vector2f(static_cast<float>(i), 0.0f);
    const Eigen::Matrix2Xf matched = match_contour(projected, targets);
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(matched(0, i), 5.0f) << i;
        EXPECT_FLOAT_EQ(matched(1, i), 7.0f) << i;
    }
}

// Sets up one posed face whose mesh, camera and landmarks belong together, then shifts the
// landmarks. The tests run a correction on the vertices in place and project them through pixel()
// to see where they ended up.
class eye_and_lip_correction : public ::testing::Test {
protected:
    eye_and_lip_correction()
    {
        set = camera_set();
        latents = pose{0.05f, 0.1f, 0.0f, 0.0f, 0.0f, 0.6f, {}}.parameters();
        const auto& model = *shipped_model().model;
        // The vertices are the mean mesh in model coordinates. The pose is applied through the
        // camera matrices, which must come from the same latents for projections to match the
        // landmarks.
        vertices.assign(model.mean.data(), model.mean.data() + model.mean.size());
        camera = make_camera_position(set, latents);
        // Landmarks a little off the mesh, so the corrections have work.
        landmarks = landmarks_at(pose{0.05f, 0.1f, 0.0f, 0.0f, 0.0f, 0.6f, {}});
        // Even entries are x and move by -1.5; odd ones are y and move by +2. Each landmark ends
        // up 2.5 pixels away, far more than the tolerances below.
        for (std::size_t k = 0; k < landmarks.size(); ++k)
            landmarks[k] += (k % 2) ? 2.0f : -1.5f;
        // Taken after the shift, so that the brow points agree with the moved landmarks.
        brows = zvl::test::brow_points_of(landmarks);
    }

    // Image position of a vertex through the face's camera.
    Eigen::Vector2f pixel(int v) const
    {
        // Eigen maps are column-major by default, which matches the layout of the camera matrices,
        // so no transpose is needed.
        const Eigen::Map<const Eigen::Matrix4f> mv(camera.model_view.data()), p(camera.projection.data());
        const Eigen::Vector4f c =
            p * mv *
            Eigen::Vector4f(vertices[static_cast<std::size_t>(3 * v)], vertices[static_cast<std::size_t>(3 * v + 1)],
                            vertices[static_cast<std::size_t>(3 * v + 2)], 1.0f);
        // After the division by w, both axes run from -1 to 1. They are mapped to 1280 x 720
        // pixels with y flipped, because image rows count downwards: (0, 0) becomes (640, 360).
        return {(c.x() / c.w() + 1.0f) * 640.0f, (1.0f - c.y() / c.w()) * 360.0f};
    }

    Eigen::Vector2f landmark(int i) const
    {
        return {landmarks[static_cast<std::size_t>(2 * i)], landmarks[static_cast<std::size_t>(2 * i + 1)]};
    }

    head_model_set set;
    std::vector<float> latents, vertices, landmarks, brows;
    zvl::face_data::camera_matrices camera;
};

TEST_F(eye_and_lip_correction, lip_contour_ends_land_on_their_landmarks)
{
    correct_lips(landmarks, vertices, 1280, 720, camera.model_view.data(), camera.projection.data());
    // The outer lower contour's first vertex (not averaged at a corner)
    // ends on landmark 48 and its last on landmark 54.
    const auto& outer_lower = lip_vertex_lists[1];
    // The limit of 0.05 pixels is tight against the 2.5-pixel shift, so an uncorrected vertex
    // cannot pass.
    EXPECT_LT((pixel(outer_lower.front()) - landmark(48)).norm(), 0.05f);
    const auto& inner_lower = lip_vertex_lists[3];
    EXPECT_LT((pixel(inner_lower.front()) - landmark(60)).norm(), 0.05f);
}

TEST_F(eye_and_lip_correction, each_brow_runs_from_its_outer_landmark_to_its_inner_one)
{
    correct_eyes(vertices, landmarks, brows, latents, 1280, 720, camera.model_view.data(), camera.projection.data());
    // Upper and lower brow lines of each side, with the side's outer and
    // inner brow landmarks: the corrected brow spans the same stretch, not
    // folded back onto its inner end.
    struct brow_line {
        // The mesh lists are separate for each side, but the weights are shared: lists 0 and 2 use
        // weight table 0, and lists 1 and 3 use table 1.
        int list, weights, outer, inner;
    };
    for (const brow_line line : {brow_line{0, 0, 17, 21}, {1, 1, 17, 21}, {2, 0, 26, 22}, {3, 1, 26, 22}}) {
        SCOPED_TRACE(line.list);
        auto point = [&](std::size_t i) {
            Eigen::Vector2f sum = Eigen::Vector2f::Zero();
            // A brow point is not a single vertex but a weighted sum of three projected ones.
            for (int k = 0; k < 3; ++k)
                sum += brow_point_weights[static_cast<std::size_t>(line.weights)][i][static_cast<std::size_t>(k)] *
                       pixel(brow_point_lists[static_cast<std::size_t>(line.list)][i][static_cast<std::size_t>(k)]);
            return sum;
        };
        const Eigen::Vector2f first = point(0), last = point(10);
        EXPECT_LT((first - landmark(line.outer)).norm(), (first - landmark(line.inner)).norm());
        EXPECT_LT((last - landmark(line.inner)).norm(), (last - landmark(line.outer)).norm());
        const float span = (landmark(line.inner) - landmark(line.outer)).norm();
        // Projects the corrected brow onto the direction from outer to inner landmark. For a span
        // of 40 pixels it must advance by more than 30 that way. A brow folded back or reversed
        // gives a small or negative value, even if its ends passed the checks above.
        EXPECT_GT((last - first).dot(landmark(line.inner) - landmark(line.outer)) / span, 0.75f * span);
    }
}

TEST_F(eye_and_lip_correction, lid_followers_with_full_weight_sit_at_their_leader_plus_offset)
{
    correct_eyes(vertices, landmarks, brows, latents, 1280, 720, camera.model_view.data(), camera.projection.data());
    int checked = 0;
    for (const auto& row : lid_follow_table) {
        // The exact equality is expected at full weight alone, so rows with another weight are
        // passed over.
        if (row.weight != 1.0f)
            continue;
        auto at = [&](int v, int a) { return vertices[static_cast<std::size_t>(3 * v + a)]; };
        EXPECT_FLOAT_EQ(at(row.vertex, 0), at(row.leader, 0) + row.dx);
        EXPECT_FLOAT_EQ(at(row.vertex, 1), at(row.leader, 1) + row.dy);
        // The mesh is numbered symmetrically: vertex v has its mirror image at 3307 - v, where
        // 3307 is the last index. Mirroring flips the x offset and leaves the y offset as it is.
        EXPECT_FLOAT_EQ(at(3307 - row.vertex, 0), at(3307 - row.leader, 0) - row.dx);
        EXPECT_FLOAT_EQ(at(3307 - row.vertex, 1), at(3307 - row.leader, 1) + row.dy);
        ++checked;
    }
    // Guards against a table without full-weight rows, for which the loop would pass without
    // having compared anything.
    EXPECT_GT(checked, 0);
}

TEST_F(eye_and_lip_correction, markers_select_the_corrections_of_the_published_faces)
{
    // This fixture does not derive from with_resources, so the test opens the resources itself and
    // holds them until it ends.
    auto utilities = zvl::utility_manager::initialize({ZVL_SOURCE_RESOURCES_DIR}, zvl::severity_level::warning);
    options_storage options;
    zvl::platform::manual_clock clock;
    std::vector<std::vector<float>> meshes;
    // Each run gets its own meta object, so no smoothing state passes from the unmarked run to the
    // marked one. The two meshes then differ by the corrections alone.
    for (bool marked : {false, true}) {
        zor_meta meta(options, clock);
        auto frame = frame_with_faces({external_face_at(landmarks, latents)});
        if (marked) {
            // Event 511 asks for the eye correction and 512 for the lip correction. Both are added
            // before the frame is processed.
            frame->add_event(zvl::make_event<zvl::empty_event<511>>());
            frame->add_event(zvl::make_event<zvl::empty_event<512>>());
        }
        meta.process(frame);
        meta.postprocess(frame, std::make_shared<frame_data>());
        meshes.push_back(frame->find_event<zor_recognition_result>()->faces[0].vertices);
    }
    ASSERT_EQ(meshes[0].size(), 9924u);
    // Adds up the change in x and y and leaves depth out.
    auto moved = [&](int v) {
        return std::abs(meshes[0][static_cast<std::size_t>(3 * v)] - meshes[1][static_cast<std::size_t>(3 * v)]) +
               std::abs(meshes[0][static_cast<std::size_t>(3 * v + 1)] -
                        meshes[1][static_cast<std::size_t>(3 * v + 1)]);
    };
    EXPECT_GT(moved(eyelid_vertex_lists[0][3]), 1e-3f) << "an eyelid";
    EXPECT_GT(moved(lip_vertex_lists[0][5]), 1e-3f) << "a lip";
    // An exact zero is expected: a vertex outside the corrected regions must come out identical in
    // both runs, not merely close.
    EXPECT_EQ(moved(0), 0.0f) << "a vertex far from every contour";
}

// --- activators -----------------------------------------------------------

TEST(correction_activators, mark_every_processed_frame_and_the_ears_activator_refuses)
{
    using fid = zvl::interfaces::feature_id;
    struct row {
        fid id;
        bool (*marked)(const frame_data&);
    };
    const row rows[] = {
        {fid::eyes_correction, [](const frame_data& f) { return f.find_event<zvl::empty_event<511>>() != nullptr; }},
        {fid::lips_correction, [](const frame_data& f) { return f.find_event<zvl::empty_event<512>>() != nullptr; }},
        {fid::action_units_antijitter,
         [](const frame_data& f) { return f.find_event<zvl::empty_event<515>>() != nullptr; }},
    };
    for (const auto& r : rows) {
        // A new engine with one feature for each row, so a marker found on the frame can come from
        // that feature alone.
        zvl::recognizer::impl engine(zvl::interfaces::recognizer_mode::synchronous);
        engine.set_features({zvl::interfaces::recognizer::get_feature_id(r.id)});
        // Two frames show that the marker is set on each one and not just on the first.
        for (int n = 0; n < 2; ++n) {
            frame_data frame;
            frame.add_full_img(camera_image());
            ASSERT_TRUE(engine.process(frame));
            EXPECT_TRUE(r.marked(frame));
            for (const auto& other : rows) {
                if (other.id != r.id) {
                    EXPECT_FALSE(other.marked(frame));
                }
            }
        }
    }

    ears_correction_activator ears;
    auto frame = std::make_shared<frame_data>();
    // FAIL() records the failure and returns from the test, so a call that does not throw cannot
    // slip past the catch block. An exception of an unrelated type would not be caught here and
    // would also fail the test.
    try {
        ears.process(frame);
        FAIL() << "the ears correction ran";
    } catch (const std::runtime_error& e) {
        // The message is compared whole, path and number included, so a change to any part of it
        // shows up here.
        EXPECT_STREQ(e.what(), "At libs/recognizer/zvl/recognizer/internal/features/face/correctors/"
                               "ears_correction_activator:23. Ears correction is disabled for your SDK build");
    }
    EXPECT_EQ(ears.get_name(), "EarsCorrectionActivator");
}

} // namespace
