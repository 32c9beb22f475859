/*
 * Draws small scenes through the OpenGL back end and checks the pixels that land in the host
 * framebuffer. A test takes a layer whose task clears its target to blue, adds an entity with a
 * red material to it, sets the camera and builds the render engine. After the build it changes
 * visibility, colour, position or layer membership and draws a frame before each look at the
 * pixels. Blue therefore means that nothing was drawn at a pixel, and red that the mesh reached
 * it. Scene objects must be in place before the build unless a test is about joining later.
 */
#include "scene_gl_test.hpp"

#include <zvl/interfaces/layer.hpp>
#include <zvl/interfaces/mesh_instance.hpp>
#include <zvl/interfaces/parameter.hpp>
#include <zvl/interfaces/mesh.hpp>
#include <zvl/interfaces/render_list.hpp>
#include <zvl/interfaces/render_target.hpp>
#include <zvl/interfaces/transformation_3d.hpp>
#include <zvl/scene/internal/assets/images/attachment.hpp>
#include <zvl/scene/internal/assets/materials/material.hpp>
#include <zvl/scene/internal/entity/entity.hpp>
#include <zvl/scene/internal/scene/camera.hpp>
#include <zvl/test_support/gl_context.hpp>
#include <zvl/types/frame_data.hpp>

#include <zvl/fxr/gl/gl_loader.hpp>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace zvl;

// Side of the square framebuffer in pixels. The tests give the orthographic camera a frame of the
// same size, so one scene unit is one pixel and the centre lies at 8.
constexpr int k_size = 16;

// Places the mesh with the scene's matrices, so translations and the
// camera show in the pixels.
const char* k_vertex = "layout(location = 0) in vec2 attrib_pos;\n"
                       "void main() { gl_Position = zvl_MVP * vec4(attrib_pos, 0.0, 1.0); }\n";
// The pixel is the material's colour parameter.
const char* k_fragment = "layout(location = 0) out vec4 frag_color;\n"
                         "void main() { frag_color = u_color; }\n";

// A scene drawn with the OpenGL back end into a framebuffer of the test's
// own, which stands for the host's.
class scene_pixels_gl : public test::scene_gl_test {
protected:
    scene_pixels_gl() : scene_gl_test(k_size) {}

    // Pixel values as the host target reads them (0xAABBGGRR).
    static constexpr std::uint32_t k_blue = 0xFFFF0000u;
    static constexpr std::uint32_t k_red = 0xFF0000FFu;
    static constexpr std::uint32_t k_green = 0xFF00FF00u;

    // An entity drawing the built-in mesh with a material whose colour is
    // the returned parameter.
    std::shared_ptr<entity> coloured(const std::string& builtin_mesh, const std::shared_ptr<interfaces::layer>& layer,
                                     std::shared_ptr<interfaces::parameter>& colour)
    {
        // The callback only runs when a material of this name is created, so registration has to
        // come before create_material. It captures the fixture, whose scene and assets are
        // released in TearDown.
        assets->register_builtin_material("flat", [this](const std::string& name, const std::string&) {
            auto made = std::make_shared<assets::material>(name, owner->render_engine(), k_vertex, k_fragment);
            interfaces::state writes_colour;
            // Colour writing is switched on explicitly because the pixels are all these tests look
            // at. Depth writing is off, so a drawn mesh leaves no depth behind.
            writes_colour.color_write = true;
            writes_colour.z_write = false;
            made->set_state(writes_colour);
            return made;
        });
        auto material = assets->create_material("$builtin$flat", "");
        // The name has to match the u_color that the fragment shader reads. The parameter goes
        // back to the caller, who can then change the colour of a material that is already built.
        colour = interfaces::parameter::create("u_color");
        colour->set_vector4({1.f, 0.f, 0.f, 1.f});
        material->add_parameter(colour);

        auto mesh = assets->create_static_mesh(builtin_mesh);
        assets->upload_mesh_data(mesh, "$builtin$" + builtin_mesh);
        auto instance = interfaces::mesh_instance::create();
        instance->set_mesh(mesh);
        // The material is bound to the first sub-geometry by its name; at(0) throws if the mesh
        // has none, so a mesh that failed to load does not pass as an invisible one.
        instance->set_sub_geometry_material(mesh->get_sub_geometries().at(0), material);
        instance->set_visible(true);
        auto e = std::static_pointer_cast<entity>(owner->create_entity("drawn"));
        e->add_component(instance->as_component());
        e->add_into_layer(layer);
        owner->get_root()->add_child(e);
        return e;
    }

