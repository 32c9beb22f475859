// The geometry under the face tracker: projection of the head model, the
// re-binding of the jaw landmarks, the fitting with its guards and budget,
// the initial fit and the landmark smoothing filter.

#include "face_tracker_test_support.hpp"

#include "zvl/recognizer/internal/features/zor/contour_rebinding.hpp"
#include "zvl/recognizer/internal/features/zor/face_tables.hpp"
#include "zvl/recognizer/internal/features/zor/initial_fit.hpp"
#include "zvl/recognizer/internal/features/zor/landmark_filter.hpp"
#include "zvl/recognizer/internal/features/zor/landmark_fitting.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

using namespace face_tracker_test;

// --- projection -----------------------------------------------------------

TEST(landmark_projection, zero_pose_places_each_row_at_its_mean_point_at_the_reference_distance)
{
    const projection_model model = landmark_model();
    // Index 5 of the parameter vector is the scale and indices 6 to 35 are the 30 latents, which
    // is why the shape pointer is data() + 6 throughout these tests.
    const std::vector<float> zero_pose = pose{}.parameters();
    const Eigen::Matrix2Xf projected = project_landmarks(model, make_model_pose(zero_pose), zero_pose.data() + 6);
    const camera_setup camera = make_camera_setup(frame_camera());
    for (int i = 0; i < model.rows(); ++i) {
        // The camera looks along negative z, so a point in front of it has z below zero and the
        // division uses -z. The y term is subtracted because image rows grow downwards while model
        // y grows upwards; 640 and 360 are the image centre.
        const float z = model.depth[i] - model.reference_distance;
        EXPECT_NEAR(projected(0, i), 640.0f + camera.focal * model.mean_x[i] / -z, 1e-3f) << i;
        EXPECT_NEAR(projected(1, i), 360.0f - camera.focal * model.mean_y[i] / -z, 1e-3f) << i;
    }
    // fov 55 on a 1280-pixel side: reference distance 141.44505 / tan(27.5 deg).
    EXPECT_NEAR(model.reference_distance, 271.713f, 1e-3f);
}

TEST(landmark_projection, roll_of_a_quarter_turn_maps_x_onto_y)
{
    // The vector ends after the scale: make_model_pose has to work without any latents behind the
    // six pose values.
    const std::vector<float> p{0, 0, std::numbers::pi_v<float> / 2, 0, 0, 1};
    // The sign matters as much as the axis. A rotation in the opposite direction would also leave
    // x at 0 but give y = -1.
    const Eigen::Vector3f turned = make_model_pose(p).rotation * Eigen::Vector3f::UnitX();
    EXPECT_NEAR(turned.x(), 0.0f, 1e-6f);
    EXPECT_NEAR(turned.y(), 1.0f, 1e-6f);
    EXPECT_NEAR(turned.z(), 0.0f, 1e-6f);
}

TEST(landmark_projection, vertices_are_the_mean_shape_landmarks_with_the_undivided_depth)
{
    const projection_model model = landmark_model();
    // All six pose values are non-zero and the scale is not 1, so a term dropped by either
    // projection shows up as a difference. The latents stay zero because project_vertices takes
    // none and can only match the landmarks of the mean shape.
    const std::vector<float> p = pose{0.2f, -0.1f, 0.3f, 0.1f, -0.2f, 1.3f, {}}.parameters();
    const model_pose head = make_model_pose(p);
    const Eigen::Matrix3Xf vertices = project_vertices(model, head);
    const Eigen::Matrix2Xf landmarks = project_landmarks(model, head, p.data() + 6);
    EXPECT_TRUE(vertices.topRows<2>().isApprox(landmarks, 1e-6f));
    // The third row is compared with the z of the plain matrix product, before any perspective
    // division. Only the first two rows are image coordinates.
    const Eigen::Matrix4f m = pose_matrix(model, head);
    EXPECT_NEAR(vertices(2, 5), (m * Eigen::Vector4f(model.mean_x[5], model.mean_y[5], model.depth[5], 1)).z(), 1e-4f);

    projection_model copy = model;
    // Copying row 7 onto row 7 of an identical model must change nothing, neither in the basis nor
    // in the mean.
    copy_model_row(copy, model, 7, 7);
    EXPECT_TRUE(copy.basis_x.isApprox(model.basis_x) && copy.mean_x == model.mean_x);
}

