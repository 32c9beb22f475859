// The face reconstruction and the retouching features on generated
// inpainting networks: one answers a constant colour (bytes 255, 0, 128),
// one echoes the landmark drawing. Holes come from masks placed in the
// frame or from ellipse regions in the feature parameters.

#include "face_crop_fixtures.hpp"
#include "nn_test_support.hpp"

#include <zvl/recognizer/internal/features/nails/nails.hpp>
#include <zvl/recognizer/internal/features/retouching/face_reconstruction.hpp>
#include <zvl/recognizer/internal/features/retouching/retouching_features.hpp>
#include <zvl/test_support/log_recorder.hpp>
#include <zvl/types/event_pool.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_events.hpp>
#include <zvl/types/frame_results.hpp>

#include <gtest/gtest.h>

#include <array>
#include <thread>

namespace {

using nn_test::model_resources;
using zvl::frame_data;
using pf = zvl::interfaces::pixel_format;
using reconstruction = zvl::features::face_reconstruction<zvl::nn::coreml_runner>;
using rgb = std::array<std::uint8_t, 3>;

// These are the bytes paint_byte gives for network values 1, -1 and 0. Tests compare for exact
// equality, so they sample where a hole is expected to be filled without blending.
constexpr rgb painted{255, 0, 128};

// FACE_ACNE parameters: the target size (fit mode 2) and regions given by
// centre and size.
zvl::feature_parameter_map acne_regions(float target_w, float target_h, std::vector<std::array<float, 4>> regions)
{
    // Entry 0 is a header, not a region: target width, target height, fit mode, then a zero.
    // Regions start at entry 1, so an empty region list still yields a parameter list of one
    // entry.
    std::vector<zvl::interfaces::feature_parameter> list{{target_w, target_h, 2.f, 0.f}};
    for (const auto& r : regions)
        list.push_back({r[0], r[1], r[2], r[3]});
    return {{zvl::interfaces::feature_id::face_acne, list}};
}

// Null params leave the frame without any feature parameters, which differs from a map holding
// only the size header; both cases are tested. The image goes in first, because the mask helper
// below reads it back from the frame.
std::shared_ptr<frame_data> frame_of(const zvl::full_image_t& image, const zvl::feature_parameter_map* params = nullptr)
{
    auto frame = std::make_shared<frame_data>();
    frame->add_full_img(image);
    if (params)
        frame->set_feature_parameters(*params);
    return frame;
}

// A mask of one value over the whole camera image.
template <class Event>
void add_whole_image_mask(frame_data& frame, std::uint8_t value, bool inverted = false, std::uint32_t w = 64,
                          std::uint32_t h = 36)
{
    // The frame must already hold its camera image, since its full_roi is the source side of the
    // mask's transformation.
    const auto& image = frame.get_event<zvl::full_image_t>();
    auto e = zvl::make_event<Event>();
    e->width = w;
    e->height = h;
    e->aux_flag = inverted;
    e->mask.assign(std::size_t(w) * h, value);
    // Maps the whole image onto the whole mask grid. With the default 64 x 36 grid, a 1280 x 720
    // image has 20 pixels per mask cell each way and a 320 x 180 image has 5.
    e->transformation = zvl::transformation(image.full_roi, {0, 0, std::int32_t(w), std::int32_t(h)},
                                            zvl::transformation::deg_0, false, false);
    // The frame takes over the event, so a test that wants to paint single mask cells afterwards
    // has to fetch the event back from the frame.
    frame.add_event(std::move(e));
}

// Whether a retouched image (new pixels) came after the camera image.
bool retouched(const frame_data& frame, const zvl::full_image_t& camera)
{
    // Compares buffers, not pixels, so a new image with equal content still counts as retouched.
    // The caller keeps the camera image alive, so its address cannot be reused by a new buffer.
    return frame.get_event<zvl::full_image_t>().get_base_ptr() != camera.get_base_ptr();
}

// For 8-bit colour images only: std::get throws std::bad_variant_access on a YUV image. The result
// is in red, green, blue order whatever the stored order, as the bgra test below relies on.
rgb pixel(const zvl::full_image_t& image, std::uint32_t x, std::uint32_t y)
{
    return std::get<zvl::bpc8_image_t>(image.image).rgb_pixel_at(x, y);
}

TEST(face_reconstruction, regions_become_ellipses_half_as_large_again_about_their_centres)
{
    zvl::frame_data frame;
    // The first region has whole numbers and the second has fractions, so that the conversion from
    // centre and size to a top left corner is tested with truncation too.
    frame.set_feature_parameters(acne_regions(1280, 720, {{100, 100, 20, 10}, {7.9f, 3.5f, 3.f, 1.f}}));
    const auto r = zvl::features::read_repaint_regions(frame);
    EXPECT_EQ(r.target_width, 1280);
    EXPECT_EQ(r.target_height, 720);
    EXPECT_EQ(r.fit_mode, 2);
    ASSERT_EQ(r.regions.size(), 2u);
    // The corner is the centre less half the size: 100 - 20 / 2 = 90 and 100 - 10 / 2 = 95.
    EXPECT_EQ(r.regions[0], (zvl::pixel_rect{90, 95, 20, 10}));
    // Truncated after the float arithmetic: 7.9 - 1.5 and 3.5 - 0.5.
    EXPECT_EQ(r.regions[1], (zvl::pixel_rect{6, 3, 3, 1}));

    // Each side grows by half: 20 becomes 30 and 10 becomes 15. The centre x of 100 is 90 + 20 /
    // 2, while the expected centre y is 99, one less than 95 + 10 / 2, so this also pins the
    // result for an odd height.
    const auto e = zvl::features::region_ellipse({90, 95, 20, 10});
    EXPECT_EQ(e.width, 30);
    EXPECT_EQ(e.height, 15);
    EXPECT_EQ(e.cx, 100.f);
    EXPECT_EQ(e.cy, 99.f);

    // A frame without parameters is valid input: it gives no regions and fit mode 1, not the 2
    // that acne_regions writes.
    EXPECT_EQ(zvl::features::read_repaint_regions(zvl::frame_data{}).regions.size(), 0u);
    EXPECT_EQ(zvl::features::read_repaint_regions(zvl::frame_data{}).fit_mode, 1);
}

TEST(face_reconstruction, network_values_become_bytes_and_tiles_reach_the_last_row_and_column)
{
    // The range -1 to 1 spreads over 0 to 255 and anything beyond is clamped. In between, (v + 1)
    // * 127.5 is rounded to the nearest byte: 0 gives 127.5 and so 128, 0.5 gives 191.25 and so
    // 191.
    const std::pair<float, int> bytes[] = {{-1.f, 0}, {0.f, 128}, {1.f, 255}, {-3.f, 0}, {2.f, 255}, {0.5f, 191}};
    for (const auto& [v, b] : bytes)
        EXPECT_EQ(zvl::features::paint_byte(v), b) << v;

    struct tile_case {
        zvl::pixel_rect covered;
        zvl::pixel_rect tile;
    };
    // The tile takes one more column and row than the covered rectangle and is then clipped to the
    // image. {-2, -1, 2, 2} grows to 3 x 3, spanning x -2 to 0 and y -1 to 1, which leaves {0, 0,
    // 1, 2}. A tile wholly outside becomes all zeros, not a negative size.
    const tile_case tiles[] = {
        {{10, 20, 2, 3}, {10, 20, 3, 4}}, {{98, 48, 2, 2}, {98, 48, 2, 2}}, // clipped at 100 x 50, last row and column
                                                                            // included
        {{-2, -1, 2, 2}, {0, 0, 1, 2}},   {{100, 10, 1, 1}, {0, 0, 0, 0}},  {{-5, 10, 2, 1}, {0, 0, 0, 0}},
    };
    for (const auto& c : tiles)
        EXPECT_EQ(zvl::features::write_back_tile(c.covered, 100, 50), c.tile);
}

TEST(face_reconstruction, a_region_is_repainted_into_an_rgb_copy_and_the_rest_kept)
{
    // Declared before the feature, so that the resources are in place when the feature is built
    // and outlive it.
    model_resources resources("paint_constant");
    reconstruction feature;
    // The target size equals the image size, so region coordinates are image pixels without
    // scaling.
    const auto params = acne_regions(1280, 720, {{640, 360, 100, 60}});
    const auto image = nn_test::uniform_bpc8(1280, 720, pf::rgba, {10, 20, 30, 255});
    const auto frame = frame_of(image, &params);
    feature.process(frame);
    ASSERT_TRUE(retouched(*frame, image));
    const auto& out = frame->get_event<zvl::full_image_t>();
    const auto& bpc8 = std::get<zvl::bpc8_image_t>(out.image);
    // The input has four channels and the output three, so code that reads the result must not
    // assume the camera's pixel format or stride.
    EXPECT_EQ(bpc8.get_pixel_format(), pf::rgb);
    EXPECT_EQ(out.get_format().width, 1280u);
    EXPECT_EQ(out.get_format().height, 720u);
    EXPECT_EQ(pixel(out, 640, 360), painted);
    // Inside the ellipse of 150 x 90, not outside it.
    EXPECT_EQ(pixel(out, 640 + 60, 360), painted);
    // The ellipse's half width is 75. Offset 60 is painted only because the region was enlarged,
    // as its own half width is 50; offset 100 lies well clear of the edge, where the original must
    // survive unchanged.
    EXPECT_EQ(pixel(out, 640 + 100, 360), (rgb{10, 20, 30}));
    EXPECT_EQ(pixel(out, 0, 0), (rgb{10, 20, 30}));
}

TEST(face_reconstruction, nothing_to_repaint_publishes_nothing)
{
    model_resources resources("paint_constant");
    reconstruction feature;
    const auto image = nn_test::uniform_bpc8(320, 180, pf::rgb, {1, 2, 3});
    const auto only_size = acne_regions(320, 180, {});
    // Two ways to ask for nothing: no parameters at all, and a size header without regions. The
    // cast gives both list elements one pointer type, without which the loop's list could not be
    // deduced.
    for (const auto* params : {static_cast<const zvl::feature_parameter_map*>(nullptr), &only_size}) {
        const auto frame = frame_of(image, params);
        feature.process(frame);
        EXPECT_FALSE(retouched(*frame, image));
    }
}

TEST(face_reconstruction, without_a_model_nothing_runs_whatever_is_asked)
{
    model_resources none("");
    reconstruction without_model;
    const auto image = nn_test::uniform_bpc8(320, 180, pf::rgb, {1, 2, 3});
    // A proper region is requested, so an untouched image can only come from the absent model and
    // not from a lack of work.
    const auto params = acne_regions(320, 180, {{160, 90, 20, 20}});
    const auto frame = frame_of(image, &params);
    without_model.process(frame);
    EXPECT_FALSE(retouched(*frame, image));
}

TEST(face_reconstruction, mask_holes_follow_the_top_bit_and_the_inversion_flag_up_to_the_last_pixel)
{
    model_resources resources("paint_constant");
    reconstruction feature;
    // Bytes are stored blue first here, so the same colour reads back through pixel() as 10, 20,
    // 30.
    const auto image = nn_test::uniform_bpc8(1280, 720, pf::bgra, {30, 20, 10, 255});
    const rgb original{10, 20, 30};
    struct mask_case {
        std::uint8_t value;
        bool inverted;
        bool hole;
    };
    // 128 is the smallest byte with its top bit set and 127 the largest without it. The inversion
    // flag swaps the outcome: 127 is a hole only when inverted, 128 only when not.
    const mask_case cases[] = {{128, false, true}, {127, false, false}, {128, true, false}, {127, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.value) * 10 + c.inverted);
        const auto frame = frame_of(image);
        add_whole_image_mask<zvl::eye_bags_mask_event>(*frame, c.value, c.inverted);
        // Calls inpaint directly with the mask; the frame has no parameters, so the hole can come
        // from the mask alone.
        feature.inpaint(*frame, frame->find_event<zvl::eye_bags_mask_event>());
        const auto& out = frame->get_event<zvl::full_image_t>();
        EXPECT_EQ(pixel(out, 640, 360), c.hole ? painted : original);
    }

