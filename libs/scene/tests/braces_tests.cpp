/*
 * Checks how the gap between the lips is measured on a camera image and how that gap drives twelve
 * bone matrices. The first half gives measure_braces_gap a few landmarks, a painted lip mask and a
 * grey picture, and compares the two returned points with rows worked out by hand. The second half
 * passes gaps to pma_braces::fit, or runs animate in a small scene, then reads state() and the
 * uniform writes recorded by the harness. The helpers' 200 by 200 geometry is shared, so a change
 * to one of them shifts expected numbers in many tests.
 */
#include "scene_test_components.hpp"
#include "scene_test_support.hpp"

#include <zvl/interfaces/face.hpp>
#include <zvl/interfaces/face_tracker.hpp>
#include <zvl/interfaces/mesh_instance.hpp>
#include <zvl/scene/internal/animation/braces_gap.hpp>
#include <zvl/scene/internal/animation/pma_braces.hpp>
#include <zvl/scene/internal/components/mesh_instance.hpp>
#include <zvl/scene/internal/render/fxr_renderer/builders/assets_builder.hpp>
#include <zvl/test_support/log_recorder.hpp>
#include <zvl/types/frame_events.hpp>
#include <zvl/types/head_model_tables.hpp>
#include <zvl/types/planar_image.hpp>
#include <zvl/types/zor_recognition_result.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using namespace zvl;
using interfaces::component_type;

// painted_mask halves this side to centre its rectangle, so an odd value would lose half a pixel
// there. The mirrored case also depends on it, because column c lands on 199 - c.
constexpr int k_side = 200;

// 68 landmarks with the eye corners 39 and 42 level (the mouth's across
// direction is x) and the inner lips 62 above 66 on x = mouth_x.
std::vector<float> mouth_landmarks(float mouth_x, float upper_y, float lower_y)
{
    // Two floats per landmark, x then y, give 136 values. Landmarks that are not set stay at (0,
    // 0), so reading a further one yields the image corner.
    std::vector<float> l(136, 0.f);
    auto set = [&](std::size_t i, float x, float y) {
        l[2 * i] = x;
        l[2 * i + 1] = y;
    };
    set(39, 80.f, 100.f);
    set(42, 40.f, 100.f);
    set(62, mouth_x, upper_y);
    set(66, mouth_x, lower_y);
    return l;
}

// A k_side square RGBA camera image of one grey level, optionally with a
// dark row.
full_image_t grey_image(std::uint8_t level, int dark_row = -1, bool mirrored = false)
{
    const std::size_t bytes = std::size_t{k_side} * k_side * 4;
    // Ownership goes to the image together with the deleter passed below, so nothing here may free
    // the buffer. The array form of delete has to match this array new.
    auto* pixels = new std::uint8_t[bytes];
    std::fill_n(pixels, bytes, level);
    // A negative row means no dark row. Row 110 starts at byte 110 * 800 = 88000, and the fill
    // clears alpha along with the colours.
    if (dark_row >= 0)
        std::fill_n(pixels + std::size_t(dark_row) * k_side * 4, k_side * 4, std::uint8_t{0});
    return full_image_t::create_bpc8(pixels, k_side * 4, k_side, k_side, pixel_buffer_format::bpc8_rgba,
                                     camera_orientation::deg_0, mirrored, [](std::uint8_t* p) { delete[] p; });
}

struct rect {
    int x0, y0, x1, y1; // inclusive
};

// A mask over the camera image's upright, unmirrored pixels with the
// rectangles painted 255.
byte_mask painted_mask(const std::vector<rect>& rects)
{
    byte_mask m;
    m.width = k_side;
    m.height = k_side;
    m.mask.assign(std::size_t{k_side} * k_side, 0);
    // Both rectangles have the same size, so the mapping between the centred coordinates and the
    // mask is a shift by 100 without scaling or turning.
    const pixel_rect roi{-k_side / 2, -k_side / 2, k_side, k_side};
    m.transformation = transformation(roi, pixel_rect{0, 0, k_side, k_side}, transformation::deg_0, false, false);
    // Both bounds are painted: {58, 89, 62, 91} covers 5 by 3 pixels. Overlapping or touching
    // rectangles merge into one shape, which is how the ring, the C and the L are put together.
    for (const rect& r : rects)
        for (int y = r.y0; y <= r.y1; ++y)
            for (int x = r.x0; x <= r.x1; ++x)
                m.mask[std::size_t(y) * k_side + std::size_t(x)] = 255;
    return m;
}

