// The built-in registry: identity and dependencies of all 57 rows, their
// factories, the public-id table and dependency closures.

#include "recognizer_test_support.hpp"

#include <zvl/recognizer/internal/features/feature_classes.hpp>
#include <zvl/recognizer/internal/features/feature_dep_injector.hpp>
#include <zvl/recognizer/internal/features/feature_registry.hpp>
#include <zvl/recognizer/internal/features/stub_features.hpp>

#include <zvl/utils/resource_manager.hpp>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>

namespace {

using namespace zvl::features;
using recognizer_test::fid;
using zvl::nn::coreml_runner;
using zvl::nn::dummy_runner;

// Compares the built-in registry with a table written out by hand. The tests walk both by index to
// check ids, names, dependencies and factories, then use the same table to check the public ids
// and the set of features that a request activates. Dependencies are written as row numbers and
// turned into type ids by row_id, so the order of the table is part of what is tested.
struct expected_row {
    unsigned long type_id;
    const char* name;
    int public_id; // -1: none
    // Direct dependencies only, as row numbers counted from 1 and in the order of the registry
    // entry. The registry test copies them into an array of eight, so a row may list at most
    // eight.
    std::vector<int> dependency_rows;
    bool built; // a feature or stub that works in this build
    // What an instance reports as its id when it differs from the row's (a
    // dependency injector reports the class it adds dependencies to).
    unsigned long instance_type_id = 0;

