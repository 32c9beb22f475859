// The face slots and hands of a configuration's "assets", and the faces
// and hands that face and hand trackers bind.
#include "config_objects_support.hpp"
#include "gltf_load_support.hpp"

#include <zvl/interfaces/face.hpp>
#include <zvl/interfaces/face_tracker.hpp>
#include <zvl/interfaces/hand.hpp>
#include <zvl/interfaces/hand_tracker.hpp>
#include <zvl/interfaces/layer.hpp>
#include <zvl/interfaces/material.hpp>
#include <zvl/interfaces/mesh_instance.hpp>
#include <zvl/scene/internal/assets/face.hpp>
#include <zvl/scene/internal/io/effect_file.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace zvl;
using interfaces::component_type;
using ::testing::EndsWith;

constexpr const char* k_prefix = "At libs/scene/zvl/scene/internal/scene_json_deserializer_1:";
constexpr const char* k_empty_face_refusal = "At libs/scene/zvl/scene/internal/assets/face:38. empty_face can't "
                                             "contain mesh";
constexpr const char* k_state =
    R"({"blend": "off", "zwrite": false, "ztest": false, "colorwrite": true, "backfaces": true})";

// A configuration whose "assets" hold the mesh "head" (a built-in
// triangle) and `assets`, followed by `rest`.
std::string with_head(const std::string& assets, const std::string& rest = {})
{
    return R"({"scene": "s", "assets": {"meshes": {"head": "$builtin$meshes/fs_tri"})" +
           (assets.empty() ? "" : ", " + assets) + "}" + (rest.empty() ? "" : ", " + rest) + "}";
}

bool is_empty_face(const std::shared_ptr<interfaces::face>& face)
{
    return dynamic_cast<assets::empty_face*>(face.get()) != nullptr &&
           dynamic_cast<assets::face*>(face.get()) == nullptr;
}

class config_faces : public test::config_objects_fixture {};

TEST(config_faces_table, faces_without_a_mesh_are_empty_slots_with_their_index)
{
    const struct {
        const char* face;
        std::int32_t index;
    } cases[] = {
        {R"({"index": 0})", 0},    {R"({"index": 1, "mesh": null})", 1}, {R"({"index": 1.9})", 1},
        {R"({"index": true})", 1}, {R"({"index": false})", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.face);
        test::config_objects_case f;
        f.read(with_head(std::string(R"("faces": {"f0": )") + c.face + "}"));
        ASSERT_EQ(f.objects.m_faces.count("f0"), 1u);
        const auto face = f.objects.m_faces.at("f0");
        EXPECT_TRUE(is_empty_face(face));
        EXPECT_EQ(face->get_index(), c.index);
        EXPECT_EQ(face->get_face_mesh(), nullptr);
        EXPECT_EQ(f.manager.find_face("f0"), face);
        EXPECT_EQ(test::thrown_text<std::logic_error>([&] { face->set_face_mesh(f.objects.m_meshes.at("head")); }),
                  k_empty_face_refusal);
    }
}

TEST_F(config_faces, a_face_with_a_mesh_holds_the_registered_mesh)
{
    read(with_head(R"("faces": {"f": {"index": 2, "mesh": "head"}})"));
    const auto face = objects.m_faces.at("f");
    EXPECT_NE(dynamic_cast<assets::face*>(face.get()), nullptr);
    EXPECT_EQ(face->get_index(), 2);
    EXPECT_EQ(face->get_face_mesh(), objects.m_meshes.at("head"));
    EXPECT_EQ(manager.find_face("f"), face);
}

TEST_F(config_faces, an_array_names_its_faces_by_position)
{
    read(with_head(R"("faces": [{"index": 0}, {"index": 3, "mesh": "head"}])"));
    ASSERT_EQ(objects.m_faces.size(), 2u);
    EXPECT_EQ(objects.m_faces.at("0")->get_index(), 0);
    EXPECT_EQ(objects.m_faces.at("1")->get_index(), 3);
    EXPECT_EQ(objects.m_faces.at("1")->get_face_mesh(), objects.m_meshes.at("head"));
}

TEST_F(config_faces, a_missing_mesh_fails_after_the_face_is_made_and_leaves_it_unmapped)
{
    EXPECT_EQ(read_failure(with_head(R"("faces": {"f": {"index": 1, "mesh": "nope"}})")),
              std::string(k_prefix) + "78. cannot find value with key `nope`");
    ASSERT_NE(manager.find_face("f"), nullptr);
    EXPECT_EQ(manager.find_face("f")->get_face_mesh(), nullptr);
    EXPECT_EQ(objects.m_faces.count("f"), 0u);
}

