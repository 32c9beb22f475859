// Background and hair segmentation on generated networks whose outputs are
// known: the portrait or landscape choice, the mask bytes, the recurrent
// planes, skipped frames, the temporal filter, missing models, and a
// recognizer that runs them frame after frame.

#include "nn_test_support.hpp"
#include "recognizer_test_support.hpp"

#include <zvl/recognizer/internal/features/segmentation/background.hpp>
#include <zvl/recognizer/internal/features/segmentation/hair_segmentation.hpp>
#include <zvl/recognizer/internal/features/segmentation/whole_image_segmentation.hpp>
#include <zvl/test_support/log_recorder.hpp>
#include <zvl/types/frame_events.hpp>
#include <zvl/utils/gcd_scheduler.hpp>
#include <zvl/utils/resource_manager.hpp>

#include <gtest/gtest.h>

#include <set>

namespace {

using nn_test::model_resources;

using zvl::frame_data;
using zvl::nn::coreml_runner;
using pf = zvl::interfaces::pixel_format;
using background = zvl::features::background<coreml_runner>;
using hair = zvl::features::hair_segmentation<coreml_runner>;

// Camera images: a portrait buffer (720 x 1280) and a landscape one
// (1280 x 720); brightness alternates so that every frame changes the
// watched border and the network runs.
zvl::full_image_t portrait(std::uint8_t y = 100, std::int32_t face_orientation = 0)
{
    // Chroma stays at the neutral 128, so two frames differ only in luma. The face orientation is
    // passed on because portrait(100, 90) must look like a landscape scene held in a tall buffer.
    return nn_test::uniform_nv12(720, 1280, y, 128, 128, zvl::color_range::full, zvl::color_std::bt709,
                                 face_orientation);
}

// All three colour channels carry the same level, so a test using this image does not depend on
// the channel order.
zvl::full_image_t landscape(std::uint8_t level = 100)
{
    return nn_test::uniform_bpc8(1280, 720, pf::bgra, {level, level, level, 255});
}

// A copy of what one frame published, which stays valid after the frame is gone. When nothing was
// published, present is false, the sizes are 0 and the bytes are empty.
template <class Mask>
struct published {
    bool present = false;
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> bytes;
    zvl::transformation transformation;

    // Every byte of the mask, or -1 when they differ.
    int uniform_value() const { return nn_test::uniform_value(bytes); }

    // Rows are stored one after another without padding: in a 416 x 240 mask the centre is byte
    // 120 x 416 + 208 = 50128. An empty mask gives -1, which no byte can equal.
    int at_centre() const { return bytes.empty() ? -1 : bytes[(height / 2) * width + width / 2]; }
};

// Runs the feature on one image and copies out the event it left. Whatever carries over from one
// call to the next (recurrent planes, the last mask, the filter) lives in the feature, so tests of
// such state must pass the same feature in frame order.
template <class Mask>
published<Mask> run_frame(zvl::features::i_feature_base& feature, const zvl::full_image_t& image,
                          const zvl::feature_parameter_map* params = nullptr)
{
    // A new frame for each call: a mask found afterwards was published in this call and cannot be
    // left over from the previous one.
    auto frame = std::make_shared<frame_data>();
    frame->add_full_img(image);
    if (params)
        frame->set_feature_parameters(*params);
    feature.process(frame);
    published<Mask> out;
    // The event belongs to the frame, which may go when this function returns, so its fields are
    // copied. Without an event the default result goes back with present false.
    if (const Mask* m = frame->find_event<Mask>()) {
        out.present = true;
        out.width = m->width;
        out.height = m->height;
        out.bytes = m->mask;
        out.transformation = m->transformation;
    }
    return out;
}

// At 0 and 180 degrees a buffer is landscape when it is wider than high, and a quarter turn
// inverts that answer. The square buffer pins down the tie: portrait at 0 but landscape at 90,
// where merely swapping the sides in a strict comparison would give portrait both times.
TEST(whole_image_segmentation, the_network_orientation_follows_the_buffer_shape_and_face_orientation)
{
    struct orientation_case {
        std::uint32_t width, height;
        std::int32_t face_orientation;
        bool landscape;
    };
    for (const orientation_case& c : {orientation_case{720, 1280, 0, false}, orientation_case{720, 1280, 90, true},
                                      orientation_case{720, 1280, 180, false}, orientation_case{720, 1280, 270, true},
                                      orientation_case{1280, 720, 0, true}, orientation_case{1280, 720, 90, false},
                                      orientation_case{100, 100, 0, false}, orientation_case{100, 100, 90, true}}) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " at " << c.face_orientation);
        const auto image = nn_test::uniform_bpc8(c.width, c.height, pf::rgb, {0, 0, 0}, c.face_orientation);
        EXPECT_EQ(zvl::features::is_landscape_frame(image), c.landscape);
    }
}