    // Zero means that the instance reports the row's own id. Row 25 is the exception: it is filed
    // under the injector's id, but its instances report the id of the class in row 24.
    unsigned long instance_id() const { return instance_type_id ? instance_type_id : type_id; }
};

// Written from the feature table: row numbers start at 1.
const std::vector<expected_row>& expected_rows()
{
    // Built on the first call and shared afterwards. Inserting or moving a row shifts the numbers
    // of the rows after it, so the dependency lists here and the rows in the closure cases must be
    // renumbered with it.
    static const std::vector<expected_row> rows = {
        {type_id_of<eyes_correction_activator>(), "EyesCorrectionActivator", 27, {}, true},
        {type_id_of<lips_correction_activator>(), "LipsCorrectionActivator", 28, {}, true},
        {type_id_of<actionunits_antijitter_activator>(), "ActionUnitsAntijitterActivator", 33, {}, true},
        {type_id_of<zor_meta>(), "zor_meta", 0, {}, true},
        {type_id_of<face_detector_nn<dummy_runner>>(), "face_detector_nnDummy", -1, {}, true},
        {type_id_of<zor_prior_nn<dummy_runner>>(), "zor_prior_nnDummy", -1, {5}, true},
        {type_id_of<landmark_detector_nn<dummy_runner>>(), "LandmarkDetectorDummy", -1, {6}, true},
        {type_id_of<background<coreml_runner>>(), "BackgroundCoreML", 3, {}, true},
        {type_id_of<hair_segmentation<coreml_runner>>(), "HairSegmentationCoreML", 4, {}, true},
        {type_id_of<face_skin_segm<dummy_runner>>(), "FaceSkinSegmentationDummy", 34, {4}, true},
        {type_id_of<skin_segm<dummy_runner>>(), "SkinSegmDummy", 7, {10}, true},
        {type_id_of<body_segmentation<dummy_runner>>(), "BodySegmentationDummy", 22, {}, true},
        {type_id_of<actionunits>(), "actionunits", 2, {4, 1, 2}, true},
        {type_id_of<open_mouth>(), "OpenMouthTrigger", -1, {13}, true},
        {type_id_of<smile>(), "SmileTrigger", -1, {13}, true},
        {type_id_of<raised_brows>(), "RaisedBrowsTrigger", -1, {13}, true},
        {type_id_of<shifted_brows>(), "ShiftedBrowsTrigger", -1, {13}, true},
        {type_id_of<eyes_closed>(), "EyesClosedTrigger", -1, {13}, true},
        {type_id_of<hair_strand>(), "HairStrand", 18, {9}, true},
        {type_id_of<eyes>(), "Eyes", -1, {4}, true},
        {type_id_of<ruler>(), "Ruler", 17, {20}, true},
        {type_id_of<pulse>(), "pulse", 1, {4}, true},
        {type_id_of<acne_detector>(), "ACNE_DETECTOR", -1, {4}, true},
        {type_id_of<face_reconstruction<coreml_runner>>(), "FaceRestoration", -1, {4}, true},
        {type_id_of<zvl::feature_dep_injector<face_reconstruction<coreml_runner>, acne_detector>>(),
         "FaceRestoration",
         13,
         {4, 23},
         true,
         type_id_of<face_reconstruction<coreml_runner>>()},
        {type_id_of<occlusion<coreml_runner>>(), "occlusionCoreML", 11, {4}, true},
        {type_id_of<eye_segmentation<coreml_runner>>(), "EyeSegmentationCoreML", 5, {4}, true},
        {type_id_of<lips_segm<coreml_runner>>(), "LipsCoreML", 9, {4}, true},
        {type_id_of<face_segm<coreml_runner>>(), "face_segmCoreML", 8, {4}, true},
        {type_id_of<brows_segm>(), "BrowsSegmentation", 6, {4}, true},
        {type_id_of<glasses>(), "glasses", 12, {4}, true},
        {type_id_of<eyebags<coreml_runner>>(), "EyeBagsCoreML", -1, {4}, true},
        {type_id_of<eyebags_inpaint>(), "Eyebags_Inpaint", 15, {32, 4}, true},
        {type_id_of<face_acne<coreml_runner>>(), "FaceAcne", -1, {4}, true},
        {type_id_of<face_acne_inpaint>(), "Face_Acne_Inpaint", 16, {34, 4}, true},
        {type_id_of<acne_eyebags>(), "Acne_Eyebags", 24, {32, 34, 4}, true},
        {type_id_of<body_box<dummy_runner>>(), "BodyBoxDummy", -1, {}, true},
        {type_id_of<pose_estimation<dummy_runner>>(), "PoseEstimationDummy", 21, {}, true},
        {type_id_of<hand_detector<dummy_runner>>(), "HandDetectorDummy", -1, {}, true},
        {type_id_of<hand_skelet<dummy_runner>>(), "HandSkeletDummy", 14, {}, true},
        {type_id_of<hand_gestures<dummy_runner>>(), "HandGesturesDummy", 25, {40}, true},
        {type_id_of<nails<coreml_runner>>(), "Nails", 23, {}, true},
        {type_id_of<lips_shine>(), "LipsShine", 10, {28}, true},
        {type_id_of<lips_glare>(), "LipsGlare", 42, {28}, true},
        {type_id_of<neck_segm<dummy_runner>>(), "NeckSegmDummy", 20, {4}, true},
        {type_id_of<ring<dummy_runner>>(), "RingFitingDummy", 19, {40}, true},
        {type_id_of<textured_nails<dummy_runner>>(), "NailsDummy", 26, {40, 42}, true},
        {type_id_of<light_correction>(), "light_correction", 29, {27}, true},
        {type_id_of<watch<dummy_runner>>(), "WatchDummy", 30, {}, true},
        {type_id_of<face_match<dummy_runner>>(), "FaceMatchDummy", 31, {4}, true},
        {type_id_of<face_attributes<dummy_runner>>(), "FaceAttributesDummy", 35, {4, 27, 9, 10, 28, 29}, true},
        {type_id_of<pupillary_distance>(), "PupillaryDistance", 36, {27, 10}, true},
        {type_id_of<gender_detect<dummy_runner>>(), "GenderDummy", 38, {4}, true},
        {type_id_of<teeth_tone>(), "TeethTone", 39, {28}, true},
        {type_id_of<frown_detector>(), "frown_detector", 37, {13, 28}, true},
        {type_id_of<light_detection<dummy_runner>>(), "LightDetectionDummy", 40, {10, 27}, true},
        {type_id_of<chromakey>(), "Chromakey", 41, {}, true},
    };
    return rows;
}

// Turns a row number counted from 1 into an index. A number outside the table, 0 included, makes
// at() throw instead of reading a wrong row.
unsigned long row_id(int row) { return expected_rows().at(static_cast<std::size_t>(row - 1)).type_id; }

// A set, because the active features are compared without regard to order, and a row reached by
// two paths counts once.
std::set<unsigned long> row_ids(const std::vector<int>& rows)
{
    std::set<unsigned long> ids;
    for (int row : rows)
        ids.insert(row_id(row));
    return ids;
}

TEST(feature_registry, engine_holds_the_57_rows_in_table_order_with_their_dependencies)
{
    zvl::recognizer::impl engine(zvl::interfaces::recognizer_mode::synchronous);
    const auto registry = engine.registry();
    const auto& rows = expected_rows();
    // The sizes are asserted before the loop because it indexes all three lists with the same i.
    ASSERT_EQ(rows.size(), 57u);
    ASSERT_EQ(registry.size(), 57u);
    ASSERT_EQ(builtin_features().size(), 57u);
    std::set<unsigned long> distinct;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i + 1) + " " + rows[i].name);
        EXPECT_EQ(registry[i].type_id, rows[i].type_id);
        EXPECT_EQ(std::string(builtin_features()[i].name), rows[i].name);
        // Starts at zero because the whole array is compared, so unused places in the registry
        // entry must be zero too. Row 33 with {32, 4} becomes the ids of rows 32 and 4 followed by
        // six zeros, and swapping the two would fail.
        std::array<unsigned long, 8> deps{};
        for (std::size_t d = 0; d < rows[i].dependency_rows.size(); ++d) {
            deps[d] = row_id(rows[i].dependency_rows[d]);
            // Dependency order: every dependency is an earlier row.
            EXPECT_LT(rows[i].dependency_rows[d], static_cast<int>(i + 1));
        }
        EXPECT_EQ(registry[i].dependencies, deps);
        distinct.insert(registry[i].type_id);
    }
    // A type id used by two rows would leave fewer than 57 entries in the set.
    EXPECT_EQ(distinct.size(), 57u);
}