    // A whole-image hole reaches the last row and the last column. The
    // image spans the square's full width, so its side columns blend with
    // the black beyond the square; they are still written.
    const auto frame = frame_of(image);
    add_whole_image_mask<zvl::eye_bags_mask_event>(*frame, 255);
    feature.inpaint(*frame, frame->find_event<zvl::eye_bags_mask_event>());
    const auto& out = frame->get_event<zvl::full_image_t>();
    // The wide image leaves spare height in the square, so the first and last rows must carry the
    // exact paint. The side columns touch the square's edge and need only differ from the
    // original.
    EXPECT_EQ(pixel(out, 640, 0), painted);
    EXPECT_EQ(pixel(out, 640, 719), painted);
    EXPECT_NE(pixel(out, 1279, 360), original);
    EXPECT_NE(pixel(out, 0, 360), original);
}

TEST(face_reconstruction, yuv_images_come_back_as_nv12_with_their_own_range_and_standard)
{
    model_resources resources("paint_constant");
    reconstruction feature;
    // The 60 x 60 region becomes an ellipse of 90 x 90 about the centre, so (320, 180) lies inside
    // it and (10, 10) far outside.
    const auto params = acne_regions(640, 360, {{320, 180, 60, 60}});
    for (const auto& image : {nn_test::uniform_i420(640, 360, 60, 110, 150, zvl::color_range::video),
                              nn_test::uniform_nv12(640, 360, 60, 110, 150, zvl::color_range::video)}) {
        const auto frame = frame_of(image, &params);
        feature.process(frame);
        const auto& out = frame->get_event<zvl::full_image_t>();
        const auto& yuv = std::get<zvl::yuv_image_t>(out.image);
        EXPECT_EQ(yuv.get_yuv_format().format, zvl::yuv_layout::nv12);
        EXPECT_EQ(yuv.get_yuv_format().range, zvl::color_range::video);
        EXPECT_EQ(yuv.get_yuv_format().standard, zvl::color_std::bt709);
        EXPECT_EQ(out.get_format().width, 640u);
        // (255, 0, 128) in studio swing: a mid luma, V far above U.
        const int y = yuv.y_pixel_at(320, 180), u = yuv.u_pixel_at(320, 180), v = yuv.v_pixel_at(320, 180);
        // The bounds cannot be met by untouched pixels: the source luma is 60, and its V of 150 is
        // only 40 above its U of 110.
        EXPECT_GT(y, 70);
        EXPECT_GT(v, u + 60);
        // Outside the hole the source bytes must survive exactly, leaving no room for rounding
        // from a trip through RGB and back.
        EXPECT_EQ(yuv.y_pixel_at(10, 10), 60);
        EXPECT_EQ(yuv.u_pixel_at(10, 10), 110);
        EXPECT_EQ(yuv.v_pixel_at(10, 10), 150);
    }
}

