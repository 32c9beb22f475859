/*
 * Checks what the result types promise to code that keeps them: eye points derived from face
 * landmarks, copies of external faces that share nothing, a hand skeleton that starts at zero, and
 * a buffer whose release function runs once.
 */
#include <zvl/types/data_t.hpp>
#include <zvl/types/event_pool.hpp>
#include <zvl/types/frame_results.hpp>

#include <gtest/gtest.h>

namespace {

TEST(eye_position, symmetric_landmarks_give_horizontal_difference_and_centred_midpoint)
{
    // Eyes mirrored about x = 50: point 36 + k mirrors to 45 - k, 40 to 47
    // and 41 to 46.
    std::vector<float> lm(136, 0.f);
    const float first_eye[6][2] = {{20, 40}, {25, 37}, {30, 37}, {35, 40}, {30, 43}, {25, 43}};
    const int mirrors[6] = {45, 44, 43, 42, 47, 46};
    for (int k = 0; k < 6; ++k) {
        lm[2 * (36 + k)] = first_eye[k][0];
        lm[2 * (36 + k) + 1] = first_eye[k][1];
        lm[2 * mirrors[k]] = 100.f - first_eye[k][0];
        lm[2 * mirrors[k] + 1] = first_eye[k][1];
    }
    zvl::eye_position e(lm);
    EXPECT_EQ(e.points[0].x, 20.f);
    EXPECT_EQ(e.points[1].x, 80.f);
    EXPECT_EQ(e.points[11].x, 75.f);
    // The mean x of the first eye, (20 + 25 + 30 + 35 + 30 + 25) / 6. The other eye's mean is
    // 72.5, so point 14 lies halfway at 50 and point 15 is the first minus the second, -45.
    EXPECT_FLOAT_EQ(e.points[12].x, 27.5f);
    EXPECT_FLOAT_EQ(e.points[14].x, 50.f);
    EXPECT_FLOAT_EQ(e.points[15].x, -45.f);
    EXPECT_FLOAT_EQ(e.points[15].y, 0.f);

    // The y of landmark 47, the last eye point, sits at index 95, so 96 floats are needed and 95
    // are one short.
    EXPECT_THROW(zvl::eye_position(std::vector<float>(95)), std::invalid_argument);
}

TEST(frame_results, external_faces_copy_deeply)
{
    zvl::external_face face;
    face.float_array_3 = {3};
    face.landmarks = std::vector<float>(136, 1.f);
    face.landmarks_mask = std::vector<bool>(68, true);
    face.landmarks_mask[5] = false;
    face.int_array = {9};
    zvl::external_faces_data original(0, {face, face});
    zvl::external_faces_data copy = original;
    original.faces[1].landmarks_mask[5] = true;
    original.faces[1].int_array.clear();
    EXPECT_FALSE(copy.faces[1].landmarks_mask[5]);
    EXPECT_EQ(copy.faces[1].int_array, (std::vector<std::int32_t>{9}));
    EXPECT_EQ(copy.faces[0].float_array_3, (std::vector<float>{3}));
}

TEST(frame_results, hand_skeleton_default_is_all_zero_with_identity_transforms)
{
    auto h = zvl::make_event<zvl::hand_skelet_result>();
    EXPECT_EQ(sizeof(h->joints), 504u);
    for (float v : h->joints)
        ASSERT_EQ(v, 0.f);
    EXPECT_EQ(h->basis_transform, zvl::transformation());
    EXPECT_EQ(h->full_roi, (zvl::pixel_rect{0, 0, 0, 0}));
}

TEST(data_t, deleter_runs_once_and_moves_with_ownership)
{
    int released = 0;
    std::uint8_t bytes[4] = {};
    {
        // The release function counts only calls that get the original pointer. Ownership moves
        // twice, and the emptied a and b must not run it again at the end of the scope.
        zvl::data_t a(
            bytes, [&](std::uint8_t* p) { released += (p == bytes); }, 4);
        zvl::data_t b(std::move(a));
        EXPECT_EQ(a.data, nullptr);
        EXPECT_EQ(b.size, 4u);
        zvl::data_t c;
        c = std::move(b);
        EXPECT_EQ(released, 0);
    }
    EXPECT_EQ(released, 1);
    auto borrowed = zvl::data_t::create_non_owning(bytes, 4);
    EXPECT_EQ(borrowed.data, bytes);
}

} // namespace
