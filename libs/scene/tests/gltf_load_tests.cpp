/*
 * Checks loading of glTF models into scene objects. Apart from one table of URI cases, the tests
 * build a small model in memory, write it to a temporary effect folder and call the fixture's
 * load(), then compare what it left in the maps (meshes, images, materials, components,
 * render_targets) and in the registry behind manager. The maps belong to the fixture, so several
 * loads in one test add to the same scene, and the last argument of load() gives each mesh its own
 * name. Failures are checked twice over: by the text of the exception and by what must still be
 * absent afterwards. The last tests cover the memory limits and randomly damaged files.
 */
#include "gltf_load_support.hpp"
#include "thrown_text.hpp"

#include <zvl/scene/internal/assets/load_gltf/model_files.hpp>
#include <zvl/scene/internal/assets/materials/material.hpp>
#include <zvl/scene/internal/assets/meshes/mesh.hpp>

#include <zvl/interfaces/mesh_instance.hpp>
#include <zvl/interfaces/render_target.hpp>
#include <zvl/utils/limit_error.hpp>

#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <set>

namespace {

using namespace zvl;
using test::thrown_text;
using test::triangle_model;

// Start of the text that a failed check reports. The tests append the check's number and message,
// so renumbering or rewording a check in the loader breaks them.
constexpr const char* k_report = "At libs/scene/zvl/scene/internal/assets/load_gltf:";

// Gives nullptr both for a missing name and for an entry that is not an assets::material, so one
// ASSERT_NE in a test covers both cases.
std::shared_ptr<assets::material> scene_material(const named_objects<interfaces::material>& materials,
                                                 const std::string& name)
{
    const auto found = materials.find(name);
    return found == materials.end() ? nullptr : std::dynamic_pointer_cast<assets::material>(found->second);
}

class gltf_load : public test::gltf_load_fixture {};

// The extension alone picks the reader: GLB bytes named .gltf are parsed as JSON text and fail,
// and the same bytes named .glb load at the end.
TEST_F(gltf_load, container_follows_the_extension_and_failures_come_before_anything_is_made)
{
    triangle_model model;
    model.add_mesh_node({-1});
    write_model("model.gltf", model.glb());
    const std::string parse_failure = thrown_text<std::runtime_error>([&] { load("model.gltf"); });
    EXPECT_TRUE(parse_failure.starts_with(std::string(k_report) + "75. gltf loading error:")) << parse_failure;
    EXPECT_TRUE(parse_failure.ends_with(" on file model.gltf")) << parse_failure;
    // The refusal has to come from the glTF parser, not from failing to read the file, so this
    // other message must not appear in it.
    EXPECT_EQ(parse_failure.find("glTF model cannot be read"), std::string::npos) << parse_failure;

    // This file parses, since an empty scene list is valid JSON with an asset version. It
    // therefore passes check 75 and is stopped by check 77, a logic_error where the parse failure
    // was a runtime_error.
    write_model("empty.gltf", gltf::test::bytes_of(R"({"asset": {"version": "2.0"}, "scenes": []})"));
    EXPECT_EQ(thrown_text<std::logic_error>([&] { load("empty.gltf"); }),
              std::string(k_report) + "77. model doesn't have any scene: !model.scenes.empty()");

    // Holds after both failures: neither the scene's maps nor the registry has gained an entry.
    // "hero" is the mesh name load() uses when none is given, as the successful load below shows.
    EXPECT_TRUE(meshes.empty() && images.empty() && materials.empty() && components.empty());
    EXPECT_EQ(manager.find_mesh("hero"), nullptr);

    // The same bytes named as a GLB load.
    write_model("model.glb", model.glb());
    load("model.glb");
    EXPECT_EQ(meshes.count("hero"), 1u);
}

// URIs are resolved as text against the model's folder, here "meshes", without needing the files
// to exist. Going up is allowed while the result stays under the effect: "../textures/a.png"
// cancels "meshes" and gives "textures/a.png". Absolute paths, schemes and drive letters give
// nullopt.
TEST_F(gltf_load, model_files_stay_inside_the_effect)
{
    const std::pair<std::string_view, std::optional<std::string>> cases[] = {
        {"data/mesh.bin", "meshes/data/mesh.bin"},
        {"./data/../mesh.bin", "meshes/mesh.bin"},
        {"../textures/a.png", "textures/a.png"},
        {"../../../x.bin", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"http://example.com/a.bin", std::nullopt},
        {"C:/a.bin", std::nullopt},
        {"..", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [uri, expected] : cases)
        EXPECT_EQ(gltf_files::resolve_model_uri("meshes", uri), expected) << uri;
    // A model at the root of the effect has an empty folder, and the result then has no leading
    // slash.
    EXPECT_EQ(gltf_files::resolve_model_uri("", "data/mesh.bin"), "data/mesh.bin");
}

// Loads a model whose buffer is a separate file, then repeats it with URIs that must not find one.
// The refused URIs end in the same check, 75, as an unreadable model, so they surface as a load
// failure and not as an empty buffer.
TEST_F(gltf_load, external_buffers_are_read_beside_the_model_and_escapes_are_missing)
{
    triangle_model model;
    model.add_mesh_node({-1});
    const std::vector<std::uint8_t> buffer = model.b.model.buffers[0].data;
    write(effect_folder() / "meshes/data/mesh.bin", std::string(buffer.begin(), buffer.end()));
    // A real file with usable bytes, so that a loader that followed a path out of the effect could
    // load it instead of failing merely because nothing is there.
    write(folder.path() / "x.bin", std::string(buffer.begin(), buffer.end())); // outside the effect

    // Gives the model's JSON with the first buffer pointing at uri. It works on a copy, so each
    // call starts from the same model.
    const auto with_uri = [&](const std::string& uri) {
        triangle_model copy = model;
        std::vector<std::uint8_t> json = copy.json();
        nlohmann::json doc = nlohmann::json::parse(json.begin(), json.end());
        doc["buffers"][0]["uri"] = uri;
        const std::string text = doc.dump();
        return std::vector<std::uint8_t>(text.begin(), text.end());
    };
    write_model("meshes/model.gltf", with_uri("data/mesh.bin"));
    load("meshes/model.gltf");
    EXPECT_EQ(meshes.count("hero"), 1u);

    // "../x.bin" differs from the others: from "meshes" it resolves to "x.bin" inside the effect,
    // where no such file was written, so it fails as missing. The others are refused by the
    // resolver, as in the table above.
    for (const std::string uri : {"../../../x.bin", "../x.bin", "/etc/passwd", "file:///etc/passwd"}) {
        write_model("meshes/escape.gltf", with_uri(uri));
        const std::string failure =
            thrown_text<std::runtime_error>([&] { load("meshes/escape.gltf", {}, {}, false, "m2"); });
        EXPECT_TRUE(failure.starts_with(std::string(k_report) + "75. ")) << uri << ": " << failure;
    }
}

// A material without textures still gets an image for each of its four slots, named
// "<material>_<slot>", one pixel wide and with mip levels.
TEST_F(gltf_load, a_material_gets_its_slot_images_and_the_default_scene_material)
{
    triangle_model model;
    model.add_material("Body", "OPAQUE", true);
    model.add_mesh_node({0});
    write_model("body.glb", model.glb());
    load("body.glb");

    for (const char* slot : {"base_color", "metallic_roughness", "normal", "emissive"}) {
        const auto image = images.find(std::string("Body_") + slot);
        ASSERT_NE(image, images.end()) << slot;
        EXPECT_EQ(image->second->as_texture()->get_width(), 1) << slot;
        EXPECT_TRUE(image->second->as_texture()->has_mips()) << slot;
    }
    const auto body = scene_material(materials, "Body");
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->vertex_path(), "zvl_shaders/zvl/lib/gltf.vert");
    EXPECT_EQ(body->fragment_path(), "zvl_shaders/zvl/lib/gltf.frag");
    // The state is compared as a whole, so a field added to interfaces::state takes part in this
    // comparison too.
    interfaces::state expected;
    expected.blending = interfaces::blending_mode::off;
    expected.z_write = expected.z_test = expected.color_write = true;
    expected.back_faces = true;
    expected.coverage = false;
    EXPECT_EQ(body->get_state(), expected);
    // Order matters here: get_images() follows the sampler order, and other tests read base_color,
    // metallic_roughness and normal at positions 0, 1 and 2.
    EXPECT_EQ(body->get_samplers(),
              (std::vector<std::string>{"base_color", "metallic_roughness", "normal", "tex_ibl_diff", "tex_ibl_spec",
                                        "zvl_BONES", "emissive"}));
    const auto strength = body->find_parameter("zvl_spec_aa_strength");
    ASSERT_NE(strength, nullptr);
    EXPECT_EQ(strength->get_vector4(), (interfaces::vec4{0.5f, 0.f, 0.f, 0.f}));
    // A material the loader makes by itself is not configured; one built from a JSON description
    // is, as the material description tests check.
    EXPECT_FALSE(body->configured());

    // With physics the vertex shader is the "_physics" variant.
    triangle_model other;
    other.add_material("Other");
    other.add_mesh_node({0});
    write_model("other.glb", other.glb());
    // The fourth argument turns physics on. Only the vertex shader changes with it; the fragment
    // shader stays the one used above.
    load("other.glb", nlohmann::json::object(), {}, true, "other");
    const auto physics = scene_material(materials, "Other");
    ASSERT_NE(physics, nullptr);
    EXPECT_EQ(physics->vertex_path(), "zvl_shaders/zvl/lib/gltf_physics.vert");
    EXPECT_EQ(physics->fragment_path(), "zvl_shaders/zvl/lib/gltf.frag");
}

TEST_F(gltf_load, slots_showing_one_image_the_same_way_share_one_texture)
{
    // Every slot of two materials names one image: base colour,
    // metallic-roughness and normal show its pixels as they are, emissive
    // (factor 0) shows them black.
    triangle_model model;
    // Two pixels wide, so that a width of 2 later tells the model's own image from the one-pixel
    // defaults.
    const int texture =
        model.b.add_png_texture(gltf::test::png(2, 1, 4, {200, 255, 10, 255, 0, 128, 255, 64}));
    for (const char* name : {"A", "B"}) {
        tinygltf::Material& m = model.b.model.materials[static_cast<std::size_t>(model.add_material(name))];
        m.pbrMetallicRoughness.baseColorTexture.index = texture;
        m.pbrMetallicRoughness.metallicRoughnessTexture.index = texture;
        m.normalTexture.index = texture;
        m.emissiveTexture.index = texture;
        // Occlusion names the image too but adds no entry to the map: the 8 images counted below
        // are 2 materials times the 4 slots base_color, metallic_roughness, normal and emissive.
        m.occlusionTexture.index = texture;
    }
    model.add_mesh_node({0, 1});
    write_model("shared.glb", model.glb());
    load("shared.glb");
    // Two textures made for the eight slots.
    std::set<std::int64_t> made;
    // Collects texture handles rather than image pointers, so the set counts device textures even
    // if two images were to wrap the same one.
    for (const auto& [name, image] : images)
        made.insert(std::dynamic_pointer_cast<assets::image>(image)->get_texture_handle());
    EXPECT_EQ(images.size(), 8u);
    EXPECT_EQ(made.size(), 2u);

    const std::shared_ptr<interfaces::image> plain = images.at("A_base_color");
    EXPECT_EQ(plain->as_texture()->get_width(), 2);
    const std::shared_ptr<interfaces::image> dark = images.at("A_emissive");
    EXPECT_NE(dark, plain);
    for (const char* name : {"A", "B"}) {
        for (const char* slot : {"base_color", "metallic_roughness", "normal"}) {
            const std::string image = std::string(name) + "_" + slot;
            EXPECT_EQ(images.at(image), plain) << image;
            // The scene's map and the registry must agree: each slot name leads to the shared
            // image in both.
            EXPECT_EQ(manager.find_image(image), plain) << image;
        }
        EXPECT_EQ(images.at(std::string(name) + "_emissive"), dark) << name;
    }
    // The material binds the shared images in its sampler order.
    const auto b = scene_material(materials, "B");
    ASSERT_NE(b, nullptr);
    const auto bound = b->get_images();
    ASSERT_GE(bound.size(), 3u);
    EXPECT_EQ(bound[0], plain);
    EXPECT_EQ(bound[1], plain);
    EXPECT_EQ(bound[2], plain);
}

// Four materials whose base colour names one image; with `taken`, every
// slot name ("M<i>_base_color") names an empty texture beforehand.
class gltf_taken_slot_names : public gltf_load, public ::testing::WithParamInterface<bool> {};

// Runs once with free names and once with taken ones, and expects the same device charges from
// both. The charges are measured as differences around load(), so what the fixture already holds
// does not matter.
TEST_P(gltf_taken_slot_names, share_the_one_texture_and_charge_it_once)
{
    const bool taken = GetParam();
    constexpr int k_materials = 4;
    triangle_model model;
    const int texture = model.b.add_png_texture(gltf::test::png(2, 1, 4, {200, 255, 10, 255, 0, 128, 255, 64}));
    std::vector<int> primitives;
    std::vector<std::shared_ptr<interfaces::image>> before;
    for (int i = 0; i < k_materials; ++i) {
        const std::string name = "M" + std::to_string(i);
        const int index = model.add_material(name);
        model.b.model.materials[static_cast<std::size_t>(index)].pbrMetallicRoughness.baseColorTexture.index = texture;
        primitives.push_back(index);
        if (taken) {
            // Puts the empty texture in the registry and in the scene's map under the slot name,
            // before the load comes to want that name for the model's image.
            before.push_back(manager.create_image(name + "_base_color", interfaces::image_type::texture));
            images.emplace(name + "_base_color", before.back());
        }
    }
    model.add_mesh_node(primitives);
    write_model("taken.glb", model.glb());
    const fxr::device_account& budget = textures().account();
    // Read after the empty textures were created, so that whatever they charge is left out of the
    // differences below.
    const std::uint64_t charged = budget.charged(fxr::device_use::texture);
    const std::size_t charged_textures = budget.charges(fxr::device_use::texture);
    load("taken.glb");

    // One texture of the image's 2 x 1 RGBA pixels, with its 1 x 1 mip
    // level, for the four base colours; each material's three other slots
    // get one default pixel; the mesh's one-frame animation texture holds
    // one bone (3 RGBA16F texels). The same whether the names were taken or
    // not.
    EXPECT_EQ(budget.charges(fxr::device_use::texture) - charged_textures, 1u + 3u * k_materials + 1u);
    // In bytes: 2 x 4 + 1 x 4 = 12 for the shared image and its mip level, 4 materials x 3 slots x
    // 4 = 48 for the default pixels, and 3 texels x 8 = 24 for the bone, 84 together in 14
    // textures.
    EXPECT_EQ(budget.charged(fxr::device_use::texture) - charged, 12u + 3u * 4u * k_materials + 24u);
    const std::shared_ptr<interfaces::image> shown = images.at("M0_base_color");
    EXPECT_EQ(shown->as_texture()->get_width(), 2);
    for (int i = 0; i < k_materials; ++i) {
        const std::string name = "M" + std::to_string(i);
        // With taken names the map and the registry part ways. "M1_base_color" in the map now
        // leads to the shared image, replacing the entry put there beforehand, while the registry
        // still gives before[1] for that name.
        EXPECT_EQ(images.at(name + "_base_color"), shown) << name;
        const auto material = scene_material(materials, name);
        ASSERT_NE(material, nullptr) << name;
        EXPECT_EQ(material->get_images().at(0), shown) << name;
        // A taken name keeps its image in the registry; the first one
        // shows the model's pixels, the others keep theirs.
        EXPECT_EQ(manager.find_image(name + "_base_color"), taken ? before[static_cast<std::size_t>(i)] : shown)
            << name;
    }
    // The first taken image is not replaced but filled: it is the same object as before the load,
    // now 2 pixels wide, and the other three materials share it.
    if (taken) {
        EXPECT_EQ(shown, before[0]);
    }
}

INSTANTIATE_TEST_SUITE_P(names, gltf_taken_slot_names, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // Becomes the suffix of the test's name. GoogleTest requires these to
                             // be unique and made of letters, digits or underscores.
                             return std::string(info.param ? "taken" : "free");
                         });

