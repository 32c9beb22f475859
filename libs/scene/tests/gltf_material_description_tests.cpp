/*
 * Checks how a material is built from a JSON description instead of from the glTF file's own
 * settings. description() gives a complete, valid description, and each test changes or removes a
 * part of it. Most tests pass the result straight to make_described_material() through make() and
 * read back the material or the exception; one tests the lookup of a description by material name,
 * and the last runs both steps through a real load of a GLB file.
 */
#include "gltf_load_support.hpp"
#include "thrown_text.hpp"

#include <zvl/scene/internal/assets/load_gltf/material_overrides.hpp>
#include <zvl/scene/internal/assets/materials/material.hpp>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace zvl;
using nlohmann::json;
using test::thrown_text;

// The expected texts append a check's number and message to this, so they change along with the
// checks in the loader.
constexpr const char* k_report = "At libs/scene/zvl/scene/internal/assets/load_gltf:";

// The base has one sampler with an image and one without, and a state with its five keys present,
// so a test has to name only what it varies.
json description(json changes = json::object())
{
    json d = {
        {"path", "shaders/custom"},
        {"state", {{"blend", "alpha"}, {"zwrite", false}, {"ztest", true}, {"colorwrite", true}, {"backfaces", false}}},
        {"samplers", json::array({{{"name", "tex"}, {"image", "known"}}, {{"name", "none"}}})}};
    // A merge patch combines objects key by key and replaces anything else whole. {"state":
    // {"blend": "max"}} keeps the other four state keys, while a new "samplers" array would
    // replace both entries. It cannot set a null, since null removes the key; tests that need a
    // key gone call erase() instead.
    d.merge_patch(changes);
    return d;
}

class gltf_material_description : public test::gltf_load_fixture {
protected:
    gltf_material_description()
    {
        write(effect_folder() / "shaders/custom.vert", "void main() {}\n");
        write(effect_folder() / "shaders/custom.frag", "void main() {}\n");
        // The description's first sampler names this image, so it has to be in the scene's map
        // before make() runs.
        images.emplace("known", manager.create_image("known", interfaces::image_type::texture));
    }

    std::shared_ptr<assets::material> make(const json& d, const std::string& name = "Body")
    {
        // Gives nullptr if the result is not an assets::material. Exceptions from the description
        // pass through to the test.
        return std::dynamic_pointer_cast<assets::material>(gltf_scene::make_described_material(name, d, destination));
    }
};

TEST_F(gltf_material_description, own_name_wins_over_the_fallback_which_serves_every_material)
{
    const json configs = {{"Body", description()}, {"Fallback", description({{"path", "other"}})}};
    // Compares addresses: the result points into configs, so configs has to outlive its use.
    EXPECT_EQ(gltf_scene::find_material_description(configs, "Body", {"Fallback"}), &configs.at("Body"));
    EXPECT_EQ(gltf_scene::find_material_description(configs, "Hair", {"Fallback", "Body"}), &configs.at("Fallback"));
    // Only the first fallback name is looked up. "Body" has a description, but it stands second
    // after a name that has none, so the result is nullptr.
    EXPECT_EQ(gltf_scene::find_material_description(configs, "Hair", {"Missing", "Body"}), nullptr);
    EXPECT_EQ(gltf_scene::find_material_description(configs, "Hair", {}), nullptr);
    EXPECT_EQ(gltf_scene::find_material_description(json::array(), "Body", {"Body"}), nullptr);
}

