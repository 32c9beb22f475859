// The face slots, hands and morphs of a configuration's "assets", the
// faces and hands that face and hand trackers bind, and the face morphing
// that components and face trackers apply.
#include "config_objects_support.hpp"
#include "gltf_load_support.hpp"

#include <zvl/interfaces/face.hpp>
#include <zvl/interfaces/face_morphing.hpp>
#include <zvl/interfaces/face_tracker.hpp>
#include <zvl/interfaces/hand.hpp>
#include <zvl/interfaces/hand_tracker.hpp>
#include <zvl/interfaces/layer.hpp>
#include <zvl/interfaces/material.hpp>
#include <zvl/interfaces/mesh_instance.hpp>
#include <zvl/interfaces/morphing.hpp>
#include <zvl/scene/internal/assets/face.hpp>
#include <zvl/scene/internal/io/effect_file.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace zvl;
using interfaces::component_type;
using interfaces::morphing_type;
using ::testing::EndsWith;

// Expected texts are built by appending a number and a message, as in "78. cannot find value with
// key `nope`".
constexpr const char* k_prefix = "At libs/scene/zvl/scene/internal/scene_json_deserializer_1:";
constexpr const char* k_empty_face_refusal = "At libs/scene/zvl/scene/internal/assets/face:28. empty_face can't "
                                             "contain mesh";
// A complete JSON object, spliced in as the value of a material's "state".
constexpr const char* k_state =
    R"({"blend": "off", "zwrite": false, "ztest": false, "colorwrite": true, "backfaces": true})";

// A configuration whose "assets" hold the mesh "head" (a built-in
// triangle) and `assets`, followed by `rest`.
std::string with_head(const std::string& assets, const std::string& rest = {})
{
    // Both arguments are member texts without enclosing braces, and a comma is added only for one
    // that is not empty. With neither, the result is just the scene name and the "head" mesh.
    return R"({"scene": "s", "assets": {"meshes": {"head": "$builtin$meshes/fs_tri"})" +
           (assets.empty() ? "" : ", " + assets) + "}" + (rest.empty() ? "" : ", " + rest) + "}";
}

// The second cast keeps the check exact should one of the two classes derive from the other. A
// null face gives false, because casting a null pointer yields null.
bool is_empty_face(const std::shared_ptr<interfaces::face>& face)
{
    return dynamic_cast<assets::empty_face*>(face.get()) != nullptr &&
           dynamic_cast<assets::face*>(face.get()) == nullptr;
}

// Serves the cases that need a single fixture. GoogleTest wants one fixture class per suite, so
// the tables, which use plain TEST and build a fixture for each row, go under suite names of their
// own.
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
        // A new fixture for each row, because all rows use the name f0 and a face already
        // registered under a name is handed back instead of a new one.
        test::config_objects_case f;
        f.read(with_head(std::string(R"("faces": {"f0": )") + c.face + "}"));
        // Stops the test here if the entry is missing, as at() below would throw.
        ASSERT_EQ(f.objects.m_faces.count("f0"), 1u);
        const auto face = f.objects.m_faces.at("f0");
        EXPECT_TRUE(is_empty_face(face));
        EXPECT_EQ(face->get_index(), c.index);
        EXPECT_EQ(face->get_face_mesh(), nullptr);
        // The reader's map and the asset manager must hold the same object, not two equal ones.
        EXPECT_EQ(f.manager.find_face("f0"), face);
        // An empty slot stays empty: giving it even a valid, registered mesh is refused.
        EXPECT_EQ(test::thrown_text<std::logic_error>([&] { face->set_face_mesh(f.objects.m_meshes.at("head")); }),
                  k_empty_face_refusal);
    }
}

// The meshes are compared by pointer, which shows that the face refers to the mesh declared under
// "head" and not to a copy.
TEST_F(config_faces, a_face_with_a_mesh_holds_the_registered_mesh)
{
    read(with_head(R"("faces": {"f": {"index": 2, "mesh": "head"}})"));
    const auto face = objects.m_faces.at("f");
    EXPECT_NE(dynamic_cast<assets::face*>(face.get()), nullptr);
    EXPECT_EQ(face->get_index(), 2);
    EXPECT_EQ(face->get_face_mesh(), objects.m_meshes.at("head"));
    EXPECT_EQ(manager.find_face("f"), face);
}

// The position names the face and "index" does not: the second element is called "1" although its
// index is 3.
TEST_F(config_faces, an_array_names_its_faces_by_position)
{
    read(with_head(R"("faces": [{"index": 0}, {"index": 3, "mesh": "head"}])"));
    ASSERT_EQ(objects.m_faces.size(), 2u);
    EXPECT_EQ(objects.m_faces.at("0")->get_index(), 0);
    EXPECT_EQ(objects.m_faces.at("1")->get_index(), 3);
    EXPECT_EQ(objects.m_faces.at("1")->get_face_mesh(), objects.m_meshes.at("head"));
}

