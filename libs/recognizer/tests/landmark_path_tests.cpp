// The neural landmark path on a generated landmark network: its 100 points
// are fixed in the crop, and its score is the crop's mean brightness, so a
// uniform camera image of grey level L scores about L / 255. A test
// detector records when it is asked and places a detection in the frame
// when told to.

#include "face_tracker_test_support.hpp"
#include "nn_test_support.hpp"

#include <zvl/recognizer/internal/features/feature_base.hpp>
#include <zvl/recognizer/internal/features/zor/face_detection_result.hpp>
#include <zvl/recognizer/internal/features/zor/landmark_path.hpp>
#include <zvl/types/event_pool.hpp>
#include <zvl/types/frame_data.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace {

using zvl::features::landmark_face_state;
using zvl::features::network_points;
using zvl::features::zor_landmark_path;

// The tests below rely on how track treats each level once a face is held: at 217 its life rises
// from 44 to 45, at 128 it drops by one, and at 13 the detector is called in the same frame.
constexpr std::uint8_t confident = 217; // score 0.85
constexpr std::uint8_t doubtful = 128;  // score 0.5
constexpr std::uint8_t hopeless = 13;   // score 0.05

// Answers with a face at `box` on the frames listed in `finds` (counted
// from 1 by calls), and remembers the frame numbers it was called on.
class test_detector final : public zvl::features::base<test_detector> {
public:
    test_detector() : base<test_detector>("test_detector") {}

    // Borrowed from the fixture and read without a null check, so it must be set before the first
    // process call.
    std::uint64_t* frame_number = nullptr;
    std::set<std::uint64_t> finds;
    zvl::pixel_rect box{540, 260, 200, 200};
    std::vector<std::uint64_t> calls;

protected:
    void process_impl(zvl::frame_data& frame) override
    {
        calls.push_back(*frame_number);
        // The call is recorded first, so a search that finds nothing still shows in `calls`. A
        // miss leaves the frame without a result event instead of adding an empty one.
        if (!finds.contains(*frame_number))
            return;
        auto result = zvl::make_event<zvl::features::zor_detection_result>();
        // In the camera image's stored pixels.
        result->basis_transform = frame.get_event<zvl::full_image_t>().basis_transform;
        zvl::features::face_detection d;
        // Fields 1, 2 and 5, 6 hold two opposite corners, not a corner and a size: the default box
        // gives 540, 260 and 740, 460.
        d.fields[1] = float(box.x);
        d.fields[2] = float(box.y);
        d.fields[5] = float(box.x + box.width);
        d.fields[6] = float(box.y + box.height);
        result->detections.push_back(d);
        frame.add_event(std::move(result));
    }
};

// The path sees changes made to `options` after it was built, so options, clock and detector slot
// have to outlive it; declared last, it is destroyed first.
struct path_fixture {
    path_fixture() : resources("landmarks")
    {
        auto owned = std::make_unique<test_detector>();
        detector = owned.get();
        detector->frame_number = &frame_number;
        detector_slot = std::move(owned);
        path = std::make_unique<zor_landmark_path>(options, &detector_slot, clock,
                                                   face_tracker_test::load_shipped_model());
    }

    // One frame of a uniform grey camera image.
    zvl::zor_recognition_result track(std::uint8_t level)
    {
        // Counted up before the path runs, so the detector reads the number of the frame being
        // tracked and the first one is 1.
        ++frame_number;
        auto frame = std::make_shared<zvl::frame_data>();
        frame->add_full_img(
            nn_test::uniform_bpc8(1280, 720, zvl::interfaces::pixel_format::rgb, {level, level, level}));
        // Time moves by this fixed step, about 30 frames a second, so results do not depend on how
        // fast the test runs.
        clock.advance(std::chrono::milliseconds(33));
        return path->track(*frame);
    }

    const landmark_face_state& slot() const { return path->faces().front(); }

    nn_test::model_resources resources;
    zvl::features::options_storage options;
    zvl::platform::manual_clock clock;
    std::uint64_t frame_number = 0;
    test_detector* detector = nullptr;
    std::unique_ptr<zvl::interfaces::feature> detector_slot;
    std::unique_ptr<zor_landmark_path> path;
};

// Point i is (i, 2i), so the mean of some points has the mean of their numbers as x and twice that
// as y: an expected value hints at which points went into it.
network_points numbered_points()
{
    network_points p;
    for (int i = 0; i < 100; ++i)
        p.push_back({float(i), float(2 * i)});
    return p;
}