// For a network output p the mask byte is (1 - p) x 255, rounded and clamped: 0.5 gives 127.5 and
// so 128, 0.25 gives 191.25 and so 191, and -0.01 gives 257.55, which must stop at 255 instead of
// wrapping round.
TEST(background_segmentation, network_outputs_become_inverted_clamped_mask_bytes)
{
    struct output_case {
        const char* set;
        int mask;
    };
    for (const output_case& c :
         {output_case{"bg_constant_0", 255}, output_case{"bg_constant_1", 0}, output_case{"bg_constant_0.5", 128},
          output_case{"bg_constant_0.25", 191}, output_case{"bg_constant_-0.01", 255}}) {
        SCOPED_TRACE(c.set);
        // Declared before the feature, so that it is destroyed after it. The set's name decides
        // which networks the feature can find.
        model_resources resources(c.set);
        background feature;
        // One feature takes both images in turn, so each set is checked across a switch of
        // orientation too. Both orientations publish 256 x 144 = 36864 bytes.
        for (const auto& image : {portrait(), landscape()}) {
            const auto mask = run_frame<zvl::background_mask_event>(feature, image);
            ASSERT_TRUE(mask.present);
            EXPECT_EQ(mask.width, 256u);
            EXPECT_EQ(mask.height, 144u);
            EXPECT_EQ(mask.bytes.size(), 36864u);
            EXPECT_EQ(mask.uniform_value(), c.mask);
        }
    }
}

// A uniform image makes every value of the first input plane equal, so the mask byte tells which
// channel arrived there and how it was scaled. Full range luma 100 reaches the network as 100 /
// 255, and the inverted mask is 255 - 100 = 155.
TEST(background_segmentation, portrait_frames_see_y_u_v_and_landscape_frames_r_g_b_scaled_to_0_1)
{
    model_resources resources("bg_colour");
    background feature;
    // The network returns its first input plane p; the mask is (1 - p) x 255.
    EXPECT_EQ(run_frame<zvl::background_mask_event>(feature, portrait(100)).uniform_value(), 155);
    // The pixel is stored blue first, with red 200 in third place. The expected 55 is 255 - 200,
    // so red has to be the first plane; blue in its place would give 245.
    EXPECT_EQ(
        run_frame<zvl::background_mask_event>(feature, nn_test::uniform_bpc8(1280, 720, pf::bgra, {10, 20, 200, 255}))
            .uniform_value(),
        55);
}