TEST_F(gltf_material_description, builds_state_samplers_parameters_topology_and_count)
{
    // Mixes in values that need adjusting: five numbers for a vec4, of which the first four are
    // used, and a count of 7.9, which is cut to 7.
    const auto material = make(description(
        {{"parameters",
          {{"tint", {{"type", "vec4"}, {"value", {1, 2, 3, 4, 5}}}},
           {"pose", {{"type", "mat4x4"}, {"value", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}}}}}},
         {"geometry_topology", "lines_list"},
         {"instance_count", 7.9}}));
    EXPECT_EQ(material->vertex_path(), "shaders/custom.vert");
    interfaces::state state;
    state.blending = interfaces::blending_mode::alpha;
    state.z_write = false;
    state.z_test = true;
    state.color_write = true;
    state.back_faces = false;
    state.coverage = false;
    EXPECT_EQ(material->get_state(), state);
    EXPECT_EQ(material->get_samplers(), (std::vector<std::string>{"tex", "none"}));
    EXPECT_EQ(material->get_images().at(0), images.at("known"));
    // A sampler without an image keeps its place with a null entry, so positions in get_images()
    // still match get_samplers().
    EXPECT_EQ(material->get_images().at(1), nullptr);
    EXPECT_EQ(material->find_parameter("tint")->get_vector4(), (interfaces::vec4{1, 2, 3, 4}));
    const interfaces::mat4x4 pose = material->find_parameter("pose")->get_mat4x4();
    EXPECT_EQ(pose.m[0], 1.f);
    EXPECT_EQ(pose.m[15], 16.f);
    EXPECT_EQ(material->get_geometry_topology(), 2);
    EXPECT_EQ(material->instance_count(), 7);
    EXPECT_TRUE(material->configured());
}