// --- contour re-binding ---------------------------------------------------

class contour_rebinding : public ::testing::Test {
protected:
    // The model starts as a copy of the defaults, while vertices holds projection rows for the
    // whole local mesh rather than the 68 landmarks. The silhouette is found once for this head
    // pose, so a test that changes head would have to compute it again.
    contour_rebinding()
        : defaults(landmark_model()), model(defaults),
          vertices(make_projection_model(*shipped_model().model, shipped_model().topology->local_vertices,
                                         make_camera_setup(frame_camera()))),
          head(make_model_pose(pose{0.0f, 0.3f, 0.0f, 0.0f, 0.0f, 1.0f, {}}.parameters())),
          silhouette(find_silhouette_vertices(project_vertices(vertices, head), *shipped_model().topology))
    {
        // Zero latents give targets that are exact projections of the default rows. A test has to
        // move a target away before its distance to the outline means anything.
        const std::array<float, 30> zero{};
        targets = project_landmarks(defaults, head, zero.data());
    }

    // Distance from a target to the nearest silhouette vertex.
    float nearest(int landmark) const
    {
        // An exhaustive search that does not go through the re-binding code, so it can serve as
        // its reference. With an empty silhouette it returns infinity, which is why a test should
        // first assert that there are silhouette vertices.
        const Eigen::Matrix3Xf q = project_vertices(vertices, head);
        float best = std::numeric_limits<float>::infinity();
        for (auto v : silhouette)
            best = std::min(best, (q.col(v).head<2>() - targets.col(landmark)).norm());
        return best;
    }

    bool row_is_default(int i) const
    {
        // Exact float comparison is intended: a restored row has to equal the default bit for bit,
        // not nearly. The basis rows are not compared.
        return model.mean_x[i] == defaults.mean_x[i] && model.mean_y[i] == defaults.mean_y[i] &&
               model.depth[i] == defaults.depth[i];
    }

    // Members are initialised in this order, whatever the constructor's list says. The silhouette
    // is computed from vertices and head, and model is copied from defaults, so these declarations
    // must not be reordered.
    projection_model defaults;
    projection_model model;
    projection_model vertices;
    model_pose head;
    std::vector<std::int32_t> silhouette;
    Eigen::Matrix2Xf targets;
};

TEST_F(contour_rebinding, a_landmark_rebinds_only_when_the_threshold_exceeds_its_distance)
{
    ASSERT_FALSE(silhouette.empty());
    const int i = 16;
    // The jaw landmarks lie on the head's outline; a target moved down the
    // outline and off it is nearest to another silhouette vertex, at a
    // positive distance.
    targets.col(i) += Eigen::Vector2f(3.0f, 12.0f);
    const float d = nearest(i);
    ASSERT_GT(d, 0.0f);
    // Widening d to double is exact, and nextafter then gives the smallest double above it; 1e9
    // only sets the direction. The pair of calls therefore pins the comparison as strictly less,
    // with no gap between the two thresholds.
    rebind_contour_landmarks(model, vertices, defaults, *shipped_model().topology, head, targets,
                             std::nextafter(static_cast<double>(d), 1e9));
    EXPECT_FALSE(row_is_default(i)) << "strictly closer than the threshold re-binds";
    // This call runs on the model that was just re-bound, so it proves that a landmark out of
    // reach is actively put back, not merely left alone.
    rebind_contour_landmarks(model, vertices, defaults, *shipped_model().topology, head, targets, d);
    EXPECT_TRUE(row_is_default(i)) << "a distance equal to the threshold restores the default row";
}

