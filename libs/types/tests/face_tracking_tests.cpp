/*
 * Checks the face, recognition result and frame objects through their public interfaces, and in
 * places through the concrete fields behind them. Data set on a result or added to a frame is
 * copied in, whereas faces and results read back refer to the owner's own storage and keep that
 * owner alive. Setters refuse null entries and wrongly sized matrices with
 * `std::invalid_argument`.
 */
#include <zvl/types/event_pool.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/zor_recognition_result.hpp>

#include <gtest/gtest.h>

#include <climits>

namespace {

using zvl::interfaces::pixel_rect;

TEST(face_data, new_face_defaults)
{
    auto face = zvl::interfaces::face_data::create();
    EXPECT_FALSE(face->has_face());
    EXPECT_EQ(face->get_gender(), 0);
    EXPECT_TRUE(face->get_tracker_flag());
    EXPECT_EQ(face->get_face_rect(), (pixel_rect{0, 0, 0, 0}));
    auto cam = face->get_camera_position();
    EXPECT_EQ(cam.model_view, std::vector<float>(16, 0.f));
    EXPECT_EQ(cam.projection, std::vector<float>(16, 0.f));
    // The cast relies on `create` returning a `zvl::face_data`; it gives access to fields the
    // interface does not offer.
    const auto& impl = static_cast<const zvl::face_data&>(*face);
    EXPECT_EQ(impl.detected, 0);
    EXPECT_FALSE(impl.tracker_flag_2);
}

// A rectangle is given as x, y, width, height but stored as four float corners, going round from
// the top left. Here corner 1 has x = 10 + 30 = 40 and corner 3 has y = 20 + 40 = 60.
TEST(face_data, face_rect_round_trip_marks_detected)
{
    zvl::face_data face;
    face.set_face_rect({10, 20, 30, 40});
    EXPECT_EQ(face.get_face_rect(), (pixel_rect{10, 20, 30, 40}));
    EXPECT_EQ(face.detected, 1);
    EXPECT_EQ(face.rect_corners[1].x, 40.f);
    EXPECT_EQ(face.rect_corners[3].y, 60.f);

    // Far corners past 32 bits: taken as floats, read back clamped.
    face.set_face_rect({INT32_MAX, INT32_MIN, INT32_MAX, INT32_MAX});
    // The true sum is 2^32 - 2, whose nearest float is 2^32; a 32-bit addition would wrap to -2.
    // On reading, the width is 2^32 - 2^31 = 2^31, one more than an int32 holds, so it is clamped.
    EXPECT_EQ(face.rect_corners[2].x, 0x1p32f);
    EXPECT_EQ(face.rect_corners[2].y, -1.f);
    EXPECT_EQ(face.get_face_rect(), (pixel_rect{INT32_MAX, INT32_MIN, INT32_MAX, INT32_MAX}));

    // Fractional corners from the tracker truncate.
    face.rect_corners = {zvl::point2d{1.7f, 2.7f}, {}, zvl::point2d{5.6f, 9.9f}, {}};
    // The size is the truncated difference, not the difference of truncated corners: 5.6 - 1.7 =
    // 3.9 gives 3, where 5 - 1 would give 4. Corners 1 and 3 are zero here, so only the two
    // opposite corners count.
    EXPECT_EQ(face.get_face_rect(), (pixel_rect{1, 2, 3, 7}));
}

TEST(face_data, has_face_needs_landmarks_and_latents)
{
    zvl::face_data face;
    face.set_landmarks({1, 2});
    EXPECT_FALSE(face.has_face());
    // An empty vector clears the landmarks, so that the latents are tested alone.
    face.set_landmarks({});
    face.set_latents({1});
    EXPECT_FALSE(face.has_face());
    face.set_landmarks({1, 2});
    EXPECT_TRUE(face.has_face());
    // The argument is the face's own vector, so the setter must not empty its storage before it
    // has read the values.
    face.set_landmarks(face.landmarks);
    EXPECT_EQ(face.get_landmarks(), (std::vector<float>{1, 2}));
}

TEST(face_data, camera_position_needs_sixteen_values)
{
    zvl::face_data face;
    std::vector<float> m(16);
    for (int i = 0; i < 16; ++i)
        m[i] = float(i);
    face.set_camera_position({m, m});
    EXPECT_EQ(face.get_camera_position().projection, m);
    // The refused call must leave the earlier projection in place.
    EXPECT_THROW(face.set_camera_position({m, {1, 2, 3}}), std::invalid_argument);
    EXPECT_EQ(face.get_camera_position().projection, m);
}

TEST(zor_recognition_result, new_result_has_one_default_face)
{
    auto result = zvl::interfaces::zor_recognition_result::create();
    auto faces = result->get_faces();
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_FALSE(faces[0]->has_face());
    auto t = result->get_transform();
    EXPECT_EQ(t.basis_transform, (std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(t.full_roi, (pixel_rect{0, 0, 0, 0}));

    // A result made through the event pool must start with one face as well, not only one made by
    // `create`.
    auto pooled = zvl::make_event<zvl::zor_recognition_result>();
    EXPECT_EQ(pooled->faces.size(), 1u);
}

TEST(zor_recognition_result, set_faces_copies_and_faces_outlive_the_result)
{
    auto result = zvl::interfaces::zor_recognition_result::create();
    auto a = zvl::interfaces::face_data::create();
    auto b = zvl::interfaces::face_data::create();
    a->set_gender(1);
    b->set_gender(2);
    result->set_faces({a, b});
    // Changing the source face afterwards must not show in the result, which holds its own copy.
    a->set_gender(0);
    auto faces = result->get_faces();
    ASSERT_EQ(faces.size(), 2u);
    EXPECT_EQ(faces[0]->get_gender(), 1);
    EXPECT_EQ(faces[1]->get_gender(), 2);
    EXPECT_NE(faces[0].get(), a.get());

    // Writing through a handed-out face changes the result's own face.
    faces[1]->set_latents({3});
    EXPECT_EQ(result->get_faces()[1]->get_latents(), (std::vector<float>{3}));

    // The faces keep the result alive.
    std::weak_ptr<zvl::interfaces::zor_recognition_result> watch = result;
    result.reset();
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(faces[1]->get_gender(), 2);
    faces.clear();
    EXPECT_TRUE(watch.expired());
}

TEST(zor_recognition_result, set_faces_accepts_its_own_faces_and_refuses_foreign_ones)
{
    auto result = zvl::interfaces::zor_recognition_result::create();
    auto face = zvl::interfaces::face_data::create();
    face->set_gender(2);
    // The same face given twice becomes two separate entries.
    result->set_faces({face, face});
    // The faces passed in live inside the list being replaced, so they must be copied before the
    // old storage goes.
    result->set_faces(result->get_faces());
    ASSERT_EQ(result->get_faces().size(), 2u);
    EXPECT_EQ(result->get_faces()[1]->get_gender(), 2);

    // The list is refused as a whole: its valid first face is not stored, and the two earlier
    // faces remain.
    EXPECT_THROW(result->set_faces({face, nullptr}), std::invalid_argument);
    EXPECT_EQ(result->get_faces().size(), 2u);
}

TEST(zor_recognition_result, transform_round_trip)
{
    auto result = zvl::interfaces::zor_recognition_result::create();
    result->set_transform({{1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 2, 3, 4}});
    auto t = result->get_transform();
    EXPECT_EQ(t.basis_transform, (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(t.full_roi, (pixel_rect{1, 2, 3, 4}));
    // The basis transform needs nine values, a 3 x 3 matrix.
    EXPECT_THROW(result->set_transform({{1, 2}, {}}), std::invalid_argument);
}

TEST(zor_recognition_result, frame_result_shares_ownership_of_the_frame)
{
    auto host_result = zvl::interfaces::zor_recognition_result::create();
    auto face = zvl::interfaces::face_data::create();
    face->set_face_rect({1, 2, 3, 4});
    host_result->set_faces({face});
    host_result->set_transform({{2, 0, 0, 0, 2, 0, 0, 0, 1}, {0, 0, 8, 8}});

    auto fd = zvl::interfaces::frame_data::create();
    // The frame stores a copy, so the result read back is a different object from the host's.
    fd->add_zor_recognition_result(host_result);
    auto result = fd->get_zor_recognition_result();
    ASSERT_NE(result, nullptr);
    EXPECT_NE(result.get(), host_result.get());
    EXPECT_EQ(result->get_transform().full_roi, (pixel_rect{0, 0, 8, 8}));
    auto faces = result->get_faces();

    // Ownership runs from face to result to frame: with the frame and result pointers dropped, the
    // faces alone keep the frame alive.
    std::weak_ptr<zvl::interfaces::frame_data> watch = fd;
    fd.reset();
    result.reset();
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(faces[0]->get_face_rect(), (pixel_rect{1, 2, 3, 4}));
    faces.clear();
    EXPECT_TRUE(watch.expired());
}

TEST(zor_recognition_result, frame_outside_a_shared_pointer_hands_out_a_copy)
{
    // A frame held by a `unique_ptr` has no shared ownership to lend, so the result must be an
    // independent copy. Destroying the frame before the faces are read proves that it is.
    auto stack_result = std::make_unique<zvl::frame_data>();
    stack_result->add_event(zvl::make_event<zvl::zor_recognition_result>());
    auto result = stack_result->get_zor_recognition_result();
    auto faces = result->get_faces();
    stack_result.reset();
    EXPECT_EQ(faces.size(), 1u);
    EXPECT_FALSE(faces[0]->has_face());

    EXPECT_THROW(zvl::frame_data().add_zor_recognition_result(nullptr), std::invalid_argument);
}

} // namespace

namespace {

TEST(zor_recognition_result, head_model_tables)
{
    auto result = zvl::interfaces::zor_recognition_result::create();
    auto uv = result->get_tex_coords();
    // Two coordinates for each of 3308 vertices. The 19434 indices below form 6478 triangles, and
    // each index must stay under that vertex count.
    ASSERT_EQ(uv.size(), 6616u);
    for (float v : uv) {
        ASSERT_GE(v, 0.f);
        ASSERT_LE(v, 1.f);
    }
    auto triangles = result->get_triangles();
    ASSERT_EQ(triangles.size(), 19434u);
    for (std::uint32_t i : triangles)
        ASSERT_LT(i, 3308u);
    // Every result hands out the same tables.
    EXPECT_EQ(zvl::make_event<zvl::zor_recognition_result>()->get_triangles(), triangles);
}

} // namespace
