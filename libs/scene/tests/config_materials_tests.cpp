/*
 * Checks how material definitions in a configuration become material assets, and how malformed
 * ones fail. with_materials() and material() assemble the JSON text, load() runs the reader on it,
 * and read() fetches the concrete asset for inspection. Materials end up in two places, the asset
 * manager and the reader's own map, and several tests depend on the difference: a load that fails
 * midway can leave a material in the first and not in the second. The failure tests build a new
 * config_case for each definition, so nothing registered by one case affects the next.
 */
#include "config_test_support.hpp"

#include <zvl/interfaces/camera_texture.hpp>
#include <zvl/interfaces/image.hpp>
#include <zvl/interfaces/material.hpp>
#include <zvl/scene/asset_manager.hpp>
#include <zvl/scene/internal/assets/images/attachment.hpp>
#include <zvl/scene/internal/assets/materials/material.hpp>
#include <zvl/test_support/log_recorder.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace zvl;
using namespace zvl::interfaces;
using ::testing::EndsWith;

constexpr const char* k_prefix = "At libs/scene/zvl/scene/internal/scene_json_deserializer_1:";
// This is the smallest state the tests use for a valid material. It leaves out "coverage", which
// then reads as false: the expected value is alpha, false, true, true, false, false.
constexpr const char* k_state = R"("state": {"blend": "alpha", "zwrite": false, "ztest": true, "colorwrite": true,
                                              "backfaces": false})";

// The two attachments give samplers something to name: "image": "att" and "image": "uv" resolve to
// them. The materials argument is a whole JSON object, braces included.
std::string with_materials(const std::string& materials)
{
    return R"({"scene": "s", "assets": {"attachments": {"att": {"type": "color"}, "uv": {"type": "color"}},
                                        "materials": )" +
           materials + "}}";
}

// Gives one member of the materials object, without outer braces, so that several can be joined
// with commas. The extra keys get their leading comma only when there are some, because a trailing
// comma would make the JSON invalid.
std::string material(const std::string& name, const std::string& keys)
{
    return "\"" + name + R"(": {"path": "shaders/m", )" + k_state + (keys.empty() ? "" : ", " + keys) + "}";
}

class config_materials : public test::config_fixture {
protected:
    // Both shader pairs must exist before a test loads its configuration. Definitions take
    // "shaders/m" as their path and "shaders/f" as the override for one stage.
    void SetUp() override
    {
        write_shaders("shaders/m");
        write_shaders("shaders/f");
    }

    // Throws when the reader has not registered the name, and gives null when the entry is not an
    // assets::material.
    std::shared_ptr<assets::material> read(const std::string& name) const
    {
        return std::dynamic_pointer_cast<assets::material>(reader.materials().at(name));
    }
};

TEST_F(config_materials, a_definition_gives_shaders_state_samplers_parameters_and_topology)
{
    // The vec4 value has five numbers on purpose: the surplus one is ignored, whereas too few
    // numbers fail the load, as the failure table below shows.
    load(with_materials("{" + material("m", R"("fs_path": "shaders/f", "defines": ["A 1", "B"],
        "instance_count": 3, "geometry_topology": "lines_list", "lagacy_onface_flag": true,
        "samplers": [{"name": "s0", "image": "att", "legacy_rigo_index": 2}, {"name": "s1"},
                     {"name": "s2", "image": "uv", "legacy_rigo_index": 2}, {"name": "s3", "legacy_rigo_index": 5}],
        "parameters": {"v": {"type": "vec4", "value": [1, 2, 3, 4, 5]},
                       "m": {"type": "mat4x4", "value": [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15]}})") +
                        "}"));
    auto m = read("m");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m, manager.find_material("m"));
    // "path" supplies the vertex shader here, while "fs_path" replaces it for the fragment shader
    // alone.
    EXPECT_EQ(m->vertex_path(), "shaders/m.vert");
    EXPECT_EQ(m->fragment_path(), "shaders/f.frag");
    EXPECT_EQ(m->defines(), (std::vector<std::string>{"A 1", "B"}));
    EXPECT_EQ(m->instance_count(), 3);
    EXPECT_EQ(m->get_state(), (state{blending_mode::alpha, false, true, true, false, false}));
    EXPECT_EQ(m->get_geometry_topology(), 2);
    EXPECT_EQ(m->get_samplers(), (std::vector<std::string>{"s0", "s1", "s2", "s3"}));
    // The image list runs parallel to the sampler list. A sampler without an image keeps a null
    // entry in its slot, so that index 2 still belongs to "s2".
    EXPECT_EQ(m->get_images(), (std::vector<std::shared_ptr<interfaces::image>>{reader.images().at("att"), nullptr,
                                                                                reader.images().at("uv"), nullptr}));
    // "s0" and "s2" both ask for index 2 and the later one wins. "s1" gives no index and gets no
    // entry.
    EXPECT_EQ(reader.legacy_material_sets().at("m"), (std::unordered_map<int, std::string>{{2, "s2"}, {5, "s3"}}));
    EXPECT_EQ(reader.legacy_onface_materials(), std::vector<std::shared_ptr<interfaces::material>>{m});
    EXPECT_TRUE(m->is_serializable());

    // "m" comes before "v" although "v" is written first, because nlohmann::json keeps the keys of
    // an object sorted. Expectations by position must follow key order.
    const auto parameters = m->get_parameters();
    ASSERT_EQ(parameters.size(), 2u);
    EXPECT_EQ(parameters[0]->get_name(), "m");
    mat4x4 expected_matrix{};
    // The sixteen numbers are stored in the order written, so element i of the matrix holds the
    // value i, with no transposition.
    for (int i = 0; i < 16; ++i)
        expected_matrix.m[i] = static_cast<float>(i);
    EXPECT_EQ(parameters[0]->get_mat4x4(), expected_matrix);
    EXPECT_EQ(parameters[1]->get_name(), "v");
    EXPECT_EQ(parameters[1]->get_vector4(), (interfaces::vec4{1.f, 2.f, 3.f, 4.f}));
}