TEST_F(contour_rebinding, nan_threshold_restores_every_contour_row_and_other_rows_are_never_touched)
{
    // Targets off the outline, each nearest to another silhouette vertex than
    // its own.
    for (int i = 0; i <= 16; ++i)
        targets.col(i) += Eigen::Vector2f(3.0f, 12.0f);
    // The threshold is far above any distance in the image, so distance cannot keep a contour row
    // from re-binding.
    rebind_contour_landmarks(model, vertices, defaults, *shipped_model().topology, head, targets, 1e9);
    int rebound = 0;
    for (int i = 0; i <= 16; ++i)
        rebound += row_is_default(i) ? 0 : 1;
    // Only one changed row is required, because a landmark whose nearest silhouette vertex is its
    // own would be re-bound and still read as default.
    EXPECT_GT(rebound, 0);
    for (int i = 17; i < 68; ++i)
        EXPECT_TRUE(row_is_default(i)) << i;
    // Every comparison with NaN is false, so no distance counts as closer than the threshold and
    // each row takes the restoring path.
    rebind_contour_landmarks(model, vertices, defaults, *shipped_model().topology, head, targets,
                             std::numeric_limits<double>::quiet_NaN());
    for (int i = 0; i < 68; ++i)
        EXPECT_TRUE(row_is_default(i)) << i;
}

TEST_F(contour_rebinding, without_a_silhouette_nothing_changes_and_edge_on_triangles_count)
{
    // Every vertex at one point: all triangles edge-on, no silhouette.
    Eigen::Matrix3Xf flat = Eigen::Matrix3Xf::Zero(3, vertices.rows());
    // With all points equal every triangle has zero area and the same sign, so no edge separates
    // two different signs.
    EXPECT_TRUE(find_silhouette_vertices(flat, *shipped_model().topology).empty());

    // One triangle folded away from its flat neighbours: its edges are on
    // the silhouette.
    mesh_topology square({}, {}, {});
    // Triangles 0-1-2 and 1-3-2 share the edge between vertices 1 and 2. Entry i of
    // local_edge_faces names the two triangles beside edge i, and entry i of local_edge_vertices
    // its two ends, so both lists must keep the same order.
    square.local_triangles = {{0, 1, 2}, {1, 3, 2}};
    square.local_edge_faces = {{0, 1}};
    square.local_edge_vertices = {{1, 2}};
    Eigen::Matrix3Xf q(3, 4);
    q << 0, 1, 0, 1, //
        0, 0, 1, 1,  //
        0, 0, 0, 0;
    // Both triangles have a doubled signed area of 1 here, so their shared edge lies inside the
    // outline.
    const auto flat_pair = find_silhouette_vertices(q, square);
    EXPECT_TRUE(flat_pair.empty()) << "both triangles face the same way";
    q.col(3) = Eigen::Vector3f(0.5f, 0.5f, 0); // second triangle degenerate: sign 0
    // Vertex 3 now lies on the line from vertex 1 to vertex 2, which makes the second area 0.
    // Signs 1 and 0 differ, so both ends of the shared edge are reported.
    EXPECT_EQ(find_silhouette_vertices(q, square).size(), 2u);
}

// --- fitting --------------------------------------------------------------

struct fit_fixture : fit_models {
    std::vector<float> solve(const std::vector<float>& targets, std::vector<float>& p, int budget = 10,
                             const std::vector<bool>& mask = std::vector<bool>(68, true))
    {
        // The parameters p are updated in place as well as returned, so a caller that needs its
        // start values must copy them first. The same targets go into both target arguments.
        return solve_latents(landmarks, vertices, defaults, *shipped_model().topology, targets, 0.001f, 1280.0f,
                             targets, p, budget, mask);
    }
};

