// The feature base classes, type ids and the options record.

#include "recognizer_test_support.hpp"

#include <zvl/recognizer/internal/features/feature_base.hpp>
#include <zvl/recognizer/internal/features/stub_features.hpp>
#include <zvl/test_support/log_recorder.hpp>

#include <gtest/gtest.h>

namespace {

using namespace zvl::features;
using zvl::nn::dummy_runner;

// Checks what features inherit from their base class, using a feature without overrides and a few
// stubs, and then the starting values of the options. This empty type serves purely as a second
// template argument, to show that a template feature gets a different id for each runner.
struct other_runner {};

// A feature without overrides.
class plain_feature final : public base<plain_feature> {
public:
    plain_feature() : base<plain_feature>("PlainFeature") {}
};

TEST(feature_model, ids_are_per_class_and_per_template_instantiation)
{
    // Two instances of one class must share an id, and type_id_of must give the same id without an
    // instance.
    plain_feature a;
    plain_feature b;
    EXPECT_EQ(a.get_id(), b.get_id());
    EXPECT_EQ(a.get_id(), type_id_of<plain_feature>());
    EXPECT_NE(type_id_of<skin_segm<dummy_runner>>(), type_id_of<skin_segm<other_runner>>());
    EXPECT_NE(type_id_of<skin_segm<dummy_runner>>(), type_id_of<face_skin_segm<dummy_runner>>());
    EXPECT_NE(type_id_of<plain_feature>(), 0u);
}

TEST(feature_model, name_is_returned_as_an_independent_copy)
{
    face_attributes<dummy_runner> feature;
    auto first = feature.get_name();
    auto second = feature.get_name();
    EXPECT_EQ(first, "FaceAttributesDummy");
    // Changing the first string must reach neither the second copy nor the name kept in the
    // feature.
    first[0] = 'X';
    EXPECT_EQ(second, "FaceAttributesDummy");
    EXPECT_EQ(feature.get_name(), "FaceAttributesDummy");
}

TEST(feature_model, hooks_default_to_nothing_and_clean_logs_under_the_feature_name)
{
    // The recorder must exist before the feature to catch "construct", and the inner block must
    // end before the records are read, or "destruct" would be missing.
    zvl::test::log_recorder log;
    {
        plain_feature feature;
        auto frame = std::make_shared<zvl::frame_data>(recognizer_test::frame_with_image(3));
        auto partner = std::make_shared<zvl::frame_data>();
        feature.process(frame);
        feature.postprocess(frame, partner);
        feature.clean();
        EXPECT_FALSE(feature.get_aux_flag());
        EXPECT_EQ(frame->frame_number, 3u);
        EXPECT_EQ(frame->find_event<recognizer_test::seen_event>(), nullptr);
    }
    auto records = log.with_tag("PlainFeature");
    // Exactly three records also means that process, postprocess and get_aux_flag log nothing
    // under this tag. ASSERT guards the indexing below.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].message, "construct");
    EXPECT_EQ(records[1].message, "clean()");
    EXPECT_EQ(records[1].level, zvl::severity_level::info);
    EXPECT_EQ(records[2].message, "destruct");
}

TEST(feature_model, new_options_track_one_face_with_the_future_filter_on)
{
    options_storage options;
    EXPECT_EQ(options.max_faces.load(), 1);
    EXPECT_FALSE(options.offline_mode.load());
    EXPECT_TRUE(options.use_future_filter.load());
    EXPECT_FALSE(options.use_future_interpolate.load());
    EXPECT_FALSE(options.use_landmarks_nn.load());
}

} // namespace