// Shows the order of the steps. The face is registered with the manager, then its mesh is looked
// up, and only then is the face entered in the reader's map, so a failed lookup leaves a face
// without a mesh in the manager and no entry in the map.
TEST_F(config_faces, a_missing_mesh_fails_after_the_face_is_made_and_leaves_it_unmapped)
{
    EXPECT_EQ(read_failure(with_head(R"("faces": {"f": {"index": 1, "mesh": "nope"}})")),
              std::string(k_prefix) + "78. cannot find value with key `nope`");
    ASSERT_NE(manager.find_face("f"), nullptr);
    EXPECT_EQ(manager.find_face("f")->get_face_mesh(), nullptr);
    EXPECT_EQ(objects.m_faces.count("f"), 0u);
}

// The index is settled before a face is made, so these failures leave neither the manager nor the
// map with an entry.
TEST(config_faces_failures, malformed_faces_fail_before_the_face_exists)
{
    // A face that is the number 3 fails like an object without "index", because find() on a JSON
    // value that is not an object returns end(). A negative index fails the same way with or
    // without a mesh, and the string "0" is not converted to a number.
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
        // Kept out of the table because its rows also expect the manager to hold no face. With a
        // valid index only the map is checked here.
        test::config_objects_case f;
        EXPECT_EQ(f.read_failure(with_head(R"("faces": {"f": {"index": 0, "mesh": 3}})")),
                  "[json.exception.type_error.302] type must be string, but is number");
        EXPECT_TRUE(f.objects.m_faces.empty());
    }
    // Only the end of this text is compared, which leaves its location part open.
    test::config_objects_case no_object;
    EXPECT_THAT(no_object.read_failure(R"({"scene": "s", "assets": []})"),
                EndsWith(". assets_iter->second.is_object()"));
}

// Reads twice into the same fixture. The second read gets the face registered by the first and
// writes its own index to it, so the pointer is unchanged while the index goes from 1 to 4.
TEST_F(config_faces, the_first_face_of_a_name_stays_mapped)
{
    read(with_head(R"("faces": {"f": {"index": 1}})"));
    const auto first = objects.m_faces.at("f");
    read(with_head(R"("faces": {"f": {"index": 4}})"));
    EXPECT_EQ(objects.m_faces.at("f"), first);
    EXPECT_EQ(first->get_index(), 4) << "the manager hands back the registered face";
}

class config_hands : public test::config_objects_fixture {};

// The name "h" finds the hand in both the map and the manager, although the hand itself reports an
// empty name.
TEST_F(config_hands, hands_hold_their_registered_mesh)
{
    read(with_head(R"("hands": {"h": {"mesh": "head"}})"));
    const auto hand = objects.m_hands.at("h");
    EXPECT_EQ(hand->get_name(), "") << "the registry keeps the name, the hand has none";
    EXPECT_EQ(hand->get_mesh(), objects.m_meshes.at("head"));
    EXPECT_EQ(manager.find_hand("h"), hand);
}

// The names are the positions "0" and "1", as for faces; both elements may share one mesh.
TEST_F(config_hands, an_array_names_its_hands_by_position)
{
    read(with_head(R"("hands": [{"mesh": "head"}, {"mesh": "head"}])"));
    ASSERT_EQ(objects.m_hands.size(), 2u);
    EXPECT_EQ(objects.m_hands.at("0")->get_mesh(), objects.m_meshes.at("head"));
    EXPECT_EQ(manager.find_hand("1"), objects.m_hands.at("1"));
}

// A missing "mesh" is noticed before the hand is made, whereas a mesh that cannot be resolved is
// noticed after. A hand given as a plain string counts as one without "mesh".
TEST(config_hands_failures, malformed_hands_fail)
{
    const struct {
        const char* hands;
        std::string expected;
        // Whether the manager is left holding the hand after the failure; the reader's map stays
        // empty in either case.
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
        // Tells the two stages of failure apart, which the error text alone does not show.
        EXPECT_EQ(f.manager.find_hand("h") != nullptr, c.hand_made);
        EXPECT_TRUE(f.objects.m_hands.empty());
    }
}

class config_morphs : public test::config_objects_fixture {};

// "mesh" is optional even for the mesh kind: "plain" declares that type without one and gets a
// null warp mesh.
TEST_F(config_morphs, morphs_take_their_kind_and_their_warp_mesh)
{
    read(with_head(R"("morphs": {"b": {"type": "beauty"}, "m": {"type": "mesh", "mesh": "head"},
                                 "l": {"type": "lips", "mesh": "head"}, "plain": {"type": "mesh"}})"));
    const struct {
        const char* name;
        morphing_type type;
        bool warped;
    } cases[] = {{"b", morphing_type::beauty, false},
                 {"m", morphing_type::mesh, true},
                 {"l", morphing_type::lips, true},
                 {"plain", morphing_type::mesh, false}};
    // The size is compared with the table, so an extra entry in the map would be noticed as well
    // as a missing one.
    ASSERT_EQ(objects.m_morphs.size(), std::size(cases));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto morph = objects.m_morphs.at(c.name);
        EXPECT_EQ(morph->get_name(), c.name);
        EXPECT_EQ(morph->get_type(), c.type);
        // For the rows without a warp mesh the expected value is an empty pointer, so a mesh
        // assigned by mistake would fail.
        EXPECT_EQ(morph->get_warp_mesh(), c.warped ? objects.m_meshes.at("head") : nullptr);
        EXPECT_EQ(manager.find_morph(c.name), morph);
    }
}