struct gap_case {
    // Becomes the suffix of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    std::vector<rect> lips;
    float upper_y, lower_y; // expected S.y and E.y; both on x = 60
};

// The mouth line x = 60 from c = (60, 150) up to 62 at (60, 50): h = 100,
// a point at row y lies at height 150 - y; S0 = (60, 45), E0 = (60, 155).
class gap_points : public testing::TestWithParam<gap_case> {};

// The picture is black throughout, so the mask and the landmarks alone decide the result, even in
// the case that goes on to scan the picture.
TEST_P(gap_points, follow_the_lip_contours_on_the_mouth_line)
{
    const gap_case& c = GetParam();
    braces_workspace work;
    const braces_gap gap =
        measure_braces_gap(mouth_landmarks(60.f, 50.f, 150.f), painted_mask(c.lips), grey_image(0), work);
    EXPECT_NEAR(gap.upper.x, 60.f, 1e-3);
    EXPECT_NEAR(gap.lower.x, 60.f, 1e-3);
    EXPECT_NEAR(gap.upper.y, c.upper_y, 1e-3);
    EXPECT_NEAR(gap.lower.y, c.lower_y, 1e-3);
}

// The rows follow from where the contours cross x = 60. Lips on rows 60..80 and 120..140 leave the
// gap between their facing edges, 80 and 120. A single contour on rows 70..90 has heights 60..80;
// its top is 20 from the upper end, under the margin of 30, so it acts as the upper lip and the
// gap runs from 90 to the default 155. On rows 90..110 both distances are 40, so the defaults 45
// and 155 stay.
INSTANTIATE_TEST_SUITE_P(
    cases, gap_points,
    testing::Values(gap_case{"no_contour", {}, 45.f, 155.f},
                    gap_case{"contour_beside_the_line", {{100, 60, 140, 140}}, 45.f, 155.f},
                    // Upper lip heights 70..90, lower 10..30.
                    gap_case{"two_disjoint_contours", {{40, 60, 80, 80}, {40, 120, 80, 140}}, 80.f, 120.f},
                    // A ring: the hole's heights lie within the outline's.
                    gap_case{"a_ring_gives_its_hole",
                             {{40, 40, 80, 59}, {40, 81, 80, 100}, {40, 40, 49, 100}, {71, 40, 80, 100}},
                             59.f,
                             81.f},
                    // An L whose top lies above a C reaches into the C's opening: the
                    // C's crossings enclose the L's, though the L is not inside it.
                    gap_case{
                        "a_c_around_an_l_gives_the_l",
                        {{10, 20, 15, 75}, {10, 70, 62, 75}, {50, 40, 90, 45}, {50, 100, 90, 105}, {85, 40, 90, 105}},
                        70.f,
                        75.f},
                    // The two largest of three decide.
                    gap_case{"three_contours", {{30, 50, 90, 70}, {30, 110, 90, 130}, {58, 89, 62, 91}}, 70.f, 110.f},
                    // One contour against the 30-pixel margins at both ends.
                    gap_case{"one_contour_away_from_both_ends", {{40, 90, 80, 110}}, 45.f, 155.f},
                    gap_case{"one_contour_near_the_top", {{40, 70, 80, 90}}, 90.f, 155.f},
                    gap_case{"one_contour_near_the_bottom", {{40, 110, 80, 140}}, 45.f, 110.f},
                    // Spanning the mouth over a uniform image: no profile has a dip.
                    gap_case{"one_spanning_contour_without_a_dip", {{40, 70, 80, 140}}, 140.f, 155.f}),
    [](const testing::TestParamInfo<gap_case>& info) { return info.param.name; });

