// The face-crop features on generated networks whose answers are known:
// occlusion, lips, eyes and face masks, and the drawn brow masks. A
// synthetic face of 68 landmarks and 20 brow points is placed in the frame
// as the face tracker would.

#include "face_crop_fixtures.hpp"
#include "nn_test_support.hpp"

#include <zvl/recognizer/internal/features/face_crops/brows_segmentation.hpp>
#include <zvl/recognizer/internal/features/face_crops/eye_segmentation.hpp>
#include <zvl/recognizer/internal/features/face_crops/face_crop_common.hpp>
#include <zvl/recognizer/internal/features/face_crops/face_segmentation.hpp>
#include <zvl/recognizer/internal/features/face_crops/lips_segmentation.hpp>
#include <zvl/recognizer/internal/features/face_crops/occlusion.hpp>
#include <zvl/recognizer/internal/features/face_crops/retouch_segmentation.hpp>
#include <zvl/recognizer/internal/nn/helpers/crop_transformations.hpp>
#include <zvl/types/event_pool.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_events.hpp>
#include <zvl/types/zor_recognition_result.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

namespace {

using nn_test::model_resources;
using nn_test::uniform_value;
using zvl::frame_data;
using zvl::nn::coreml_runner;
using pf = zvl::interfaces::pixel_format;
using occlusion = zvl::features::occlusion<coreml_runner>;
using lips = zvl::features::lips_segm<coreml_runner>;
using eyes = zvl::features::eye_segmentation<coreml_runner>;
using face = zvl::features::face_segm<coreml_runner>;
using brows = zvl::features::brows_segm;

using namespace face_crop_test;

// Averages count landmarks from first on, reading x, y pairs from a flat list. The list must hold
// at least 2 * (first + count) values, since nothing is checked here.
zvl::point2d mean_of(const std::vector<float>& lm, int first, int count)
{
    zvl::point2d m{0.f, 0.f};
    for (int i = first; i < first + count; ++i) {
        m.x += lm[std::size_t(2 * i)] / float(count);
        m.y += lm[std::size_t(2 * i + 1)] / float(count);
    }
    return m;
}

// A landmark (stored pixels) on a mask's grid.
zvl::point2d in_mask(const frame_data& frame, const zvl::transformation& mask, const zvl::point2d& landmark)
{
    // Landmarks are stored in the pixels of the camera image, while a mask's transformation starts
    // from the space before basis_transform. The inverse therefore comes first and the mask's own
    // transformation second.
    return (frame.get_event<zvl::zor_recognition_result>().basis_transform.inverse() >> mask) * landmark;
}

// Takes the linear part of a matrix stored in rows of three. A negative result means that the
// transformation flips the image, whatever its rotation or scale.
float determinant(const zvl::transformation& t)
{
    const auto& m = t.get_mat();
    return m[0] * m[4] - m[1] * m[3];
}

// Which of the features' events a frame carries.
struct published_events {
    bool occlusion, lips, teeth, face, corneosclera, iris, pupil, brows;
};

published_events events_of(const frame_data& f)
{
    // The values fill published_events by position, so their order must follow the order of its
    // members. Swapping two would compile and report the wrong feature.
    return {f.find_event<zvl::occlusion_mask_event>() != nullptr,   f.find_event<zvl::lips_mask_event>() != nullptr,
            f.find_event<zvl::teeth_mask_event>() != nullptr,       f.find_event<zvl::face_mask_event>() != nullptr,
            f.find_event<zvl::eyes_corneosclera_mask>() != nullptr, f.find_event<zvl::eyes_iris_mask>() != nullptr,
            f.find_event<zvl::eyes_pupil_mask>() != nullptr,        f.find_event<zvl::brows_mask>() != nullptr};
}

// Keeps one instance of each feature for as long as the test needs it, so the priors and stored
// masks last from one run to the next. Tests that need a clean start make a new one.
struct all_features {
    occlusion occ;
    lips lip;
    eyes eye;
    face fac;
    brows brow;