// Checks the published transformation, not the bytes, since a constant mask looks the same
// whichever way it is turned.
TEST(background_segmentation, the_portrait_mask_is_turned_a_quarter_and_the_landscape_one_is_not)
{
    model_resources resources("bg_constant_0.5");
    background feature;
    struct turn_case {
        zvl::full_image_t image;
        bool turned;
    };
    // The last case is a tall buffer with the face at 90 degrees. is_landscape_frame calls it
    // landscape, yet the image's upward direction still runs along the mask's x axis, as in the
    // upright portrait case.
    for (const turn_case& c :
         {turn_case{portrait(), true}, turn_case{landscape(), false}, turn_case{portrait(100, 90), true}}) {
        const auto mask = run_frame<zvl::background_mask_event>(feature, c.image);
        ASSERT_TRUE(mask.present);
        // The image's upward direction in the mask.
        const zvl::point2d centre = mask.transformation * zvl::point2d{0.f, 0.f};
        // The origin maps to the middle of the 256 x 144 mask, and this point lies 100 units above
        // it, y growing downwards. The difference of the two mapped points is the direction alone,
        // without the shift.
        const zvl::point2d up = mask.transformation * zvl::point2d{0.f, -100.f};
        EXPECT_NEAR(centre.x, 128.f, 0.5f);
        EXPECT_NEAR(centre.y, 72.f, 0.5f);
        // Only the sizes of the two components are compared, so a quarter turn passes in either
        // sense, and so does either sign of an unturned axis.
        EXPECT_EQ(std::abs(up.x - centre.x) > std::abs(up.y - centre.y), c.turned);
    }
}

// Since each run adds 0.125 to the output before it, the mask byte counts the runs since the last
// reset: 223 for the first, 191 for the second, 159 for the third.
TEST(background_segmentation, the_previous_output_feeds_back_until_clean_or_an_orientation_switch)
{
    model_resources resources("bg_recurrent");
    background feature;
    // Each run returns the previous output + 0.125.
    auto mask_of = [&](const zvl::full_image_t& image) {
        return run_frame<zvl::background_mask_event>(feature, image).uniform_value();
    };
    // Luma switches between 50 and 200 so that no frame is skipped as unchanged. Outputs 0.125,
    // 0.25 and 0.375 become 223.125, 191.25 and 159.375 before rounding.
    EXPECT_EQ(mask_of(portrait(50)), 223);
    EXPECT_EQ(mask_of(portrait(200)), 191);
    EXPECT_EQ(mask_of(portrait(50)), 159);
    // Without the reset the next run would return 0.5 and a mask of 128 instead of 223.
    feature.clean();
    EXPECT_EQ(mask_of(portrait(50)), 223);
    EXPECT_EQ(mask_of(portrait(200)), 191);
    // The first landscape frame starts over, and so does the way back.
    EXPECT_EQ(mask_of(landscape(50)), 223);
    // The second landscape run has to build on the first one, which shows that the feedback works
    // in this orientation as well and is not merely cleared each time.
    EXPECT_EQ(mask_of(landscape(200)), 191);
    EXPECT_EQ(mask_of(portrait(50)), 223);
}

// The recurrent network makes a hidden run visible: a republished mask keeps its value, while a
// real run lowers it from 223 to 191.
TEST(background_segmentation, a_still_scene_republishes_the_last_mask_for_30_frames)
{
    model_resources resources("bg_recurrent");
    background feature;
    std::vector<int> masks;
    // All 33 images are identical, so after the first frame only the limit on skipped frames can
    // make the network run again.
    for (int frame = 1; frame <= 33; ++frame)
        masks.push_back(run_frame<zvl::background_mask_event>(feature, portrait(80)).uniform_value());
    EXPECT_EQ(masks[0], 223);
    for (int frame = 2; frame <= 31; ++frame)
        EXPECT_EQ(masks[std::size_t(frame - 1)], 223) << frame;
    // Index 31 is frame 32: frame 1 ran, frames 2 to 31 are the 30 repeats, and this one runs
    // again. Frame 33 keeps 191, so the count of skipped frames has started afresh; a further run
    // would have given 159.
    EXPECT_EQ(masks[31], 191);
    EXPECT_EQ(masks[32], 191);
}