// The contour covers heights 10..80 and so lies within 30 pixels of both ends; the mask cannot
// tell which lip it is, and the picture decides. Both points land on the dark row, which makes a
// gap of zero height.
TEST(gap_points, a_dark_row_across_the_scan_is_the_gap)
{
    braces_workspace work;
    // The scan starts at P = (60, 140) and runs up 70 pixels; the dark row
    // 110 is step 30.
    const braces_gap gap = measure_braces_gap(mouth_landmarks(60.f, 50.f, 150.f), painted_mask({{40, 70, 80, 140}}),
                                              grey_image(200, 110), work);
    EXPECT_NEAR(gap.upper.y, 110.f, 1e-3);
    EXPECT_NEAR(gap.lower.y, 110.f, 1e-3);
    EXPECT_NEAR(gap.upper.x, 60.f, 1e-3);
    // Four bytes for each pixel, 160000 in all, show that the picture was unpacked into the
    // workspace.
    EXPECT_GE(work.rgb.size(), std::size_t{4} * k_side * k_side);
}

// The crossings at rows 128 and 130 are two pixels apart, so no scan runs although the dark row
// 129 lies between them. The upper point falls back to the lowest crossing, row 130. The lower one
// keeps its default, a twentieth of h below the lip: 150 + 40 / 20 = 152.
TEST(gap_points, a_scan_shorter_than_three_pixels_starts_at_the_lowest_crossing)
{
    braces_workspace work;
    // h = 40: one contour at heights 20..22 is near both ends.
    const braces_gap gap = measure_braces_gap(mouth_landmarks(60.f, 110.f, 150.f), painted_mask({{40, 128, 80, 130}}),
                                              grey_image(200, 129), work);
    EXPECT_NEAR(gap.upper.y, 130.f, 1e-3);
    EXPECT_NEAR(gap.lower.y, 152.f, 1e-3);
    EXPECT_TRUE(work.rgb.empty()) << "the image is not read";
}

// Mask and landmarks are the same in both calls, so only the image's mirror flag can change the
// result. Once flipped, the lip on rows 70..90 is near the top end and gives 90 and 155, as in
// one_contour_near_the_top.
TEST(gap_points, a_mirrored_image_flips_the_mask_first)
{
    braces_workspace work;
    // Painted at columns 130..150 the lip misses x = 60; mirrored it covers
    // columns 49..69.
    const byte_mask mask = painted_mask({{130, 70, 150, 90}});
    const auto landmarks = mouth_landmarks(60.f, 50.f, 150.f);
    const braces_gap plain = measure_braces_gap(landmarks, mask, grey_image(0), work);
    EXPECT_NEAR(plain.upper.y, 45.f, 1e-3);
    const braces_gap mirrored = measure_braces_gap(landmarks, mask, grey_image(0, -1, true), work);
    EXPECT_NEAR(mirrored.upper.y, 90.f, 1e-3);
    EXPECT_NEAR(mirrored.lower.y, 155.f, 1e-3);
}

TEST(gap_points, an_image_of_neither_kind_is_refused)
{
    full_image_t image = grey_image(0);
    // The conversion throws while emplace is building the new alternative, after the old one is
    // gone. That leaves a variant which holds neither kind of image.
    struct thrower {
        operator yuv_image_t() const { throw 1; }
    };
    try {
        image.image.emplace<yuv_image_t>(thrower{});
    } catch (int) {
    }
    // The standard says only that a variant might lose its value after such a throw, so the
    // precondition is checked before the real call.
    ASSERT_TRUE(image.image.valueless_by_exception());
    braces_workspace work;
    try {
        measure_braces_gap(mouth_landmarks(60.f, 50.f, 150.f), painted_mask({}), image, work);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unsupported image type");
    }
}