    published_events run(const std::shared_ptr<frame_data>& frame)
    {
        // All five features work on the same frame, one after another, and each adds its own
        // events to it. The flags are read only after the last one has run.
        for (zvl::features::i_feature_base* f :
             std::initializer_list<zvl::features::i_feature_base*>{&occ, &lip, &eye, &fac, &brow})
            f->process(frame);
        return events_of(*frame);
    }
};

TEST(face_crop_features, every_feature_publishes_its_masks_for_a_full_face)
{
    // Declared ahead of the features here and in the other tests, so the models are in place
    // before a feature exists and stay until after the features are destroyed.
    model_resources resources("face_crops");
    all_features features;
    const auto frame = face_frame();
    const published_events e = features.run(frame);
    EXPECT_TRUE(e.occlusion && e.lips && e.teeth && e.face && e.corneosclera && e.iris && e.pupil && e.brows);

    const auto& occ = frame->get_event<zvl::occlusion_mask_event>();
    EXPECT_EQ(occ.width, 128u);
    // One byte per pixel: 128 * 128 = 16384 here and 96 * 96 = 9216 for the lips below.
    EXPECT_EQ(occ.mask.size(), 16384u);
    const auto& lip = frame->get_event<zvl::lips_mask_event>();
    EXPECT_EQ(lip.width, 96u);
    EXPECT_EQ(lip.mask.size(), 9216u);
    const auto& fac = frame->get_event<zvl::face_mask_event>();
    EXPECT_EQ(fac.width, 256u);
    EXPECT_EQ(uniform_value(fac.mask), 128);

    // Each crop is centred on what it is cut around.
    const auto& lm = frame->get_event<zvl::zor_recognition_result>().faces.front().landmarks;
    const zvl::point2d mouth = in_mask(*frame, lip.transformation, mean_of(lm, 48, 20));
    // The crop is centred on the box of landmarks 48, 50, 52, 54 and 57.
    EXPECT_NEAR(mouth.x, 48.f, 4.f);
    // On the synthetic mouth, the box of those five landmarks runs from 0.386 to 0.5 of the face
    // size in y, while the mean of all twenty lies at 0.5. The crop centre thus sits a little
    // above the mean, and y needs more room than x.
    EXPECT_NEAR(mouth.y, 48.f, 8.f);
    const auto& iris = frame->get_event<zvl::eyes_iris_mask>();
    // Landmarks 42 to 47 form the left eye, which lies on the right side of the image, and 36 to
    // 41 the right eye. Swapped crops would put these means far from the middle at 64.
    const zvl::point2d left = in_mask(*frame, iris.left.transformation, mean_of(lm, 42, 6));
    const zvl::point2d right = in_mask(*frame, iris.right.transformation, mean_of(lm, 36, 6));
    EXPECT_NEAR(left.x, 64.f, 4.f);
    EXPECT_NEAR(left.y, 64.f, 4.f);
    EXPECT_NEAR(right.x, 64.f, 4.f);
    EXPECT_NEAR(right.y, 64.f, 4.f);
    // The left eye reaches the network flipped, and its mask carries the
    // flip back.
    EXPECT_LT(determinant(iris.left.transformation), 0.f);
    EXPECT_GT(determinant(iris.right.transformation), 0.f);
}

TEST(face_crop_features, faces_without_all_landmarks_or_brow_points_publish_nothing)
{
    struct face_case {
        const char* name;
        std::function<void(zvl::face_data&)> damage;
        bool brows_still_drawn;
    };
    const face_case cases[] = {
        {"empty landmarks", [](zvl::face_data& f) { f.landmarks.clear(); }, false},
        {"landmarks up to 60 only", [](zvl::face_data& f) { f.landmarks.resize(122); }, false},
        {"one float short", [](zvl::face_data& f) { f.landmarks.resize(135); }, false},
        {"empty brows", [](zvl::face_data& f) { f.brows_lms.clear(); }, false},
        {"19 brow points", [](zvl::face_data& f) { f.brows_lms.resize(38); }, false},
    };
    model_resources resources("face_crops");
    for (const face_case& c : cases) {
        SCOPED_TRACE(c.name);
        // New features for each case, so no prior or stored mask from an earlier face can affect
        // what is published.
        all_features features;
        zvl::face_data f = synthetic_face();
        c.damage(f);
        // True when the damage left all 68 landmarks in place. At least one of the other features
        // must then still publish, and none of them may otherwise. The brow mask has to be missing
        // either way, as it needs the landmarks as well as all 20 brow points.
        const bool brows_only = f.landmarks.size() == 136;
        const published_events e = features.run(frame_with(camera(), {f}));
        EXPECT_EQ(e.occlusion || e.lips || e.teeth || e.face || e.corneosclera || e.iris || e.pupil, brows_only);
        EXPECT_FALSE(e.brows);
    }
    // No face-tracking result or no face at all.
    for (bool with_result : {false, true}) {
        all_features features;
        // With a result, the frame lists no faces; without one, it carries just the camera image.
        // Both have to keep every feature silent.
        auto frame = with_result ? frame_with(camera(), {}) : std::make_shared<frame_data>();
        if (!with_result)
            frame->add_full_img(camera());
        const published_events e = features.run(frame);
        EXPECT_FALSE(e.occlusion || e.lips || e.teeth || e.face || e.corneosclera || e.iris || e.pupil || e.brows);
    }
}

TEST(face_crop_features, missing_models_leave_the_network_features_silent_without_errors)
{
    model_resources resources("");
    all_features features;
    // The second frame shows that a feature without its network stays silent on later frames too
    // and does not fail on a repeated run.
    for (int i = 0; i < 2; ++i) {
        const published_events e = features.run(face_frame());
        EXPECT_FALSE(e.occlusion || e.lips || e.teeth || e.face || e.corneosclera || e.iris || e.pupil);
        // The brow masks are drawn from the brow points and need no network, so they are still
        // published.
        EXPECT_TRUE(e.brows);
    }
}

TEST(face_crop_features, only_the_first_face_is_segmented)
{
    model_resources resources("face_crops");
    all_features features;
    // The second face lies 260 pixels to the right of the first. A crop around it, or around both
    // faces, would move the first mouth away from the middle of the mask.
    const auto frame =
        frame_with(camera(), {synthetic_face({200.f, 240.f, 80.f}), synthetic_face({460.f, 240.f, 80.f})});
    features.run(frame);
    const auto& lm = frame->get_event<zvl::zor_recognition_result>().faces.front().landmarks;
    const zvl::point2d mouth =
        in_mask(*frame, frame->get_event<zvl::lips_mask_event>().transformation, mean_of(lm, 48, 20));
    EXPECT_NEAR(mouth.x, 48.f, 4.f);
    // The size is that of a single 128 x 128 mask, so the second face adds no further plane.
    EXPECT_EQ(frame->get_event<zvl::occlusion_mask_event>().mask.size(), 16384u);
}

TEST(occlusion, the_mask_is_the_output_above_one_half)
{
    struct threshold_case {
        const char* set;
        int value;
    };
    // The two sets answer just at and just above one half. The comparison is strict, so 0.5 itself
    // still counts as not covered.
    for (const threshold_case& c :
         {threshold_case{"occlusion_constant_0.5", 0}, threshold_case{"occlusion_constant_0.500001", 255}}) {
        SCOPED_TRACE(c.set);
        model_resources resources(c.set);
        occlusion feature;
        const auto frame = face_frame();
        feature.process(frame);
        EXPECT_EQ(uniform_value(frame->get_event<zvl::occlusion_mask_event>().mask), c.value);
    }
}

TEST(occlusion, the_previous_output_feeds_the_next_run_until_clean_and_survives_faceless_frames)
{
    // The network answers 0.6 minus its previous output.
    model_resources resources("face_crops");
    occlusion feature;
    auto mask_of = [&](const std::shared_ptr<frame_data>& frame) {
        feature.process(frame);
        const auto* e = frame->find_event<zvl::occlusion_mask_event>();
        // The value -2 lies outside the byte range, so a frame without an event cannot be mistaken
        // for a mask of zeros.
        return e ? uniform_value(e->mask) : -2;
    };
    // The first run has no previous output: 0.6 - 0 = 0.6 lies above one half and gives 255. The
    // second gets 0.6 back: 0.6 - 0.6 = 0 gives 0. The stored output is then 0, so the next frame
    // with a face answers 0.6 again.
    EXPECT_EQ(mask_of(face_frame()), 255);
    EXPECT_EQ(mask_of(face_frame()), 0);
    EXPECT_EQ(mask_of(frame_with(camera(), {})), -2);
    EXPECT_EQ(mask_of(face_frame()), 255);
    EXPECT_EQ(mask_of(face_frame()), 0);
    feature.clean();
    EXPECT_EQ(mask_of(face_frame()), 255);
}

TEST(occlusion, small_blobs_are_removed_and_holes_filled)
{
    constexpr int side = 128;
    std::vector<std::uint8_t> mask(side * side, 0);
    // Writes a filled rectangle without any bounds check, so each one must lie within the 128 x
    // 128 mask.
    auto fill = [&](int x0, int y0, int w, int h, std::uint8_t v) {
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x)
                mask[std::size_t(y * side + x)] = v;
    };
    // The areas lie well on either side of the limit: 15 * 15 = 225 pixels against 40 * 40 = 1600.
    // The hole of 36 pixels lies wholly inside the large blob.
    fill(5, 5, 15, 15, 255);   // area under 400: removed
    fill(40, 40, 40, 40, 255); // kept
    fill(55, 55, 6, 6, 0);     // a hole: filled
    zvl::features::clean_occlusion_mask(mask, side);
    // The probes are, in order, the middle of the small blob, the large blob, the hole and
    // untouched background. The mask is changed in place.
    EXPECT_EQ(mask[10 * side + 10], 0);
    EXPECT_EQ(mask[45 * side + 45], 255);
    EXPECT_EQ(mask[57 * side + 57], 255);
    EXPECT_EQ(mask[100 * side + 100], 0);
}