// The two modes are exclusive in the state: MASK leaves blending off and sets coverage, BLEND uses
// alpha blending without coverage. OPAQUE, with neither, is checked in the slot image test.
TEST_F(gltf_load, alpha_modes_set_blending_and_coverage)
{
    triangle_model model;
    model.add_material("Masked", "MASK");
    model.add_material("Blended", "BLEND");
    model.add_mesh_node({0, 1});
    write_model("alpha.glb", model.glb());
    load("alpha.glb");
    const auto masked = scene_material(materials, "Masked")->get_state();
    EXPECT_EQ(masked.blending, interfaces::blending_mode::off);
    EXPECT_TRUE(masked.coverage);
    const auto blended = scene_material(materials, "Blended")->get_state();
    EXPECT_EQ(blended.blending, interfaces::blending_mode::alpha);
    EXPECT_FALSE(blended.coverage);
}

// Two transmissive materials in one model must share one background image and one render target,
// so the second has to find what the first made.
TEST_F(gltf_load, transmissive_materials_bind_the_background_made_once)
{
    triangle_model model;
    model.add_transmissive("Glass");
    model.add_transmissive("Water");
    model.add_mesh_node({0, 1});
    write_model("glass.glb", model.glb());
    load("glass.glb");

    const auto glass = scene_material(materials, "Glass");
    ASSERT_NE(glass, nullptr);
    EXPECT_EQ(glass->vertex_path(), "zvl_shaders/zvl/lib/gltf_transmissive.vert");
    // The two extra samplers come after the usual seven, so the earlier positions stay the same as
    // for an ordinary material, and "background" is last.
    EXPECT_EQ(glass->get_samplers(),
              (std::vector<std::string>{"base_color", "metallic_roughness", "normal", "tex_ibl_diff", "tex_ibl_spec",
                                        "zvl_BONES", "emissive", "transmissive", "background"}));
    // The diffuse and spec_gloss images are made although the sampler list above has no entry by
    // those names.
    for (const char* slot : {"diffuse", "spec_gloss", "transmissive"})
        EXPECT_EQ(images.count(std::string("Glass_") + slot), 1u) << slot;
    ASSERT_EQ(images.count("zvl_transmission_background"), 1u);
    // The map's key and the image's own name differ: only the key carries the "zvl_" prefix.
    EXPECT_EQ(images.at("zvl_transmission_background")->get_name(), "transmission_background");
    const auto info = images.at("zvl_transmission_background")->as_attachment()->get_info();
    // Earlier contents need not be kept when a pass begins, and the mip levels are generated from
    // what is drawn.
    EXPECT_EQ(info.load_behaviour, interfaces::attachment_load_op::dont_care);
    EXPECT_TRUE(info.generate_mipmaps);
    EXPECT_EQ(render_targets.count("zvl_transmission_bg"), 1u);
    EXPECT_EQ(manager.render_targets().size(), 1u);
    // The background is the image both materials sample last.
    EXPECT_EQ(glass->get_images().back(), images.at("zvl_transmission_background"));
    EXPECT_EQ(scene_material(materials, "Water")->get_images().back(), images.at("zvl_transmission_background"));
}