    // Columns of a row whose pixel is red.
    std::vector<int> red_columns(int y) const
    {
        // Columns come out in ascending order, so a result can be compared directly with a list
        // such as 6, 7, 8, 9. The match is exact: a blended edge pixel would not count as red.
        std::vector<int> columns;
        for (int x = 0; x < k_size; ++x)
            if (m_host->pixel(x, y) == k_red)
                columns.push_back(x);
        return columns;
    }
};

TEST_F(scene_pixels_gl, a_code_built_scene_draws_its_parameter_colour_over_the_cleared_target)
{
    auto layer = blue_target_task();
    std::shared_ptr<interfaces::parameter> colour;
    auto e = coloured("meshes/fs_tri", layer, colour);
    auto instance = e->get_component(interfaces::component_type::mesh_instance)->as_mesh_instance();
    // The triangle, scaled to pixels, covers the whole target.
    owner->get_camera()->set_parameters({interfaces::projection_type::orthographic, 0, 0, 0, k_size, k_size});
    auto placement = e->get_component(interfaces::component_type::transformation)->as_transformation();
    // Half the frame is 8 units, so mesh coordinates from -1 to 1 stretch over the 16 pixels. With
    // full cover, one sampled pixel is enough to tell what was drawn.
    placement->set_scale({k_size / 2.f, k_size / 2.f, 1.f});
    placement->set_translation({0.f, 0.f, -10.f});
    owner->render_engine().build(render_surface{}, *owner);
    ASSERT_TRUE(owner->render_engine().is_built());

    // The hidden frame comes first to show that the clear reaches the host framebuffer by itself.
    // Without it, the red below could not be told from a target that is red anyway.
    instance->set_visible(false);
    frame();
    EXPECT_EQ(m_host->pixel(3, 5), k_blue) << std::hex << m_host->pixel(3, 5);

    instance->set_visible(true);
    frame();
    EXPECT_EQ(m_host->pixel(3, 5), k_red) << std::hex << m_host->pixel(3, 5);

    // A value set after the build shows in the next frame.
    colour->set_vector4({0.f, 1.f, 0.f, 1.f});
    frame();
    EXPECT_EQ(m_host->pixel(3, 5), k_green) << std::hex << m_host->pixel(3, 5);
    // Pixels can be right although a GL call failed, so the errors the context gathered are
    // checked as well.
    EXPECT_EQ(context().take_errors(), std::vector<std::string>{});
}

TEST_F(scene_pixels_gl, a_translation_moves_the_quad_by_as_many_pixels_under_an_orthographic_camera)
{
    auto layer = blue_target_task();
    std::shared_ptr<interfaces::parameter> colour;
    auto e = coloured("meshes/quad", layer, colour);
    owner->get_camera()->set_parameters({interfaces::projection_type::orthographic, 0, 0, 0, k_size, k_size});
    auto placement = e->get_component(interfaces::component_type::transformation)->as_transformation();
    placement->set_scale({2.f, 2.f, 1.f});
    // The build comes before the first translation, so the shifts below show only if the placement
    // is read again for each frame.
    owner->render_engine().build(render_surface{}, *owner);

    placement->set_translation({0.f, 0.f, -10.f});
    frame();
    const std::vector<int> centred = red_columns(k_size / 2);
    // A quad from -1 to 1 scaled by 2 spans -2 to 2, which around the centre at 8 covers columns 6
    // to 9. This has to be an assertion that stops the test: with an empty list, the shifted list
    // would be empty too and the loop would prove nothing.
    ASSERT_EQ(centred, (std::vector<int>{6, 7, 8, 9}));

    // A shift of 3 gives columns 9 to 12 and one of -5 gives 1 to 4. Both stay inside 0 to 15, so
    // no column is cut off. Whole numbers keep the cast to int exact.
    for (float dx : {3.f, -5.f}) {
        placement->set_translation({dx, 0.f, -10.f});
        frame();
        std::vector<int> shifted = centred;
        for (int& x : shifted)
            x += static_cast<int>(dx);
        EXPECT_EQ(red_columns(k_size / 2), shifted) << dx;
    }
    EXPECT_EQ(context().take_errors(), std::vector<std::string>{});
}