TEST(lips_segmentation, an_unchanged_crop_reuses_the_masks_with_the_new_transformation)
{
    // Lips 0.3 plus half the prior: 77 on the first run, 115 on a second.
    model_resources resources("face_crops");
    lips feature;
    const auto first = face_frame({320.f, 240.f, 120.f});
    feature.process(first);
    const auto& a = first->get_event<zvl::lips_mask_event>();
    // 0.3 * 255 = 76.5, which becomes 77. With this answer as its prior, another run would give
    // 0.3 + 0.15 = 0.45, or 115, so the byte tells whether the network ran.
    EXPECT_EQ(uniform_value(a.mask), 77);
    EXPECT_EQ(uniform_value(first->get_event<zvl::teeth_mask_event>().mask), 1);

    // The face moved on a uniform image: the crop looks the same.
    const auto second = face_frame({330.f, 250.f, 120.f});
    feature.process(second);
    const auto& b = second->get_event<zvl::lips_mask_event>();
    EXPECT_EQ(uniform_value(b.mask), 77);
    // The bytes are reused, but the transformation is not: it has to follow the face, or the old
    // mask would be drawn at the old place.
    EXPECT_FALSE(a.transformation == b.transformation);
    const auto& lm = second->get_event<zvl::zor_recognition_result>().faces.front().landmarks;
    const zvl::point2d mouth = in_mask(*second, b.transformation, mean_of(lm, 48, 20));
    EXPECT_NEAR(mouth.x, 48.f, 4.f);

    // A brighter crop runs the network again, which sees its last answer.
    const auto third = face_frame({330.f, 250.f, 120.f}, 200);
    feature.process(third);
    // The value 115 also shows that the second frame left the prior alone. Had the network run
    // there, this answer would be 0.3 + 0.225 = 0.525, or 134.
    EXPECT_EQ(uniform_value(third->get_event<zvl::lips_mask_event>().mask), 115);

    // After clean the prior is empty and the network runs at once.
    feature.clean();
    // The same face and brightness as in the third frame. If clean dropped only the prior and kept
    // the stored crop, this frame would count as unchanged and repeat 115.
    const auto fourth = face_frame({330.f, 250.f, 120.f}, 200);
    feature.process(fourth);
    EXPECT_EQ(uniform_value(fourth->get_event<zvl::lips_mask_event>().mask), 77);
}