TEST(background_segmentation, a_missing_landscape_model_leaves_landscape_frames_without_mask)
{
    // Declared first, so that it is already recording when the resources and the feature are set
    // up and is destroyed after both.
    zvl::test::log_recorder log;
    model_resources resources("bg_portrait_only");
    background feature;
    // Portrait and landscape alternate, so each portrait frame after the first follows a failed
    // landscape one and must still get its mask. Three landscape attempts may leave only one error
    // in the log.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(run_frame<zvl::background_mask_event>(feature, portrait()).present);
        EXPECT_FALSE(run_frame<zvl::background_mask_event>(feature, landscape()).present);
    }
    EXPECT_EQ(log.count(zvl::severity_level::error, "bg_horiz", "Model is not initialized: path is empty"), 1u);
}

// The second case has a tall buffer but a face at 90 degrees, and the mask has the landscape size:
// the face orientation counts in the choice of network, not just the buffer's shape.
TEST(hair_segmentation, portrait_and_landscape_networks_give_their_own_mask_sizes)
{
    model_resources resources("hair_constant_0.5");
    hair feature;
    struct size_case {
        zvl::full_image_t image;
        std::uint32_t width, height;
    };
    // Portrait, landscape, and portrait again: the mask is always exactly the
    // network's size.
    for (const size_case& c : {size_case{portrait(), 288, 384}, size_case{portrait(100, 90), 416, 240},
                               size_case{landscape(), 416, 240}, size_case{portrait(), 288, 384}}) {
        const auto mask = run_frame<zvl::hair_mask_event>(feature, c.image);
        ASSERT_TRUE(mask.present);
        EXPECT_EQ(mask.width, c.width);
        EXPECT_EQ(mask.height, c.height);
        EXPECT_EQ(mask.bytes.size(), std::size_t(c.width) * c.height);
        // Unlike the background mask this one is not inverted. At 0.5 both ways give 127.5 and so
        // 128; the clamping and colour cases in the tests below tell them apart.
        EXPECT_EQ(mask.uniform_value(), 128);
    }
}

// The landscape network (416 x 240) is smaller than the portrait one
// (288 x 384): its missing model must not leave portrait runs with buffers
// or a mask of its size, whether or not the temporal filter runs.
TEST(hair_segmentation, a_missing_landscape_model_leaves_landscape_frames_without_mask)
{
    // A first value of 1 under the hair id switches the temporal filter on.
    const zvl::feature_parameter_map smoothing = {{zvl::interfaces::feature_id::hair, {{1.f, 0.f, 0.f, 0.f}}}};
    // The cast is needed because the elements of a braced list must share one type, and a bare
    // nullptr has a type of its own.
    for (const zvl::feature_parameter_map* params :
         {static_cast<const zvl::feature_parameter_map*>(nullptr), &smoothing}) {
        SCOPED_TRACE(params ? "temporal filter" : "raw");
        // A new recorder for each pass, so that the count of one error below covers a single
        // feature and does not add up over both passes.
        zvl::test::log_recorder log;
        model_resources resources("hair_portrait_only");
        hair feature;
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            // Brightness alternates so that every portrait frame runs the
            // network.
            const auto mask = run_frame<zvl::hair_mask_event>(feature, portrait(i % 2 ? 60 : 200), params);
            ASSERT_TRUE(mask.present);
            EXPECT_EQ(mask.width, 288u);
            EXPECT_EQ(mask.height, 384u);
            EXPECT_EQ(mask.bytes.size(), std::size_t{288} * 384);
            // The network's output is constant, so smoothing has nothing to change and both passes
            // expect the same 0.5 x 255, rounded to 128.
            EXPECT_EQ(mask.uniform_value(), 128);
            EXPECT_FALSE(run_frame<zvl::hair_mask_event>(feature, landscape(), params).present);
        }
        EXPECT_EQ(log.count(zvl::severity_level::error, "hair_horiz", "Model is not initialized: path is empty"), 1u);
    }
}

