// The nails feature on generated networks: one that takes the red level as
// the nail probability and one that finds nothing. Camera images hold red
// squares on a dark background.

#include "nn_test_support.hpp"

#include <zvl/recognizer/internal/features/nails/nails.hpp>
#include <zvl/test_support/log_recorder.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_results.hpp>

#include <gtest/gtest.h>

#include <array>

namespace {

using zvl::frame_data;
using pf = zvl::interfaces::pixel_format;
using nails = zvl::features::nails<zvl::nn::coreml_runner>;
using nn_test::model_resources;

// Covers columns x to x + side - 1 and the same span of rows from y, in image pixels.
struct square {
    int x, y, side;
    std::array<std::uint8_t, 3> rgb;
};

// Squares are painted in list order over the background, a later one covering an earlier one.
// Nothing is clipped, so each square must lie wholly inside the image or the loops write outside
// the plane.
zvl::full_image_t scene(std::uint32_t width, std::uint32_t height, const std::vector<square>& squares,
                        std::array<std::uint8_t, 3> background = {0, 0, 0})
{
    // Widening before the multiplication keeps the byte count out of 32-bit arithmetic.
    auto plane = zvl::make_color_plane(std::size_t(width) * height * 3);
    std::uint8_t* p = plane.get();
    for (std::size_t i = 0; i < std::size_t(width) * height; ++i)
        std::copy(background.begin(), background.end(), p + 3 * i);
    for (const square& s : squares)
        for (int y = s.y; y < s.y + s.side; ++y)
            for (int x = s.x; x < s.x + s.side; ++x)
                std::copy(s.rgb.begin(), s.rgb.end(), p + 3 * (std::size_t(y) * width + std::size_t(x)));
    return zvl::full_image_t(zvl::bpc8_image_t(std::move(plane), pf::rgb, zvl::image_format(width, height)));
}

// Colour and gloss as an effect sets them.
zvl::feature_parameter_map paint(std::array<float, 3> rgb, float gloss)
{
    // The first row is the colour, with channels from 0 to 1 and a fourth value of 1; the second
    // row carries the gloss in its first slot.
    return {{zvl::interfaces::feature_id::nails, {{rgb[0], rgb[1], rgb[2], 1.f}, {gloss, 0.f, 0.f, 0.f}}}};
}

// The result pointer refers to an event inside the frame, so the frame is held beside it; without
// that the pointer would dangle once run returns.
struct outcome {
    zvl::full_image_t image;
    const zvl::nails_segm_result* result = nullptr;
    std::shared_ptr<frame_data> frame;