// Unlike a hand, a morph carries its name, so the position must also come back from get_name().
TEST_F(config_morphs, an_array_names_its_morphs_by_position)
{
    read(with_head(R"("morphs": [{"type": "lips"}, {"type": "beauty"}])"));
    ASSERT_EQ(objects.m_morphs.size(), 2u);
    EXPECT_EQ(objects.m_morphs.at("0")->get_type(), morphing_type::lips);
    EXPECT_EQ(objects.m_morphs.at("1")->get_name(), "1");
}

// Declares all three sections together, to show that reading one does not keep the next from being
// read and that a hand and a morph can use the same mesh.
TEST_F(config_morphs, the_morphs_follow_the_faces_and_hands)
{
    read(with_head(R"("faces": {"f": {"index": 0}}, "hands": {"h": {"mesh": "head"}},
                      "morphs": {"m": {"type": "mesh", "mesh": "head"}})"));
    EXPECT_EQ(objects.m_faces.size(), 1u);
    EXPECT_EQ(objects.m_hands.size(), 1u);
    EXPECT_EQ(objects.m_morphs.at("m")->get_warp_mesh(), objects.m_meshes.at("head"));
}

// The type is matched exactly, so "Beauty" and the empty string are refused, and this happens
// before a morph is made. A bad mesh is found only afterwards, when the manager already holds the
// morph.
TEST(config_morphs_failures, malformed_morphs_fail)
{
    const struct {
        const char* morphs;
        std::string expected;
        // True for the rows whose type is valid and whose mesh is at fault. The morph is then in
        // the manager but not in the reader's map.
        bool morph_made;
    } cases[] = {
        {R"({"m": {"mesh": "head"}})",
         std::string(k_prefix) + "1521. Unspecified type in morph m: type_it != morph.value().end()", false},
        {R"({"m": "beauty"})",
         std::string(k_prefix) + "1521. Unspecified type in morph m: type_it != morph.value().end()", false},
        {R"({"m": {"type": "Beauty"}})", std::string(k_prefix) + "1533. invalid morph type in morph m", false},
        {R"({"m": {"type": ""}})", std::string(k_prefix) + "1533. invalid morph type in morph m", false},
        {R"({"m": {"type": 0}})", "[json.exception.type_error.302] type must be string, but is number", false},
        {R"({"m": {"type": "mesh", "mesh": "nope"}})", std::string(k_prefix) + "78. cannot find value with key `nope`",
         true},
        {R"({"m": {"type": "mesh", "mesh": ["head"]}})",
         "[json.exception.type_error.302] type must be string, but is array", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.morphs);
        test::config_objects_case f;
        EXPECT_EQ(f.read_failure(with_head(std::string(R"("morphs": )") + c.morphs)), c.expected);
        EXPECT_EQ(f.manager.find_morph("m") != nullptr, c.morph_made);
        EXPECT_TRUE(f.objects.m_morphs.empty());
    }
}

// "face_morphing" components, which apply a morph of the section.
class config_face_morphing : public test::config_objects_fixture {
protected:
    // The morphs b (beauty), m (mesh, warped by "head") and l (lips), and
    // the entity e carrying `component` as its component c.
    void read_component(const std::string& component)
    {
        // The component text is inserted as it stands, so it must be a complete JSON object. The
        // lips morph has no mesh, which is allowed.
        read(with_head(R"("morphs": {"b": {"type": "beauty"}, "m": {"type": "mesh", "mesh": "head"},
                                     "l": {"type": "lips"}})",
                       R"("entities": {"e": {"components": {"c": )" + component + "}}}"));
    }
    // Looks the component up by its declared name "c", not through the entity that carries it.
    std::shared_ptr<interfaces::face_morphing> morphing() const { return component("c")->as_face_morphing(); }
};

// The order of the setters shows in the numbers. The component starts at weight 1, so eyes and
// face are stored as 0.1 and 0.3. The weight then drops to 0.5, and the nose reads 0.2 * 0.5 =
// 0.1. Setting the weight first would have halved eyes and face too.
TEST_F(config_face_morphing, beauty_weights_reach_their_own_setters_before_the_weight)
{
    read_component(R"({"type": "face_morphing", "morph": "b", "eyes_weight": 0.1, "nose_weight": 0.2,
                       "face_weight": 0.3, "weight": 0.5})");
    const auto made = morphing();
    EXPECT_EQ(made->get_morphing(), objects.m_morphs.at("b"));
    EXPECT_EQ(made->get_weight(), 0.5f);
    const auto beauty = made->as_beauty_morphing();
    // Eyes and face are scaled by the weight held when they are set, the
    // nose by the one held when it is read.
    EXPECT_EQ(beauty->get_eyes_weight(), 0.1f);
    EXPECT_EQ(beauty->get_face_weight(), 0.3f);
    EXPECT_EQ(beauty->get_nose_weight(), 0.2f * 0.5f);
    // The entity must carry the very component that the map lists, not a second one.
    EXPECT_EQ(entity("e")->get_component(component_type::face_morphing), component("c"));
}