TEST(face_reconstruction, the_face_drawing_follows_the_landmarks_and_a_faceless_result_draws_nothing)
{
    model_resources resources("paint_drawing");
    reconstruction feature;
    const auto params = acne_regions(640, 480, {});
    // The whole image is a hole, so the drawing shows everywhere.
    const auto frame = face_crop_test::face_frame({320.f, 240.f, 120.f});
    frame->set_feature_parameters(params);
    // The parameters above hold only the size header, so this mask is the sole source of the hole.
    add_whole_image_mask<zvl::face_acne_mask_event>(*frame, 255);
    feature.inpaint(*frame, frame->find_event<zvl::face_acne_mask_event>());
    const auto& out = frame->get_event<zvl::full_image_t>();
    // The chin (jaw landmark 8) lies on the red jaw line; the cheek is
    // black; the mouth's centre line is blue.
    const auto& face = frame->get_event<zvl::zor_recognition_result>().faces.front();
    // Landmarks are a flat list of x, y pairs, so landmark 8 sits at indices 16 and 17. The sample
    // is taken one row above the point, and the bounds below are loose because a drawn line need
    // not keep its pure colour after resizing.
    const rgb chin = pixel(out, std::uint32_t(face.landmarks[16]), std::uint32_t(face.landmarks[17]) - 1);
    EXPECT_GT(chin[0], 100);
    EXPECT_LT(chin[1], 60);
    EXPECT_EQ(pixel(out, 320 - 60, 240 + 20), (rgb{0, 0, 0}));

    // A result without faces (no face in view) is no error.
    const auto empty = face_crop_test::frame_with(face_crop_test::camera(), {});
    add_whole_image_mask<zvl::face_acne_mask_event>(*empty, 255);
    EXPECT_NO_THROW(feature.inpaint(*empty, empty->find_event<zvl::face_acne_mask_event>()));
    // The hole is still filled: the network echoes a drawing with nothing on it, which is black.
    EXPECT_EQ(pixel(empty->get_event<zvl::full_image_t>(), 320, 240), (rgb{0, 0, 0}));
}