TEST_F(config_materials, shader_paths_default_to_path_and_then_to_the_name)
{
    // "plain" has no path at all, so its own name serves as the path and shader files of that name
    // must exist. "vs" overrides only the vertex stage and keeps "path" for the fragment stage.
    write_shaders("plain");
    load(with_materials(R"({"plain": {)" + std::string(k_state) + R"(},
                            "vs": {"path": "shaders/m", "vs_path": "shaders/f", )" +
                        k_state + "}}"));
    EXPECT_EQ(read("plain")->vertex_path(), "plain.vert");
    EXPECT_EQ(read("plain")->fragment_path(), "plain.frag");
    EXPECT_EQ(read("plain")->instance_count(), 0);
    EXPECT_EQ(read("vs")->vertex_path(), "shaders/f.vert");
    EXPECT_EQ(read("vs")->fragment_path(), "shaders/m.frag");
}

TEST_F(config_materials, camera_plane_samplers_follow_tex_y_then_tex_uv_and_are_shared)
{
    // Only "tex_y" directly followed by "tex_uv" is expanded, with "tex_u" and "tex_v" placed
    // between the two. "a" and "b" have that pair; "c" has it reversed and "d" has another sampler
    // in between, so both keep their lists as written.
    load(with_materials("{" + material("a", R"("samplers": [{"name": "tex_y", "image": "att"},
                                                             {"name": "tex_uv", "image": "uv"}])") +
                        ", " + material("b", R"("samplers": [{"name": "tex_y"}, {"name": "tex_uv"}])") + ", " +
                        material("c", R"("samplers": [{"name": "tex_uv"}, {"name": "tex_y"}])") + ", " +
                        material("d", R"("samplers": [{"name": "tex_y"}, {"name": "x"}, {"name": "tex_uv"}])") + "}"));
    EXPECT_EQ(read("a")->get_samplers(), (std::vector<std::string>{"tex_y", "tex_u", "tex_v", "tex_uv"}));
    const auto a_images = read("a")->get_images();
    // The plane textures live in the asset manager under fixed names. That is how a second
    // material finds the ones the first material caused to be made.
    auto u = manager.find_image("camera: tex_u");
    auto v = manager.find_image("camera: tex_v");
    ASSERT_NE(u, nullptr);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(u->as_camera_texture()->get_format(), camera_texture_format::u);
    EXPECT_EQ(v->as_camera_texture()->get_format(), camera_texture_format::v);
    // The inserted samplers shift what follows: the image given for "tex_uv" moves from slot 1 to
    // slot 3, so names and images stay aligned.
    EXPECT_EQ(a_images, (std::vector<std::shared_ptr<interfaces::image>>{reader.images().at("att"), u, v,
                                                                         reader.images().at("uv")}));
    // "b" names no images, yet slots 1 and 2 hold the same two objects as in "a". The size is
    // asserted first because the indexing below relies on it.
    const auto b_images = read("b")->get_images();
    ASSERT_EQ(b_images.size(), 4u);
    EXPECT_EQ(b_images[1], u);
    EXPECT_EQ(b_images[2], v);
    EXPECT_EQ(read("c")->get_samplers(), (std::vector<std::string>{"tex_uv", "tex_y"}));
    EXPECT_EQ(read("d")->get_samplers(), (std::vector<std::string>{"tex_y", "x", "tex_uv"}));
}

