// Every face-crop feature and the nails feature in the recognizer, behind
// the face tracker, over frames of a moving face that the host supplies.

#include "face_tracker_test_support.hpp"
#include "nn_test_support.hpp"

#include <zvl/recognizer/recognizer.hpp>
#include <zvl/types/frame_events.hpp>
#include <zvl/utils/gcd_scheduler.hpp>
#include <zvl/utils/utility_manager.hpp>

#include <gtest/gtest.h>

#include <array>

#include <cmath>
#include <set>

namespace {

using zvl::interfaces::feature_id;

// Drives one recognizer through 100 synthetic frames and looks up each result on the frame just
// processed. The order within a frame matters: image, paint parameters and host face are all
// attached before process runs, and the masks are read from that same frame object afterwards.
TEST(face_features_in_recognizer, a_moving_face_gets_every_mask_on_every_frame)
{
    // Held in a local for the whole test, so it outlives the engine in the inner block and the
    // wait after it.
    auto utilities = zvl::utility_manager::initialize(
        {ZVL_SOURCE_RESOURCES_DIR, nn_test::model_set("face_crops"), nn_test::model_set("nails_red"),
         nn_test::model_set("retouch_clear"), nn_test::model_set("paint_constant")},
        zvl::severity_level::warning);
    {
        zvl::recognizer::impl engine(zvl::interfaces::recognizer_mode::synchronous);
        std::set<unsigned long> ids;
        // Ten features are requested and ten events checked, but not one to one: the teeth mask
        // has no id of its own here, and acne has no separate check below.
        for (feature_id id : {feature_id::occlusion, feature_id::lips, feature_id::eyes, feature_id::face,
                              feature_id::brows, feature_id::nails, feature_id::eye_bags, feature_id::face_acne,
                              feature_id::acne_eyebags, feature_id::acne})
            ids.insert(zvl::interfaces::recognizer::get_feature_id(id));
        engine.set_features(ids);

        // Nails blue with gloss 50; one acne region (centre 640, 360, 40 x 30
        // in the 1280 x 720 frame) for the retouching passes.
        const zvl::feature_parameter_map paint{
            {feature_id::nails, {{0.f, 0.f, 1.f, 1.f}, {50.f, 0.f, 0.f, 0.f}}},
            {feature_id::face_acne, {{1280.f, 720.f, 2.f, 0.f}, {640.f, 360.f, 40.f, 30.f}}}};
        // The head slides from tx = -0.2 to 0.196 at i = 99, while its roll swings within 0.2
        // either way, first peaking near i = 16.
        for (int i = 0; i < 100; ++i) {
            SCOPED_TRACE(i);
            face_tracker_test::pose head;
            head.tx = -0.2f + 0.004f * float(i);
            head.rz = 0.2f * std::sin(float(i) * 0.1f);
            // A fresh frame each round, so a mask found below can't be left over from an earlier
            // one.
            zvl::frame_data frame;
            frame.add_full_img(face_tracker_test::camera_image());
            // As an effect sets them (the nails tests watch the warning of
            // frames without parameters).
            frame.set_feature_parameters(paint);
            // The camera image is requested without a pose, so the head's movement reaches the
            // engine only through these landmarks.
            frame.add_external_faces(0, {face_tracker_test::external_face_at(face_tracker_test::landmarks_at(head))});
            ASSERT_TRUE(engine.process(frame));
            // Non-fatal checks, so one missing mask doesn't hide the others; the trace above adds
            // the frame index to each failure.
            EXPECT_NE(frame.find_event<zvl::occlusion_mask_event>(), nullptr);
            EXPECT_NE(frame.find_event<zvl::lips_mask_event>(), nullptr);
            EXPECT_NE(frame.find_event<zvl::teeth_mask_event>(), nullptr);
            EXPECT_NE(frame.find_event<zvl::face_mask_event>(), nullptr);
            EXPECT_NE(frame.find_event<zvl::eyes_iris_mask>(), nullptr);
            EXPECT_NE(frame.find_event<zvl::brows_mask>(), nullptr);
            EXPECT_NE(frame.find_event<zvl::nails_segm_result>(), nullptr);
            EXPECT_NE(frame.find_event<zvl::eye_bags_mask_event>(), nullptr);
            EXPECT_NE(frame.find_event<zvl::face_acne_mask_event>(), nullptr);
            EXPECT_NE(frame.find_event<zvl::acne_eye_bags_mask_event>(), nullptr);
        }
    }
    zvl::gcd_scheduler::instance().wait_idle();
}

// Runs just the four retouching features on a still head and checks pixels as well as an event,
// since a mask event alone would not show that the image was repainted.
TEST(face_features_in_recognizer, every_retouching_feature_repaints_the_effect_region_on_every_frame)
{
    auto utilities = zvl::utility_manager::initialize(
        {ZVL_SOURCE_RESOURCES_DIR, nn_test::model_set("retouch_clear"), nn_test::model_set("paint_constant")},
        zvl::severity_level::warning);
    {
        zvl::recognizer::impl engine(zvl::interfaces::recognizer_mode::synchronous);
        std::set<unsigned long> ids;
        for (feature_id id : {feature_id::eye_bags, feature_id::face_acne, feature_id::acne_eyebags, feature_id::acne})
            ids.insert(zvl::interfaces::recognizer::get_feature_id(id));
        engine.set_features(ids);
        // One acne region: centre 640, 360, 40 x 30 in the 1280 x 720 frame.
        const zvl::feature_parameter_map regions{
            {feature_id::face_acne, {{1280.f, 720.f, 2.f, 0.f}, {640.f, 360.f, 40.f, 30.f}}}};
        for (int i = 0; i < 10; ++i) {
            SCOPED_TRACE(i);
            zvl::frame_data frame;
            frame.add_full_img(face_tracker_test::camera_image());
            frame.set_feature_parameters(regions);
            // The default pose on each round keeps the input constant, so all ten frames must give
            // the same pixels.
            frame.add_external_faces(0, {face_tracker_test::external_face_at(face_tracker_test::landmarks_at({}))});
            ASSERT_TRUE(engine.process(frame));
            EXPECT_NE(frame.find_event<zvl::acne_eye_bags_mask_event>(), nullptr);
            // The passes write back one after the other, each into the one
            // before: the newest camera image has the region repainted.
            const auto& newest = frame.get_event<zvl::full_image_t>();
            // The centre of the acne region, where the repaint must show.
            EXPECT_EQ(std::get<zvl::bpc8_image_t>(newest.image).rgb_pixel_at(640, 360),
                      (std::array<std::uint8_t, 3>{255, 0, 128}));
            // A control point 630 pixels left of and 350 above the centre, far outside a 40 x 30
            // region: a repaint spilling over the whole image would fail here.
            EXPECT_EQ(std::get<zvl::bpc8_image_t>(newest.image).rgb_pixel_at(10, 10),
                      (std::array<std::uint8_t, 3>{0, 0, 0}));
        }
    }
    // Waits after the engine's block has closed, so work still queued at its destruction is
    // covered too, while the utilities are still alive.
    zvl::gcd_scheduler::instance().wait_idle();
}

} // namespace