// With no "weight" the component stays at 1, so the face weight comes back unscaled. The value
// true is read as the number 1.
TEST_F(config_face_morphing, without_a_weight_the_component_keeps_full_strength)
{
    read_component(R"({"type": "face_morphing", "morph": "b", "eyes_weight": 1, "nose_weight": 0,
                       "face_weight": true})");
    EXPECT_EQ(morphing()->get_weight(), 1.0f);
    EXPECT_EQ(morphing()->as_beauty_morphing()->get_face_weight(), 1.0f);
}

// The string "x" and the empty array could not be read as numbers, so a successful load proves
// that the beauty weights are left alone for these kinds.
TEST(config_face_morphing_kinds, mesh_and_lips_morphs_read_no_beauty_weights)
{
    for (const char* morph : {"m", "l"}) {
        SCOPED_TRACE(morph);
        test::config_objects_case f;
        f.read(with_head(R"("morphs": {"m": {"type": "mesh", "mesh": "head"}, "l": {"type": "lips"}})",
                         std::string(R"("entities": {"e": {"components": {"c": {"type": "face_morphing", "morph": ")") +
                             morph + R"(", "eyes_weight": "x", "nose_weight": [], "weight": 0.3}}}})"));
        const auto made = f.objects.m_components.at("c")->as_face_morphing();
        EXPECT_EQ(made->get_morphing(), f.objects.m_morphs.at(morph));
        EXPECT_EQ(made->get_weight(), 0.3f);
        // Asking for the beauty view of another kind throws rather than returning null, so callers
        // have to check the kind first.
        EXPECT_THROW(made->as_beauty_morphing(), std::logic_error);
    }
}

// For a beauty morph that has the other two weights, leaving out "nose_weight" is an error. A
// morph nested in a face tracker differs: there a missing weight reads as 0.
TEST(config_face_morphing_failures, malformed_components_fail_unregistered)
{
    // The row with the bad "weight" uses the lips morph, which needs no beauty weights, so the
    // weight is the only number that can fail.
    const std::pair<const char*, std::string> cases[] = {
        {R"({"type": "face_morphing"})",
         std::string(k_prefix) + "1289. Unspecified morph in face morphing c: morph_it != component.value().end()"},
        {R"({"type": "face_morphing", "morph": "nope"})",
         std::string(k_prefix) + "78. cannot find value with key `nope`"},
        {R"({"type": "face_morphing", "morph": 1})",
         "[json.exception.type_error.302] type must be string, but is number"},
        {R"({"type": "face_morphing", "morph": "b", "eyes_weight": 0.1, "face_weight": 0.3})",
         "[json.exception.out_of_range.403] key 'nose_weight' not found"},
        {R"({"type": "face_morphing", "morph": "b", "eyes_weight": 0.1, "nose_weight": "0.2", "face_weight": 0.3})",
         "[json.exception.type_error.302] type must be number, but is string"},
        {R"({"type": "face_morphing", "morph": "l", "weight": "full"})",
         "[json.exception.type_error.302] type must be number, but is string"},
    };
    for (const auto& [component, expected] : cases) {
        SCOPED_TRACE(component);
        test::config_objects_case f;
        EXPECT_EQ(
            f.read_failure(with_head(R"("morphs": {"b": {"type": "beauty"}, "l": {"type": "lips"}})",
                                     std::string(R"("entities": {"e": {"components": {"c": )") + component + "}}}")),
            expected);
        EXPECT_TRUE(f.objects.m_components.empty());
        // A failing component also keeps the entity that declares it out of the name map.
        EXPECT_EQ(f.objects.m_entities.count("e"), 0u);
    }
}

// Face and hand trackers.
class config_trackers : public test::config_objects_fixture {
protected:
    // Writes the shader pair that the materials of these tests name; it must exist before a
    // configuration is read. GoogleTest calls this only for tests it runs itself, not for a
    // fixture that a test constructs by hand.
    void SetUp() override { write_shaders("shaders/m"); }

    // Null when the entity carries no face tracker. The entity itself must exist, since the result
    // of entity() is dereferenced at once.
    std::shared_ptr<interfaces::face_tracker> face_tracker_of(const std::string& entity_name) const
    {
        auto carried = entity(entity_name)->get_component(component_type::face_tracker);
        return carried ? carried->as_face_tracker() : nullptr;
    }
    // Null when the entity shows no mesh, so callers assert on the result before using it.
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
        // Built from the iterator range because the binary data may contain zero bytes, at which a
        // C string would end.
        write(effect_folder() / file, std::string(bytes.begin(), bytes.end()));
    }
};