TEST(lips_segmentation, an_untracked_face_publishes_nothing_and_the_next_face_runs_the_network)
{
    model_resources resources("face_crops");
    lips feature;
    feature.process(face_frame());
    zvl::face_data lost = synthetic_face();
    // Clears one flag and leaves all landmarks in place, so the silence comes from the tracking
    // state and not from missing points.
    lost.tracker_flag_1 = false;
    const auto untracked = frame_with(camera(), {lost});
    feature.process(untracked);
    EXPECT_EQ(untracked->find_event<zvl::lips_mask_event>(), nullptr);
    const auto back = face_frame();
    feature.process(back);
    // This crop looks like the first one, yet the answer is 115 and not a reused 77. The untracked
    // frame therefore drops the stored crop, so that the network runs, but keeps the prior of 0.3.
    EXPECT_EQ(uniform_value(back->get_event<zvl::lips_mask_event>().mask), 115);
}

TEST(eye_segmentation, probabilities_become_bytes_by_nearest_value)
{
    model_resources resources("eyes_constant");
    eyes feature;
    const auto frame = face_frame();
    feature.process(frame);
    // Scaled to bytes, 0.002 is 0.51 and 0.001 is 0.255. Cutting off the fraction would turn both
    // into 0, so the 1 here shows that values are rounded.
    EXPECT_EQ(uniform_value(frame->get_event<zvl::eyes_corneosclera_mask>().left.mask), 1); // 0.002
    EXPECT_EQ(uniform_value(frame->get_event<zvl::eyes_iris_mask>().right.mask), 0);        // 0.001
    EXPECT_EQ(uniform_value(frame->get_event<zvl::eyes_pupil_mask>().left.mask), 255);      // 1.0
}

