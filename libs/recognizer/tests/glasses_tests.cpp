// Glasses: the eye-square decision on injected occlusion masks, and the
// feature over generated stand-ins of the occlusion network.

#include "face_analysis_fixtures.hpp"
#include "nn_test_support.hpp"

#include <zvl/recognizer/internal/features/face/glasses.hpp>
#include <zvl/types/frame_events.hpp>
#include <zvl/utils/resource_manager.hpp>

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace face_fixtures;
using zvl::features::wears_glasses;

constexpr int side = 128;

struct eye_corners {
    float ax, ay, bx, by;
};

// 68 landmarks with the first eye's corners (36, 39) as given and the
// second eye's (42, 45) far off to the right, over a clear mask.
std::vector<float> landmarks_with_eye(const eye_corners& e)
{
    std::vector<float> l(136, 0.f);
    l[2 * 36] = e.ax, l[2 * 36 + 1] = e.ay;
    l[2 * 39] = e.bx, l[2 * 39 + 1] = e.by;
    l[2 * 42] = 300.f, l[2 * 42 + 1] = 300.f;
    l[2 * 45] = 340.f, l[2 * 45 + 1] = 300.f;
    return l;
}

// A clear mask (255) with zero bytes in one column from row top down.
std::vector<std::uint8_t> mask_with_zeros(int column, int top, int count)
{
    std::vector<std::uint8_t> mask(side * side, 255);
    for (int r = top; r < top + count; ++r)
        mask[std::size_t(r) * side + std::size_t(column)] = 0;
    return mask;
}

TEST(glasses, more_than_ten_zero_bytes_in_an_eye_square_mean_glasses)
{
    // Corners 40 (or 41) apart and 4 apart vertically: a 20 x 20 square at
    // (50, 42).
    struct decision_case {
        const char* name;
        eye_corners eye;
        int column, top, zeros;
        bool expected;
    };
    const decision_case cases[] = {
        {"10 zeros", {40, 50, 80, 54}, 60, 42, 10, false},
        {"11 zeros", {40, 50, 80, 54}, 60, 42, 11, true},
        {"11 zeros on the square's last column", {40, 50, 80, 54}, 69, 42, 11, true},
        {"11 zeros just right of it", {40, 50, 80, 54}, 70, 42, 11, false},
        {"41 apart: the same square", {40, 50, 81, 54}, 69, 42, 11, true},
        {"11 zeros above the square", {40, 50, 80, 54}, 60, 30, 11, false},
    };
    const zvl::transformation identity;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            wears_glasses(mask_with_zeros(c.column, c.top, c.zeros), identity, landmarks_with_eye(c.eye), identity),
            c.expected);
    }
}

TEST(glasses, eye_squares_reaching_past_the_mask_count_only_what_lies_inside)
{
    const zvl::transformation identity;
    // A square at (118, 0) of side 20 is half outside on the right and
    // starts above the top: the zeros inside count.
    std::vector<std::uint8_t> mask(side * side, 255);
    for (int r = 0; r < 4; ++r)
        for (int c = 118; c < side; ++c)
            mask[std::size_t(r) * side + std::size_t(c)] = 0;
    EXPECT_TRUE(wears_glasses(mask, identity, landmarks_with_eye({108, 8, 148, 8}), identity));
    // Entirely outside: nothing counts, nothing is read.
    const std::vector<std::uint8_t> clear(side * side, 0);
    EXPECT_FALSE(wears_glasses(clear, identity, landmarks_with_eye({400, 400, 440, 400}), identity));
    EXPECT_FALSE(wears_glasses(clear, identity, landmarks_with_eye({-300, -300, -260, -300}), identity));
}

TEST(glasses, squares_map_from_landmarks_through_the_frame_into_the_mask)
{
    // Landmarks at twice the frame scale, mask at the frame scale shifted by
    // 10: the square (50, 42, 20, 20) in landmarks is (35, 31, 10, 10) in
    // the mask.
    const zvl::transformation to_landmarks(2.f, 2.f, 0.f, 0.f, zvl::transformation::deg_0, false, false);
    const zvl::transformation to_mask(1.f, 1.f, 10.f, 10.f, zvl::transformation::deg_0, false, false);
    auto mask = mask_with_zeros(36, 31, 10);
    for (int r = 31; r < 41; ++r)
        mask[std::size_t(r) * side + 37] = 0;
    EXPECT_TRUE(wears_glasses(mask, to_mask, landmarks_with_eye({40, 50, 80, 54}), to_landmarks));
    EXPECT_FALSE(
        wears_glasses(mask_with_zeros(50, 31, 10), to_mask, landmarks_with_eye({40, 50, 80, 54}), to_landmarks));
}