// A primitive with material -1 gets a new record after the model's materials, and two such
// primitives do not share one.
TEST_F(gltf_load, primitives_without_a_material_get_default_records_of_their_own)
{
    triangle_model model;
    model.add_material("a");
    model.add_material("b");
    model.add_material("default_4"); // a name the second default record would take
    // The model has materials 0 to 2, so the first -1 becomes record 3, "default_3". The second
    // becomes record 4, but "default_4" is already a material of the model, so a 1 is appended:
    // "default_41".
    model.add_mesh_node({0, -1, 1, 2, -1});
    write_model("defaults.glb", model.glb());
    load("defaults.glb");
    EXPECT_NE(scene_material(materials, "default_3"), nullptr);
    EXPECT_NE(scene_material(materials, "default_41"), nullptr);
    EXPECT_EQ(images.count("default_3_base_color"), 1u);
    // Sub-geometries follow the order of the material records, the model's own first, and not the
    // order of the primitives, where a default stands second.
    EXPECT_EQ(meshes.at("hero")->get_sub_geometries(),
              (std::vector<std::string>{"a", "b", "default_4", "default_3", "default_41"}));
}

TEST_F(gltf_load, the_component_draws_the_mesh_with_its_materials)
{
    triangle_model model;
    model.add_material("Body");
    model.add_mesh_node({0});
    write_model("hero.glb", model.glb());
    load("hero.glb");

    ASSERT_EQ(components.count("hero_mesh_instance"), 1u);
    const auto instance = components.at("hero_mesh_instance")->as_mesh_instance();
    EXPECT_TRUE(instance->is_visible());
    EXPECT_EQ(instance->get_mesh(), meshes.at("hero"));
    EXPECT_EQ(instance->get_sub_geometry_material("Body"), materials.at("Body"));
    // A model without animations still has one to play, named "static", so the component has a
    // valid animation name from the start.
    EXPECT_EQ(instance->get_animation(), "static");
    EXPECT_EQ(instance->get_animation_mode(), interfaces::animation_mode::loop);
    EXPECT_EQ(images.count("hero_blend_shapes"), 0u);
    const auto mesh = std::dynamic_pointer_cast<assets::mesh>(meshes.at("hero"));
    // Without a skin the mesh still counts one bone. The parents stay empty because this load has
    // no physics; the next test sees them filled.
    EXPECT_EQ(mesh->bone_count(), 1u);
    EXPECT_TRUE(mesh->bone_parents().empty());

    // Loading again keeps the first entries of the maps.
    const auto first_component = components.at("hero_mesh_instance");
    // The second load uses the same mesh name, so its component wants a key that is already there.
    // The pointer comparison shows the old component stays in the map.
    load("hero.glb");
    EXPECT_EQ(components.at("hero_mesh_instance"), first_component);
}

