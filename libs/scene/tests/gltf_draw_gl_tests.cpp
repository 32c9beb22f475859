// A glTF model drawn on Mesa: the loaded mesh, its default material and the
// real glTF shaders put the triangle where its node and the camera say.
#include "../../renderer_common/tests/gltf_builder.hpp"
#include "scene_gl_test.hpp"

#include <zvl/interfaces/layer.hpp>
#include <zvl/interfaces/mesh_instance.hpp>
#include <zvl/interfaces/render_list.hpp>
#include <zvl/interfaces/render_target.hpp>
#include <zvl/interfaces/texture.hpp>
#include <zvl/interfaces/transformation_3d.hpp>
#include <zvl/interfaces/physics_simulator.hpp>
#include <zvl/scene/asset_manager.hpp>
#include <zvl/scene/internal/assets/images/attachment.hpp>
#include <zvl/scene/internal/assets/load_gltf/load_gltf.hpp>
#include <zvl/scene/internal/entity/entity.hpp>
#include <zvl/scene/internal/scene/camera.hpp>
#include <zvl/scene/scene.hpp>
#include <zvl/test_support/gl_context.hpp>
#include <zvl/test_support/temp_folder.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/utils/resource_manager.hpp>

#include <zvl/fxr/gl/gl_loader.hpp>

#include <glm/glm.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>

namespace {

using namespace zvl;

constexpr int k_size = 32;
// Pixel values as the host target reads them (0xAABBGGRR).
constexpr std::uint32_t k_clear = 0xFFFF0000u;
// The effect's diffuse light, the same from every direction.
constexpr std::uint8_t k_light[4] = {255, 128, 0, 255};
// A white, non-metallic surface under that light: 96 % of it is diffused
// (the rest is the 4 % specular reflectance, whose map the effect lacks).
constexpr std::uint32_t k_lit_surface = 0xFF007BF5u;
// Without light maps only the (black) emissive colour is left, opaque.
constexpr std::uint32_t k_unlit_surface = 0xFF000000u;

// Channels within two steps: llvmpipe's rounding of the lighting sums.
::testing::AssertionResult near_colour(std::uint32_t actual, std::uint32_t expected)
{
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = static_cast<int>((actual >> shift) & 0xFFu);
        const int e = static_cast<int>((expected >> shift) & 0xFFu);
        if (std::abs(a - e) > 2)
            return ::testing::AssertionFailure() << std::hex << actual << " instead of " << expected;
    }
    return ::testing::AssertionSuccess();
}

// A KTX cube map of 1 x 1 RGBA8 faces, all of one colour.
std::string uniform_cube_ktx(const std::uint8_t (&rgba)[4])
{
    const std::uint8_t identifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
    std::string out(reinterpret_cast<const char*>(identifier), sizeof identifier);
    const auto put = [&out](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out += static_cast<char>((v >> (8 * i)) & 0xFFu);
    };
    // Endianness, type, type size, format, internal format, base format,
    // 1 x 1, no depth, no array, six faces, one level, no key-values.
    for (std::uint32_t field : {0x04030201u, 0x1401u, 1u, 0x1908u, 0x8058u, 0x1908u, 1u, 1u, 0u, 0u, 6u, 1u, 0u})
        put(field);
    put(4); // bytes of one face
    for (int face = 0; face < 6; ++face)
        out.append(reinterpret_cast<const char*>(rgba), 4);
    return out;
}

// One drawing of the triangle: whether the effect provides the diffuse
// light map, whether the corners run clockwise as the camera sees them,
// whether the triangle has a double-sided material of its own (else the
// default material), and the centroid's expected pixel.
struct draw_case {
    const char* name;
    bool light_map;
    bool clockwise;
    bool double_sided;
    std::uint32_t centroid;
};

void PrintTo(const draw_case& c, std::ostream* out) { *out << c.name; }

