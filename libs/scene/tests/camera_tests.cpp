/*
 * Checks the projection matrix a camera computes from its parameters, for default, landscape,
 * portrait, orthographic, zero-sized and unknown-type input. The expected matrices list just their
 * non-zero entries, and a helper fills in the zeros before comparing all sixteen. Stored
 * parameters are checked apart from the matrix, because some values are kept as given without
 * affecting it.
 */
#include "zvl/scene/internal/scene/camera.hpp"

#include <gtest/gtest.h>

namespace {

using zvl::interfaces::camera_parameters;
using zvl::interfaces::projection_type;

// Entry in column c, row r of a column-major matrix.
float at(const zvl::mat4& m, int c, int r) { return m[static_cast<std::size_t>(c * 4 + r)]; }

// Expected non-zero entries as {column, row, value}; every other entry is 0.
struct entry {
    int c;
    int r;
    float value;
};

void expect_matrix(const zvl::mat4& m, std::initializer_list<entry> nonzero)
{
    zvl::mat4 expected{};
    // Uses the same index as at(), so an entry {3, 2, x} lands in element 3 * 4 + 2 = 14.
    for (auto& e : nonzero)
        expected[static_cast<std::size_t>(e.c * 4 + e.r)] = e.value;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(at(m, c, r), at(expected, c, r), 1e-6f) << "m" << c << r;
}

TEST(camera, starts_with_the_default_perspective)
{
    zvl::camera cam;
    EXPECT_EQ(cam.get_parameters(), (camera_parameters{projection_type::perspective, 0.f, 0.f, 55.f, 640, 480}));
    // The angle spans the wider side: 1 / tan(27.5 degrees) = 1.9209821 is the x scale, and the y
    // scale is that times 640 / 480. The depth entries fit planes at 1 and 1000: -1001 / 999 and
    // -2000 / 999.
    expect_matrix(cam.get_projection(),
                  {{0, 0, 1.9209821f}, {1, 1, 2.5613096f}, {2, 2, -1.002002f}, {2, 3, -1.f}, {3, 2, -2.002002f}});
    EXPECT_FLOAT_EQ(cam.get_aspect(), 4.f / 3.f);
}

TEST(camera, projections_follow_the_parameters)
{
    struct projection_case {
        camera_parameters parameters;
        // Refers to a list that lives as long as the cases array, so a copy of a case must not
        // outlive that array.
        std::initializer_list<entry> nonzero;
    };
    const projection_case cases[] = {
        // The default again through set_parameters.
        {{projection_type::perspective, 0.f, 0.f, 55.f, 640, 480},
         {{0, 0, 1.9209821f}, {1, 1, 2.5613096f}, {2, 2, -1.002002f}, {2, 3, -1.f}, {3, 2, -2.002002f}}},
        // Portrait: the angle spans the vertical side.
        {{projection_type::perspective, 0.f, 0.f, 55.f, 480, 640},
         {{0, 0, 2.5613096f}, {1, 1, 1.9209821f}, {2, 2, -1.002002f}, {2, 3, -1.f}, {3, 2, -2.002002f}}},
        // The adjustments are stored only.
        {{projection_type::perspective, 5.f, 100.f, 55.f, 480, 640},
         {{0, 0, 2.5613096f}, {1, 1, 1.9209821f}, {2, 2, -1.002002f}, {2, 3, -1.f}, {3, 2, -2.002002f}}},
        {{projection_type::orthographic, 0.f, 0.f, 55.f, 1280, 720},
         {{0, 0, 0.0015625f}, {1, 1, 0.0027778f}, {2, 2, -0.002002f}, {3, 2, -1.002002f}, {3, 3, 1.f}}},
        // A 0 x 0 frame is computed as 1 x 1.
        {{projection_type::orthographic, 0.f, 0.f, 55.f, 0, 0},
         {{0, 0, 2.f}, {1, 1, 2.f}, {2, 2, -0.002002f}, {3, 2, -1.002002f}, {3, 3, 1.f}}},
    };
    for (auto& c : cases) {
        zvl::camera cam;
        cam.set_parameters(c.parameters);
        // Two cases share 480 x 640, so the size in the trace doesn't tell those two apart.
        SCOPED_TRACE(testing::Message() << c.parameters.frame_width << "x" << c.parameters.frame_height);
        EXPECT_EQ(cam.get_parameters(), c.parameters);
        expect_matrix(cam.get_projection(), c.nonzero);
    }
}

TEST(camera, a_zero_frame_gives_a_finite_perspective)
{
    zvl::camera cam;
    cam.set_parameters({projection_type::perspective, 0.f, 0.f, 55.f, 0, 0});
    // The size reads back as 0 x 0 even though the matrix is that of a square frame.
    EXPECT_EQ(cam.get_parameters().frame_width, 0);
    EXPECT_EQ(cam.get_parameters().frame_height, 0);
    // Square: the angle spans both sides.
    EXPECT_NEAR(at(cam.get_projection(), 1, 1), 1.9209821f, 1e-6f);
    EXPECT_NEAR(at(cam.get_projection(), 0, 0), 1.9209821f, 1e-6f);
}

TEST(camera, an_unknown_type_keeps_the_matrix)
{
    zvl::camera cam;
    auto before = cam.get_projection();
    camera_parameters odd{static_cast<projection_type>(2), 1.f, 2.f, 90.f, 100, 100};
    cam.set_parameters(odd);
    // Compared without a tolerance, since the old matrix has to stay untouched while the new
    // parameters are still stored.
    EXPECT_EQ(cam.get_projection(), before);
    EXPECT_EQ(cam.get_parameters(), odd);
}

} // namespace