TEST_F(gltf_material_description, words_and_counts_outside_the_tables)
{
    struct word_case {
        json changes;
        interfaces::blending_mode blending;
        std::int32_t topology;
        std::int32_t instances;
    };
    // Blend words are case-sensitive, and an unknown one such as "ALPHA" turns blending off
    // instead of being refused. For the count, true reads as 1 and fractions are cut towards zero:
    // 65536.5 becomes 65536, the largest count accepted, and -0.5 becomes 0.
    const word_case cases[] = {
        {{{"state", {{"blend", "ALPHA"}}}}, interfaces::blending_mode::off, 0, 0},
        {{{"state", {{"blend", "max"}}}, {"geometry_topology", "triangles"}}, interfaces::blending_mode::max, 0, 0},
        {{{"instance_count", true}}, interfaces::blending_mode::alpha, 0, 1},
        {{{"instance_count", 65536.5}}, interfaces::blending_mode::alpha, 0, 65536},
        {{{"instance_count", -0.5}}, interfaces::blending_mode::alpha, 0, 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        const auto material = make(description(c.changes), "m" + std::to_string(n++));
        EXPECT_EQ(material->get_state().blending, c.blending) << c.changes;
        EXPECT_EQ(material->get_geometry_topology(), c.topology) << c.changes;
        EXPECT_EQ(material->instance_count(), c.instances) << c.changes;
    }
    // "parameters" as an array names them by position; no "path" means no shader path.
    write(resource_folder() / "0.vert", "");
    const auto listed = make(description({{"parameters", json::array({{{"type", "vec4"}, {"value", {1, 1, 1, 1}}},
                                                                      {{"type", "vec4"}, {"value", {2, 2, 2, 2}}}})}}),
                             "listed");
    EXPECT_NE(listed->find_parameter("0"), nullptr);
    EXPECT_EQ(listed->find_parameter("1")->get_vector4(), (interfaces::vec4{2, 2, 2, 2}));
}

// Each description lacks or spoils one thing. A missing state or samplers is caught by a numbered
// check, while problems with a single state key come out as the JSON library's own exceptions.
TEST_F(gltf_material_description, refusals_name_what_is_missing)
{
    json no_state = description();
    no_state.erase("state");
    EXPECT_EQ(thrown_text<std::logic_error>([&] { make(no_state); }),
              std::string(k_report) + "243. state_iter != json_material.end()");
    json no_samplers = description();
    no_samplers.erase("samplers");
    EXPECT_EQ(thrown_text<std::logic_error>([&] { make(no_samplers, "b"); }),
              std::string(k_report) + "281. samplers_it != json_material.end()");

    json no_ztest = description();
    no_ztest["state"].erase("ztest");
    try {
        make(no_ztest, "c");
        ADD_FAILURE() << "no ztest accepted";
    } catch (const json::out_of_range& e) {
        // In nlohmann::json, 403 is the id for a key that is not found and 302 the one for a value
        // of the wrong type. A number is not taken as a boolean, although the count above accepts
        // a boolean as a number.
        EXPECT_EQ(e.id, 403);
    }
    try {
        make(description({{"state", {{"zwrite", 1}}}}), "d");
        ADD_FAILURE() << "a number zwrite accepted";
    } catch (const json::type_error& e) {
        EXPECT_EQ(e.id, 302);
    }

    int n = 0;
    EXPECT_EQ(thrown_text<std::runtime_error>([&] {
                  make(description({{"parameters", {{"p", {{"type", "vec3"}, {"value", {1, 2, 3}}}}}}}), "e");
              }),
              std::string(k_report) + "306. 'p': unknow parameter type: 'vec3'. Valid types are: 'vec4', 'mat4x4'.");
    // The configuration's bound on every road: a draw of the material
    // encodes this many instances.
    const json past_the_bound[] = {65537, 2147483647u, 1e30, -1, -5000000000.0, std::nan("")};
    for (const json& count : past_the_bound) {
        const std::string name = "g" + std::to_string(n++);
        EXPECT_EQ(thrown_text<std::out_of_range>([&] { make(description({{"instance_count", count}}), name); }),
                  std::string(k_report) + "318. instance_count out of range in " + name)
            << count;
    }
    // Too few numbers are refused, with the count needed and the count found, whereas an extra one
    // is ignored as in the five-number vec4 above.
    const std::pair<json, const char*> incomplete[] = {
        {{{"value", {1, 2, 3, 4}}}, "'q': parameter description needs \"type\" and \"value\"."},
        {{{"type", "vec4"}}, "'q': parameter description needs \"type\" and \"value\"."},
        {{{"type", "vec4"}, {"value", {1, 2, 3}}}, "'q': parameter of type 'vec4' needs 4 numbers, has 3."},
        {{{"type", "mat4x4"}, {"value", {1, 2, 3, 4}}}, "'q': parameter of type 'mat4x4' needs 16 numbers, has 4."},
    };
    for (const auto& [parameter, text] : incomplete) {
        const std::string failure = thrown_text<std::runtime_error>([&] {
            // n goes on from the loop before, so these materials are f6 to f9 and no name is used
            // twice.
            make(description({{"parameters", {{"q", parameter}}}}), "f" + std::to_string(n++));
        });
        EXPECT_TRUE(failure.ends_with(text)) << failure;
    }
}

// Body has a description of its own and Hair has none, so Hair takes the fallback. The blending
// differs between the two descriptions, alpha against add, and shows which one each material
// received.
TEST_F(gltf_material_description, a_described_glb_material_replaces_the_default)
{
    test::triangle_model model;
    model.add_material("Body");
    model.add_material("Hair");
    model.add_mesh_node({0, 1});
    write_model("described.glb", model.glb());
    const json configs = {{"Body", description()}, {"Fallback", description({{"state", {{"blend", "add"}}}})}};
    load("described.glb", configs, {"Fallback"});
    const auto body = std::dynamic_pointer_cast<assets::material>(materials.at("Body"));
    const auto hair = std::dynamic_pointer_cast<assets::material>(materials.at("Hair"));
    EXPECT_EQ(body->get_state().blending, interfaces::blending_mode::alpha);
    EXPECT_EQ(hair->get_state().blending, interfaces::blending_mode::add);
    EXPECT_EQ(hair->vertex_path(), "shaders/custom.vert");
    EXPECT_TRUE(body->configured() && hair->configured());
    // The slot images are still made for a described material, although its description names its
    // own samplers.
    EXPECT_EQ(images.count("Hair_base_color"), 1u);
}

} // namespace