    std::array<std::uint8_t, 3> pixel(std::uint32_t x, std::uint32_t y) const
    {
        return std::get<zvl::bpc8_image_t>(image.image).rgb_pixel_at(x, y);
    }
    // Needs a result with a non-empty mask. As the red network answers with the red level, the
    // maximum tells which frame the mask was computed from.
    int mask_max() const { return *std::max_element(result->mask.begin(), result->mask.end()); }
};

// Image and parameters have to be on the frame before process. The image is fetched again
// afterwards, so the outcome holds the repainted one and not the argument.
outcome run(nails& feature, const zvl::full_image_t& image, const zvl::feature_parameter_map* params)
{
    outcome o;
    o.frame = std::make_shared<frame_data>();
    o.frame->add_full_img(image);
    // A null pointer leaves the frame without parameters, which is the case where the feature
    // falls back to its default colour.
    if (params)
        o.frame->set_feature_parameters(*params);
    feature.process(o.frame);
    o.image = o.frame->get_event<zvl::full_image_t>();
    o.result = o.frame->find_event<zvl::nails_segm_result>();
    return o;
}

TEST(nails, without_parameters_nails_turn_red_and_the_warning_comes_once)
{
    zvl::test::log_recorder log;
    // Declared before the feature and so destroyed after it: the feature is given no path and
    // depends on this manager to find its network.
    model_resources resources("nails_red");
    nails feature;
    // A pale pink nail.
    const auto image = scene(360, 640, {{100, 200, 40, {250, 200, 200}}});
    // Two frames through one feature, so that a warning given per frame would be counted twice.
    for (int i = 0; i < 2; ++i) {
        const outcome o = run(feature, image, nullptr);
        const auto p = o.pixel(120, 220);
        // The unpainted nail has red only 50 above green and blue (250 against 200), so a margin
        // of 60 fails unless it was really recoloured.
        EXPECT_GT(p[0], p[1] + 60);
        EXPECT_GT(p[0], p[2] + 60);
        // The background is left alone.
        EXPECT_EQ(o.pixel(10, 10), (std::array<std::uint8_t, 3>{0, 0, 0}));
    }
    EXPECT_EQ(log.count(zvl::severity_level::warning, "nails",
                        "`feature_parameters` is missing, using default RED color and gloss 50."),
              1u);
}

TEST(nails, nothing_found_leaves_the_image_and_gives_one_centroid_and_one_empty_list)
{
    model_resources resources("nails_none");
    nails feature;
    const auto params = paint({0.f, 0.f, 1.f}, 50.f);
    const auto image = scene(360, 640, {{100, 200, 40, {250, 200, 200}}}, {10, 20, 30});
    const outcome o = run(feature, image, &params);
    ASSERT_NE(o.result, nullptr);
    // Entry 0 stands for the background, so it is there even without a nail, paired with an empty
    // component list.
    EXPECT_EQ(o.result->centroids.size(), 1u);
    ASSERT_EQ(o.result->components.size(), 1u);
    EXPECT_TRUE(o.result->components[0].empty());
    EXPECT_EQ(o.pixel(120, 220), (std::array<std::uint8_t, 3>{250, 200, 200}));
    EXPECT_EQ(o.pixel(5, 5), (std::array<std::uint8_t, 3>{10, 20, 30}));
    // The 360 x 640 image scaled by 0.8 gives 288 x 512.
    EXPECT_EQ(o.result->width, 288);
    EXPECT_EQ(o.result->height, 512);
    EXPECT_EQ(o.result->value, 1);
}

TEST(nails, components_are_listed_by_row_and_column_and_small_ones_only_repainted)
{
    model_resources resources("nails_red");
    nails feature;
    const auto params = paint({0.f, 0.f, 1.f}, 50.f);
    // A uniform (flat) 40 x 40 nail and a 8 x 8 one.
    const auto image = scene(360, 640, {{100, 200, 40, {255, 255, 255}}, {300, 50, 8, {255, 255, 255}}});
    const outcome o = run(feature, image, &params);
    // The background entry plus the two nails.
    ASSERT_EQ(o.result->centroids.size(), 3u);
    // Zero can mean "not found" because label 0 is the background and the search starts at 1.
    std::size_t big = 0, small = 0;
    for (std::size_t label = 1; label < 3; ++label) {
        // Here x is the row and y the column. The big nail spans columns 100 to 139 and rows 200
        // to 239, so its centre is near (219.5, 119.5); the small one's is near (53.5, 303.5).
        const auto& c = o.result->centroids[label];
        if (std::abs(c.x - 220.f) < 2.f && std::abs(c.y - 120.f) < 2.f)
            big = label;
        if (std::abs(c.x - 54.f) < 2.f && std::abs(c.y - 304.f) < 2.f)
            small = label;
    }
    ASSERT_TRUE(big && small);
    // 40 x 40 = 1600 pixels at least; the mask may spread a little over the edge.
    EXPECT_GE(o.result->components[big].size(), 1600u);
    EXPECT_TRUE(o.result->components[small].empty());
    // Both painted blue; the flat nail gets no gloss and stays finite.
    for (auto [x, y] : {std::pair{120u, 220u}, std::pair{303u, 53u}}) {
        const auto p = o.pixel(x, y);
        EXPECT_GT(p[2], p[0] + 60);
        EXPECT_GT(p[2], p[1] + 60);
    }
}

TEST(nails, more_than_a_hundred_nails_are_all_repainted)
{
    model_resources resources("nails_red");
    nails feature;
    const auto params = paint({0.f, 1.f, 0.f}, 50.f);
    std::vector<square> dots;
    // 144 dots of 10 pixels, 28 apart across and 48 down, leave at least 18 dark pixels between
    // neighbours so that they do not merge. The last one ends at column 327 and row 557, inside
    // the image.
    for (int row = 0; row < 12; ++row)
        for (int col = 0; col < 12; ++col)
            dots.push_back({10 + 28 * col, 20 + 48 * row, 10, {255, 255, 255}});
    const outcome o = run(feature, scene(360, 640, dots), &params);
    // 144 dots and the background entry.
    EXPECT_EQ(o.result->centroids.size(), 145u);
    const auto last = o.pixel(10 + 28 * 11 + 5, 20 + 48 * 11 + 5);
    EXPECT_GT(last[1], last[0] + 60);
}

TEST(nails, a_landscape_image_is_worked_upright_and_restored)
{
    model_resources resources("nails_red");
    nails feature;
    const auto params = paint({0.f, 0.f, 1.f}, 50.f);
    const auto image = scene(1280, 720, {{900, 100, 60, {255, 255, 255}}});
    const outcome o = run(feature, image, &params);
    // The published image must have the camera's landscape size again, not that of the upright
    // working copy.
    EXPECT_EQ(o.image.get_format().width, 1280u);
    EXPECT_EQ(o.image.get_format().height, 720u);
    const auto p = o.pixel(930, 130);
    EXPECT_GT(p[2], p[0] + 60);
    EXPECT_EQ(o.pixel(100, 600), (std::array<std::uint8_t, 3>{0, 0, 0}));
    // Working pixels are the transposed image's: the row is the column.
    ASSERT_EQ(o.result->centroids.size(), 2u);
    // The nail covers columns 900 to 959 and rows 100 to 159, with means 929.5 and 129.5. Being
    // the row of the upright image, x is the original column.
    EXPECT_NEAR(o.result->centroids[1].x, 929.5f, 1.f);
    EXPECT_NEAR(o.result->centroids[1].y, 129.5f, 1.f);
}

TEST(nails, skipped_frames_repaint_their_own_image_and_a_gloss_change_reruns_the_network)
{
    model_resources resources("nails_red");
    nails feature;
    const auto gloss_50 = paint({0.f, 0.f, 1.f}, 50.f);
    const auto gloss_60 = paint({0.f, 0.f, 1.f}, 60.f);
    const outcome first = run(feature, scene(360, 640, {{100, 200, 40, {255, 0, 0}}}), &gloss_50);
    EXPECT_EQ(first.mask_max(), 255);

    // A slightly darker nail and background: too little change to rerun.
    const outcome second = run(feature, scene(360, 640, {{100, 200, 40, {200, 0, 0}}}, {0, 0, 12}), &gloss_50);
    // This frame's red is only 200, so a maximum of 255 shows that the first frame's mask was
    // kept.
    EXPECT_EQ(second.mask_max(), 255);
    // Only the mask is reused: the blue level of 12 exists in this frame's background and not in
    // the first one's.
    EXPECT_EQ(second.pixel(5, 5), (std::array<std::uint8_t, 3>{0, 0, 12}));
    const auto nail = second.pixel(120, 220);
    EXPECT_GT(nail[2], nail[0]);

    const outcome third = run(feature, scene(360, 640, {{100, 200, 40, {200, 0, 0}}}, {0, 0, 12}), &gloss_60);
    // The image equals the second one, so the new gloss alone caused the rerun, and the mask now
    // follows this frame's red of 200.
    EXPECT_EQ(third.mask_max(), 200);

    // After clean the network runs again.
    const outcome fourth = run(feature, scene(360, 640, {{100, 200, 40, {255, 0, 0}}}, {0, 0, 12}), &gloss_60);
    // Red went from 200 to 255 with the same parameters, again too small a change, so the older
    // mask stays.
    EXPECT_EQ(fourth.mask_max(), 200);
    feature.clean();
    const outcome fifth = run(feature, scene(360, 640, {{100, 200, 40, {255, 0, 0}}}, {0, 0, 12}), &gloss_60);
    // The image and parameters are those of the fourth frame; only clean in between makes the
    // network see the 255.
    EXPECT_EQ(fifth.mask_max(), 255);
}

TEST(nails, published_images_keep_their_pixels_while_later_frames_reuse_the_memory_of_released_ones)
{
    model_resources resources("nails_red");
    nails feature;
    const auto params = paint({0.f, 0.f, 1.f}, 50.f);
    const auto nail_scene = scene(360, 640, {{100, 200, 40, {255, 0, 0}}});
    const auto empty_scene = scene(360, 640, {}, {0, 40, 0});
    // Stays in scope to the end of the test, so its frame is never released while the loop runs.
    const outcome held = run(feature, nail_scene, &params);
    // A copy of the colour, taken before later frames can touch any memory.
    const auto painted = held.pixel(120, 220);
    for (int i = 0; i < 6; ++i) {
        // Frames let go at once: their buffers come back for the next ones.
        const outcome later = run(feature, i % 2 ? nail_scene : empty_scene, &params);
        // The two scenes differ in background, green 40 on even turns and black on odd ones, so
        // pixels left over from the previous frame would show here.
        EXPECT_EQ(later.pixel(5, 5), (std::array<std::uint8_t, 3>{0, std::uint8_t(i % 2 ? 0 : 40), 0}));
    }
    EXPECT_EQ(held.pixel(120, 220), painted);
    EXPECT_EQ(held.pixel(5, 5), (std::array<std::uint8_t, 3>{0, 0, 0}));
    // Results too are copies: the held one still lists its nail.
    ASSERT_EQ(held.result->centroids.size(), 2u);
}

TEST(nails, a_missing_model_publishes_nothing)
{
    // With an empty name no resource path is registered, so there is no network to find.
    model_resources resources("");
    nails feature;
    const auto params = paint({0.f, 0.f, 1.f}, 50.f);
    const outcome o = run(feature, scene(360, 640, {}), &params);
    EXPECT_EQ(o.result, nullptr);
}

} // namespace