TEST_F(gltf_load, morph_targets_and_animations_reach_the_scene)
{
    triangle_model model;
    model.add_material("Face");
    // The morph targets are what makes the "face_blend_shapes" image appear; the test before this
    // one checks that a mesh without them has none.
    model.add_morphed_node(0);
    for (const char* name : {"walk", "run"})
        model.add_translation_animation(name, {0.f, 1.f}, {0, 0, 0, 1, 0, 0});
    write_model("face.glb", model.glb());
    load("face.glb", nlohmann::json::object(), {}, false, "face");

    EXPECT_EQ(images.count("face_blend_shapes"), 1u);
    EXPECT_EQ(meshes.at("face")->get_animations(), (std::vector<std::string>{"walk", "run"}));
    const auto instance = components.at("face_mesh_instance")->as_mesh_instance();
    // The component starts with the first animation in the file's order, here "walk", not "run".
    EXPECT_EQ(instance->get_animation(), "walk");
    EXPECT_EQ(instance->get_animation_mode(), interfaces::animation_mode::loop);

    // With physics: the single rest pose and the skeleton.
    load("face.glb", nlohmann::json::object(), {}, true, "face_physics");
    // With physics the file's animations are left out and only "static" remains. The skeleton is
    // kept instead: one bone, whose parent entry is 0.
    EXPECT_EQ(meshes.at("face_physics")->get_animations(), (std::vector<std::string>{"static"}));
    const auto mesh = std::dynamic_pointer_cast<assets::mesh>(meshes.at("face_physics"));
    EXPECT_EQ(mesh->bone_parents(), (std::vector<std::uint8_t>{0}));
}

