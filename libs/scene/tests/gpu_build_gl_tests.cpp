/*
 * Runs the render engine's build on an OpenGL context and checks both what it leaves in memory and
 * what it draws. Textures, a shader and a mesh are recorded first, a parameter value and a texture
 * binding are set next, and only then does the build run. Pixels read back afterwards show whether
 * those early changes survived, and a second draw shows that a later change needs no new build.
 */
#include "gl_engine_test.hpp"
#include "render_test_support.hpp"

#include <zvl/scene/internal/parameter.hpp>
#include <zvl/scene/internal/render/fxr_renderer/builders/parameters/parameters_block.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace zvl;

// The colour is written only when ZVL_HAS_PARAM_u_color is defined, and the source does not
// declare u_color itself, so the parameter has to be added before the build.
const char* k_fragment = "uniform sampler2D u_image;\n"
                         "layout(location = 0) out vec4 frag_color;\n"
                         "void main() {\n"
                         "#ifdef ZVL_HAS_PARAM_u_color\n"
                         "    frag_color = u_color * texture(u_image, vec2(0.5));\n"
                         "#endif\n"
                         "}\n";

using gpu_build_gl = test::gl_engine_test;

std::uint32_t pixel_texture(textures_builder& textures, std::vector<std::uint8_t>& rgba)
{
    texture_upload upload;
    upload.name = "pixel";
    upload.width = 1;
    upload.height = 1;
    upload.format = 3;
    upload.filtering = 1;
    upload.tiling = 1;
    // The upload borrows the caller's bytes, so the vector must stay alive and keep its size until
    // they have been read; the test holds both vectors in its own scope.
    upload.data = data_t::create_non_owning(rgba.data(), rgba.size());
    return textures.create_texture(upload);
}

// The scene's road: records through the builders, values and bindings set
// before the build, then one draw through the OpenGL back end.
TEST_F(gpu_build_gl, builds_the_back_end_frees_cpu_copies_and_replays_pending_changes)
{
    fxr_render_engine engine({4, 4}, {4, 4}, interfaces::render_backend_type::opengl, nullptr, true);
    backend_context& context = engine.get_assets_builder().get_backend_context();

    std::vector<std::uint8_t> red = {255, 0, 0, 255};
    std::vector<std::uint8_t> white = {255, 255, 255, 255};
    const std::uint32_t red_texture = pixel_texture(context.get_textures_builder(), red);
    const std::uint32_t white_texture = pixel_texture(context.get_textures_builder(), white);
    const test::covering_draw draw(engine, "mat", k_fragment, {{"u_image", red_texture}});
    const std::uint32_t shader = draw.shader;
    const std::uint32_t mesh_handler = draw.mesh;

    auto block = std::make_shared<parameters_block>("mat", engine);
    auto tint = make_parameter("u_color");
    block->add_parameter(tint);
    tint->set_vector4({0.0f, 1.0f, 1.0f, 1.0f});
    // White replaces the red texture given to the draw. Red times the cyan tint would be black, so
    // the cyan pixel checked below proves that this binding was used.
    engine.set_shader_texture(shader, 0, white_texture);

    engine.build({}, test::unused_scene());
    ASSERT_TRUE(engine.is_built());

    const ::zvl::fxr::frame_resources& resources = engine.get_assets_builder().get_resources();
    for (std::uint32_t t : {red_texture, white_texture}) {
        // The pixels go once they are uploaded, but the sampling settings have to stay: the two 1s
        // are the filtering and tiling passed in pixel_texture.
        EXPECT_TRUE(resources.textures[t].data.empty());
        EXPECT_EQ(resources.textures[t].min_filter, 1u);
        EXPECT_EQ(resources.textures[t].wrap_s, 1u);
    }
    EXPECT_TRUE(resources.shaders[shader].vertex_shader.empty());
    EXPECT_TRUE(resources.shaders[shader].fragment_shader.empty());
    ASSERT_EQ(resources.shaders[shader].samplers.size(), 1u);
    EXPECT_EQ(resources.shaders[shader].samplers[0].name, "u_image");
    const mesh_view& view = engine.get_assets_builder().get_resources_manager().get_mesh(mesh_handler);
    EXPECT_TRUE(resources.vertex_sources[view.vertex_source].static_data.empty());
    EXPECT_EQ(resources.vertex_sources[view.vertex_source].attribute_names, (std::vector<std::string>{"a_position"}));
    EXPECT_TRUE(resources.index_sources[view.index_source].data.empty());

    const ::zvl::fxr::render_commands commands = draw.commands(engine);
    std::vector<std::uint8_t> pixels(4 * 4 * 4);
    ASSERT_TRUE(engine.backend()->render_and_read(commands, pixels));
    // The pending binding (white) and the pending value (cyan) both arrived.
    EXPECT_EQ(test::bytes_of(pixels.data(), 4), (std::vector<std::uint8_t>{0, 255, 255, 255}));
    // Sixteen pixels of 4 bytes make 64, so offset 60 is the last pixel, the corner opposite the
    // first.
    EXPECT_EQ(test::bytes_of(pixels.data() + 60, 4), (std::vector<std::uint8_t>{0, 255, 255, 255}));

    // After the build a change goes straight to the uniform memory.
    tint->set_vector4({1.0f, 1.0f, 0.0f, 1.0f});
    // The same recorded commands are drawn again, so the yellow can come only from the changed
    // parameter.
    ASSERT_TRUE(engine.backend()->render_and_read(commands, pixels));
    EXPECT_EQ(test::bytes_of(pixels.data(), 4), (std::vector<std::uint8_t>{255, 255, 0, 255}));
}

} // namespace
