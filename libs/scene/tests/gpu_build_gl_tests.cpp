#include "render_test_support.hpp"

#include <zvl/scene/internal/parameter.hpp>
#include <zvl/scene/internal/render/fxr_renderer/builders/parameters/parameters_block.hpp>
#include <zvl/test_support/gl_context.hpp>

#include <fxr/gl/gl_functions.hpp>
#include <fxr/gl/gl_loader.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace zvl;

const char* k_vertex = "layout(location = 0) in vec2 a_position;\n"
                       "void main() { gl_Position = vec4(a_position, 0.0, 1.0); }\n";
const char* k_fragment = "uniform sampler2D u_image;\n"
                         "layout(location = 0) out vec4 frag_color;\n"
                         "void main() {\n"
                         "#ifdef ZVL_HAS_PARAM_u_color\n"
                         "    frag_color = u_color * texture(u_image, vec2(0.5));\n"
                         "#endif\n"
                         "}\n";

class gpu_build_gl : public test::gl_test {
protected:
    void SetUp() override
    {
        test::gl_test::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(gl::load_functions(), 1);
        // A headless context has no usable default framebuffer: the host's
        // framebuffer is one of the test's own.
        m_host = std::make_unique<test::gl_offscreen_target>(context(), 4, 4);
        m_host->bind_draw();
    }

    void TearDown() override
    {
        gl::glBindFramebuffer(GL_FRAMEBUFFER, 0);
        m_host.reset();
        test::gl_test::TearDown();
    }

    std::unique_ptr<test::gl_offscreen_target> m_host;
};

std::uint32_t pixel_texture(textures_builder& textures, std::vector<std::uint8_t>& rgba)
{
    texture_upload upload;
    upload.name = "pixel";
    upload.width = 1;
    upload.height = 1;
    upload.format = 3;
    upload.filtering = 1;
    upload.tiling = 1;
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
    const std::uint32_t target = context.get_textures_builder().create_texture({});

    attachment_descriptor color;
    color.load_op = 1;
    color.texture = target;
    const std::uint32_t pass = context.get_passes_builder().create_pass({"rt", 4, 4, 1.0f, 1, {color}, {}});

    const float triangle[] = {-1, -1, 3, -1, -1, 3};
    const std::uint16_t indices[] = {0, 1, 2};
    mesh_descriptor mesh;
    mesh.name = "triangle";
    mesh.vertex_source_data = data_t::create_non_owning(triangle, sizeof triangle);
    mesh.static_attributes = {{attribute_type::float32, 2, false, "a_position"}};
    mesh.vertices_count = 3;
    mesh.index_source_data = data_t::create_non_owning(indices, sizeof indices);
    const std::uint32_t mesh_handler = context.get_mesh_builder().add_mesh(mesh);

    material_description material;
    material.name = "mat";
    material.vertex_source = k_vertex;
    material.fragment_source = k_fragment;
    material.samplers = {{"u_image", red_texture}};
    const std::uint32_t shader = context.get_shader_builder().create_shader(material);

    auto block = std::make_shared<parameters_block>("mat", engine);
    auto tint = make_parameter("u_color");
    block->add_parameter(tint);
    tint->set_vector4({0.0f, 1.0f, 1.0f, 1.0f});
    engine.set_shader_texture(shader, 0, white_texture);

    engine.build({}, test::empty_scene());
    ASSERT_TRUE(engine.is_built());

    const ::fxr::frame_resources& resources = engine.get_assets_builder().get_resources();
    for (std::uint32_t t : {red_texture, white_texture}) {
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

    const ::fxr::render_commands commands = {
        {::fxr::begin_pass, 0, engine.get_assets_builder().get_resources_manager().get_pass(pass).pass, 0xFFFFFFFFu, 0},
        {::fxr::draw, shader, view.drawables[0], 0, 0},
    };
    std::vector<std::uint8_t> pixels(4 * 4 * 4);
    ASSERT_TRUE(engine.backend()->render_and_read(commands, pixels));
    // The pending binding (white) and the pending value (cyan) both arrived.
    EXPECT_EQ(test::bytes_of(pixels.data(), 4), (std::vector<std::uint8_t>{0, 255, 255, 255}));
    EXPECT_EQ(test::bytes_of(pixels.data() + 60, 4), (std::vector<std::uint8_t>{0, 255, 255, 255}));

    // After the build a change goes straight to the uniform memory.
    tint->set_vector4({1.0f, 1.0f, 0.0f, 1.0f});
    ASSERT_TRUE(engine.backend()->render_and_read(commands, pixels));
    EXPECT_EQ(test::bytes_of(pixels.data(), 4), (std::vector<std::uint8_t>{255, 255, 0, 255}));
}

} // namespace