TEST(feature_registry, stub_factories_make_distinct_working_instances_and_the_others_refuse_clearly)
{
    // Some features look their model up when they are made.
    // Features that look their network up when built need the resource
    // manager; without a model they still build.
    zvl::resource_manager resources;
    zvl::features::options_storage options;
    const auto& rows = expected_rows();
    const auto& builtin = builtin_features();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        const auto& factory = builtin[i].entry.factory;
        if (rows[i].built) {
            // The factory is called twice to show that it makes a new object each time and does
            // not hand out a shared one.
            auto first = factory(options);
            auto second = factory(options);
            ASSERT_TRUE(first && second);
            EXPECT_NE(first, second);
            EXPECT_EQ(first->get_name(), rows[i].name);
            // Compared with instance_id() and not type_id, because an injector's instance answers
            // with the id of the feature it wraps.
            EXPECT_EQ(first->get_id(), rows[i].instance_id());
            EXPECT_EQ(second->get_id(), rows[i].instance_id());
            EXPECT_FALSE(first->get_aux_flag());
        } else {
            try {
                factory(options);
                ADD_FAILURE() << "factory of a feature missing from this build made an instance";
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()),
                          "At libs/recognizer/zvl/recognizer/internal/features/feature_registry:40. "
                          "feature not available in this build: " +
                              std::string(rows[i].name));
            }
        }
    }
}

TEST(feature_registry, public_ids_map_to_their_rows_and_every_other_value_is_unsupported)
{
    std::map<int, unsigned long> mapped;
    // Public id 0 is valid and belongs to zor_meta, which is why -1 marks a row without one and
    // the test below is >= 0. Two rows with the same public id would overwrite each other here and
    // bring the count below 42.
    for (const auto& row : expected_rows())
        if (row.public_id >= 0)
            mapped[row.public_id] = row.type_id;
    ASSERT_EQ(mapped.size(), 42u);
    // Runs past both ends of the valid ids, 0 to 42, and over the gap at 32, which no row uses and
    // which must be refused like -1 or 43.
    for (int value = -2; value <= 44; ++value) {
        SCOPED_TRACE(value);
        auto id = static_cast<fid>(value);
        // contains() is asked first because operator[] would insert an entry for an unknown value.
        if (mapped.contains(value)) {
            EXPECT_EQ(zvl::interfaces::recognizer::get_feature_id(id), mapped[value]);
        } else {
            try {
                zvl::interfaces::recognizer::get_feature_id(id);
                ADD_FAILURE() << "accepted";
            } catch (const std::runtime_error& e) {
                // The whole text is compared, position prefix included, so any change to the
                // message must be made here as well. Another type of exception is not caught and
                // fails the test.
                EXPECT_STREQ(e.what(),
                             "At libs/recognizer/zvl/recognizer/recognizer_djinni:107. Unsupported Feature ID");
            }
        }
    }
    // EYES is the eye segmentation network, not the eye-position class.
    EXPECT_EQ(zvl::interfaces::recognizer::get_feature_id(fid::eyes), row_id(27));
    EXPECT_EQ(zvl::interfaces::recognizer::get_feature_id(fid::zor), type_id_of<zor_meta>());
}