TEST(hair_segmentation, outputs_are_scaled_and_clamped_and_the_network_sees_red_first_in_minus_1_to_1)
{
    struct output_case {
        const char* set;
        zvl::full_image_t image;
        int mask;
    };
    // The mask byte is the output x 255, so 1.2 and -0.1 have to be clamped to 255 and 0. The two
    // colour cases hold red in different places, third in bgra and first in rgb, and both must
    // give 0.5686 x 255 = 145. With blue first, 10 would scale to about -0.92 and the mask would
    // be 0.
    const std::vector<output_case> cases = {
        {"hair_constant_1.2", landscape(), 255},
        {"hair_constant_-0.1", landscape(), 0},
        // red 200: 2 x 200 / 255 - 1 = 0.5686
        {"hair_colour", nn_test::uniform_bpc8(1280, 720, pf::bgra, {10, 20, 200, 255}), 145},
        {"hair_colour", nn_test::uniform_bpc8(720, 1280, pf::rgb, {200, 20, 10}), 145},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        model_resources resources(c.set);
        hair feature;
        // The image is fitted into the input at its own aspect ratio: the
        // bars beside it are black.
        EXPECT_EQ(run_frame<zvl::hair_mask_event>(feature, c.image).at_centre(), c.mask);
    }
}

// The three weights differ, so both the order of the planes and their number show in the result.
// Planes not yet filled count as zero.
TEST(hair_segmentation, the_network_sees_its_three_previous_outputs_oldest_first)
{
    model_resources resources("hair_recurrent");
    hair feature;
    // Output = 0.25 x oldest + 0.5 x middle + newest + 0.1: runs give 0.1,
    // 0.2, 0.35 and then 0.575 (0.2875 if the planes were reversed).
    std::vector<int> masks;
    // Alternating luma forces a run on each of the four frames, which is the fewest that fill all
    // three planes and then use them.
    for (std::uint8_t y : {50, 200, 50, 200})
        masks.push_back(run_frame<zvl::hair_mask_event>(feature, portrait(y)).uniform_value());
    // The fourth run is 0.25 x 0.1 + 0.5 x 0.2 + 0.35 + 0.1 = 0.575, or 146.6 as a byte. The first
    // three are 25.5, 51 and 89.25 before rounding.
    EXPECT_EQ(masks, (std::vector<int>{26, 51, 89, 147}));

    // A skipped frame republishes and does not advance the ring.
    EXPECT_EQ(run_frame<zvl::hair_mask_event>(feature, portrait(200)).uniform_value(), 147);

    // Switching orientation empties the previous outputs.
    EXPECT_EQ(run_frame<zvl::hair_mask_event>(feature, landscape(50)).uniform_value(), 26);
    feature.clean();
    EXPECT_EQ(run_frame<zvl::hair_mask_event>(feature, landscape(50)).uniform_value(), 26);
}

// The recurrent network gives a raw output that rises from 0.1 to 0.2 between two runs, so a
// smoothed second mask must lag behind the raw 51.
TEST(hair_segmentation, the_hair_parameter_smooths_the_mask_over_time_from_the_second_run)
{
    model_resources resources("hair_recurrent");
    const zvl::feature_parameter_map on = {{zvl::interfaces::feature_id::hair, {{1.f, 0.f, 0.f, 0.f}}}};
    const zvl::feature_parameter_map off = {{zvl::interfaces::feature_id::hair, {{0.f, 1.f, 1.f, 1.f}}}};
    const zvl::feature_parameter_map other = {{zvl::interfaces::feature_id::background, {{1.f, 0.f, 0.f, 0.f}}}};
    // Neither set may start the filter: one has 0 as the first hair value and 1 in the other
    // three, the other has its 1 under the background id. Both must therefore give the raw 26 and
    // 51.
    for (const auto* params : {&off, &other}) {
        hair feature;
        EXPECT_EQ(run_frame<zvl::hair_mask_event>(feature, portrait(50), params).uniform_value(), 26);
        EXPECT_EQ(run_frame<zvl::hair_mask_event>(feature, portrait(200), params).uniform_value(), 51);
    }
    // A new feature, because the ones above already hold previous outputs that would raise the
    // first result.
    hair feature;
    // The first run has no earlier mask to blend with, so it comes out raw even with the filter
    // on.
    EXPECT_EQ(run_frame<zvl::hair_mask_event>(feature, portrait(50), &on).uniform_value(), 26);
    // The raw 0.2 is followed only partly.
    const int smoothed = run_frame<zvl::hair_mask_event>(feature, portrait(200), &on).uniform_value();
    // The result must lie between the previous mask and the raw one. Exact bytes are left open, so
    // the strength of the filter can be tuned without touching this test.
    EXPECT_GE(smoothed, 26);
    EXPECT_LT(smoothed, 51);
}