TEST_F(config_materials, a_static_position_sampler_without_an_image_samples_the_static_position_pass)
{
    // "a" and "b" leave the image out and must share one attachment of the pass. "c" names an
    // image of its own, which takes precedence over the pass.
    load(with_materials("{" + material("a", R"("samplers": [{"name": "zvl_STATICPOS"}])") + ", " +
                        material("b", R"("samplers": [{"name": "zvl_STATICPOS"}])") + ", " +
                        material("c", R"("samplers": [{"name": "zvl_STATICPOS", "image": "att"}])") + "}"));
    const auto& pass = manager.static_pos_pass_record();
    ASSERT_NE(pass.attachment, nullptr);
    // Loading only requests the pass: its attachment exists already, while the record is still
    // marked pending.
    EXPECT_TRUE(pass.pending);
    const std::shared_ptr<interfaces::image> texture = pass.attachment;
    EXPECT_EQ(read("a")->get_images(), std::vector<std::shared_ptr<interfaces::image>>{texture});
    EXPECT_EQ(read("b")->get_images(), std::vector<std::shared_ptr<interfaces::image>>{texture});
    EXPECT_EQ(read("c")->get_images(), std::vector<std::shared_ptr<interfaces::image>>{reader.images().at("att")});
}

TEST_F(config_materials, an_unknown_blend_word_is_logged_and_blends_nothing)
{
    test::log_recorder log;
    // Blend words are case sensitive, so "Alpha" is not "alpha". The material is still made, with
    // blending off and the remaining state read as usual; "coverage" sets the last field.
    load(with_materials(R"({"m": {"path": "shaders/m", "state": {"blend": "Alpha", "zwrite": true, "ztest": true,
                                  "colorwrite": true, "backfaces": true, "coverage": true},
                                  "geometry_topology": "quads"}})"));
    EXPECT_EQ(log.count(severity_level::error, "scene_json_deserializer_1", "Unknown blending mode: Alpha"), 1u);
    EXPECT_EQ(read("m")->get_state(), (state{blending_mode::off, true, true, true, true, true}));
    EXPECT_EQ(read("m")->get_geometry_topology(), 0) << "an unknown topology word changes nothing";
}

TEST_F(config_materials, a_registered_name_is_skipped_unread_and_retouch_ignores_the_onface_flag)
{
    load(with_materials("{" + material("m", "") + "}"));
    auto first = read("m");
    // The second definition of "m" has a state and samplers of the wrong type, which would fail if
    // they were read. That the load succeeds, and gives the same object, shows the reader skips a
    // name it already knows.
    load(with_materials(R"({"m": {"state": 5, "samplers": "bad"},
                            "skin_retouch": {"path": "shaders/m", "lagacy_onface_flag": "yes", )" +
                        std::string(k_state) + "}}"));
    EXPECT_EQ(read("m"), first);
    EXPECT_NE(read("skin_retouch"), nullptr);
    // For "skin_retouch" the flag is not even read: the string "yes" passes here, while a flag
    // that is not a boolean fails any ordinary material, as the table below has it.
    EXPECT_TRUE(reader.legacy_onface_materials().empty());
}