TEST(landmark_path_points, landmarks_and_brows_are_means_of_network_point_groups)
{
    landmark_face_state slot;
    convert_network_points(numbered_points(), slot);
    // 200 is 100 points times two coordinates, 136 is 68 landmarks and 40 is 20 brow points. x and
    // y alternate, so index 199 is the y of point 99, 2 * 99 = 198.
    ASSERT_EQ(slot.raw_points.size(), 200u);
    ASSERT_EQ(slot.landmarks.size(), 136u);
    ASSERT_EQ(slot.landmarks_brows.size(), 40u);
    EXPECT_EQ(slot.raw_points[199], 198.f);
    struct landmark_case {
        int landmark;
        float x;
    };
    const landmark_case cases[] = {{0, 0.f},          {16, 32.f}, {17, 33.f},        {18, 37.5f},       {26, 46.f},
                                   {27, 51.f},        {36, 60.f}, {37, 184.f / 3.f}, {38, 188.f / 3.f}, {42, 68.f},
                                   {47, 224.f / 3.f}, {48, 76.f}, {67, 95.f}};
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(slot.landmarks[std::size_t(2 * c.landmark)], c.x) << c.landmark;
        EXPECT_FLOAT_EQ(slot.landmarks[std::size_t(2 * c.landmark + 1)], 2.f * c.x) << c.landmark;
    }
    const float brows[] = {33, 33, 34, 41, 35, 40, 36, 39, 37, 38, 46, 46, 45, 47, 44, 48, 43, 49, 42, 50};
    for (std::size_t k = 0; k < 20; ++k)
        EXPECT_EQ(slot.landmarks_brows[2 * k], brows[k]) << k;
}

TEST(landmark_path_points, the_blend_needs_eighteen_refined_points_on_each_side)
{
    const network_points p = numbered_points();
    network_points a(18), b(18);
    for (std::size_t i = 0; i < 18; ++i) {
        a[i] = {-1.f, -1.f};
        b[i] = {-2.f, -2.f};
    }
    // One side that is too short is enough to leave the points as they were, even when the other
    // has its 18: here an empty left, a right of 17 and an empty right.
    for (const auto& [left, right] : {std::pair{network_points{}, b}, {a, network_points(17)}, {a, network_points{}}}) {
        network_points q = p;
        zvl::features::blend_refined_points(q, left, right);
        for (std::size_t i = 0; i < q.size(); ++i)
            EXPECT_EQ(q[i].x, p[i].x);
    }
    // Refined points far from the network's keep no weight; ones that agree
    // exactly replace them.
    network_points q = p;
    zvl::features::blend_refined_points(q, a, b);
    EXPECT_EQ(q[60].x, 60.f);
    // Eye points 60 and 64 that agree exactly give the first side's eye
    // full weight; the brow points stay far off and keep none.
    network_points agree = a;
    // Entries 9, 13 and 17 of a side stand for points 60, 64 and 96. With 60 and 64 matching, the
    // rest of the eye follows: 96 becomes (500, 1000) and 61 gets x = -1, though both lie far from
    // the network's values. Brow point 33 and the other side's 68 stay.
    agree[9] = p[60];
    agree[13] = p[64];
    agree[17] = {500.f, 1000.f};
    q = p;
    zvl::features::blend_refined_points(q, agree, b);
    EXPECT_EQ(q[96].x, 500.f);
    EXPECT_EQ(q[96].y, 1000.f);
    EXPECT_EQ(q[61].x, -1.f);
    EXPECT_EQ(q[33].x, 33.f);
    EXPECT_EQ(q[68].x, 68.f);
}