// Vertices are stored as x, y, z triples, so 3 * i + 2 is the depth of vertex i. The depth of
// vertex 1654 and the sum of five x differences are each divided by their reference number, and a
// ratio of 1 means the rest shape needs no scaling. Tests that use rest_face expect unscaled
// results for this reason.
TEST(braces_head_model, a_rest_face_has_unit_depth_and_width_scales)
{
    const auto& v = features::base_shape;
    EXPECT_NEAR(v[3 * 1654 + 2] / 96.408806, 1.0, 1e-4);
    const double width = (v[3 * 10] - v[3 * 3112]) + (v[3 * 20] - v[3 * 3203]) + (v[3 * 53] - v[3 * 3254]) +
                         (v[3 * 104] - v[3 * 3287]) + (v[3 * 195] - v[3 * 3297]);
    EXPECT_NEAR(width / 727.38135, 1.0, 1e-4);
    EXPECT_NEAR(v[3 * 1622 + 1], -85.18f, 1e-3);
    EXPECT_NEAR(v[3 * 1622 + 2], 93.48f, 1e-3);
}

// A rest face with identity camera matrices: a model point unprojects to
// its own depth and to the image's height as y.
face_data rest_face(bool singular = false)
{
    face_data face;
    face.detected = 1;
    face.vertices.assign(features::base_shape.begin(), features::base_shape.end());
    face.landmarks = mouth_landmarks(60.f, 50.f, 150.f);
    // The singular variant keeps the matrices that face_data starts with; everything else about
    // the face is the same.
    if (!singular) {
        face.camera_position.projection = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        face.camera_position.model_view = face.camera_position.projection;
    }
    return face;
}

class braces : public testing::Test {
protected:
    // The bone values written since the build, per element, in order.
    std::vector<std::uint32_t> written_bones(const pma_braces& animation)
    {
        // The bones have no names, so a write is matched to its bone by the uniform handle. Writes
        // to other uniforms drop out.
        const auto& entries = h.lists().get_params_list(animation.list()).entries;
        std::vector<std::uint32_t> order;
        for (const auto& w : h.gpu->uniforms)
            for (std::uint32_t k = 0; k < entries.size(); ++k)
                if (entries[k].uniform == w.uniform)
                    order.push_back(k);
        return order;
    }
    std::vector<float> bone(const pma_braces& animation, std::uint32_t k)
    {
        // Needs a built scene: before the build the list has no entries and at() throws.
        return test::last_uniform(*h.gpu, h.lists().get_params_list(animation.list()).entries.at(k).uniform, 16);
    }

    test::scene_harness h;
};

// No build has run, so the list already declares its size of 12 but has no entries. The nine zeros
// are the starting state that the tests with missing inputs compare against.
TEST_F(braces, the_bones_list_holds_twelve_matrices_without_names)
{
    pma_braces animation(*h.owner);
    const params_list_view& view = h.lists().get_params_list(animation.list());
    EXPECT_EQ(view.name, "zvl_BRACES_BONES");
    EXPECT_TRUE(view.is_array);
    EXPECT_EQ(view.array_type, 3u);
    EXPECT_EQ(view.array_size, 12u);
    EXPECT_TRUE(view.entries.empty());
    EXPECT_EQ(animation.state(), (std::array<float, 9>{}));
}

// Both animations get the same first five fits, so their histories cancel out and only the sixth
// fit sets them apart.
TEST_F(braces, a_step_of_the_upper_gap_moves_the_jaw_a_tenth_per_frame)
{
    pma_braces steady(*h.owner);
    pma_braces stepped(*h.owner);
    const face_data face = rest_face();
    // With identity matrices the upper point at row y gives the model y
    // 1 - y / 100.
    const braces_gap before{{60.f, 100.f}, {60.f, 120.f}};
    const braces_gap after{{60.f, 80.f}, {60.f, 120.f}};
    for (int i = 0; i < 5; ++i) {
        steady.fit(h.engine(), face, before, k_side, k_side);
        stepped.fit(h.engine(), face, before, k_side, k_side);
    }
    const float jy = steady.state()[1];
    // Each fit covers a tenth of the way to the target and leaves 0.9 of the distance. From 0
    // towards 56.762074, five fits leave 0.59049 of it and reach about 23.245.
    EXPECT_NEAR(jy, 56.762074f * (1.f - std::pow(0.9f, 5.f)), 1e-3);
    steady.fit(h.engine(), face, before, k_side, k_side);
    stepped.fit(h.engine(), face, after, k_side, k_side);
    // Row 100 gives the model y 0 and row 80 gives 0.2. The targets differ by 0.2, and a single
    // fit passes on a tenth of that, 0.02.
    EXPECT_NEAR(stepped.state()[1] - steady.state()[1], 0.1f * 0.2f, 1e-5);
    for (const pma_braces* a : {&steady, &stepped}) {
        // Depth: the front point unprojects to its own depth.
        EXPECT_NEAR(a->state()[2], 0.f, 1e-4);
        EXPECT_EQ(a->state()[0], 0.f);
        EXPECT_EQ(a->state()[3], 0.f);
        EXPECT_EQ(a->state()[6], 0.f);
    }
}