TEST(config_faces_failures, malformed_faces_fail_before_the_face_exists)
{
    const std::pair<const char*, std::string> cases[] = {
        {R"({"f": {"mesh": "head"}})",
         std::string(k_prefix) + "1479. Unspecified index in face f: index_it != face.value().end()"},
        {R"({"f": 3})", std::string(k_prefix) + "1479. Unspecified index in face f: index_it != face.value().end()"},
        {R"({"f": {"index": -1}})", std::string(k_prefix) + "66. index out of range in f"},
        {R"({"f": {"index": -1, "mesh": "head"}})", std::string(k_prefix) + "66. index out of range in f"},
        {R"({"f": {"index": "0"}})", "[json.exception.type_error.302] type must be number, but is string"},
    };
    for (const auto& [faces, expected] : cases) {
        SCOPED_TRACE(faces);
        test::config_objects_case f;
        EXPECT_EQ(f.read_failure(with_head(std::string(R"("faces": )") + faces)), expected);
        EXPECT_EQ(f.manager.find_face("f"), nullptr);
        EXPECT_TRUE(f.objects.m_faces.empty());
    }

    {
        test::config_objects_case f;
        EXPECT_EQ(f.read_failure(with_head(R"("faces": {"f": {"index": 0, "mesh": 3}})")),
                  "[json.exception.type_error.302] type must be string, but is number");
        EXPECT_TRUE(f.objects.m_faces.empty());
    }
    test::config_objects_case no_object;
    EXPECT_THAT(no_object.read_failure(R"({"scene": "s", "assets": []})"),
                EndsWith(". assets_iter->second.is_object()"));
}

TEST_F(config_faces, the_first_face_of_a_name_stays_mapped)
{
    read(with_head(R"("faces": {"f": {"index": 1}})"));
    const auto first = objects.m_faces.at("f");
    read(with_head(R"("faces": {"f": {"index": 4}})"));
    EXPECT_EQ(objects.m_faces.at("f"), first);
    EXPECT_EQ(first->get_index(), 4) << "the manager hands back the registered face";
}

class config_hands : public test::config_objects_fixture {};

TEST_F(config_hands, hands_hold_their_registered_mesh)
{
    read(with_head(R"("hands": {"h": {"mesh": "head"}})"));
    const auto hand = objects.m_hands.at("h");
    EXPECT_EQ(hand->get_name(), "h");
    EXPECT_EQ(hand->get_mesh(), objects.m_meshes.at("head"));
    EXPECT_EQ(manager.find_hand("h"), hand);
}

TEST_F(config_hands, an_array_names_its_hands_by_position)
{
    read(with_head(R"("hands": [{"mesh": "head"}, {"mesh": "head"}])"));
    ASSERT_EQ(objects.m_hands.size(), 2u);
    EXPECT_EQ(objects.m_hands.at("0")->get_mesh(), objects.m_meshes.at("head"));
    EXPECT_EQ(objects.m_hands.at("1")->get_name(), "1");
}

TEST(config_hands_failures, malformed_hands_fail)
{
    const struct {
        const char* hands;
        std::string expected;
        bool hand_made;
    } cases[] = {
        {R"({"h": {}})", std::string(k_prefix) + "1496. Unspecified mesh in hand h: mesh_it != hand.value().end()",
         false},
        {R"({"h": "head"})", std::string(k_prefix) + "1496. Unspecified mesh in hand h: mesh_it != hand.value().end()",
         false},
        {R"({"h": {"mesh": "nope"}})", std::string(k_prefix) + "78. cannot find value with key `nope`", true},
        {R"({"h": {"mesh": 1}})", "[json.exception.type_error.302] type must be string, but is number", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hands);
        test::config_objects_case f;
        EXPECT_EQ(f.read_failure(with_head(std::string(R"("hands": )") + c.hands)), c.expected);
        EXPECT_EQ(f.manager.find_hand("h") != nullptr, c.hand_made);
        EXPECT_TRUE(f.objects.m_hands.empty());
    }
}