// Covers both ways to attach a tracker: entity a declares it in place, under a key that also gives
// its type, and entity b lists the name of one declared in the root "components". Both are
// counted.
TEST_F(config_trackers, a_face_string_binds_the_declared_face)
{
    read(with_head(R"("faces": {"f0": {"index": 0}, "f1": {"index": 1}})",
                   R"("components": {"t": {"type": "face_tracker", "face": "f1"}},
                      "entities": {"a": {"components": {"face_tracker": {"face": "f0"}}}, "b": {"components": ["t"]}})"));
    EXPECT_EQ(face_tracker_of("a")->get_face(), objects.m_faces.at("f0"));
    EXPECT_EQ(face_tracker_of("b")->get_face(), objects.m_faces.at("f1"));
    EXPECT_EQ(objects.get_face_trackers_count(), 2);
}

// The face is looked up before the tracker is registered or counted, so the failure leaves the
// count at 0.
TEST_F(config_trackers, an_undeclared_face_fails_with_the_lookup_error)
{
    EXPECT_EQ(read_failure(R"({"scene": "s", "components": {"t": {"type": "face_tracker", "face": "nope"}}})"),
              std::string(k_prefix) + "78. cannot find value with key `nope`");
    EXPECT_TRUE(objects.m_components.empty());
    EXPECT_EQ(objects.get_face_trackers_count(), 0);
}

// Without a mesh the face object gives only its index. The material "missing" is declared nowhere
// and still causes no failure, and neither a child entity nor a layer is made. A null mesh counts
// as absent.
TEST_F(config_trackers, a_face_object_without_a_mesh_makes_an_empty_face_and_reads_nothing_else)
{
    read(R"({"scene": "s", "entities": {
        "e": {"components": {"face_tracker": {"face": {"index": 1, "entity_name": "shown",
                                                       "materials": ["missing"], "layer": "l"}}}},
        "n": {"components": {"face_tracker": {"face": {"index": true, "mesh": null, "entity_name": "other"}}}}}})");
    const auto face = face_tracker_of("e")->get_face();
    // A face declared in place is registered under the entity's name with "_face" added.
    EXPECT_EQ(face, objects.m_faces.at("e_face"));
    EXPECT_EQ(face->get_name(), "e_face");
    EXPECT_EQ(face->get_index(), 1);
    EXPECT_TRUE(is_empty_face(face));
    EXPECT_EQ(manager.find_face("e_face"), face);
    EXPECT_EQ(face_tracker_of("n")->get_face()->get_index(), 1) << "a boolean index reads as 1";
    EXPECT_TRUE(is_empty_face(face_tracker_of("n")->get_face()));
    // The names given as "entity_name" must not appear, since there is no mesh for such an entity
    // to show.
    EXPECT_EQ(objects.m_entities.count("shown"), 0u);
    EXPECT_EQ(objects.m_entities.count("other"), 0u);
    EXPECT_TRUE(scene->get_layers().empty());
    EXPECT_TRUE(entity("e")->get_children().empty());
    EXPECT_EQ(objects.get_face_trackers_count(), 2);
}

// Two trackers name the same file. The mesh is stored under the file name with "_mesh" added, and
// both faces and both child entities must point to that one object.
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
    // The checks at the end index this list at 0 and 1.
    ASSERT_EQ(sub_geometries.size(), 2u);

    // Entity a uses the array form "layers" and entity b the single "layer", and both must arrive
    // as a list in the declared order.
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
        // The mesh is shown on a child of the tracked entity, under the name from "entity_name",
        // not on the tracked entity itself.
        EXPECT_EQ(shown->get_parent(), entity(c.tracked));
        ASSERT_NE(instance_of(c.shown), nullptr);
        EXPECT_EQ(instance_of(c.shown)->get_mesh(), mesh);
        EXPECT_TRUE(instance_of(c.shown)->is_visible());
        std::vector<std::string> layers;
        for (const auto& l : shown->get_layers())
            layers.push_back(l->get_name());
        EXPECT_EQ(layers, c.layers);
    }
    // Materials are assigned by position: the first name goes to the first sub-geometry and the
    // second name to the second.
    EXPECT_EQ(instance_of("a_head")->get_sub_geometry_material(sub_geometries[0])->get_name(), "red");
    EXPECT_EQ(instance_of("a_head")->get_sub_geometry_material(sub_geometries[1])->get_name(), "blue");
    EXPECT_EQ(objects.get_face_trackers_count(), 2);
}