class gltf_draw_gl : public test::scene_gl_test, public ::testing::WithParamInterface<draw_case> {
protected:
    gltf_draw_gl() : scene_gl_test(k_size) {}

    void SetUp() override
    {
        files.add_url_scheme_handler("file");
        files.add_resource_path(std::string("file://") + ZVL_RESOURCES_DIR);
        files.set_use_cache(false);
        std::filesystem::create_directories(effect_folder());
        effect.prefixes.insert("file://" + effect_folder().string());
        test::scene_gl_test::SetUp();
    }

    void TearDown() override
    {
        meshes.clear();
        images.clear();
        materials.clear();
        components.clear();
        render_targets.clear();
        test::scene_gl_test::TearDown();
    }

    std::filesystem::path effect_folder() const { return folder.path() / "effect"; }

    // Loads the model and draws its component from an entity of a layer
    // whose target is cleared to k_clear.
    void load_into_scene(const std::vector<std::uint8_t>& glb, bool light_map)
    {
        if (light_map) {
            std::ofstream(effect_folder() / "ibl_diff.ktx", std::ios::binary) << uniform_cube_ktx(k_light);
            auto light = assets->create_image("ibl_diff.ktx", interfaces::image_type::texture);
            light->as_texture()->set_mips(false);
            light->as_texture()->load("ibl_diff.ktx");
            images.emplace("ibl_diff.ktx", light);
        }
        std::ofstream(effect_folder() / "model.glb", std::ios::binary)
            .write(reinterpret_cast<const char*>(glb.data()), static_cast<std::streamsize>(glb.size()));
        load_gltf({*assets, effect, meshes, images, materials, components, render_targets}, nlohmann::json::object(),
                  {"model.glb", "model", {}, false});

        auto layer = blue_target_task();
        auto e = std::static_pointer_cast<entity>(owner->create_entity("model"));
        e->add_component(components.at("model_mesh_instance"));
        e->add_into_layer(layer);
        owner->get_root()->add_child(e);
    }