TEST(eye_segmentation, each_eye_keeps_its_prior_until_a_frame_without_face)
{
    // Each plane answers its prior plus 0.25.
    model_resources resources("face_crops");
    eyes feature;
    auto iris_of = [&](const std::shared_ptr<frame_data>& frame) {
        feature.process(frame);
        const auto* e = frame->find_event<zvl::eyes_iris_mask>();
        return e ? std::pair{uniform_value(e->left.mask), uniform_value(e->right.mask)} : std::pair{-2, -2};
    };
    // A quarter is 63.75, or 64, and with that as prior the next answer is 0.5, or 128. The equal
    // values of both eyes matter: with one shared prior, the eye that runs second would already
    // show 128 in the first frame.
    EXPECT_EQ(iris_of(face_frame()), std::pair(64, 64));
    EXPECT_EQ(iris_of(face_frame()), std::pair(128, 128));
    EXPECT_EQ(iris_of(frame_with(camera(), {})), std::pair(-2, -2));
    // The frame without a face has cleared both priors. Had they been kept, this answer would be
    // 0.75, or 191.
    EXPECT_EQ(iris_of(face_frame()), std::pair(64, 64));
    EXPECT_EQ(iris_of(face_frame()), std::pair(128, 128));
    feature.clean();
    EXPECT_EQ(iris_of(face_frame()), std::pair(64, 64));
}