TEST(config_morphs, the_morphs_section_is_refused_after_faces_and_hands)
{
    test::config_objects_case f;
    EXPECT_EQ(f.read_failure(with_head(R"("faces": {"f": {"index": 0}}, "hands": {"h": {"mesh": "head"}},
                                           "morphs": {"m": {"type": "beauty"}})")),
              "morphs is not available in this build");
    EXPECT_EQ(f.objects.m_faces.size(), 1u);
    EXPECT_EQ(f.objects.m_hands.size(), 1u);
}

// Face and hand trackers.
class config_trackers : public test::config_objects_fixture {
protected:
    void SetUp() override { write_shaders("shaders/m"); }

    std::shared_ptr<interfaces::face_tracker> face_tracker_of(const std::string& entity_name) const
    {
        auto carried = entity(entity_name)->get_component(component_type::face_tracker);
        return carried ? carried->as_face_tracker() : nullptr;
    }
    std::shared_ptr<interfaces::mesh_instance> instance_of(const std::string& entity_name) const
    {
        auto carried = entity(entity_name)->get_component(component_type::mesh_instance);
        return carried ? carried->as_mesh_instance() : nullptr;
    }

    // A GLB of two sub-geometries in the effect folder.
    void write_head_model(const std::string& file)
    {
        test::triangle_model model;
        model.add_mesh_node({-1, -1});
        const std::vector<std::uint8_t> bytes = model.glb();
        write(effect_folder() / file, std::string(bytes.begin(), bytes.end()));
    }
};

TEST_F(config_trackers, a_face_string_binds_the_declared_face)
{
    read(with_head(R"("faces": {"f0": {"index": 0}, "f1": {"index": 1}})",
                   R"("components": {"t": {"type": "face_tracker", "face": "f1"}},
                      "entities": {"a": {"components": {"face_tracker": {"face": "f0"}}}, "b": {"components": ["t"]}})"));
    EXPECT_EQ(face_tracker_of("a")->get_face(), objects.m_faces.at("f0"));
    EXPECT_EQ(face_tracker_of("b")->get_face(), objects.m_faces.at("f1"));
    EXPECT_EQ(objects.get_face_trackers_count(), 2);
}

TEST_F(config_trackers, an_undeclared_face_fails_with_the_lookup_error)
{
    EXPECT_EQ(read_failure(R"({"scene": "s", "components": {"t": {"type": "face_tracker", "face": "nope"}}})"),
              std::string(k_prefix) + "78. cannot find value with key `nope`");
    EXPECT_TRUE(objects.m_components.empty());
    EXPECT_EQ(objects.get_face_trackers_count(), 0);
}

TEST_F(config_trackers, a_face_object_without_a_mesh_makes_an_empty_face_and_reads_nothing_else)
{
    read(R"({"scene": "s", "entities": {
        "e": {"components": {"face_tracker": {"face": {"index": 1, "entity_name": "shown",
                                                       "materials": ["missing"], "layer": "l"}}}},
        "n": {"components": {"face_tracker": {"face": {"index": true, "mesh": null, "entity_name": "other"}}}}}})");
    const auto face = face_tracker_of("e")->get_face();
    EXPECT_EQ(face, objects.m_faces.at("e_face"));
    EXPECT_EQ(face->get_name(), "e_face");
    EXPECT_EQ(face->get_index(), 1);
    EXPECT_TRUE(is_empty_face(face));
    EXPECT_EQ(manager.find_face("e_face"), face);
    EXPECT_EQ(face_tracker_of("n")->get_face()->get_index(), 1) << "a boolean index reads as 1";
    EXPECT_TRUE(is_empty_face(face_tracker_of("n")->get_face()));
    EXPECT_EQ(objects.m_entities.count("shown"), 0u);
    EXPECT_EQ(objects.m_entities.count("other"), 0u);
    EXPECT_TRUE(scene->get_layers().empty());
    EXPECT_TRUE(entity("e")->get_children().empty());
    EXPECT_EQ(objects.get_face_trackers_count(), 2);
}