TEST(head_model_fitting, a_budget_of_10_allows_at_most_9_trial_evaluations)
{
    fit_fixture fit;
    const auto targets = landmarks_at(pose{0.2f, -0.2f, 0.1f, 0.1f, 0.0f, 1.1f, {}});
    for (const pose& start : {pose{}, pose{0.3f, 0.2f, -0.2f, -0.2f, 0.2f, 0.8f, {}}}) {
        auto p = start.parameters();
        const auto out = fit.solve(targets, p);
        // The counter describes the latest solve only and has to be read before the next one.
        EXPECT_LE(last_solve_evaluations(), 10) << "the start evaluation and at most 9 trials";
        EXPECT_EQ(out, p) << "the result is a copy of the updated parameters";
        // Index 14 is 6 + 8: the fit moves only the first eight latents, and the others must keep
        // the zero they started with.
        for (std::size_t k = 14; k < 36; ++k)
            EXPECT_EQ(p[k], 0.0f);
    }
    auto p = pose{}.parameters();
    fit.solve(targets, p, 0);
    EXPECT_EQ(last_solve_evaluations(), 0) << "an invalid budget stops before any evaluation";
}

TEST(head_model_fitting, scale_guard_and_prior_guard)
{
    fit_fixture fit;
    const auto targets = landmarks_at(pose{});
    for (float bad_scale : {0.0f, -2.0f}) {
        auto p = pose{}.parameters();
        p[5] = bad_scale;
        // A budget of 0 ends the solve after its guards and before any evaluation, so whatever
        // changes in p in this test was changed by a guard.
        fit.solve(targets, p, 0);
        EXPECT_EQ(p[5], 1.0f);
    }
    auto nan_scale = pose{}.parameters();
    nan_scale[5] = std::numeric_limits<float>::quiet_NaN();
    fit.solve(targets, nan_scale, 0);
    // NaN is neither zero nor negative, so the scale guard lets it through. It needs isnan because
    // NaN never compares equal to itself.
    EXPECT_TRUE(std::isnan(nan_scale[5]));

    // Find latents whose log prior is exactly -200: they are kept; the next
    // float further out is below -200 and zeroes all 30.
    bool found = false;
    for (int j = 0; j < 30 && !found; ++j) {
        std::vector<float> latents(30, 0.0f);
        float lo = 0.0f, hi = 1000.0f;
        // Bisection: lo stays on the side with a log prior of at least -200 and hi on the side
        // below it. 200 halvings are far more than a float can resolve, so the two end as
        // neighbouring floats and further rounds change nothing.
        for (int it = 0; it < 200; ++it) {
            latents[static_cast<std::size_t>(j)] = 0.5f * (lo + hi);
            (latent_log_prior(latents) >= -200.0f ? lo : hi) = latents[static_cast<std::size_t>(j)];
        }
        latents[static_cast<std::size_t>(j)] = lo;
        // The log prior moves in float steps and may jump over -200 along this latent. The search
        // then tries the next one, since only an exact hit tests the boundary itself.
        if (latent_log_prior(latents) != -200.0f)
            continue;
        found = true;
        auto p = pose{}.parameters();
        std::copy(latents.begin(), latents.end(), p.begin() + 6);
        fit.solve(targets, p, 0);
        EXPECT_EQ(p[static_cast<std::size_t>(6 + j)], lo) << "exactly -200 keeps the latents";
        latents[static_cast<std::size_t>(j)] = hi;
        ASSERT_LT(latent_log_prior(latents), -200.0f);
        std::copy(latents.begin(), latents.end(), p.begin() + 6);
        fit.solve(targets, p, 0);
        // The other latents were zero before the call, so it is entry 6 + j that proves the reset.
        for (std::size_t k = 6; k < 36; ++k)
            EXPECT_EQ(p[k], 0.0f);
    }
    EXPECT_TRUE(found) << "no latent reaches a log prior of exactly -200";
}

TEST(head_model_fitting, log_prior_at_the_mean_is_the_normalising_constant)
{
    // At the mean every deviation is zero and only the constant term is left, so the value can be
    // compared exactly.
    EXPECT_EQ(latent_log_prior(latent_prior_mean), -19.183168f);
}