TEST(face_segmentation, the_crop_takes_the_forehead_and_turns_with_the_jaw_line)
{
    // A 100 x 120 landmark box: a tenth more left, right and below, a full
    // height more above, then square.
    const std::vector<float> box = {100.f, 200.f, 200.f, 320.f};
    // The height grows to 120 + 120 + 12 = 252 and the width to 100 + 10 + 10 = 120, which the
    // square aspect then raises to 252. The corners fall on whole pixels, 24 to 276 and 80 to 332,
    // so exact comparison works.
    const auto corners = zvl::nn::face_crop_corners(box, 640.f, 480.f, {10.f, 10.f, 1.f, 10.f}, {}, 0.f, 1.f);
    EXPECT_EQ(corners[4] - corners[0], 252.f);
    EXPECT_EQ(corners[3] - corners[1], 252.f);

    model_resources resources("face_crops");
    for (float roll : {0.f, 30.f, 90.f}) {
        SCOPED_TRACE(roll);
        face feature;
        const auto frame = face_frame({320.f, 240.f, 80.f, roll});
        feature.process(frame);
        const auto& mask = frame->get_event<zvl::face_mask_event>();
        const auto& lm = frame->get_event<zvl::zor_recognition_result>().faces.front().landmarks;
        // Values 0, 1 and 32, 33 are landmarks 0 and 16, the two ends of the jaw line.
        const zvl::point2d a = in_mask(*frame, mask.transformation, zvl::point2d{lm[0], lm[1]});
        const zvl::point2d b = in_mask(*frame, mask.transformation, zvl::point2d{lm[32], lm[33]});
        EXPECT_NEAR(a.y, b.y, 1.f);
        // Level ends alone would also fit a crop that is upside down. The order from left to right
        // rules that out.
        EXPECT_LT(a.x, b.x);
    }
}

TEST(brows_segmentation, the_blur_grows_with_the_brow_length)
{
    struct kernel_case {
        int dx, dy, k;
    };
    // Length alone counts, not direction or sign: (40, 0) and (0, -40) both give 7. Each size is
    // odd, which gives the blur a centre pixel, and a brow of length 0 still gets the smallest
    // size, 1.
    for (const kernel_case& c : {kernel_case{40, 0, 7}, kernel_case{0, -40, 7}, kernel_case{24, 0, 3},
                                 kernel_case{14, 0, 1}, kernel_case{0, 0, 1}, kernel_case{-100, 0, 19}}) {
        SCOPED_TRACE(::testing::Message() << c.dx << ", " << c.dy);
        EXPECT_EQ(zvl::features::brow_blur_kernel(c.dx, c.dy), c.k);
    }
}

TEST(brows_segmentation, brows_are_filled_upright_in_their_crops_and_the_frame_is_never_blurred)
{
    model_resources resources("");
    brows feature;
    for (float roll : {0.f, 25.f}) {
        SCOPED_TRACE(roll);
        const auto frame = face_frame({320.f, 240.f, 150.f, roll});
        feature.process(frame);
        const auto& e = frame->get_event<zvl::brows_mask>();
        const auto& f = frame->get_event<zvl::zor_recognition_result>().faces.front();
        for (const auto* m : {&e.left, &e.right}) {
            ASSERT_EQ(m->mask.size(), 65536u);
            // The first ten brow points belong to the left mask and the last ten to the right one.
            const int first = m == &e.left ? 0 : 10;
            const zvl::point2d c = in_mask(*frame, m->transformation, mean_of(f.brows_lms, first, 10));
            EXPECT_NEAR(c.x, 128.f, 3.f);
            EXPECT_NEAR(c.y, 128.f, 3.f);
            // The mask is stored row by row, 256 bytes each, so the rounded y picks the row and x
            // the column. The brow's centre must be nearly full, while the corner pixel must stay
            // empty.
            EXPECT_GT(m->mask[std::size_t(std::lround(c.y)) * 256 + std::size_t(std::lround(c.x))], 200);
            EXPECT_EQ(m->mask[0], 0);
            // Upright: the brow's two ends lie on one row.
            const zvl::point2d a =
                in_mask(*frame, m->transformation, zvl::point2d{f.brows_lms[2 * first], f.brows_lms[2 * first + 1]});
            // Upper and lower points alternate in the list, so values 8 and 9 past the start are
            // point 4, which lies on the upper edge just as point 0 does. Comparing points of the
            // same edge keeps the brow's thickness out of the check.
            const zvl::point2d b = in_mask(*frame, m->transformation,
                                           zvl::point2d{f.brows_lms[2 * first + 8], f.brows_lms[2 * first + 9]});
            EXPECT_NEAR(a.y, b.y, 1.f);
        }
    }

    // A polygon reaching the crop border keeps its hard edge in the frame.
    std::vector<float> points;
    // Builds a rectangle from x = 0 to 240 and y = 0 to 120, as five pairs of an upper and a lower
    // point. It touches the top and left borders of the 256 x 256 mask, while its lower edge lies
    // well inside.
    for (int k = 0; k < 5; ++k) {
        points.push_back(float(60 * k));
        points.push_back(0.f);
        points.push_back(float(60 * k));
        points.push_back(120.f);
    }
    const auto mask = zvl::features::draw_brow_mask(points);
    // Row 2 is close to the top border. A blur reaching it would mix in empty pixels from outside
    // the polygon and bring it below 255.
    EXPECT_EQ(mask[2 * 256 + 100], 255);
    // Inside the frame the lower edge is soft.
    bool soft = false;
    // The lower edge lies at y = 120, so the rows from 100 to 139 cross it. One value strictly
    // between 0 and 255 is enough to show the blur.
    for (int y = 100; y < 140; ++y)
        soft |= mask[std::size_t(y) * 256 + 100] > 0 && mask[std::size_t(y) * 256 + 100] < 255;
    EXPECT_TRUE(soft);
}