TEST_F(config_trackers, a_face_object_with_a_mesh_shows_it_on_a_child_entity_loaded_once)
{
    write_head_model("head.glb");
    read(R"({"scene": "s",
             "assets": {"materials": {"red": {"path": "shaders/m", "state": )" +
         std::string(k_state) + R"(}, "blue": {"path": "shaders/m", "state": )" + k_state + R"(}}},
             "entities": {
                 "a": {"components": {"face_tracker": {"face": {"index": 0, "mesh": "head.glb",
                                                                "entity_name": "a_head", "materials": ["red", "blue"],
                                                                "layers": ["l1", "l2"]}}}},
                 "b": {"components": {"face_tracker": {"face": {"index": 1, "mesh": "head.glb",
                                                                "entity_name": "b_head", "layer": "l3"}}}}}})");
    ASSERT_EQ(objects.m_meshes.count("head.glb_mesh"), 1u);
    const auto mesh = objects.m_meshes.at("head.glb_mesh");
    const std::vector<std::string> sub_geometries = mesh->get_sub_geometries();
    ASSERT_EQ(sub_geometries.size(), 2u);

    const struct {
        const char* tracked;
        const char* shown;
        std::int32_t index;
        std::vector<std::string> layers;
    } cases[] = {{"a", "a_head", 0, {"l1", "l2"}}, {"b", "b_head", 1, {"l3"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tracked);
        const auto face = face_tracker_of(c.tracked)->get_face();
        EXPECT_EQ(face, objects.m_faces.at(std::string(c.tracked) + "_face"));
        EXPECT_NE(dynamic_cast<assets::face*>(face.get()), nullptr);
        EXPECT_EQ(face->get_index(), c.index);
        EXPECT_EQ(face->get_face_mesh(), mesh) << "one load serves both faces";

        const auto shown = entity(c.shown);
        EXPECT_EQ(shown->get_parent(), entity(c.tracked));
        ASSERT_NE(instance_of(c.shown), nullptr);
        EXPECT_EQ(instance_of(c.shown)->get_mesh(), mesh);
        EXPECT_TRUE(instance_of(c.shown)->is_visible());
        std::vector<std::string> layers;
        for (const auto& l : shown->get_layers())
            layers.push_back(l->get_name());
        EXPECT_EQ(layers, c.layers);
    }
    EXPECT_EQ(instance_of("a_head")->get_sub_geometry_material(sub_geometries[0])->get_name(), "red");
    EXPECT_EQ(instance_of("a_head")->get_sub_geometry_material(sub_geometries[1])->get_name(), "blue");
    EXPECT_EQ(objects.get_face_trackers_count(), 2);
}

TEST_F(config_trackers, a_face_object_naming_a_file_outside_the_effect_fails_with_the_lookup_error)
{
    const std::string refused =
        test::thrown_text<std::invalid_argument>([&] { io::find_effect_file(context, "../x.glb"); });
    ASSERT_NE(refused, "(nothing thrown)");
    EXPECT_EQ(read_failure(R"({"scene": "s", "entities": {"e": {"components": {"face_tracker": {"face": {
                  "index": 0, "mesh": "../x.glb", "entity_name": "shown"}}}}}})"),
              refused);
    EXPECT_EQ(objects.m_entities.count("shown"), 0u);
    EXPECT_EQ(objects.m_meshes.count("../x.glb_mesh"), 0u);
    EXPECT_TRUE(objects.m_components.empty());
}

TEST(config_tracker_failures, malformed_trackers_fail_and_make_nothing_for_the_tracker)
{
    const std::pair<const char*, std::string> cases[] = {
        {R"({"face": {"mesh": "head"}})", "[json.exception.out_of_range.403] key 'index' not found"},
        {R"({"face": {"index": 0, "mesh": "head.glb"}})",
         "[json.exception.out_of_range.403] key 'entity_name' not found"},
        {R"({"face": {"index": -1}})", std::string(k_prefix) + "66. index out of range in face_tracker"},
        {R"({"face": {"index": 0}, "face_morphing": {"lips": true}})", "face_morphing is not available in this build"},
        {R"({"face": {"index": 0, "mesh": "head.glb", "entity_name": 4}})",
         "[json.exception.type_error.302] type must be string, but is number"},
    };
    for (const auto& [tracker, expected] : cases) {
        SCOPED_TRACE(tracker);
        test::config_objects_case f;
        EXPECT_EQ(f.read_failure(std::string(R"({"scene": "s", "entities": {"e": {"components": {"face_tracker": )") +
                                 tracker + "}}}}"),
                  expected);
        EXPECT_EQ(f.manager.find_face("e_face"), nullptr);
        EXPECT_EQ(f.objects.m_meshes.count("head.glb_mesh"), 0u);
        EXPECT_TRUE(f.objects.m_components.empty());
        EXPECT_EQ(f.objects.get_face_trackers_count(), 0);
    }
}

TEST_F(config_trackers, a_hand_tracker_binds_the_declared_hand_with_its_type)
{
    read(with_head(R"("hands": {"h": {"mesh": "head"}})",
                   R"("components": {"ring": {"type": "hand_tracker", "hand": "h", "tracking_type": "ring"},
                                     "other": {"type": "hand_tracker", "hand": "h", "tracking_type": "Ring"}})"));
    const auto ring = component("ring")->as_hand_tracker();
    EXPECT_EQ(ring->get_type(), 1);
    EXPECT_EQ(ring->get_hand(), objects.m_hands.at("h"));
    EXPECT_EQ(component("other")->as_hand_tracker()->get_type(), 0);
}

TEST_F(config_trackers, an_undeclared_hand_fails_with_the_lookup_error)
{
    EXPECT_EQ(read_failure(with_head(R"("hands": {"h": {"mesh": "head"}})",
                                     R"("components": {"t": {"type": "hand_tracker", "hand": "g",
                                                              "tracking_type": "ring"}})")),
              std::string(k_prefix) + "78. cannot find value with key `g`");
    EXPECT_TRUE(objects.m_components.empty());
}

} // namespace