TEST(retouching, each_feature_retouches_with_its_own_mask_only)
{
    model_resources resources("paint_constant");
    zvl::features::eyebags_inpaint bags;
    zvl::features::face_acne_inpaint acne;
    const auto image = nn_test::uniform_bpc8(320, 180, pf::rgb, {1, 2, 3});
    // Eye bags run with the eye-bag mask and ignore the acne mask.
    for (bool with_bags : {false, true}) {
        const auto frame = frame_of(image);
        // The acne mask is present in both rounds, so a pass that picked up the wrong mask would
        // publish an image in the round without eye bags.
        add_whole_image_mask<zvl::face_acne_mask_event>(*frame, 0);
        if (with_bags)
            add_whole_image_mask<zvl::eye_bags_mask_event>(*frame, 255);
        bags.process(frame);
        EXPECT_EQ(retouched(*frame, image), with_bags);
        // Runs on what the first pass left in the frame. With eye bags painted, the paint must
        // survive this second pass, which shows that it starts from the newest image and not from
        // the camera's.
        acne.process(frame);
        // The acne mask is empty: a copy without holes.
        const rgb expected = with_bags ? painted : rgb{1, 2, 3};
        EXPECT_EQ(pixel(frame->get_event<zvl::full_image_t>(), 5, 5), expected);
    }
}