TEST_F(gltf_load, more_than_256_joints_fail_before_anything_is_uploaded)
{
    triangle_model model;
    tinygltf::Skin skin;
    std::vector<int> joints;
    // 257 is the smallest count that must be refused. Parents are held as std::uint8_t, which can
    // name bones 0 to 255 and no more.
    for (int i = 0; i < 257; ++i) {
        joints.push_back(model.b.add_node());
        model.b.model.nodes.back().name = "bone" + std::to_string(i);
    }
    skin.joints = joints;
    model.b.model.skins.push_back(skin);
    model.add_mesh_node({-1});
    // Relies on add_mesh_node() having just appended the mesh's node, so that back() is that node
    // and not the last joint.
    model.b.model.nodes.back().skin = 0;
    model.nodes.insert(model.nodes.end(), joints.begin(), joints.end());
    write_model("big.glb", model.glb());
    EXPECT_EQ(thrown_text<std::runtime_error>([&] { load("big.glb"); }),
              std::string(k_report) + "92. gltf loading error: more than 256 joints on file big.glb");
    EXPECT_EQ(manager.find_mesh("hero"), nullptr);
    EXPECT_TRUE(images.empty());
}

// Per-image pixel budget of 4,096: the effect's device account holds
// 32 KiB, its geometry a quarter, 8,192 bytes.
class gltf_geometry_share : test::scoped_pixel_budget, public test::gltf_load_fixture {
protected:
    // The budget is the first base class, so it is set before the fixture base is constructed and
    // lasts until after that base is destroyed. With the bases swapped, the fixture would be built
    // before the small budget applied.
    gltf_geometry_share() : test::scoped_pixel_budget(4096) {}