TEST(landmark_path_points, intersection_over_union)
{
    struct iou_case {
        zvl::pixel_rect a, b;
        float iou;
    };
    // The second pair overlaps in 5 x 10 = 50 and covers 100 + 100 - 50 = 150. The last pair has
    // no area, and the answer must be 0, not the NaN of 0 / 0.
    const iou_case cases[] = {{{0, 0, 10, 10}, {0, 0, 10, 10}, 1.f},
                              {{0, 0, 10, 10}, {5, 0, 10, 10}, 50.f / 150.f},
                              {{0, 0, 10, 10}, {20, 20, 5, 5}, 0.f},
                              {{0, 0, 0, 0}, {0, 0, 0, 0}, 0.f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(zvl::features::intersection_over_union(c.a, c.b), c.iou);
}

TEST(landmark_path, without_detections_the_detector_is_asked_every_thirty_frames)
{
    path_fixture f;
    // 61 frames is the shortest run that reaches the third search. The face slot is reported
    // throughout, with no landmarks in it.
    for (int i = 0; i < 61; ++i) {
        const auto result = f.track(confident);
        ASSERT_EQ(result.faces.size(), 1u);
        EXPECT_TRUE(result.faces.front().landmarks.empty());
    }
    EXPECT_EQ(f.detector->calls, (std::vector<std::uint64_t>{1, 31, 61}));
}

TEST(landmark_path, a_detection_is_confirmed_tracked_by_score_and_searched_again_fifteen_frames_after_a_loss)
{
    path_fixture f;
    f.detector->finds = {1};
    auto result = f.track(confident);
    EXPECT_EQ(f.slot().life, 45);
    // This refers into `result`, so it must be read before `result` is assigned again further
    // down.
    const auto& face = result.faces.front();
    ASSERT_EQ(face.landmarks.size(), 136u);
    EXPECT_EQ(face.brows_lms.size(), 40u);
    EXPECT_EQ(face.latents.size(), 36u);
    EXPECT_EQ(face.detected, 0);
    // The face lies in the detected box.
    for (std::size_t k = 0; k < 68; ++k) {
        EXPECT_GT(face.landmarks[2 * k], 510.f);
        EXPECT_LT(face.landmarks[2 * k], 770.f);
    }

    f.track(doubtful);
    EXPECT_EQ(f.slot().life, 44);
    f.track(confident);
    EXPECT_EQ(f.slot().life, 45);
    f.track(doubtful);
    f.track(doubtful);
    EXPECT_EQ(f.slot().life, 43);

    // A hopeless score asks the detector at once; finding nothing, the
    // face is lost and the next search comes 15 frames later.
    result = f.track(hopeless);
    // This is frame 6, so the next search falls on frame 21. The 20 frames that follow run to 26,
    // which also shows that no search comes earlier or right after.
    const std::uint64_t lost = f.frame_number;
    EXPECT_EQ(f.slot().life, 0);
    EXPECT_TRUE(result.faces.front().landmarks.empty());
    for (int i = 0; i < 20; ++i)
        f.track(confident);
    EXPECT_EQ(f.detector->calls, (std::vector<std::uint64_t>{1, lost, lost + 15}));
}

TEST(landmark_path, with_future_interpolation_every_second_frame_from_the_third_is_skipped)
{
    path_fixture f;
    f.options.use_future_interpolate = true;
    f.detector->finds = {1};
    std::vector<bool> skipped;
    std::vector<float> latents;
    for (int i = 0; i < 7; ++i) {
        const auto result = f.track(confident);
        skipped.push_back(result.faces.front().tracker_flag_2);
    }
    EXPECT_EQ(skipped, (std::vector<bool>{false, false, true, false, true, false, true}));
    // Skipped frames count too: seven calls, three of them skipped, give 7.
    EXPECT_EQ(f.slot().frame_counter, 7u);

    // Offline mode computes every frame.
    f.options.offline_mode = true;
    EXPECT_FALSE(f.track(confident).faces.front().tracker_flag_2);
}

TEST(landmark_path, the_face_tracking_feature_publishes_one_face_whatever_max_faces_says)
{
    auto utilities = zvl::utility_manager::initialize({ZVL_SOURCE_RESOURCES_DIR, nn_test::model_set("landmarks")},
                                                      zvl::severity_level::warning);
    zvl::features::options_storage options;
    options.use_landmarks_nn = true;
    options.max_faces = 3;
    zvl::features::zor_meta meta(options);
    auto frame = std::make_shared<zvl::frame_data>();
    frame->add_full_img(nn_test::uniform_bpc8(640, 480, zvl::interfaces::pixel_format::rgb, {90, 90, 90}));
    meta.process(frame);
    EXPECT_EQ(frame->get_event<zvl::zor_recognition_result>().faces.size(), 1u);
    ASSERT_NE(meta.landmark_path(), nullptr);
    EXPECT_EQ(meta.landmark_path()->faces().size(), 1u);
    EXPECT_EQ(meta.tracker(), nullptr);
    meta.clean();
    // Cleaning empties the face list but keeps the path object, so the pointer can still be used
    // here.
    EXPECT_TRUE(meta.landmark_path()->faces().empty());
}

} // namespace