TEST(retouching, the_combined_mask_is_the_maximum_on_the_acne_grid_and_needs_both_masks)
{
    zvl::features::byte_mask acne, bags;
    acne.width = 4;
    acne.height = 2;
    acne.mask = {90, 90, 0, 0, 90, 90, 0, 0};
    // Copies the grid size and the transformation as well, so the first comparison is cell by
    // cell: 200 over 90, 90 over 10, and 50 over 0 in the last cell.
    bags = acne;
    bags.mask = {200, 10, 0, 0, 200, 10, 0, 50};
    const auto combined = zvl::features::combine_masks(acne, bags);
    EXPECT_EQ(combined.mask, (std::vector<std::uint8_t>{200, 90, 0, 0, 200, 90, 0, 50}));
    // The eye-bag grid is moved onto the acne grid through both
    // transformations; what falls outside is lost.
    bags.transformation = zvl::transformation(1.f, 1.f, 1.f, 0.f, zvl::transformation::deg_0, false, false);
    // The offset of 1 moves each eye-bag cell one column to the left on the acne grid. Row 0
    // becomes 10, 0, 0 and loses its 200, so 90 wins; in row 1 the 50 lands in the third column.
    EXPECT_EQ(zvl::features::combine_masks(acne, bags).mask, (std::vector<std::uint8_t>{90, 90, 0, 0, 90, 90, 50, 0}));

    model_resources resources("paint_constant");
    zvl::features::acne_eyebags both;
    const auto image = nn_test::uniform_bpc8(320, 180, pf::rgb, {1, 2, 3});
    auto frame = frame_of(image);
    add_whole_image_mask<zvl::face_acne_mask_event>(*frame, 90);
    // With one mask missing, the pass publishes neither a combined mask nor an image, and the same
    // frame can be processed again once the other mask arrives.
    both.process(frame);
    EXPECT_EQ(frame->find_event<zvl::acne_eye_bags_mask_event>(), nullptr);
    EXPECT_FALSE(retouched(*frame, image));
    add_whole_image_mask<zvl::eye_bags_mask_event>(*frame, 200);
    both.process(frame);
    const auto* c = frame->find_event<zvl::acne_eye_bags_mask_event>();
    ASSERT_NE(c, nullptr);
    // The maximum of 90 and 200. The acne value alone has its top bit clear and would make no
    // hole, so the paint checked next comes from the combined mask.
    EXPECT_EQ(nn_test::uniform_value(c->mask), 200);
    EXPECT_EQ(pixel(frame->get_event<zvl::full_image_t>(), 5, 5), painted);
}