    // `vertices` vertices drawn without indices, as an accessor without
    // data (read as zeros) declares them.
    void write_vertices(const std::string& name, int vertices)
    {
        // Component type 5126 is a 32-bit float. The file stays a few hundred bytes long whatever
        // the count, so a model of a million vertices costs nothing to write and its size is known
        // only from the accessor.
        write_model(name,
                    gltf::test::bytes_of(
                        R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}],)"
                        R"("nodes": [{"mesh": 0}], "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}],)"
                        R"("accessors": [{"componentType": 5126, "type": "VEC3", "min": [0, 0, 0],)"
                        R"("max": [0, 0, 0], "count": )" +
                        std::to_string(vertices) + "}]}"));
    }
};

// The size is worked out from the declared counts, before decoding. Two copies of a 3,468-byte
// model fit in 8,192 bytes (6,936), a third would need 10,404.
TEST_F(gltf_geometry_share, models_past_it_are_refused_from_their_accessors_before_they_are_decoded)
{
    const fxr::device_account& account = textures().account();
    ASSERT_EQ(account.geometry_limit(), 8192u);
    // 102 vertices of 32 bytes and their 102 indices of 2: 3,468 bytes.
    write_vertices("a.gltf", 102);
    // The same file under another mesh name is charged again in full, which is how the share fills
    // up here.
    load("a.gltf", nlohmann::json::object(), {}, false, "m0");
    load("a.gltf", nlohmann::json::object(), {}, false, "m1");
    const std::uint64_t geometry =
        account.charged(fxr::device_use::vertices) + account.charged(fxr::device_use::indices);
    EXPECT_EQ(geometry, 2u * 3468);
    // The third cannot fit: it is refused naming its file, as its accessors
    // declare it, and nothing of it is made.
    const std::string refusal =
        thrown_text<limit_error>([&] { load("a.gltf", nlohmann::json::object(), {}, false, "m2"); });
    // The message gives the new model's size, what the others hold and the limit, so its numbers
    // follow from 102 x 32 + 102 x 2 = 3,468 and must change with the vertex layout.
    EXPECT_TRUE(refusal.ends_with("The effect's geometry would hold 3468 bytes for a.gltf beside the 6936 bytes of "
                                  "the others, past their limit of 8192 bytes"))
        << refusal;
    EXPECT_EQ(meshes.count("m2"), 0u);
    // A refusal leaves the account as it was, with no part of the third model still charged.
    EXPECT_EQ(account.charged(fxr::device_use::vertices) + account.charged(fxr::device_use::indices), geometry);
    // One of a million vertices, past the whole account too, is refused the
    // same way, at once.
    write_vertices("big.gltf", 1000000);
    // Its vertices alone would take 32,000,000 bytes. The limit named is that of the whole
    // account, 32,768 bytes, not the geometry's share.
    EXPECT_TRUE(thrown_text<limit_error>([&] {
                    load("big.gltf", nlohmann::json::object(), {}, false, "big");
                }).ends_with("past their limit of 32768 bytes"));
}