// The expected text is taken from the lookup function itself, so the test follows its wording and
// shows that the reader passes the error on unchanged.
TEST_F(config_trackers, a_face_object_naming_a_file_outside_the_effect_fails_with_the_lookup_error)
{
    const std::string refused =
        test::thrown_text<std::invalid_argument>([&] { io::find_effect_file(context, "../x.glb"); });
    // If the lookup accepted the path, both texts would be "(nothing thrown)" and the comparison
    // below would prove nothing.
    ASSERT_NE(refused, "(nothing thrown)");
    EXPECT_EQ(read_failure(R"({"scene": "s", "entities": {"e": {"components": {"face_tracker": {"face": {
                  "index": 0, "mesh": "../x.glb", "entity_name": "shown"}}}}}})"),
              refused);
    // The failed lookup comes before the child entity, the mesh entry and the tracker component.
    EXPECT_EQ(objects.m_entities.count("shown"), 0u);
    EXPECT_EQ(objects.m_meshes.count("../x.glb_mesh"), 0u);
    EXPECT_TRUE(objects.m_components.empty());
}

// In several rows the face is valid and its morph is not, yet no face is left in the manager. The
// morph description is therefore examined before the face is made, and a change to that order
// would leave a stray face behind.
TEST(config_tracker_failures, malformed_trackers_fail_and_make_nothing_for_the_tracker)
{
    // Weights alone do not select a kind, so they fail like an empty object. With "beauty": 0 the
    // kind is settled by the member's presence, and the bad weight fails next. Nothing here writes
    // head.glb, so the rows that name it also show that "entity_name" is read before the file is
    // needed.
    const std::pair<const char*, std::string> cases[] = {
        {R"({"face": {"mesh": "head"}})", "[json.exception.out_of_range.403] key 'index' not found"},
        {R"({"face": {"index": 0, "mesh": "head.glb"}})",
         "[json.exception.out_of_range.403] key 'entity_name' not found"},
        {R"({"face": {"index": -1}})", std::string(k_prefix) + "66. index out of range in face_tracker"},
        {R"({"face": {"index": 0}, "face_morphing": {}})", std::string(k_prefix) + "968. invalid morph type in morph "},
        {R"({"face": {"index": 0}, "face_morphing": {"weight": 1, "eyes_weight": 1}})",
         std::string(k_prefix) + "968. invalid morph type in morph "},
        {R"({"face": {"index": 0}, "face_morphing": [{"lips": true}]})",
         "[json.exception.type_error.302] type must be object, but is array"},
        {R"({"face": {"index": 0}, "face_morphing": {"mesh": 3}})",
         "[json.exception.type_error.302] type must be string, but is number"},
        {R"({"face": {"index": 0}, "face_morphing": {"beauty": 0, "face_weight": "x"}})",
         "[json.exception.type_error.302] type must be number, but is string"},
        {R"({"face": {"index": 0, "mesh": "head.glb", "entity_name": 4}})",
         "[json.exception.type_error.302] type must be string, but is number"},
    };
    // Each row gets its own fixture, so the checks for leftovers cannot be met or spoilt by an
    // earlier row.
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
        EXPECT_TRUE(f.objects.m_morphs.empty());
        EXPECT_EQ(f.manager.find_morph("e_morph"), nullptr);
    }
}

// The tracking type is matched exactly: "ring" gives 1, while "Ring" is not refused but falls back
// to 0. This differs from morph types, where an unknown spelling is an error.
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

// Hand "h" is declared and "g" is not, so the failure comes from the name and not from an absent
// section.
TEST_F(config_trackers, an_undeclared_hand_fails_with_the_lookup_error)
{
    EXPECT_EQ(read_failure(with_head(R"("hands": {"h": {"mesh": "head"}})",
                                     R"("components": {"t": {"type": "hand_tracker", "hand": "g",
                                                              "tracking_type": "ring"}})")),
              std::string(k_prefix) + "78. cannot find value with key `g`");
    EXPECT_TRUE(objects.m_components.empty());
}

// Face trackers' nested "face_morphing" objects.
class config_nested_morphing : public config_trackers {
protected:
    // The face slot f and the mesh "head"; entity e tracks f with `nested`.
    static std::string tracking(const std::string& nested)
    {
        // The nested text becomes the value of "face_morphing", so it must be a complete JSON
        // value. The tracker has no explicit type, as its key already gives it.
        return with_head(R"("faces": {"f": {"index": 0}})",
                         R"("entities": {"e": {"components": {"face_tracker": {"face": "f", "face_morphing": )" +
                             nested + "}}}}");
    }
    // Null when the entity carries no face morphing, which the tests use to show that the tracked
    // entity itself has none.
    std::shared_ptr<interfaces::face_morphing> morphing_on(const std::string& entity_name) const
    {
        auto carried = entity(entity_name)->get_component(component_type::face_morphing);
        return carried ? carried->as_face_morphing() : nullptr;
    }
};

// The fixture outside a test, for a loop over nested objects.
struct nested_morphing_reader final : config_nested_morphing {
    // Test declares TestBody as pure virtual, so an empty body is needed before the fixture can be
    // constructed. SetUp is not run for such an object, which is fine here because these
    // configurations name no materials.
    void TestBody() override {}
    using config_nested_morphing::morphing_on;
    using config_nested_morphing::tracking;
};