TEST_F(braces, a_singular_camera_matrix_unprojects_to_zero)
{
    pma_braces a(*h.owner);
    EXPECT_NO_THROW(a.fit(h.engine(), rest_face(true), {{60.f, 100.f}, {60.f, 130.f}}, k_side, k_side));
    EXPECT_NEAR(a.state()[1], 0.1f * 56.762074f, 1e-4);
    EXPECT_NEAR(a.state()[2], -0.1f * (52.7384f + 39.f), 1e-3);
}

// A face-tracked head with a braces child, and a frame with the face, a
// teeth mask and the camera image.
class braces_in_a_scene : public braces {
protected:
    void SetUp() override
    {
        head = h.create_entity("head");
        auto tracker = interfaces::face_tracker::create();
        tracker->set_face(std::make_shared<test::indexed_face>(0));
        head->add_component(tracker->as_component());
        h.owner->get_root()->add_child(head);
        teeth = h.create_entity("teeth");
        // animate is called on teeth and has to find the tracker on an ancestor, so this link
        // matters.
        head->add_child(teeth);
        // Has to exist before the build, which fills its bones list. An animation attached later
        // is not drawn and only logs a warning.
        animation = std::make_shared<pma_braces>(*h.owner);
        h.build_drawing_nothing();
    }
    // The defaults describe a complete frame. braces_missing fills the members by position, so
    // their order must not change.
    struct frame_parts {
        bool face = true;
        bool mask = true;
        bool short_vertices = false;
        bool short_mask = false;
    };
    std::unique_ptr<frame_data> frame(frame_parts parts)
    {
        auto made = std::make_unique<frame_data>();
        made->add_event(make_event<full_image_t>(grey_image(0)));
        auto result = make_event<zor_recognition_result>();
        result->faces.clear();
        if (parts.face) {
            result->faces.push_back(rest_face());
            // Keeps vertices 0 to 3296. Vertex 3297, the highest index in the width sum above, is
            // then just past the end.
            if (parts.short_vertices)
                result->faces.back().vertices.resize(3297 * 3);
        }
        made->add_event(std::move(result));
        if (parts.mask) {
            auto mask = make_event<teeth_mask_event>();
            // The assignment replaces only the byte_mask part of the event. The rows are those of
            // two_disjoint_contours, so the gap is 80 to 120. The short variant drops one of the
            // 40000 bytes while width and height stay at 200.
            static_cast<byte_mask&>(*mask) = painted_mask({{40, 60, 80, 80}, {40, 120, 80, 140}});
            if (parts.short_mask)
                mask->mask.pop_back();
            made->add_event(std::move(mask));
        }
        return made;
    }

    std::shared_ptr<entity> head;
    std::shared_ptr<entity> teeth;
    std::shared_ptr<pma_braces> animation;
};