// Feeds 400 damaged files to the loader in two stages: arbitrary byte edits, mostly of use against
// the readers, then digit edits that leave the structure readable. There are no expectations on
// the results; a crash, or an exception not derived from std::exception, is what fails.
TEST_F(gltf_load, mutated_files_fail_cleanly)
{
    triangle_model model;
    model.add_material("Body", "BLEND");
    model.add_morphed_node(0);
    // An animation of the node, so that edits reach the baking too.
    model.add_translation_animation("walk", {0.f, 0.5f, 1.f}, {0, 0, 0, 1, 0, 0, 0, 2, 0});
    const std::vector<std::uint8_t> glb = model.glb();
    const std::vector<std::uint8_t> json = triangle_model(model).json();
    const auto load_fuzzed = [this](const std::vector<std::uint8_t>& bytes, bool binary, int round) {
        const std::string name = binary ? "fuzz.glb" : "fuzz.gltf";
        write_model(name, bytes);
        try {
            // Physics is on for one round in three. As the container alternates by twos, both GLB
            // and JSON files get loaded with and without it. The round number in the mesh name
            // keeps a successful load from meeting the name of an earlier one.
            load(name, nlohmann::json::object(), {}, round % 3 == 0, "fuzz" + std::to_string(round));
        } catch (const std::exception&) {
            // Refusing is fine; crashing or reading out of bounds is not.
        }
    };

    // The seed is fixed and the output of mt19937 is set by the C++ standard, so a failing round
    // comes back on the next run. Adding or removing a call to random() changes the rounds after
    // it.
    std::mt19937 random(24);
    for (int round = 0; round < 200; ++round) {
        const bool binary = round % 2 == 0;
        std::vector<std::uint8_t> bytes = binary ? glb : json;
        const int edits = 1 + static_cast<int>(random() % 8);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = random() % bytes.size();
            switch (random() % 3) {
            case 0:
                bytes[at] = static_cast<std::uint8_t>(random());
                break;
            case 1:
                // A digit written anywhere: over another digit it changes a number, elsewhere it
                // usually breaks the syntax or a size.
                bytes[at] = static_cast<std::uint8_t>('0' + random() % 10);
                break;
            default:
                // Removing a byte shifts the rest, so the sizes stored in a GLB no longer match
                // its contents. The length is read again for each edit, which keeps the next
                // position in range.
                bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at));
                break;
            }
        }
        load_fuzzed(bytes, binary, round);
    }

    // Digits changed in place: a GLB keeps its chunk sizes and the JSON its
    // syntax, so these edits reach the decoding and the scene objects behind
    // the readers (indices, counts, offsets, types out of range).
    const auto digits_of = [](const std::vector<std::uint8_t>& bytes) {
        // Positions, not values, are kept. They stay valid because the second stage overwrites
        // bytes and does not remove them.
        std::vector<std::size_t> at;
        for (std::size_t i = 0; i < bytes.size(); ++i)
            if (std::isdigit(bytes[i]))
                at.push_back(i);
        return at;
    };
    // In the GLB these include bytes of the binary chunk that happen to have the value of a digit,
    // so some edits change vertex or animation data.
    const std::vector<std::size_t> glb_digits = digits_of(glb);
    const std::vector<std::size_t> json_digits = digits_of(json);
    // Continues the numbering at 200 so that the mesh names do not repeat those of the first
    // stage.
    for (int round = 200; round < 400; ++round) {
        const bool binary = round % 2 == 0;
        std::vector<std::uint8_t> bytes = binary ? glb : json;
        const std::vector<std::size_t>& digits = binary ? glb_digits : json_digits;
        const int edits = 1 + static_cast<int>(random() % 3);
        for (int e = 0; e < edits; ++e)
            bytes[digits[random() % digits.size()]] = static_cast<std::uint8_t>('0' + random() % 10);
        load_fuzzed(bytes, binary, round);
    }
}

} // namespace