// The name becomes part of the gtest test name, so it must be unique and made of letters, digits
// and underscores. The rows are the full expected result, with the requested features themselves
// included.
struct closure_case {
    const char* name;
    std::vector<fid> requested;
    std::vector<int> rows;
};

class feature_closure : public ::testing::TestWithParam<closure_case> {};

TEST_P(feature_closure, activates_the_requested_features_and_everything_they_need)
{
    auto recognizer = zvl::interfaces::recognizer::create(zvl::interfaces::recognizer_mode::synchronous);
    // The interface does not expose the engine, so the test casts down to the concrete class. The
    // reference stays valid only while recognizer is alive.
    auto& engine = static_cast<zvl::recognizer&>(*recognizer).engine();
    recognizer->set_features({GetParam().requested.begin(), GetParam().requested.end()});
    // Dependencies are followed through several levels. For "frown", row 55 names 13 and 28, row
    // 13 adds 4, 1 and 2, and row 28 names 4 again, which gives six distinct rows.
    EXPECT_EQ(engine.active_features(), row_ids(GetParam().rows));
    // Asking for something new waits for a frame to apply it.
    EXPECT_EQ(engine.features_applied, GetParam().requested.empty());
}

// The cases cover single features, chains of dependencies, the injector entry and two requests
// whose closures are joined: ring brings row 40 and lips brings row 4.
INSTANTIATE_TEST_SUITE_P(
    table, feature_closure,
    ::testing::Values(closure_case{"lips_shine", {fid::lips_shine}, {43, 28, 4}},
                      closure_case{"face_attributes", {fid::face_attributes}, {51, 4, 27, 9, 10, 28, 29}},
                      closure_case{"skin", {fid::skin}, {11, 10, 4}},
                      // The injector entry stands alone: row 24 is not pulled in.
                      closure_case{"acne", {fid::acne}, {25, 4, 23}}, closure_case{"ruler", {fid::ruler}, {21, 20, 4}},
                      closure_case{"tex_nails", {fid::tex_nails}, {47, 40, 42}},
                      closure_case{"action_units", {fid::action_units}, {13, 4, 1, 2}},
                      closure_case{"frown", {fid::frown_detection}, {55, 13, 28, 4, 1, 2}},
                      closure_case{"acne_eyebags", {fid::acne_eyebags}, {36, 32, 34, 4}},
                      closure_case{"two_at_once", {fid::ring, fid::lips}, {46, 40, 28, 4}},
                      closure_case{"nothing", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(feature_registry, injector_reports_the_wrapped_feature_but_is_filed_under_its_own_id)
{
    // A small stand-in pair: the registry's injector wraps a feature that is
    // not in this build.
    struct wrapped : base<wrapped> {
        wrapped() : base<wrapped>("Wrapped") {}
    };
    // Named purely as the type of the added dependency; it need not be a feature, and no object of
    // it is made.
    struct extra {};
    using injector = zvl::feature_dep_injector<wrapped, extra>;
    injector instance;
    EXPECT_EQ(instance.get_name(), "Wrapped");
    // An instance answers with the wrapped class's id, while type_id_of on the injector gives an
    // id of its own. This lets the plain and the injected feature stand in the registry as two
    // entries.
    EXPECT_EQ(instance.get_id(), type_id_of<wrapped>());
    EXPECT_NE(type_id_of<injector>(), type_id_of<wrapped>());
    using acne = zvl::feature_dep_injector<face_reconstruction<coreml_runner>, acne_detector>;
    EXPECT_EQ(row_id(25), type_id_of<acne>());
    // If the two rows shared an id, a request for acne could not be told apart from the plain
    // feature, which lacks the dependency on row 23.
    EXPECT_NE(row_id(25), row_id(24));
}

} // namespace