TEST_F(braces_in_a_scene, a_fitted_frame_writes_the_twelve_bones_in_order)
{
    // Writes made up to this point are counted first, so that only those made by animate are
    // checked for number and order.
    const std::size_t before = written_bones(*animation).size();
    auto f = frame({});
    animation->animate(*teeth, *h.owner, *f, 0);
    const std::vector<std::uint32_t> order = written_bones(*animation);
    EXPECT_NE(animation->state(), (std::array<float, 9>{}));
    ASSERT_EQ(order.size() - before, 12u);
    for (std::uint32_t k = 0; k < 12; ++k)
        EXPECT_EQ(order[before + k], k);
    // Row-major with (0, 0, 0, 1) last; the rotation part is orthonormal.
    for (std::uint32_t k = 0; k < 12; ++k) {
        const std::vector<float> m = bone(*animation, k);
        EXPECT_EQ(std::vector<float>(m.begin() + 12, m.end()), (std::vector<float>{0.f, 0.f, 0.f, 1.f}));
        for (int r = 0; r < 3; ++r) {
            // Squared length of row r without its fourth number, which holds the translation.
            const float n = m[4 * r] * m[4 * r] + m[4 * r + 1] * m[4 * r + 1] + m[4 * r + 2] * m[4 * r + 2];
            EXPECT_NEAR(n, 1.f, 1e-4) << k << " " << r;
        }
    }
}

struct missing_case {
    const char* name;
    bool tracked_parent;
    bool face, mask, short_vertices, short_mask;
};

// The parameter comes from WithParamInterface because TestWithParam would bring in a second
// testing::Test base.
class braces_missing : public braces_in_a_scene, public testing::WithParamInterface<missing_case> {};

// Each case spoils one input, and animate has to give up before it writes anything. The count
// covers all uniforms, not just the bones, and the zero state shows that no smoothing step was
// taken.
TEST_P(braces_missing, inputs_leave_the_bones_and_state_alone)
{
    const missing_case& c = GetParam();
    entity* owner = teeth.get();
    std::shared_ptr<entity> loose;
    // This entity hangs from the root beside head, so the frame is complete but no tracker lies on
    // the way up.
    if (!c.tracked_parent) {
        loose = h.create_entity("loose");
        h.owner->get_root()->add_child(loose);
        owner = loose.get();
    }
    const std::size_t before = h.gpu->uniforms.size();
    auto f = frame({c.face, c.mask, c.short_vertices, c.short_mask});
    animation->animate(*owner, *h.owner, *f, 0);
    EXPECT_EQ(h.gpu->uniforms.size(), before);
    EXPECT_EQ(animation->state(), (std::array<float, 9>{}));
}

INSTANTIATE_TEST_SUITE_P(cases, braces_missing,
                         testing::Values(missing_case{"no_face_tracked_ancestor", false, true, true, false, false},
                                         missing_case{"no_face", true, false, true, false, false},
                                         missing_case{"no_mask", true, true, false, false, false},
                                         missing_case{"short_vertex_list", true, true, true, true, false},
                                         missing_case{"mask_smaller_than_its_size", true, true, true, false, true}),
                         [](const testing::TestParamInfo<missing_case>& info) { return info.param.name; });

// Unlike the loose entity, this one is in no tree at all, so the walk towards a tracker meets a
// null parent at once.
TEST_F(braces_in_a_scene, an_entity_without_a_parent_is_left_alone)
{
    auto orphan = h.create_entity("orphan");
    const std::size_t before = h.gpu->uniforms.size();
    auto f = frame({});
    animation->animate(*orphan, *h.owner, *f, 0);
    EXPECT_EQ(h.gpu->uniforms.size(), before);
}

// SetUp has already built the scene, so the animation made by set_procedural_animation comes too
// late. It stays attached, the warning is logged at that moment, and a later update neither throws
// nor repeats it.
TEST_F(braces_in_a_scene, braces_attached_after_the_build_warn_once_and_write_nothing)
{
    test::log_recorder log(severity_level::warning);
    auto instance = interfaces::mesh_instance::create();
    teeth->add_component(instance->as_component());
    instance->set_mesh(h.assets->create_static_mesh("braces"));
    instance->set_procedural_animation(0, h.owner);
    ASSERT_TRUE(instance->has_procedural_animation());
    const auto warnings = log.with_tag("pma_braces");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].message, "braces attached after the build are not drawn");

    auto f = frame({});
    EXPECT_NO_THROW(h.owner->update(*f, 0, {0, 0, 0, 1}));
    EXPECT_EQ(log.with_tag("pma_braces").size(), 1u);
}

} // namespace
