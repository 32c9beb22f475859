/*
 * Draws the empty effect through real OpenGL at 4 x 4 pixels and compares the effect's output,
 * read back into memory, with what lands in the host's framebuffer. A context has to go through
 * init, load and activate before a draw gives it something to copy. Painting the host red
 * beforehand shows whether a copy took place.
 */
#include "effect_services.hpp"
#include "gl_engine_test.hpp"

#include <zvl/types/data_t.hpp>
#include <zvl/types/frame_data.hpp>

#include <cstring>

namespace zvl {
namespace {

constexpr std::uint32_t k_red = 0xFF0000FFu; // 0xAABBGGRR

// The empty effect drawn by the OpenGL back end on Mesa, copied into the
// host's bound framebuffer.
class effect_context_gl : public test::gl_engine_test, protected test::effect_services {
protected:
    void clear_host_to_red() { m_host->clear(1.f, 0.f, 0.f, 1.f); }
};

TEST_F(effect_context_gl, the_output_reaches_the_bound_framebuffer_and_the_read_back)
{
    const auto made = empty_effect_context({4, 4}, {4, 4});
    scene_effect_context& context = *made;
    context.init();
    context.load("", "");
    ASSERT_EQ(context.state(), 2);
    context.activate(4, 4, 4, 4);
    // The OpenGL back end has no native record.
    EXPECT_EQ(context.native_device(), nullptr);

    frame_data frame;
    frame.timestamp = 0;
    context.draw(frame, 4, 4);
    data_t output;
    ASSERT_EQ(context.read_pixels(output), interfaces::pixel_format::rgba);
    // 4 x 4 pixels of 4 bytes each.
    ASSERT_EQ(output.size, 64u);
    std::uint32_t first = 0;
    std::memcpy(&first, output.data, 4);
    // If the output were red itself, the comparison below could pass without a copy.
    ASSERT_NE(first, k_red);

    clear_host_to_red();
    ASSERT_EQ(m_host->pixel(0, 0), k_red);
    context.draw_into_bound_framebuffer(4, 4);
    // The first pixel stands for the whole output, so the copy must give one colour everywhere.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(m_host->pixel(x, y), first) << x << ", " << y;
    expect_no_gl_errors();
}

TEST_F(effect_context_gl, before_the_activation_nothing_is_copied)
{
    const auto made = empty_effect_context({4, 4}, {4, 4});
    scene_effect_context& context = *made;
    context.draw_into_bound_framebuffer(4, 4); // no scene: nothing happens
    context.init();
    clear_host_to_red();
    context.draw_into_bound_framebuffer(4, 4);
    // Still red: an initialised context that was not activated leaves the host's picture alone.
    EXPECT_EQ(m_host->pixel(0, 0), k_red);
}

} // namespace
} // namespace zvl
