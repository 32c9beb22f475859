// A video's frames drawn by the OpenGL back end: the frame's own texture
// is what a material sampling the video shows.

#include "gl_engine_test.hpp"
#include "render_test_support.hpp"

#include <zvl/audio_player/video_player.hpp>
#include <zvl/scene/internal/assets/images/video.hpp>
#include <zvl/scene/internal/assets/images/video_frame.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/utils/resource_manager.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

using namespace zvl;

// A decoder whose only frame is a GL texture the test made.
class texture_decoder final : public video_track::p_impl {
public:
    // Carries its picture only as a texture name: the pixel descriptor is empty and the component
    // count is 0, so magenta on screen can't have come from an upload of CPU pixels.
    class frame final : public video_track::frame::p_impl {
    public:
        explicit frame(std::uint32_t texture) : p_impl(0, texture) {}
        pixel_descriptor get_pixel_data() const override { return {}; }
        std::int32_t get_components() const override { return 0; }
        bool is_empty() const override { return false; }
        // The frame's width, with the height below; the 1 returned here is what the test later
        // expects from the clip's get_width().
        std::uint64_t get_value_a() const override { return 1; }
        std::uint64_t get_value_b() const override { return 1; }
        bool get_flag() const override { return true; }
    };

    texture_decoder(std::int32_t filtering, loading_callback on_loaded, std::uint32_t texture)
        : p_impl(filtering, std::move(on_loaded)), m_texture(texture)
    {}
    std::unique_ptr<video_track::frame::p_impl> decode_next() override
    {
        // exchange returns the old flag while setting it, so the first call passes and hands out
        // the frame, and later calls return null. Seeking doesn't reset the flag.
        if (std::exchange(m_given, true))
            return nullptr;
        return std::make_unique<frame>(m_texture);
    }
    double get_floating_value() const override { return 0; }
    void seek_impl(std::uint64_t, bool) override {}

private:
    // Only the name is held; nothing here deletes the texture, which belongs to the test.
    std::uint32_t m_texture;
    bool m_given = false;
};

// Samples the centre of the texture for each fragment, so the result doesn't depend on texture
// coordinates from the vertex stage.
const char* k_fragment = "uniform sampler2D u_video;\n"
                         "layout(location = 0) out vec4 frag_color;\n"
                         "void main() { frag_color = texture(u_video, vec2(0.5)); }\n";

using video_gl = test::gl_engine_test;

TEST_F(video_gl, a_material_sampling_the_video_shows_the_frames_texture)
{
    fxr_render_engine engine({4, 4}, {4, 4}, interfaces::render_backend_type::opengl, nullptr, true);
    resource_context context;
    video_player player;
    player.pause();

    const std::uint8_t magenta[] = {255, 0, 255, 255};
    const test::gl_color_texture texture(test::gl_test::context(), magenta);
    const unsigned picture = texture.name();

    {
        // The clip and the draw live in this inner scope so that they are released before the
        // check that the texture still exists, while the engine is still alive.
        auto clip = std::make_shared<assets::video>("clip", &engine, context, player);
        // Set before the load, so that the track is made around the test's decoder. The source
        // argument is ignored, so the descriptor 3 passed below never reaches the decoder.
        clip->set_track_maker([picture](const assets::video::track_source&,
                                        video_track::p_impl::loading_callback on_loaded, std::int32_t filtering) {
            return std::make_unique<video_track>(
                std::make_unique<texture_decoder>(filtering, std::move(on_loaded), picture));
        });
        // Taken before any frame exists: the material is bound to the clip's own handle, never to
        // the decoder's texture name.
        const auto video_texture = static_cast<std::uint32_t>(clip->get_texture_handle());

        // Made before the build, because the engine creates pipelines only then.
        const test::covering_draw draw(engine, "shows the video", k_fragment, {{"u_video", video_texture}});

        clip->load_by_fd(3, nullptr);
        clip->play();
        engine.build({}, test::empty_scene());
        ASSERT_TRUE(engine.is_built());

        // The player's tracks go first, then the clip; a width of 1 afterwards shows that the
        // frame has reached the clip.
        player.update_tracks(false);
        clip->update(frame_data{});
        EXPECT_EQ(clip->get_width(), 1);

        // 4 x 4 pixels of 4 bytes make 64 bytes, so offset 60 below is the sixteenth and last
        // pixel. Checking it with the first covers two opposite corners.
        std::vector<std::uint8_t> pixels(4 * 4 * 4);
        ASSERT_TRUE(engine.backend()->render_and_read(draw.commands(engine), pixels));
        EXPECT_EQ(test::bytes_of(pixels.data(), 4), (std::vector<std::uint8_t>{255, 0, 255, 255}));
        EXPECT_EQ(test::bytes_of(pixels.data() + 60, 4), (std::vector<std::uint8_t>{255, 0, 255, 255}));
    }
    // The decoder's texture stays the decoder's.
    EXPECT_TRUE(texture.exists());
}

} // namespace