TEST(retouch_segmentation, the_mask_and_the_prior_are_the_complement_of_the_output)
{
    {
        // The complement of 1.3 is -0.3, which has to be limited to 0 before it becomes a byte.
        // The inner scope ends this model set and its feature before the next set is created.
        model_resources resources("retouch_constant_1.3");
        zvl::features::eyebags<coreml_runner> bags;
        const auto frame = face_frame();
        bags.process(frame);
        const auto& e = frame->get_event<zvl::eye_bags_mask_event>();
        EXPECT_EQ(e.width, 256u);
        EXPECT_EQ(uniform_value(e.mask), 0);
    }
    // The networks answer 0.5 plus half the prior.
    model_resources resources("retouch_recurrent");
    zvl::features::eyebags<coreml_runner> bags;
    zvl::features::face_acne<coreml_runner> acne;
    auto masks_of = [&](const std::shared_ptr<frame_data>& frame) {
        bags.process(frame);
        acne.process(frame);
        const auto* b = frame->find_event<zvl::eye_bags_mask_event>();
        const auto* a = frame->find_event<zvl::face_acne_mask_event>();
        if (a) {
            // The acne mask has its own fixed size here, as the camera image of these frames is
            // 640 x 480.
            EXPECT_EQ(a->width, 1280u);
            EXPECT_EQ(a->height, 720u);
        }
        return std::pair{b ? uniform_value(b->mask) : -2, a ? uniform_value(a->mask) : -2};
    };
    // The comments at these calls give the network's output, and the mask is its complement: 0.5
    // gives 128, then 0.75 gives 0.25, or 64.
    EXPECT_EQ(masks_of(face_frame()), std::pair(128, 128)); // 0.5
    EXPECT_EQ(masks_of(face_frame()), std::pair(64, 64));   // 0.75
    // A face without all its landmarks keeps the prior.
    zvl::face_data partial = synthetic_face();
    // A hundred values are 50 landmarks, too few for a crop, so neither feature runs its network
    // on this frame.
    partial.landmarks.resize(100);
    EXPECT_EQ(masks_of(frame_with(camera(), {partial})), std::pair(-2, -2));
    // The prior is the last mask, 0.25, so the output is 0.5 + 0.125 = 0.625 and the mask 0.375,
    // or 96. A prior holding the raw output of 0.75 would give 32, and a cleared one 128.
    EXPECT_EQ(masks_of(face_frame()), std::pair(96, 96)); // 0.625
    bags.clean();
    acne.clean();
    EXPECT_EQ(masks_of(face_frame()), std::pair(128, 128));
}

} // namespace