TEST(initial_landmark_fit, frontal_start_rolls_along_the_eye_line)
{
    const auto targets = landmarks_at(pose{});
    // Column-major 2 x 68 matches the interleaved x, y order of the vector. Assigning the map to a
    // matrix makes a copy, so the edits below do not reach targets.
    Eigen::Matrix2Xf points = Eigen::Map<const Eigen::Matrix2Xf>(targets.data(), 2, 68);
    // Level eyes: the roll is atan2(dx, 0) - 1.570798.
    for (int i = 36; i < 48; ++i)
        points(1, i) = 300.0f;
    const auto start =
        estimate_pose_and_shape(landmark_model(), points, std::vector<bool>(68, true), 0.0f, 7.0f, 55.0f, 1280.0f);
    // atan2(dx, 0) is 1.5707963 for a positive dx, and subtracting 1.570798 leaves about -1.7e-6.
    // The narrow tolerance tells this apart from a roll of exactly zero.
    EXPECT_NEAR(start[2], -1.7e-6f, 1e-7f);
    EXPECT_EQ(start[0], 0.0f);
    EXPECT_EQ(start[5], 0.0f) << "no iteration without a tolerance";
}

TEST(initial_landmark_fit, a_clear_mask_keeps_the_start_and_latents_stay_within_the_bound)
{
    const auto targets = landmarks_at(pose{0.1f, 0.2f, 0.0f, 0.0f, 0.0f, 1.0f, {}});
    const Eigen::Matrix2Xf points = Eigen::Map<const Eigen::Matrix2Xf>(targets.data(), 2, 68);
    // With no landmark selected nothing can pull on the pose. The scale comes back as 1 here,
    // unlike the 0 of the call with zero tolerance.
    const auto kept =
        estimate_pose_and_shape(landmark_model(), points, std::vector<bool>(68, false), 0.001f, 7.0f, 55.0f, 1280.0f);
    EXPECT_EQ(kept[5], 1.0f);
    EXPECT_EQ(kept[0], 0.0f);

    // Wildly wrong points drive the latents to the bound and no further.
    Eigen::Matrix2Xf wild = points;
    // Neighbouring landmarks are pushed 300 pixels in opposite directions, a shape that no pose
    // can explain, so the error is left to the latents.
    for (int i = 0; i < 68; ++i)
        wild(0, i) += (i % 2 ? 300.0f : -300.0f);
    const auto bounded =
        estimate_pose_and_shape(landmark_model(), wild, std::vector<bool>(68, true), 0.001f, 0.5f, 55.0f, 1280.0f);
    for (std::size_t k = 6; k < 36; ++k)
        EXPECT_LE(std::abs(bounded[k]), 0.5f) << k;
}

TEST(initial_landmark_fit, leaves_only_pose_and_first_8_latents)
{
    fit_fixture fit;
    const auto targets = landmarks_at(pose{0.1f, -0.2f, 0.05f, 0.1f, 0.0f, 1.1f, {0.5f, -0.5f}});
    const auto p = initial_fit({fit.landmarks, fit.vertices, fit.defaults, *shipped_model().topology}, 55.0f, 1280.0f,
                               targets, std::vector<bool>(68, true));
    // An assertion that stops the test, because the loop below indexes up to 35.
    ASSERT_EQ(p.size(), 36u);
    for (std::size_t k = 14; k < 36; ++k)
        EXPECT_EQ(p[k], 0.0f) << k;
    // The second angle has to be recovered although the targets also carry non-zero latents, so
    // shape must not be mistaken for rotation.
    EXPECT_NEAR(p[1], -0.2f, 0.01f);
}

// --- smoothing filter -----------------------------------------------------

