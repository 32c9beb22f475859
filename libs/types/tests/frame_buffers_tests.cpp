#include <zvl/types/frame_buffers.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/types/image_factories.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace zvl {
namespace {

constexpr std::uint32_t width = 640;
constexpr std::uint32_t height = 480;

std::vector<std::uint8_t> pattern(std::size_t bytes, std::uint8_t seed)
{
    std::vector<std::uint8_t> v(bytes);
    for (std::size_t i = 0; i < bytes; ++i)
        v[i] = static_cast<std::uint8_t>(i * 31 + seed + (i >> 9));
    return v;
}

// One per-frame road: makes the frame's own image from host pixels made
// with the seed, as a camera frame would go.
struct frame_road {
    const char* name;
    std::function<full_image_t(std::uint8_t seed)> make;
};

full_image_t turned_rgba(std::uint8_t seed, camera_orientation orientation, bool mirrored)
{
    std::vector<std::uint8_t> host = pattern(std::size_t(width) * height * 4, seed);
    full_image_t img =
        make_full_image_from_nonplanar_bpc8_no_copy(image_format(width, height, orientation, mirrored),
                                                    interfaces::pixel_format::rgba, host.data(), width * 4, [] {});
    // The wrapped host pixels go when this returns: turn while they live.
    img.normalize_orientation();
    return img;
}

const frame_road roads[] = {
    {"rgba_quarter_turn", [](std::uint8_t s) { return turned_rgba(s, camera_orientation::deg_90, false); }},
    {"rgba_mirrored", [](std::uint8_t s) { return turned_rgba(s, camera_orientation::deg_0, true); }},
    {"nv12_quarter_turn",
     [](std::uint8_t s) {
         std::vector<std::uint8_t> y = pattern(std::size_t(width) * height, s);
         std::vector<std::uint8_t> uv = pattern(std::size_t(width) * height / 2, std::uint8_t(s + 1));
         full_image_t img = make_full_image_from_biplanar_yuv(
             image_format(width, height, camera_orientation::deg_270), y.data(), int(width), uv.data(), int(width),
             yuv_format_t{color_range::video, color_std::bt601, yuv_layout::nv12});
         img.normalize_orientation();
         return img;
     }},
    {"rgba_padded_host_copy",
     [](std::uint8_t s) {
         const std::uint32_t stride = width * 4 + 64;
         std::vector<std::uint8_t> host = pattern(std::size_t(stride) * height, s);
         return make_full_image_from_nonplanar_bpc8_no_copy(image_format(width, height), interfaces::pixel_format::rgba,
                                                            host.data(), stride, [] {});
     }},
};

std::vector<std::uint8_t> plane_bytes(const full_image_t& img, std::size_t bytes)
{
    return {img.get_base_ptr(), img.get_base_ptr() + bytes};
}

class frame_buffer_reuse : public testing::TestWithParam<frame_road> {};

TEST_P(frame_buffer_reuse, steady_frames_allocate_no_buffer_and_get_their_own_pixels)
{
    const auto& road = GetParam();
    const std::size_t bytes = std::size_t(width) * height;
    // The first frames fill the emptied pool; the pixels a frame of seed 9
    // gets must not depend on where its buffers come from.
    release_frame_buffers();
    const std::size_t cold = frame_buffer_allocations();
    const std::vector<std::uint8_t> expected = plane_bytes(road.make(9), bytes);
    plane_bytes(road.make(9), bytes);
    const std::size_t allocations = frame_buffer_allocations();
    EXPECT_GT(allocations, cold);
    for (int round = 0; round < 3; ++round) {
        // Another picture in the same buffers, then the first one again.
        EXPECT_NE(plane_bytes(road.make(200), bytes), expected);
        EXPECT_EQ(plane_bytes(road.make(9), bytes), expected);
    }
    EXPECT_EQ(frame_buffer_allocations(), allocations);
}

INSTANTIATE_TEST_SUITE_P(roads, frame_buffer_reuse, testing::ValuesIn(roads),
                         [](const testing::TestParamInfo<frame_road>& info) { return info.param.name; });

TEST(frame_buffers, frames_in_flight_never_share_a_buffer)
{
    std::vector<full_image_t> in_flight;
    for (std::uint8_t seed = 0; seed < 6; ++seed)
        in_flight.push_back(roads[0].make(seed));
    for (std::size_t a = 0; a < in_flight.size(); ++a) {
        for (std::size_t b = a + 1; b < in_flight.size(); ++b) {
            EXPECT_NE(in_flight[a].get_base_ptr(), in_flight[b].get_base_ptr());
        }
    }
    // Once the kept buffers are dropped (the player went), frames released
    // afterwards are freed too: the next frame allocates again.
    release_frame_buffers();
    in_flight.clear();
    const std::size_t allocations = frame_buffer_allocations();
    roads[0].make(1);
    EXPECT_GT(frame_buffer_allocations(), allocations);
}

} // namespace
} // namespace zvl