    resource_manager files;
    test::temp_folder folder;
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

TEST_P(gltf_draw_gl, a_rigid_triangle_lands_where_its_node_and_the_camera_put_it)
{
    const draw_case& c = GetParam();
    // One unskinned triangle facing the camera once the model's axes are
    // turned; its node scales it and moves it off-centre, half a metre in
    // front of the camera (whose far plane is 1000 scene units, one metre
    // of the file).
    std::vector<glm::vec3> corners = {{0, 0, 0}, {1, 0, 0}, {0, 0, -1}};
    if (c.clockwise)
        std::swap(corners[1], corners[2]);
    const glm::vec3 translation{0.1f, -0.5f, 0.05f};
    const float scale = 0.25f;

    gltf::test::model_builder b;
    tinygltf::Primitive triangle;
    std::vector<float> positions;
    for (const glm::vec3& corner : corners)
        positions.insert(positions.end(), {corner.x, corner.y, corner.z});
    triangle.attributes["POSITION"] = b.floats(positions, TINYGLTF_TYPE_VEC3);
    if (c.double_sided) {
        tinygltf::Material card;
        card.name = "card";
        card.doubleSided = true;
        card.pbrMetallicRoughness.metallicFactor = 0.0;
        b.model.materials.push_back(card);
        triangle.material = 0;
    }
    const int node = b.add_node(b.add_mesh(triangle));
    b.model.nodes[static_cast<std::size_t>(node)].translation = {translation.x, translation.y, translation.z};
    b.model.nodes[static_cast<std::size_t>(node)].scale = {scale, scale, scale};
    b.add_scene({node});
    load_into_scene(b.glb(), c.light_map);
    ASSERT_EQ(materials.count(c.double_sided ? "card" : "default_0"), 1u);

    owner->get_camera()->set_parameters({interfaces::projection_type::perspective, 0, 0, 90.f, k_size, k_size});
    owner->render_engine().build(render_surface{}, *owner);
    ASSERT_TRUE(owner->render_engine().is_built());
    frame();

    glm::vec3 centroid(0.f);
    for (const glm::vec3& corner : corners)
        centroid += scene_point(translation + scale * corner) / 3.f;
    const auto [cx, cy] = projected_pixel(centroid);
    ASSERT_EQ(std::pair(cx, cy), std::pair(21, 17)); // inside the target, off its centre
    EXPECT_TRUE(near_colour(m_host->pixel(cx, cy), c.centroid));
    for (const auto& [x, y] : {std::pair{0, 0}, {k_size - 1, 0}, {0, k_size - 1}, {k_size - 1, k_size - 1}})
        EXPECT_EQ(m_host->pixel(x, y), k_clear)
            << std::hex << m_host->pixel(x, y) << " at " << std::dec << x << ", " << y;
    // The node's offset shows: the point mirrored about the centre is clear.
    EXPECT_EQ(m_host->pixel(k_size - 1 - cx, k_size - 1 - cy), k_clear);
    EXPECT_EQ(context().take_errors(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    cases, gltf_draw_gl,
    ::testing::Values(draw_case{"default_material_lit_by_the_effect", true, false, false, k_lit_surface},
                      draw_case{"default_material_without_light_maps", false, false, false, k_unlit_surface},
                      draw_case{"back_face_culled", true, true, false, k_clear},
                      draw_case{"back_face_of_a_double_sided_material", true, true, true, k_lit_surface}),
    [](const ::testing::TestParamInfo<draw_case>& info) { return std::string(info.param.name); });

} // namespace

namespace {

// A triangle skinned entirely to one joint; the joint's node carries the
// translation and scale that place it (the mesh node stays at the origin).
std::vector<std::uint8_t> skinned_triangle(const glm::vec3& translation, float scale)
{
    gltf::test::model_builder b;
    tinygltf::Primitive triangle;
    triangle.attributes["POSITION"] = b.floats({0, 0, 0, 1, 0, 0, 0, 0, -1}, TINYGLTF_TYPE_VEC3);
    triangle.attributes["JOINTS_0"] =
        b.add_accessor(std::vector<std::uint8_t>(12, 0), TINYGLTF_TYPE_VEC4, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE);
    triangle.attributes["WEIGHTS_0"] = b.floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, TINYGLTF_TYPE_VEC4);
    const int joint = b.add_node();
    tinygltf::Node& bone = b.model.nodes[static_cast<std::size_t>(joint)];
    bone.name = "bone";
    bone.translation = {translation.x, translation.y, translation.z};
    bone.scale = {scale, scale, scale};
    tinygltf::Skin skin;
    skin.joints = {joint};
    b.model.skins.push_back(skin);
    const int mesh_node = b.add_node(b.add_mesh(triangle), 0);
    b.add_scene({mesh_node, joint});
    return b.glb();
}

constexpr float k_skin_scale = 0.25f;

// The host pixel of the triangle's centroid placed by a joint translation,
// shifted by whole pixels.
std::pair<int, int> skinned_centroid(const glm::vec3& translation)
{
    glm::vec3 centroid(0.f);
    for (const glm::vec3& corner : {glm::vec3(0, 0, 0), glm::vec3(1, 0, 0), glm::vec3(0, 0, -1)})
        centroid += scene_point(translation + k_skin_scale * corner) / 3.f;
    return projected_pixel(centroid);
}

class gltf_skin_draw_gl : public gltf_draw_gl {
protected:
    // Loads a model file as its own entity, moved by `offset` scene units.
    std::shared_ptr<interfaces::mesh_instance> add_model(const std::string& name, const std::vector<std::uint8_t>& glb,
                                                         bool use_physics,
                                                         const std::shared_ptr<interfaces::layer>& layer,
                                                         const glm::vec3& offset = glm::vec3(0.f))
    {
        std::ofstream(effect_folder() / (name + ".glb"), std::ios::binary)
            .write(reinterpret_cast<const char*>(glb.data()), static_cast<std::streamsize>(glb.size()));
        load_gltf({*assets, effect, meshes, images, materials, components, render_targets}, nlohmann::json::object(),
                  {name + ".glb", name, {}, use_physics});
        auto e = std::static_pointer_cast<entity>(owner->create_entity(name));
        auto instance = components.at(name + "_mesh_instance");
        e->add_component(instance);
        auto move = interfaces::transformation_3d::create();
        move->set_translation({offset.x, offset.y, offset.z});
        e->add_component(move->as_component());
        e->add_into_layer(layer);
        owner->get_root()->add_child(e);
        return instance->as_mesh_instance();
    }

    void draw_once()
    {
        owner->get_camera()->set_parameters({interfaces::projection_type::perspective, 0, 0, 90.f, k_size, k_size});
        owner->render_engine().build(render_surface{}, *owner);
        ASSERT_TRUE(owner->render_engine().is_built());
        frame();
        EXPECT_EQ(context().take_errors(), std::vector<std::string>{});
    }

public:
    void check_moved_triangle(bool use_physics)
    {
        const glm::vec3 joint{0.1f, -0.5f, 0.05f};
        // A pixel spans 1000 / 32 scene units at the triangle's depth.
        const glm::vec3 moved{2.f * 1000.f / k_size, 0.f, 0.f};
        const auto [cx, cy] = skinned_centroid(joint);
        auto layer = blue_target_task();
        auto instance = add_model("model", skinned_triangle(joint, k_skin_scale), use_physics, layer, moved);
        if (use_physics) {
            ASSERT_NE(instance->get_physics_simulator(), nullptr);
            instance->get_physics_simulator()->set_gravity({0, 0, 0});
        } else {
            ASSERT_EQ(instance->get_physics_simulator(), nullptr);
        }
        draw_once();
        EXPECT_NE(m_host->pixel(cx + 2, cy), k_clear);
        EXPECT_EQ(m_host->pixel(k_size - 1 - cx, k_size - 1 - cy), k_clear);
        expect_clear_corners();
    }

protected:
    void expect_clear_corners()
    {
        for (const auto& [x, y] : {std::pair{0, 0}, {k_size - 1, 0}, {0, k_size - 1}, {k_size - 1, k_size - 1}})
            EXPECT_EQ(m_host->pixel(x, y), k_clear) << x << ", " << y;
    }
};

TEST_F(gltf_skin_draw_gl, two_models_sharing_a_material_each_draw_with_their_own_bones)
{
    auto layer = blue_target_task();
    const glm::vec3 left{-0.35f, -0.5f, 0.05f};
    const glm::vec3 right{0.1f, -0.5f, 0.05f};
    add_model("left", skinned_triangle(left, k_skin_scale), false, layer);
    add_model("right", skinned_triangle(right, k_skin_scale), false, layer);
    ASSERT_EQ(materials.count("default_0"), 1u);
    draw_once();

    const auto [lx, ly] = skinned_centroid(left);
    const auto [rx, ry] = skinned_centroid(right);
    ASSERT_EQ(std::pair(rx, ry), std::pair(21, 17));
    ASSERT_LT(lx + 4, rx);
    EXPECT_NE(m_host->pixel(lx, ly), k_clear) << "the first model at its own place";
    EXPECT_NE(m_host->pixel(rx, ry), k_clear);
    expect_clear_corners();
}

// The same skinned triangle, its entity moved two pixels to the right: with
// "use_physics" (gravity 0) it lands where the track puts it without.
TEST_F(gltf_skin_draw_gl, a_moved_model_without_physics) { check_moved_triangle(false); }

TEST_F(gltf_skin_draw_gl, a_moved_model_with_physics_lands_in_the_same_place) { check_moved_triangle(true); }

} // namespace
