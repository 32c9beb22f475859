// Every face-crop feature and the nails feature in the recognizer, behind
// the face tracker, over frames of a moving face that the host supplies.

#include "face_tracker_test_support.hpp"
#include "nn_test_support.hpp"

#include <zvl/recognizer/recognizer.hpp>
#include <zvl/types/frame_events.hpp>
#include <zvl/utils/gcd_scheduler.hpp>
#include <zvl/utils/utility_manager.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

using zvl::interfaces::feature_id;

TEST(face_features_in_recognizer, a_moving_face_gets_every_mask_on_every_frame)
{
    auto utilities = zvl::utility_manager::initialize(
        {ZVL_SOURCE_RESOURCES_DIR, nn_test::model_set("face_crops"), nn_test::model_set("nails_red")},
        zvl::severity_level::warning);
    {
        zvl::recognizer::impl engine(zvl::interfaces::recognizer_mode::synchronous);
        std::set<unsigned long> ids;
        for (feature_id id : {feature_id::occlusion, feature_id::lips, feature_id::eyes, feature_id::face,
                              feature_id::brows, feature_id::nails})
            ids.insert(zvl::interfaces::recognizer::get_feature_id(id));
        engine.set_features(ids);

        const zvl::feature_parameter_map paint{{feature_id::nails, {{0.f, 0.f, 1.f, 1.f}, {50.f, 0.f, 0.f, 0.f}}}};
        for (int i = 0; i < 100; ++i) {
            SCOPED_TRACE(i);
            face_tracker_test::pose head;
            head.tx = -0.2f + 0.004f * float(i);
            head.rz = 0.2f * std::sin(float(i) * 0.1f);
            zvl::frame_data frame;
            frame.add_full_img(face_tracker_test::camera_image());
            // As an effect sets them (the nails tests watch the warning of
            // frames without parameters).
            frame.set_feature_parameters(paint);
            frame.add_external_faces(0, {face_tracker_test::external_face_at(face_tracker_test::landmarks_at(head))});
            ASSERT_TRUE(engine.process(frame));
            EXPECT_NE(frame.find_event<zvl::occlusion_mask_event>(), nullptr);
            EXPECT_NE(frame.find_event<zvl::lips_mask_event>(), nullptr);
            EXPECT_NE(frame.find_event<zvl::teeth_mask_event>(), nullptr);
            EXPECT_NE(frame.find_event<zvl::face_mask_event>(), nullptr);
            EXPECT_NE(frame.find_event<zvl::eyes_iris_mask>(), nullptr);
            EXPECT_NE(frame.find_event<zvl::brows_mask>(), nullptr);
            EXPECT_NE(frame.find_event<zvl::nails_segm_result>(), nullptr);
        }
    }
    zvl::gcd_scheduler::instance().wait_idle();
}

} // namespace