std::vector<float> moving_points(float shift)
{
    // Ten interleaved points whose mutual distances do not depend on shift: the whole set moves as
    // one, by the same amount in x and y.
    std::vector<float> v;
    for (int i = 0; i < 10; ++i) {
        v.push_back(100.0f + 10.0f * static_cast<float>(i) + shift);
        v.push_back(200.0f + 5.0f * static_cast<float>(i % 3) + shift);
    }
    return v;
}

TEST(landmark_filter, first_five_calls_leave_the_values_and_the_sixth_smooths)
{
    landmark_filter filter;
    std::int64_t now = 1'000'000;
    for (int call = 1; call <= 7; ++call) {
        auto values = moving_points(static_cast<float>(call) * 3.0f);
        // The filter overwrites its argument, so the input is kept for comparison. The clock is
        // advanced inside the call, which gives each call a later time than the one before.
        const auto given = values;
        filter.smooth(values, now += 33'000);
        if (call <= 5)
            EXPECT_EQ(values, given) << "call " << call;
        else
            EXPECT_NE(values, given) << "call " << call;
    }
}

TEST(landmark_filter, coinciding_points_stay_finite)
{
    landmark_filter filter;
    std::int64_t now = 0;
    for (int call = 1; call <= 10; ++call) {
        // Three points at the origin have no extent, so a division by their size would yield NaN.
        // NaN fails the equality with 0 too, and ten calls reach well past the five that only pass
        // values through.
        std::vector<float> ears(6, 0.0f);
        filter.smooth(ears, now += 33'000);
        for (float v : ears)
            ASSERT_EQ(v, 0.0f) << "call " << call;
    }
}

TEST(landmark_filter, a_resting_value_converges_and_a_length_change_restarts)
{
    landmark_filter filter;
    std::int64_t now = 0;
    auto values = moving_points(0.0f);
    filter.smooth(values, now += 33'000);
    auto moved = moving_points(9.0f);
    for (int call = 0; call < 60; ++call) {
        // The input is set afresh each time, because smooth has replaced it with its output;
        // without this the filter would be fed its own result.
        values = moved;
        filter.smooth(values, now += 33'000);
    }
    for (std::size_t k = 0; k < values.size(); ++k)
        EXPECT_NEAR(values[k], moved[k], 1e-3f);

    // One point fewer, 18 floats instead of 20. The call that notices the new length returns its
    // input and raises reset_flag; the next call restarts the history, again returns its input,
    // and clears the flag.
    auto shorter = std::vector<float>(moved.begin(), moved.end() - 2);
    const auto given = shorter;
    filter.smooth(shorter, now += 33'000);
    EXPECT_EQ(shorter, given);
    EXPECT_TRUE(filter.reset_flag);
    filter.smooth(shorter, now += 33'000);
    EXPECT_EQ(shorter, given) << "the restart only copies";
    EXPECT_FALSE(filter.reset_flag);
}

TEST(landmark_filter, average3_gives_the_mean_of_the_last_three_pushes_from_the_fourth)
{
    landmark_filter filter;
    for (int push = 1; push <= 3; ++push) {
        // Three floats are one x, y pair and an unpaired last one. Until three earlier pushes
        // exist the function returns false and leaves its arguments alone.
        std::vector<float> points{static_cast<float>(push), 0.0f, 1.0f};
        std::vector<float> values{static_cast<float>(10 * push)};
        EXPECT_FALSE(filter.average3(points, values));
        EXPECT_EQ(values[0], static_cast<float>(10 * push));
    }
    std::vector<float> points{4.0f, 0.0f, 7.0f};
    // The fourth push averages 20, 30 and 40 to 30; the first push, 10, has dropped out. The odd
    // float is 7 after three pushes of 1, so averaging it would give 3 and be noticed.
    std::vector<float> values{40.0f};
    EXPECT_TRUE(filter.average3(points, values));
    EXPECT_EQ(points[0], 3.0f); // (2 + 3 + 4) / 3
    EXPECT_EQ(points[2], 7.0f) << "an odd last float keeps its value";
    EXPECT_EQ(values[0], 30.0f);
}

} // namespace