// The kinds are tried in the order beauty, mesh, lips, and a member counts by being present: null
// and false select their kind as well as an object does. Only the value of "mesh" is used, as the
// name of the warp mesh.
TEST(config_nested_morphing_kinds, the_first_kind_member_present_selects_the_kind)
{
    const struct {
        const char* nested;
        morphing_type type;
        bool warped;
    } cases[] = {
        {R"({"beauty": null, "mesh": "x"})", morphing_type::beauty, false},
        {R"({"beauty": {}, "lips": true})", morphing_type::beauty, false},
        {R"({"mesh": "head", "lips": 1})", morphing_type::mesh, true},
        {R"({"lips": false})", morphing_type::lips, false},
        {R"({"lips": {}, "weight": 0.3})", morphing_type::lips, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nested);
        // All rows produce the name e_morph, so a shared fixture would hand back the morph of the
        // first row.
        nested_morphing_reader f;
        f.read(nested_morphing_reader::tracking(c.nested));
        ASSERT_EQ(f.objects.m_morphs.count("e_morph"), 1u);
        const auto morph = f.objects.m_morphs.at("e_morph");
        EXPECT_EQ(morph->get_type(), c.type);
        EXPECT_EQ(morph->get_warp_mesh(), c.warped ? f.objects.m_meshes.at("head") : nullptr);
        EXPECT_EQ(f.manager.find_morph("e_morph"), morph);
        EXPECT_EQ(f.objects.m_meshes.count("x"), 0u) << "a beauty morph reads no mesh";
        // The name "head" is already a declared mesh, so it is used directly and no entry is made
        // under the entity's name, as would happen for a file.
        EXPECT_EQ(f.objects.m_meshes.count("e_mesh_morph"), 0u);

        // The morph entity carries the component; the tracked entity and
        // the name map do not.
        const auto shown = f.entity("e_morph");
        EXPECT_EQ(shown->get_parent(), f.entity("e"));
        ASSERT_NE(f.morphing_on("e_morph"), nullptr);
        EXPECT_EQ(f.morphing_on("e_morph")->get_morphing(), morph);
        EXPECT_EQ(f.morphing_on("e_morph")->get_weight(), 1.0f) << "a nested weight is not read";
        EXPECT_EQ(f.morphing_on("e"), nullptr);
        // Only the tracker is listed by name. The nested morphing component is reachable through
        // its entity alone.
        EXPECT_EQ(f.objects.m_components.size(), 1u);
        EXPECT_EQ(f.objects.m_components.count("face_tracker"), 1u);
        EXPECT_EQ(f.objects.get_face_trackers_count(), 1);
        EXPECT_TRUE(shown->is_serializable());
    }
}

// Weights that are left out read as 0. The component's own weight stays at 1, so the nose weight,
// which is scaled when read, comes back as 0.2 * 1 = 0.2. The value of "beauty" varies to show
// that it plays no part.
TEST(config_nested_morphing_kinds, each_nested_beauty_weight_reaches_its_own_setter)
{
    const struct {
        const char* nested;
        float eyes, nose, face;
    } cases[] = {
        {R"({"beauty": {}, "nose_weight": 0.2})", 0.0f, 0.2f, 0.0f},
        {R"({"beauty": 1, "eyes_weight": 0.1})", 0.1f, 0.0f, 0.0f},
        {R"({"beauty": true, "face_weight": 0.3})", 0.0f, 0.0f, 0.3f},
        {R"({"beauty": "", "eyes_weight": 0.1, "nose_weight": 0.2, "face_weight": 0.3})", 0.1f, 0.2f, 0.3f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nested);
        nested_morphing_reader f;
        f.read(nested_morphing_reader::tracking(c.nested));
        const auto beauty = f.morphing_on("e_morph")->as_beauty_morphing();
        EXPECT_EQ(beauty->get_eyes_weight(), c.eyes);
        EXPECT_EQ(beauty->get_nose_weight(), c.nose);
        EXPECT_EQ(beauty->get_face_weight(), c.face);
    }
}

// Loading the file enters the mesh under two names, "a_mesh_morph" for the entity and "warp.glb"
// for the file. The second tracker finds it by the file name, so b gets the same mesh and no
// "b_mesh_morph" entry. JSON objects keep their keys sorted, so a is read before b.
TEST_F(config_nested_morphing, a_warp_mesh_file_loads_once_under_the_first_entity)
{
    write_head_model("warp.glb");
    read(R"({"scene": "s", "assets": {"faces": {"f": {"index": 0}}}, "entities": {
        "a": {"components": {"face_tracker": {"face": "f", "face_morphing": {"mesh": "warp.glb"}}}},
        "b": {"components": {"face_tracker": {"face": "f", "face_morphing": {"mesh": "warp.glb"}}}}}})");
    ASSERT_EQ(objects.m_meshes.count("a_mesh_morph"), 1u);
    const auto warp = objects.m_meshes.at("a_mesh_morph");
    // Without this check a null entry would satisfy the comparisons below, as null equals null.
    ASSERT_NE(warp, nullptr);
    EXPECT_EQ(objects.m_meshes.at("warp.glb"), warp);
    EXPECT_EQ(objects.m_meshes.count("b_mesh_morph"), 0u);
    EXPECT_EQ(objects.m_morphs.at("a_morph")->get_warp_mesh(), warp);
    EXPECT_EQ(objects.m_morphs.at("b_morph")->get_warp_mesh(), warp);
    EXPECT_EQ(morphing_on("b_morph")->get_morphing(), objects.m_morphs.at("b_morph"));
}

