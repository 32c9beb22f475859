// A glTF model drawn on Mesa: the loaded mesh, its default material and the
// real glTF shaders put the triangle where its node and the camera say.
#include "../../renderer_common/tests/gltf_builder.hpp"
#include "render_test_support.hpp"

#include <zvl/interfaces/layer.hpp>
#include <zvl/interfaces/mesh_instance.hpp>
#include <zvl/interfaces/render_list.hpp>
#include <zvl/interfaces/render_target.hpp>
#include <zvl/scene/internal/asset_manager/asset_manager.hpp>
#include <zvl/scene/internal/assets/images/attachment.hpp>
#include <zvl/scene/internal/assets/load_gltf/load_gltf.hpp>
#include <zvl/scene/internal/entity/entity.hpp>
#include <zvl/scene/internal/scene/camera.hpp>
#include <zvl/scene/internal/scene/scene.hpp>
#include <zvl/test_support/gl_context.hpp>
#include <zvl/test_support/temp_folder.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/utils/resource_manager.hpp>

#include <fxr/gl/gl_functions.hpp>
#include <fxr/gl/gl_loader.hpp>

#include <glm/glm.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>

namespace {

using namespace zvl;

constexpr int k_size = 32;
// Pixel values as the host target reads them (0xAABBGGRR).
constexpr std::uint32_t k_clear = 0xFFFF0000u;
// The default material samples the effect's light maps; without them the
// surface shows its (black) emissive colour, fully opaque.
constexpr std::uint32_t k_unlit_surface = 0xFF000000u;

class gltf_draw_gl : public test::gl_test {
protected:
    struct square_surface final : asset_manager_delegate {
        std::pair<std::uint32_t, std::uint32_t> get_surface_size() override { return {k_size, k_size}; }
    };

    void SetUp() override
    {
        test::gl_test::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(gl::load_functions(), 1);
        m_host = std::make_unique<test::gl_offscreen_target>(context(), k_size, k_size);
        m_host->bind_draw();
        files.add_url_scheme_handler("file");
        files.add_resource_path(std::string("file://") + ZVL_RESOURCES_DIR);
        files.set_use_cache(false);
        std::filesystem::create_directories(effect_folder());
        effect.prefixes.insert("file://" + effect_folder().string());
        assets = std::make_shared<asset_manager>(surface, test::unreached_reference<video_player>(),
                                                 test::unreached_reference<audio_manager>(), effect);
        owner = std::make_shared<scene>("effect", events, assets, effect, extent{k_size, k_size},
                                        extent{k_size, k_size}, interfaces::render_backend_type::opengl, true);
    }

    void TearDown() override
    {
        meshes.clear();
        images.clear();
        materials.clear();
        components.clear();
        render_targets.clear();
        assets.reset();
        owner.reset();
        gl::glBindFramebuffer(GL_FRAMEBUFFER, 0);
        m_host.reset();
        test::gl_test::TearDown();
    }

    std::filesystem::path effect_folder() const { return folder.path() / "effect"; }

    // Loads the model and draws its component from an entity of a layer
    // whose target is cleared to k_clear.
    void load_into_scene(const std::vector<std::uint8_t>& glb)
    {
        std::ofstream(effect_folder() / "model.glb", std::ios::binary)
            .write(reinterpret_cast<const char*>(glb.data()), static_cast<std::streamsize>(glb.size()));
        load_gltf({*assets, effect, meshes, images, materials, components, render_targets},
                  nlohmann::json::object(), {"model.glb", "model", {}, false});

        auto target = assets->create_render_target("target");
        auto colour = std::dynamic_pointer_cast<assets::attachment>(
            assets->create_image("colour", interfaces::image_type::attachment));
        interfaces::attachment_info info = colour->get_info();
        info.clear_color = {0.f, 0.f, 1.f, 1.f};
        colour->set_info(info);
        target->add_attachment(colour);
        auto layer = interfaces::layer::create("layer");
        auto list = interfaces::render_list::create("list");
        list->add_task(layer, target, std::nullopt);
        owner->set_render_list(list);

        auto e = std::static_pointer_cast<entity>(owner->create_entity("model"));
        e->add_component(components.at("model_mesh_instance"));
        e->add_into_layer(layer);
        owner->get_root()->add_child(e);
    }