TEST(config_materials_failures, malformed_definitions_fail)
{
    // Each row pairs one definition with the end of the expected message. Rows with the prefix are
    // reports of the reader itself, the others come from the JSON library. For a parameter that is
    // no object the source depends on its type: an array gets the reader's report, while a number,
    // string, boolean or null surfaces as an invalid_iterator error.
    const std::pair<std::string, std::string> cases[] = {
        {R"("m": {"path": "shaders/m"})", std::string(k_prefix) + "778. state_iter != material.value().end()"},
        {material("m", R"("parameters": {"p": {"type": "vec3", "value": [1, 2, 3]}})"),
         std::string(k_prefix) + "890. 'p': unknow parameter type: 'vec3'. Valid types are: 'vec4', 'mat4x4'."},
        {material("m", R"("parameters": {"p": {"type": "vec4"}})"),
         std::string(k_prefix) + "874. 'p': a parameter needs a \"type\" and a \"value\""},
        {material("m", R"("parameters": {"p": {"value": [1, 2, 3, 4]}})"),
         std::string(k_prefix) + "874. 'p': a parameter needs a \"type\" and a \"value\""},
        {material("m", R"("parameters": {"p": [1, 2, 3, 4]})"),
         std::string(k_prefix) + "874. 'p': a parameter needs a \"type\" and a \"value\""},
        {material("m", R"("parameters": {"p": 5})"), "[json.exception.invalid_iterator.214] cannot get value"},
        {material("m", R"("parameters": {"p": "vec4"})"), "[json.exception.invalid_iterator.214] cannot get value"},
        {material("m", R"("parameters": {"p": true})"), "[json.exception.invalid_iterator.214] cannot get value"},
        {material("m", R"("parameters": {"p": null})"), "[json.exception.invalid_iterator.214] cannot get value"},
        {material("m", R"("parameters": {"p": {"type": "vec4", "value": [1, 2, 3]}})"),
         std::string(k_prefix) + "884. 'p': a vec4 parameter needs 4 numbers, the value has 3"},
        {material("m", R"("parameters": {"p": {"type": "mat4x4", "value": [1, 2, 3, 4]}})"),
         std::string(k_prefix) + "884. 'p': a mat4x4 parameter needs 16 numbers, the value has 4"},
        {material("m", R"("parameters": {"p": {"type": "vec4", "value": [1, 2, "3", 4]}})"),
         "type must be number, but is string"},
        {material("m", R"("samplers": [{"name": "s", "image": "nowhere"}])"),
         std::string(k_prefix) + "78. cannot find value with key `nowhere`"},
        {material("m", R"("samplers": [{"image": "att"}])"), "key 'name' not found"},
        {material("m", R"("instance_count": 70000)"), std::string(k_prefix) + "66. instance_count out of range in m"},
        {material("m", R"("instance_count": -1)"), std::string(k_prefix) + "66. instance_count out of range in m"},
        {material("m", R"("defines": "A")"), "type must be array, but is string"},
        {material("m", R"("lagacy_onface_flag": 1)"), "type must be boolean, but is number"},
        {R"("m": {"path": "shaders/m", "state": {"blend": "off", "ztest": true, "colorwrite": true,
                                                  "backfaces": true}})",
         "key 'zwrite' not found"},
    };
    // Only the end of the text is compared, so whatever a library puts in front of its message
    // does not matter. After each failure the material must be absent from the reader's map.
    for (const auto& [definition, expected] : cases) {
        SCOPED_TRACE(definition);
        test::config_case f;
        f.write_shaders("shaders/m");
        EXPECT_THAT(f.load_failure(with_materials("{" + definition + "}")), EndsWith(expected));
        EXPECT_EQ(f.reader.materials().count("m"), 0u);
    }
}

TEST(config_materials_failures, shader_paths_stay_inside_the_effect_and_resource_folders)
{
    // The paths cover an absolute path, a climb out of the folder, a file URL, and a climb hidden
    // behind a valid first folder.
    for (const char* path : {"/etc/x", "../../x", "file:///etc/x", "shaders/../../x"}) {
        SCOPED_TRACE(path);
        test::config_case f;
        // Shader files with these names exist directly in the case's folder, so a path that
        // climbed that far could find something to load. The exception type and text checked below
        // show a refusal of the name itself.
        f.write(f.folder.path() / "x.vert", "void main() {}\n");
        f.write(f.folder.path() / "x.frag", "void main() {}\n");
        const std::string failure = test::thrown_text<std::invalid_argument>(
            [&] { f.load(with_materials(R"({"m": {"path": ")" + std::string(path) + "\", " + k_state + "}}")); });
        EXPECT_THAT(failure, ::testing::HasSubstr("Effect resource name"));
        // The path is refused before the material is created, so the manager has no trace of it. A
        // missing state, in the next test, is noticed only after creation.
        EXPECT_EQ(f.manager.find_material("m"), nullptr);
    }
}

TEST(config_materials_failures, a_definition_without_state_leaves_the_material_created_but_unregistered)
{
    test::config_case f;
    f.write_shaders("shaders/m");
    // The shaders are found and the material is created in the manager before "state" is looked
    // up. Registration in the reader comes after that, so the failure separates the two.
    f.load_failure(with_materials(R"({"m": {"path": "shaders/m"}})"));
    EXPECT_NE(f.manager.find_material("m"), nullptr);
    EXPECT_EQ(f.reader.materials().count("m"), 0u);
}

} // namespace