TEST(retouching, clean_reaches_the_own_reconstruction_except_for_the_combination)
{
    model_resources resources("paint_constant");
    zvl::features::eyebags_inpaint bags;
    zvl::features::acne_eyebags both;
    zvl::test::log_recorder log;
    bags.clean();
    both.clean();
    std::vector<std::string> cleans;
    for (const auto& r : log.records())
        if (r.message == "clean()")
            cleans.push_back(r.tag);
    // The order matters: a feature logs its own clean before that of its reconstruction. The
    // combination adds a single record, with no second FaceRestoration after it.
    EXPECT_EQ(cleans, (std::vector<std::string>{"Eyebags_Inpaint", "FaceRestoration", "Acne_Eyebags"}));
}

TEST(retouching, passes_running_side_by_side_on_one_frame_both_reach_the_newest_image)
{
    model_resources resources("paint_constant");
    zvl::features::eyebags_inpaint bags;
    zvl::features::face_acne_inpaint acne;
    const auto image = nn_test::uniform_bpc8(320, 180, pf::rgb, {1, 2, 3});
    // Repeated with a fresh frame each time, since one round may happen to run the two passes one
    // after the other.
    for (int round = 0; round < 4; ++round) {
        const auto frame = frame_of(image);
        // Eye bags on the left half, acne on the right half.
        add_whole_image_mask<zvl::eye_bags_mask_event>(*frame, 0);
        add_whole_image_mask<zvl::face_acne_mask_event>(*frame, 0);
        auto& left = frame->get_event<zvl::eye_bags_mask_event>();
        auto& right = frame->get_event<zvl::face_acne_mask_event>();
        // Splits the grid at column 32, which is x = 160 in the image, so the two holes do not
        // overlap and the final picture does not depend on which pass finishes first.
        for (std::uint32_t y = 0; y < left.height; ++y)
            for (std::uint32_t x = 0; x < left.width; ++x)
                (x < left.width / 2 ? left.mask : right.mask)[y * left.width + x] = 255;
        std::thread a([&] { bags.process(frame); });
        std::thread b([&] { acne.process(frame); });
        a.join();
        b.join();
        const auto& out = frame->get_event<zvl::full_image_t>();
        // Both samples lie well inside their halves, in mask columns 4 and 60. If each pass built
        // on the camera image and ignored the other's result, one of them would still show 1, 2,
        // 3.
        EXPECT_EQ(pixel(out, 20, 90), painted);
        EXPECT_EQ(pixel(out, 300, 90), painted);
    }
}