// ---- the feature over stand-in networks ----

// A face of 68 landmarks in frame coordinates (origin at the image centre)
// with level eyes.
zvl::face_data level_face()
{
    zvl::face_data face;
    face.detected = 1;
    face.landmarks.assign(136, 0.f);
    for (std::size_t k = 0; k < 68; ++k) {
        face.landmarks[2 * k] = -80.f + float(k % 17) * 10.f;
        face.landmarks[2 * k + 1] = -60.f + float(k / 17) * 40.f;
    }
    const float eyes[][2] = {{-60, -30}, {-20, -30}, {20, -30}, {60, -30}};
    const std::size_t ids[] = {36, 39, 42, 45};
    for (int i = 0; i < 4; ++i)
        face.landmarks[2 * ids[i]] = eyes[i][0], face.landmarks[2 * ids[i] + 1] = eyes[i][1];
    face.latents.assign(36, 0.f);
    return face;
}

std::shared_ptr<zvl::frame_data> camera_frame(std::vector<zvl::face_data> faces)
{
    auto frame = frame_with_faces(std::move(faces));
    frame->add_full_img(nn_test::uniform_nv12(320, 240, 120, 128, 128));
    return frame;
}

std::optional<bool> run(zvl::features::glasses& feature, const std::shared_ptr<zvl::frame_data>& frame)
{
    feature.process(frame);
    const auto* e = frame->find_event<zvl::glasses_event>();
    return e ? std::optional<bool>(e->value) : std::nullopt;
}

std::unique_ptr<zvl::nn::coreml_runner> stand_in(const std::string& set)
{
    return zvl::nn::make_coreml_runner(nn_test::model_folder(set, "coreMLOcclusion"), "occlusion");
}

TEST(glasses, feature_answers_every_frame_from_its_own_occlusion_run)
{
    struct run_case {
        const char* set;
        bool expected;
    };
    // A clear face leaves zero bytes around the eyes; a covered one none.
    for (const auto& c : {run_case{"occlusion_clear", true}, run_case{"occlusion_covered", false}}) {
        SCOPED_TRACE(c.set);
        zvl::features::glasses feature(stand_in(c.set));
        EXPECT_EQ(run(feature, camera_frame({level_face()})), c.expected);
        EXPECT_EQ(run(feature, camera_frame({zvl::face_data{}})), false) << "no face: false";
        auto no_result = std::make_shared<zvl::frame_data>();
        EXPECT_EQ(run(feature, no_result), false);
    }
    zvl::features::glasses without_model(stand_in("no_such_set"));
    EXPECT_EQ(run(without_model, camera_frame({level_face()})), false);
}

TEST(glasses, network_sees_its_previous_output_until_clean)
{
    // Output = previous output + 0.375: 0.375 (clear), then 0.75 (covered).
    zvl::features::glasses feature(stand_in("occlusion_recurrent"));
    EXPECT_EQ(run(feature, camera_frame({level_face()})), true);
    EXPECT_EQ(run(feature, camera_frame({level_face()})), false);
    // A faceless frame leaves the recurrent plane alone.
    EXPECT_EQ(run(feature, camera_frame({zvl::face_data{}})), false);
    EXPECT_EQ(run(feature, camera_frame({level_face()})), false);
    feature.clean();
    EXPECT_EQ(run(feature, camera_frame({level_face()})), true);
}

TEST(glasses, default_feature_finds_the_network_through_the_resource_folders)
{
    zvl::resource_manager manager;
    manager.add_url_scheme_handler("file");
    manager.add_resource_path("file://" + nn_test::model_set("occlusion_clear"));
    zvl::features::glasses feature;
    EXPECT_EQ(feature.get_name(), "glasses");
    EXPECT_EQ(run(feature, camera_frame({level_face()})), true);
}

} // namespace