    void frame()
    {
        frame_data data;
        owner->update(data, 0, {0.f, 0.f, 0.f, 1.f});
        owner->draw();
    }

    resource_manager files;
    test::temp_folder folder;
    resource_context effect;
    event_manager events;
    square_surface surface;
    std::shared_ptr<asset_manager> assets;
    std::shared_ptr<scene> owner;
    std::unique_ptr<test::gl_offscreen_target> m_host;
    named_objects<interfaces::mesh> meshes;
    named_objects<interfaces::image> images;
    named_objects<interfaces::material> materials;
    named_objects<interfaces::component> components;
    named_objects<interfaces::render_target> render_targets;
};

// Where a point of the model's file lands in the scene: the model's root
// turns metres into millimetres and the file's y-up into the scene's
// z-towards-the-viewer, (x, y, z) -> 1000 (x, -z, y).
glm::vec3 scene_point(const glm::vec3& file_point)
{
    return 1000.f * glm::vec3(file_point.x, -file_point.z, file_point.y);
}

// The pixel (counted from the bottom row) a scene point falls into under a
// square perspective camera of 90 degrees at the origin: x / -z and y / -z
// span -1 .. 1 across the target.
std::pair<int, int> projected_pixel(const glm::vec3& p)
{
    const auto to_pixel = [](float ndc) { return static_cast<int>(std::floor((ndc * 0.5f + 0.5f) * k_size)); };
    return {to_pixel(p.x / -p.z), to_pixel(p.y / -p.z)};
}

TEST_F(gltf_draw_gl, a_rigid_triangle_with_the_default_material_lands_where_its_node_and_the_camera_put_it)
{
    // One triangle without material or skin, facing the camera once the
    // model's axes are turned; its node scales it and moves it off-centre,
    // half a metre in front of the camera.
    const glm::vec3 corners[] = {{0, 0, 0}, {1, 0, 0}, {0, 0, -1}};
    const glm::vec3 translation{0.1f, -0.5f, 0.05f};
    const float scale = 0.25f;

    gltf::test::model_builder b;
    tinygltf::Primitive triangle;
    std::vector<float> positions;
    for (const glm::vec3& c : corners)
        positions.insert(positions.end(), {c.x, c.y, c.z});
    triangle.attributes["POSITION"] = b.floats(positions, TINYGLTF_TYPE_VEC3);
    const int node = b.add_node(b.add_mesh(triangle));
    b.model.nodes[static_cast<std::size_t>(node)].translation = {translation.x, translation.y, translation.z};
    b.model.nodes[static_cast<std::size_t>(node)].scale = {scale, scale, scale};
    b.add_scene({node});
    load_into_scene(b.glb());
    ASSERT_EQ(materials.count("default_0"), 1u);

    owner->get_camera()->set_parameters({interfaces::projection_type::perspective, 0, 0, 90.f, k_size, k_size});
    owner->render_engine().build(render_surface{}, *owner);
    ASSERT_TRUE(owner->render_engine().is_built());
    frame();

    glm::vec3 centroid(0.f);
    for (const glm::vec3& c : corners)
        centroid += scene_point(translation + scale * c) / 3.f;
    const auto [cx, cy] = projected_pixel(centroid);
    ASSERT_EQ(std::pair(cx, cy), std::pair(21, 17)); // inside the target, off its centre
    EXPECT_EQ(m_host->pixel(cx, cy), k_unlit_surface) << std::hex << m_host->pixel(cx, cy);
    for (const auto& [x, y] : {std::pair{0, 0}, {k_size - 1, 0}, {0, k_size - 1}, {k_size - 1, k_size - 1}})
        EXPECT_EQ(m_host->pixel(x, y), k_clear) << std::hex << m_host->pixel(x, y) << " at " << std::dec << x
                                                << ", " << y;
    // The node's offset shows: the point mirrored about the centre is clear.
    EXPECT_EQ(m_host->pixel(k_size - 1 - cx, k_size - 1 - cy), k_clear);
    EXPECT_EQ(context().take_errors(), std::vector<std::string>{});
}

} // namespace
