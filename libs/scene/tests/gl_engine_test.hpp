#pragma once

// A current OpenGL context with the GL functions loaded and a framebuffer of
// the test's own (4 x 4 unless the fixture asks for another size) bound as
// the host's (a headless context has no usable default framebuffer), and one
// screen-covering draw recorded in a render engine's builders.

#include <zvl/scene/fxr_render_engine.hpp>
#include <zvl/test_support/gl_context.hpp>

#include <zvl/fxr/gl/gl_loader.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>
#include <zvl/scene/internal/render/fxr_renderer/builders/assets_builder.hpp>
#include <zvl/scene/internal/render/fxr_renderer/builders/meshes/mesh_descriptor.hpp>

namespace zvl::test {

class gl_engine_test : public gl_test {
protected:
    explicit gl_engine_test(int host_width = 4, int host_height = 4)
        : m_host_width(host_width), m_host_height(host_height)
    {}

    void SetUp() override
    {
        gl_test::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(gl::load_functions(), 1);
        m_host = std::make_unique<gl_offscreen_target>(context(), m_host_width, m_host_height);
        m_host->bind_draw();
    }

    void TearDown() override
    {
        context().bind_default_framebuffer();
        m_host.reset();
        gl_test::TearDown();
    }

    std::unique_ptr<gl_offscreen_target> m_host;

private:
    int m_host_width;
    int m_host_height;
};

// A triangle covering a square pass of its own (4 x 4 unless told), drawn
// with a material of the given name, fragment source and samplers; its
// vertex shader passes the positions through.
struct covering_draw {
    std::uint32_t pass = 0;
    std::uint32_t mesh = 0;
    std::uint32_t shader = 0;

    covering_draw(fxr_render_engine& engine, const std::string& material_name, const char* fragment_source,
                  std::vector<material_description::sampler> samplers, std::uint32_t side = 4)
    {
        backend_context& builders = engine.get_assets_builder().get_backend_context();
        attachment_descriptor color;
        color.load_op = 1;
        color.texture = builders.get_textures_builder().create_texture({});
        pass = builders.get_passes_builder().create_pass({"rt", side, side, 1.0f, 1, {color}, {}});

        const float triangle[] = {-1, -1, 3, -1, -1, 3};
        const std::uint16_t indices[] = {0, 1, 2};
        mesh_descriptor triangle_mesh;
        triangle_mesh.name = "triangle";
        triangle_mesh.vertex_source_data = data_t::create_non_owning(triangle, sizeof triangle);
        triangle_mesh.static_attributes = {{attribute_type::float32, 2, false, "a_position"}};
        triangle_mesh.vertices_count = 3;
        triangle_mesh.index_source_data = data_t::create_non_owning(indices, sizeof indices);
        mesh = builders.get_mesh_builder().add_mesh(triangle_mesh);

        material_description material;
        material.name = material_name;
        material.vertex_source = "layout(location = 0) in vec2 a_position;\n"
                                 "void main() { gl_Position = vec4(a_position, 0.0, 1.0); }\n";
        material.fragment_source = fragment_source;
        material.samplers = std::move(samplers);
        shader = builders.get_shader_builder().create_shader(material);
    }

    // The frame of the draw, once the engine is built.
    ::zvl::fxr::render_commands commands(fxr_render_engine& engine) const
    {
        auto& resources = engine.get_assets_builder().get_resources_manager();
        return {
            {::zvl::fxr::begin_pass, 0, resources.get_pass(pass).pass, 0xFFFFFFFFu, 0},
            {::zvl::fxr::draw, shader, resources.get_mesh(mesh).drawables[0], 0, 0},
        };
    }
};

} // namespace zvl::test