TEST(retouching, nails_and_a_retouching_pass_on_one_frame_both_reach_the_newest_image)
{
    // Nails take the red level for a nail; the retouching paints green,
    // which they do not, so either order gives one picture.
    model_resources resources("paint_green");
    // Adds the nail model beside the inpainting one. This has to come before the two features are
    // built further down.
    resources.manager.add_resource_path("file://" + nn_test::model_set("nails_red"));
    // Large enough that the nails, working on the whole image, are still
    // busy when the retouching pass publishes.
    const std::uint32_t width = 720, height = 1280;
    const auto image = nn_test::uniform_bpc8(width, height, pf::rgb, {0, 0, 0});
    // Writes into the camera image's own buffer, which is done before any frame is made from it.
    // Offset 0 of each three-byte pixel is red, giving a 160 x 160 red square on black.
    auto& bytes = std::get<zvl::bpc8_image_t>(image.image);
    for (std::uint32_t y = 400; y < 560; ++y)
        for (std::uint32_t x = 80; x < 240; ++x)
            bytes.get_data()[3 * (y * width + x)] = 255;
    const zvl::feature_parameter_map blue_nails{
        {zvl::interfaces::feature_id::nails, {{0.f, 0.f, 1.f, 1.f}, {50.f, 0.f, 0.f, 0.f}}}};
    // Acne on the right half of the mask grid.
    const auto frame_with_mask = [&] {
        const auto frame = frame_of(image, &blue_nails);
        add_whole_image_mask<zvl::face_acne_mask_event>(*frame, 0);
        auto& mask = frame->get_event<zvl::face_acne_mask_event>();
        // Column 32 of 64 is x = 360 in the image, while the red square ends at x = 239, so the
        // retouched half stays clear of the square.
        for (std::uint32_t y = 0; y < mask.height; ++y)
            for (std::uint32_t x = mask.width / 2; x < mask.width; ++x)
                mask.mask[y * mask.width + x] = 255;
        return frame;
    };

    // Each alone: what it changes of the camera image.
    zvl::features::nails<zvl::nn::coreml_runner> nails;
    zvl::features::face_acne_inpaint acne;
    const auto nailed = frame_with_mask();
    nails.process(nailed);
    const auto retouched_only = frame_with_mask();
    acne.process(retouched_only);
    // The two single-pass results serve as references for the rounds below; their frames stay
    // alive to the end of the test, so these references remain valid.
    const auto& n = nailed->get_event<zvl::full_image_t>();
    const auto& a = retouched_only->get_event<zvl::full_image_t>();
    std::size_t nail_pixels = 0, retouched_pixels = 0;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            nail_pixels += pixel(n, x, y) != pixel(image, x, y);
            retouched_pixels += pixel(a, x, y) != pixel(image, x, y);
        }
    // Without these guards the comparison below could pass with a feature that changed nothing.
    ASSERT_GT(nail_pixels, 0u);
    ASSERT_GT(retouched_pixels, 0u);

    for (int round = 0; round < 16; ++round) {
        SCOPED_TRACE(round);
        const auto frame = frame_with_mask();
        std::thread first([&] { nails.process(frame); });
        std::thread second([&] { acne.process(frame); });
        first.join();
        second.join();
        const auto& out = frame->get_event<zvl::full_image_t>();
        std::size_t wrong = 0;
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x) {
                // Builds the expected picture from the single runs: the retouched pixel where
                // retouching changed the camera image, otherwise the nails' pixel, which equals
                // the camera's where the nails left it alone.
                const rgb expected = pixel(a, x, y) != pixel(image, x, y) ? pixel(a, x, y) : pixel(n, x, y);
                // Mismatches are counted and checked once per round, so a lost update gives one
                // failure and not one for each of 921600 pixels.
                wrong += pixel(out, x, y) != expected;
            }
        EXPECT_EQ(wrong, 0u);
    }
}

} // namespace