// A member that joins the drawn layer after the build shows in the next
// frame's pixels, whether it took its mesh instance before joining the
// layer or after.
TEST_F(scene_pixels_gl, a_member_joining_after_the_build_is_drawn_whichever_it_took_first)
{
    auto layer = blue_target_task();
    std::shared_ptr<interfaces::parameter> colour;
    auto first = coloured("meshes/fs_tri", layer, colour);
    auto shown = first->get_component(interfaces::component_type::mesh_instance)->as_mesh_instance();
    owner->get_camera()->set_parameters({interfaces::projection_type::orthographic, 0, 0, 0, k_size, k_size});
    // The triangle, scaled to pixels, covers the whole target.
    const auto place = [](const std::shared_ptr<entity>& e) {
        auto placement = e->get_component(interfaces::component_type::transformation)->as_transformation();
        placement->set_scale({k_size / 2.f, k_size / 2.f, 1.f});
        placement->set_translation({0.f, 0.f, -10.f});
    };
    place(first);
    owner->render_engine().build(render_surface{}, *owner);
    ASSERT_TRUE(owner->render_engine().is_built());
    frame();
    EXPECT_EQ(m_host->pixel(3, 5), k_red) << std::hex << m_host->pixel(3, 5);
    // The first entity leaves the layer but stays in the scene, since its draw index is borrowed
    // below. From here on red can come only from the late entity, and the blue frame confirms
    // that.
    first->remove_from_layer(layer);
    frame();
    EXPECT_EQ(m_host->pixel(3, 5), k_blue) << std::hex << m_host->pixel(3, 5);

    for (const bool instance_first : {true, false}) {
        const char* order = instance_first ? "mesh instance, then layer" : "layer, then mesh instance";
        auto late = std::static_pointer_cast<entity>(owner->create_entity("late"));
        owner->get_root()->add_child(late);
        // Draw indices are handed out at the build: a later entity draws
        // with the placement of one made before it.
        late->set_draw_index(*first->draw_index());
        // The index still belongs to the first entity, so the late one is marked as a borrower and
        // not as its owner.
        late->set_owns_draw_index(false);
        auto instance = interfaces::mesh_instance::create();
        // Mesh and material are those of the first entity, which were there at the build. What is
        // new to the engine is just the entity and its mesh instance.
        instance->set_mesh(shown->get_mesh());
        const std::string sub_geometry = shown->get_mesh()->get_sub_geometries().at(0);
        instance->set_sub_geometry_material(sub_geometry, shown->get_sub_geometry_material(sub_geometry));
        instance->set_visible(true);
        if (instance_first) {
            late->add_component(instance->as_component());
            late->add_into_layer(layer);
        } else {
            late->add_into_layer(layer);
            late->add_component(instance->as_component());
        }
        frame();
        EXPECT_EQ(m_host->pixel(3, 5), k_red) << order << " " << std::hex << m_host->pixel(3, 5);
        // Taking the entity off the layer restores the blue frame, so the second round cannot pass
        // on what the first one drew.
        late->remove_from_layer(layer);
        frame();
        EXPECT_EQ(m_host->pixel(3, 5), k_blue) << order << " " << std::hex << m_host->pixel(3, 5);
    }
    EXPECT_EQ(context().take_errors(), std::vector<std::string>{});
}

} // namespace