// The warp mesh is resolved before the morph and its entity are made, so the failure leaves
// neither behind.
TEST_F(config_nested_morphing, a_warp_mesh_outside_the_effect_fails_with_the_lookup_error)
{
    const std::string refused =
        test::thrown_text<std::invalid_argument>([&] { io::find_effect_file(context, "../x.glb"); });
    // Makes sure there is a real refusal to compare with; otherwise a successful load would match
    // as well.
    ASSERT_NE(refused, "(nothing thrown)");
    EXPECT_EQ(read_failure(tracking(R"({"mesh": "../x.glb"})")), refused);
    EXPECT_EQ(objects.m_meshes.count("../x.glb"), 0u);
    EXPECT_TRUE(objects.m_morphs.empty());
    EXPECT_EQ(objects.m_entities.count("e_morph"), 0u);
}

// Accepts both the single "layer" and the "layers" array, and without either the morph entity is
// in no layer.
TEST_F(config_nested_morphing, the_morph_entity_joins_the_object_s_layers)
{
    read(with_head(R"("faces": {"f": {"index": 0}})", R"("entities": {
        "a": {"components": {"face_tracker": {"face": "f", "face_morphing": {"lips": true, "layer": "l"}}}},
        "b": {"components": {"face_tracker": {"face": "f", "face_morphing": {"lips": true, "layers": ["l1", "l2"]}}}},
        "c": {"components": {"face_tracker": {"face": "f", "face_morphing": {"lips": true}}}}})"));
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"a_morph", {"l"}}, {"b_morph", {"l1", "l2"}}, {"c_morph", {}}};
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        std::vector<std::string> layers;
        for (const auto& l : entity(name)->get_layers())
            layers.push_back(l->get_name());
        EXPECT_EQ(layers, expected);
    }
    // The layers belong to the nested object, so they must not reach the entity that carries the
    // tracker.
    EXPECT_TRUE(entity("a")->get_layers().empty());
}

// The morph and its entity are named after the tracked entity, so two trackers on e both arrive at
// e_morph. Each still gets a child entity of its own, but the morph is shared and the map keeps
// the first child.
TEST_F(config_nested_morphing, two_trackers_of_one_entity_share_the_first_morph_and_entry)
{
    read(with_head(R"("faces": {"f": {"index": 0}})", R"("entities": {"e": {"components": {
        "first": {"type": "face_tracker", "face": "f", "face_morphing": {"lips": true}},
        "second": {"type": "face_tracker", "face": "f", "face_morphing": {"lips": true}}}}})"));
    const auto children = entity("e")->get_children();
    ASSERT_EQ(children.size(), 2u);
    // "first" sorts before "second", so the child at position 0 belongs to the tracker that is
    // read first.
    EXPECT_EQ(objects.m_entities.at("e_morph"), children[0]);
    const auto morph = objects.m_morphs.at("e_morph");
    for (const auto& child : children) {
        EXPECT_EQ(child->get_name(), "e_morph");
        EXPECT_EQ(child->get_component(component_type::face_morphing)->as_face_morphing()->get_morphing(), morph);
    }
    EXPECT_EQ(objects.get_face_trackers_count(), 2);
}

// A root component has no entity from which the morph could take its name, so the nested form is
// refused there. The face "f" is declared and the lips morph is valid, which leaves the place of
// the declaration as the cause.
TEST_F(config_nested_morphing, a_root_tracker_with_a_nested_morph_fails_before_anything_is_made)
{
    EXPECT_EQ(read_failure(with_head(R"("faces": {"f": {"index": 0}})",
                                     R"("components": {"t": {"type": "face_tracker", "face": "f",
                                                              "face_morphing": {"lips": true}}})")),
              std::string(k_prefix) +
                  "1297. face tracker t declares its face morphing outside an entity: the morph takes the entity's "
                  "name");
    EXPECT_TRUE(objects.m_components.empty());
    EXPECT_TRUE(objects.m_morphs.empty());
    // The manager is checked besides the map, because a morph can be registered there before the
    // map lists it.
    EXPECT_TRUE(manager.morphs().empty());
    // The configuration declares no entities, so an entry here could only be a morph entity left
    // over from the refused tracker.
    EXPECT_TRUE(objects.m_entities.empty());
    EXPECT_EQ(objects.get_face_trackers_count(), 0);
}

} // namespace