// The recognizer running BACKGROUND frame after frame, beside another
// feature.
class segmentation_in_recognizer : public ::testing::Test {
protected:
    // Waits until the shared scheduler has no work left, so that nothing a test started runs on
    // into the next one.
    void TearDown() override { zvl::gcd_scheduler::instance().wait_idle(); }

    // Registers the recording feature and then makes it active together with background. Its
    // seen_event shows that the rest of the engine still ran on a frame, whatever became of the
    // mask.
    void activate(zvl::recognizer::impl& engine, recognizer_test::journal& journal)
    {
        other = std::make_shared<recognizer_test::recording_feature>("other", recognizer_test::own_id<1>(), journal);
        engine.add_feature(other, {});
        engine.set_features(
            {zvl::interfaces::recognizer::get_feature_id(zvl::interfaces::feature_id::background), other->get_id()});
    }

    // Shared with the engine, which is local to each test, so the feature is still there after the
    // engine has gone.
    std::shared_ptr<recognizer_test::recording_feature> other;
};

TEST_F(segmentation_in_recognizer, every_processed_frame_carries_the_predicted_mask)
{
    model_resources resources("bg_constant_0.25");
    // The journal outlives the engine, whose end cleans the features.
    recognizer_test::journal journal;
    zvl::recognizer::impl engine(zvl::interfaces::recognizer_mode::synchronous);
    activate(engine, journal);
    // The second 60 repeats the first, so the run includes an unchanged frame, and it too must
    // carry the mask.
    for (std::uint8_t level : {60, 60, 200, 60}) {
        frame_data frame;
        frame.add_full_img(landscape(level));
        ASSERT_TRUE(engine.process(frame));
        const auto* mask = frame.find_event<zvl::background_mask_event>();
        ASSERT_NE(mask, nullptr);
        // Compares size and content at once: 256 x 144 bytes, each (1 - 0.25) x 255 = 191.25,
        // rounded down.
        EXPECT_EQ(mask->mask, std::vector<std::uint8_t>(36864, 191));
        EXPECT_NE(frame.find_event<recognizer_test::seen_event>(), nullptr);
    }
}

TEST_F(segmentation_in_recognizer, a_missing_model_is_logged_once_and_the_other_features_go_on)
{
    zvl::test::log_recorder log;
    model_resources resources("");
    // The journal outlives the engine, whose end cleans the features.
    recognizer_test::journal journal;
    zvl::recognizer::impl engine(zvl::interfaces::recognizer_mode::synchronous);
    activate(engine, journal);
    // A feature without its model does not fail the frame: process still returns true and the
    // recording feature still leaves its event, while only the mask is absent. Four frames show
    // that the error is not repeated.
    for (int i = 0; i < 4; ++i) {
        frame_data frame;
        frame.add_full_img(landscape());
        ASSERT_TRUE(engine.process(frame));
        EXPECT_EQ(frame.find_event<zvl::background_mask_event>(), nullptr);
        EXPECT_NE(frame.find_event<recognizer_test::seen_event>(), nullptr);
    }
    EXPECT_EQ(log.count(zvl::severity_level::error, "bg_horiz", "Model is not initialized: path is empty"), 1u);
}

} // namespace
