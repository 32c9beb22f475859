/*
 * Sends text messages to the rigo API over an in-memory scene and checks what reaches the slots,
 * faces, materials, animations, physics and global parameters. One API and one scene are built per
 * test: a test registers meshes and materials by name, sends messages, then reads the doubles.
 * Animation, physics and warp messages act on the mesh instance that an earlier "spawn" put on the
 * slot, so the spawn has to come first, and three tests also send a message before it to show that
 * nothing happens. Animation messages only file a request; schedule_animations() is what hands it
 * to the instance.
 */
#include "legacy_scene_doubles.hpp"

#include "zvl/js_engine/scripting/rigo_api.hpp"
#include "zvl/test_support/log_recorder.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace zvl::test;
using zvl::severity_level;
using zvl::interfaces::animation_mode;
using zvl::interfaces::component_type;
using zvl::interfaces::morphing_type;

// Three slots under the root, each with a mesh instance once spawned; the
// mesh instances the object makes keep what they are given.
class rigo_messages : public ::testing::Test {
protected:
    rigo_messages()
    {
        // Both doubles share one assets object, so what add_mesh() and add_material() put in
        // through the scene is also what a lookup through the access object finds.
        access.assets = scene.assets;
        zvl::api_factories factories = scene_tree_factories();
        // Every instance the API makes gets the same physics double, so tests read `physics`
        // directly whatever the slot. The lambda reads the member through `this` at each call, so
        // it must not be called once the fixture is gone.
        factories.make_mesh_instance = [this] {
            auto made = std::make_shared<instance_double>();
            made->physics = physics;
            return made;
        };
        api = std::make_unique<zvl::scripting::rigo_api>(scene, access, factories);
        std::vector<std::shared_ptr<zvl::interfaces::entity>> slots;
        for (int i = 0; i < 3; ++i) {
            auto slot = std::make_shared<node_double>("slot" + std::to_string(i));
            // Slots start inactive, so an active slot later on can only be the work of a message.
            slot->active = false;
            scene.root->add_child(slot);
            // The same node goes into two lists: slot_nodes keeps the double's type, so tests can
            // read `active` and `children`, while `slots` has the interface type handed to
            // set_slots().
            slot_nodes.push_back(slot);
            slots.push_back(slot);
        }
        api->set_slots(slots);
    }

    // Gives null both for an entity without a mesh instance and for a component that is not the
    // double, so a null result stands for "nothing spawned" or "deleted". The entity itself must
    // not be null.
    std::shared_ptr<instance_double> instance_of(const std::shared_ptr<zvl::interfaces::entity>& e)
    {
        auto component = e->get_component(component_type::mesh_instance);
        return component ? std::dynamic_pointer_cast<instance_double>(component) : nullptr;
    }

    // Must run before the spawn that names the mesh. Assets are keyed by name, so a second mesh of
    // the same name replaces the first.
    std::shared_ptr<mesh_double> add_mesh(const std::string& name, std::vector<std::string> subs,
                                          std::vector<std::string> animations = {})
    {
        auto made = std::make_shared<mesh_double>(name, std::move(subs), std::move(animations));
        scene.assets->meshes[name] = made;
        return made;
    }

    // For a spawn to find it, the name has to be "shaders/" plus the sub-geometry's name:
    // "shaders/crown" is bound to "crown".
    std::shared_ptr<material_double> add_material(const std::string& name, std::vector<std::string> samplers = {})
    {
        auto made = std::make_shared<material_double>(name, std::move(samplers));
        scene.assets->materials[name] = made;
        return made;
    }

    // Three faces: materials f0..f2 and entities face0..face2 under the root.
    void add_faces()
    {
        // Entities and materials are pushed in step, so index i means the same face in both lists.
        // The materials are not added to the scene's assets; the API gets them only through this
        // list.
        for (int i = 0; i < 3; ++i) {
            auto face = std::make_shared<node_double>("face" + std::to_string(i));
            face->active = false;
            scene.root->add_child(face);
            api->face_entities.push_back(face);
            api->face_materials.push_back(std::make_shared<material_double>("f" + std::to_string(i)));
        }
    }

    log_recorder logs;
    legacy_scene_double scene;
    legacy_access_double access;
    std::shared_ptr<physics_double> physics = std::make_shared<physics_double>();
    // Declared after the scene, the access object and the physics double, so it is destroyed
    // before them.
    std::unique_ptr<zvl::scripting::rigo_api> api;
    std::vector<std::shared_ptr<node_double>> slot_nodes;
};

TEST_F(rigo_messages, spawn_binds_the_materials_found_and_activates_the_slot)
{
    auto mesh = add_mesh("hat", {"crown", "brim"});
    auto crown = add_material("shaders/crown");
    api->rigo_msg("spawn", 1, 0, "hat");
    auto instance = instance_of(slot_nodes[1]);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->held, mesh);
    // "brim" has no material in the assets, so it is left out of the map instead of being bound to
    // null; comparing the whole map shows that.
    EXPECT_EQ(instance->materials,
              (std::map<std::string, std::shared_ptr<zvl::interfaces::material>>{{"crown", crown}}));
    EXPECT_TRUE(instance->visible);
    EXPECT_TRUE(slot_nodes[1]->active);
    EXPECT_FALSE(slot_nodes[0]->active);

    // A mesh that does not exist, or a slot outside the list: nothing.
    for (auto [index, name] : {std::pair{0LL, "none"}, {3LL, "hat"}, {-1LL, "hat"}}) {
        // Each pair is wrong in one way only: an unknown mesh on a valid slot, then a known mesh
        // on index 3, one past the last slot, and on -1.
        api->rigo_msg("spawn", index, 0, name);
    }
    // Slot 0 is where an index of -1 clamped to 0, or 3 wrapped around the three slots, would
    // land, so these checks cover the bad indices as well as the bad name.
    EXPECT_EQ(instance_of(slot_nodes[0]), nullptr);
    EXPECT_FALSE(slot_nodes[0]->active);
}

TEST_F(rigo_messages, a_mesh_with_animations_requests_its_first_in_fixed_mode)
{
    add_mesh("rig", {"body"}, {"idle", "run"});
    api->rigo_msg("spawn", 0, 0, "rig");
    // Indexed by slot, then by request slot. The spawn alone filed this request; no animation
    // message was sent.
    const auto& request = api->animations()[0][0];
    EXPECT_EQ(request.name, "idle");
    EXPECT_EQ(request.mode, static_cast<std::int32_t>(animation_mode::fixed));
    EXPECT_EQ(request.requested, 1);
    api->schedule_animations();
    EXPECT_EQ(instance_of(slot_nodes[0])->changes,
              (std::vector<std::pair<std::string, animation_mode>>{{"idle", animation_mode::fixed}}));
}

TEST_F(rigo_messages, a_face_spawn_hangs_one_copy_per_face_under_the_slot)
{
    add_faces();
    // A mesh of this name takes the face route: each face entity gets its own instance of the
    // mesh.
    auto mesh = add_mesh("mask!vexa_FACE", {"retouch", "eyes"});
    api->rigo_msg("spawn", 0, 0, "mask!vexa_FACE");
    // Has to be an ASSERT, because the loop below indexes children up to 2.
    ASSERT_EQ(slot_nodes[0]->children.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        auto face = std::dynamic_pointer_cast<node_double>(api->face_entities[i]);
        EXPECT_EQ(slot_nodes[0]->children[i], face);
        EXPECT_TRUE(face->active);
        auto copy = instance_of(face);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->held, mesh);
        EXPECT_TRUE(copy->visible);
        // No material was added to the assets, yet "retouch" is bound: it takes the face's own
        // material, f0 on face0 and so on. "eyes" gets none.
        EXPECT_EQ(copy->materials, (std::map<std::string, std::shared_ptr<zvl::interfaces::material>>{
                                       {"retouch", api->face_materials[i]}}));
    }
    // The root held three slots and three faces, six children; once the faces hang under slot 0,
    // only the three slots remain.
    EXPECT_EQ(scene.root->children.size(), 3u) << "the faces left the root";

    // Deleting has to reach past the slot: the faces are entities of their own, so switching off
    // the slot alone would leave their instances and active flags behind.
    api->rigo_msg("del", 0, 0, "");
    EXPECT_FALSE(slot_nodes[0]->active);
    EXPECT_TRUE(slot_nodes[0]->children.empty());
    EXPECT_EQ(instance_of(slot_nodes[0]), nullptr);
    for (const auto& face : api->face_entities) {
        EXPECT_FALSE(face->is_active());
        EXPECT_EQ(instance_of(face), nullptr);
    }
}

TEST_F(rigo_messages, a_face_spawn_into_another_slot_moves_the_faces)
{
    add_faces();
    add_mesh("mask!vexa_FACE", {"retouch"});
    api->rigo_msg("spawn", 0, 0, "mask!vexa_FACE");
    // There is no "del" in between, so the second spawn itself has to take the faces out of slot
    // 0. A face still listed there would have two parents' lists holding it.
    api->rigo_msg("spawn", 1, 0, "mask!vexa_FACE");
    EXPECT_TRUE(slot_nodes[0]->children.empty());
    ASSERT_EQ(slot_nodes[1]->children.size(), 3u);
    for (const auto& face : api->face_entities)
        EXPECT_EQ(face->get_parent(), slot_nodes[1]);
}

TEST_F(rigo_messages, tex_binds_the_image_to_the_slots_sampler_of_that_index)
{
    add_faces();
    add_mesh("mask!vexa_FACE", {"retouch"});
    auto body = add_material("shaders/retouch");
    // Each material name maps texture indices to sampler names. Index 2 is known to the slot's
    // material and to f1, index 3 to f1 only, and f0 has no entry at all.
    api->material_sets = {{"shaders/retouch", {{2, "s_body"}}}, {"f1", {{2, "s_face"}, {3, "s_other"}}}};
    auto picture = std::make_shared<video_double>("pic");
    scene.assets->images["pic"] = picture;
    api->rigo_msg("spawn", 0, 0, "mask!vexa_FACE");
    // One message serves both the slot's own material and the face materials: index 2 becomes
    // "s_body" in one and "s_face" in the other.
    api->rigo_msg("tex", 0, 2, "pic");
    EXPECT_EQ(body->images, (std::map<std::string, std::shared_ptr<zvl::interfaces::image>>{{"s_body", picture}}));
    auto f1 = std::dynamic_pointer_cast<material_double>(api->face_materials[1]);
    EXPECT_EQ(f1->images, (std::map<std::string, std::shared_ptr<zvl::interfaces::image>>{{"s_face", picture}}));
    EXPECT_TRUE(std::dynamic_pointer_cast<material_double>(api->face_materials[0])->images.empty());

    // The first message has an unknown image and an unlisted index. The second has a good image
    // and a listed index but no such slot; if the slot were ignored, "s_other" would be bound and
    // f1 would hold two images.
    api->rigo_msg("tex", 0, 9, "none");
    api->rigo_msg("tex", 7, 3, "pic");
    EXPECT_EQ(f1->images.size(), 1u);
}

TEST_F(rigo_messages, animation_requests_wait_for_the_started_one_to_finish)
{
    // The mesh has no animations, so the spawn files no request of its own and the checks for 0
    // below see only what the messages did.
    add_mesh("rig", {"body"});
    api->rigo_msg("animLoop", 0, 0, "early");
    EXPECT_EQ(api->animations()[0][0].requested, 0) << "no mesh instance yet";
    api->rigo_msg("spawn", 0, 0, "rig");
    auto instance = instance_of(slot_nodes[0]);

    // One past the last request slot and one before the first. All requests are checked, so an
    // index clamped or wrapped into range would show up too.
    api->rigo_msg("animLoop", 0, 4, "wave");
    api->rigo_msg("animLoop", 0, -1, "wave");
    for (const auto& request : api->animations()[0])
        EXPECT_EQ(request.requested, 0) << "request slots are 0 to 3";

    api->rigo_msg("animLoop", 0, 0, "loop");
    api->schedule_animations();
    api->rigo_msg("animOnce", 0, 1, "jump");
    // Several frames pass to show that "jump" keeps waiting and that "loop" is not started again:
    // the list of changes still has one entry.
    for (int frame = 0; frame < 3; ++frame)
        api->schedule_animations();
    EXPECT_EQ(instance->changes, (std::vector<std::pair<std::string, animation_mode>>{{"loop", animation_mode::loop}}))
        << "a looping slot 0 blocks slot 1";

    // Slot 0 is the started one, so its new request does not wait for `finished`, while "jump" in
    // slot 1 still does.
    api->rigo_msg("animOnceRev", 0, 0, "back");
    api->schedule_animations();
    EXPECT_EQ(instance->changes.back(), (std::pair<std::string, animation_mode>{"back", animation_mode::once_reversed}))
        << "a new request in the started slot restarts at once";

    // The double does not play anything; the test sets the flag by hand to stand for the end of
    // "back". Only then does the next scheduling reach "jump", filed several frames earlier.
    instance->finished = true;
    api->schedule_animations();
    EXPECT_EQ(instance->changes.back(), (std::pair<std::string, animation_mode>{"jump", animation_mode::once}));
    EXPECT_EQ(api->animations()[0][0].started, 0);
    EXPECT_EQ(api->animations()[0][1].started, 1);
}

TEST_F(rigo_messages, physics_messages_reach_the_slots_simulator)
{
    add_mesh("rig", {"body"});
    api->rigo_msg("dynDamping", 0, 25, "");
    EXPECT_EQ(physics->damping, 0.f) << "no mesh instance: no physics";
    api->rigo_msg("spawn", 0, 0, "rig");

    api->rigo_msg("dynDamping", 0, 25, "");
    // The damping value is in hundredths, 25 giving 0.25, whereas dynImass below passes 25 on
    // unscaled.
    EXPECT_FLOAT_EQ(physics->damping, 0.25f);
    api->rigo_msg("dynImass", 0, 25, "bone");
    EXPECT_EQ(physics->inv_masses, (std::vector<std::pair<std::string, float>>{{"bone", 25.f}}));
    api->rigo_msg("dynGravity", 0, 0, "1 2");
    EXPECT_EQ(physics->gravity, (zvl::interfaces::vec3{0, 0, 0})) << "two numbers do nothing";
    api->rigo_msg("dynGravity", 0, 0, "1 -2 3");
    EXPECT_EQ(physics->gravity, (zvl::interfaces::vec3{1, -2, 3}));
    // Each call breaks one rule: the first lacks the fourth number, the radius, and the second has
    // a negative collider index.
    api->rigo_msg("dynSphere", 0, 2, "1 2 3");
    api->rigo_msg("dynSphere", 0, -1, "1 2 3 4");
    EXPECT_TRUE(physics->colliders.empty());
    api->rigo_msg("dynSphere", 0, 2, "1 2 3 4");
    ASSERT_EQ(physics->colliders.size(), 1u);
    EXPECT_EQ(physics->colliders[0].index, 2u);
    EXPECT_EQ(physics->colliders[0].radius, 4.f);
    // The text must hold two names. "nospace" is only one, while a run of several spaces still
    // separates two.
    api->rigo_msg("dynConstraint", 0, 50, "nospace");
    EXPECT_EQ(physics->constraints, 0);
    api->rigo_msg("dynConstraint", 0, 50, "a   b");
    EXPECT_EQ(physics->constraints, 1);
    // Every instance shares the one physics double, so a message that wrongly got through for slot
    // 2 would show here as 0.5.
    api->rigo_msg("dynDamping", 2, 50, "");
    EXPECT_FLOAT_EQ(physics->damping, 0.25f) << "slot 2 has no mesh";
}

TEST_F(rigo_messages, shader_vec4_sets_a_global_parameter_in_range)
{
    for (const char* name : {"g0", "g1"})
        access.globals.push_back(std::make_shared<parameter_double>(name));
    struct vec_case {
        long long index;
        long long value;
        const char* text;
    };
    // Here the value, not the index, picks the parameter, so 99 does no harm. Short text is
    // accepted, unlike for dynGravity: "1 2" becomes 1, 2, 0, 0.
    api->rigo_msg("shaderVec4", 99, 1, "1 2");
    EXPECT_EQ(access.globals[1]->get_vector4(), (zvl::interfaces::vec4{1, 2, 0, 0})) << "whatever the index";
    // With two parameters, -1 and 2 lie just outside the range. The low 32 bits of 1 << 40 are
    // zero, so narrowing it before the range check would turn it into 0 and overwrite g0.
    for (const auto& c : {vec_case{0, -1, "5 5 5 5"}, vec_case{0, 2, "5 5 5 5"}, vec_case{0, 1LL << 40, "5 5 5 5"}})
        api->rigo_msg("shaderVec4", c.index, c.value, c.text);
    EXPECT_EQ(access.globals[0]->get_vector4(), (zvl::interfaces::vec4{0, 0, 0, 0}));
    EXPECT_EQ(access.globals[1]->get_vector4(), (zvl::interfaces::vec4{1, 2, 0, 0}));
}

TEST_F(rigo_messages, warp_and_beauty_morphs_follow_the_slot)
{
    auto mesh = add_mesh("warp", {"w"});
    auto warp_morph = std::make_shared<morph_double>(morphing_type::mesh);
    auto beauty_morph = std::make_shared<morph_double>(morphing_type::beauty);
    auto warped = std::make_shared<morphing_double>(warp_morph);
    auto beauty = std::make_shared<morphing_double>(beauty_morph);
    auto holder = std::make_shared<node_double>("holder");
    auto deep = std::make_shared<node_double>("deep");
    // Two levels below the root, so only a search through the whole tree finds it.
    deep->add_component(warped);
    holder->add_component(beauty);
    holder->add_child(deep);
    scene.root->add_child(holder);
    // Of the same type as the morph that should be found, so a search that included the root would
    // change its weight.
    scene.root->add_component(std::make_shared<morphing_double>(std::make_shared<morph_double>(morphing_type::mesh)));

    api->rigo_msg("warp", 0, 40, "");
    EXPECT_EQ(warped->weight, -1.f) << "the slot has no mesh";
    api->rigo_msg("spawn", 0, 0, "warp");
    api->rigo_msg("warp", 0, 40, "");
    // The morph receives the mesh held by the slot's instance, and the value 40 becomes a weight
    // of 0.4.
    EXPECT_EQ(warp_morph->warp, mesh);
    EXPECT_FLOAT_EQ(warped->weight, 0.4f);
    EXPECT_EQ(beauty->weight, -1.f);
    auto root_morphing =
        std::dynamic_pointer_cast<morphing_double>(scene.root->components[component_type::face_morphing]);
    EXPECT_EQ(root_morphing->weight, -1.f) << "the root itself is not visited";

    // The text picks the feature and the value is in hundredths. "lips" matches none of them and
    // must not fall through to `face`, which the check for -1 covers.
    api->rigo_msg("beautyMorph", 0, 30, "nose");
    api->rigo_msg("beautyMorph", 0, 70, "eyes");
    api->rigo_msg("beautyMorph", 0, 90, "lips");
    EXPECT_FLOAT_EQ(beauty->nose, 0.3f);
    EXPECT_FLOAT_EQ(beauty->eyes, 0.7f);
    EXPECT_EQ(beauty->face, -1.f);
    EXPECT_EQ(warped->nose, -1.f) << "only beauty morphs";
}

TEST_F(rigo_messages, wlut_weighs_the_image_and_binds_its_samplers)
{
    add_mesh("plane", {"p"});
    // The message's index is appended to "vexa_WLUT". "vexa_WLUT20" begins with "vexa_WLUT2", so
    // matching by prefix would bind both samplers.
    auto material = add_material("shaders/p", {"vexa_WLUT2", "vexa_WLUT20", "other"});
    api->rigo_msg("spawn", 0, 0, "plane");
    // Stored under the bare file name, while the message says "luts/lut2.png": the lookup drops
    // the folders.
    auto lut = std::make_shared<lut_double>("lut2.png");
    scene.assets->images["lut2.png"] = lut;
    // An image, but not a lut; it serves the wrong-type case at the end.
    scene.assets->images["clip"] = std::make_shared<video_double>("clip");

    api->rigo_msg("wlut", 2, 50, "luts/lut2.png");
    EXPECT_FLOAT_EQ(lut->weight, 0.5f);
    EXPECT_EQ(lut->loads, 0) << "nothing is loaded";
    EXPECT_EQ(material->images, (std::map<std::string, std::shared_ptr<zvl::interfaces::image>>{{"vexa_WLUT2", lut}}));
    EXPECT_EQ(
        logs.count(severity_level::info, "RigoAPI", "lut2.png updated. New weight 0.500000. New file luts/lut2.png"),
        1u);
    EXPECT_EQ(logs.count(severity_level::info, "RigoAPI", "shaders/p sampler updated. vexa_WLUT2"), 1u);

    // Two different failures: here no image is found and the log names the sampler, while "x/clip"
    // below is found as "clip" but has the wrong type, and the log gives the text as sent.
    api->rigo_msg("wlut", 2, 50, "missing.png");
    EXPECT_EQ(logs.count(severity_level::error, "RigoAPI", "Cannot find lut image vexa_WLUT2"), 1u);
    api->rigo_msg("wlut", 3, 50, "x/clip");
    EXPECT_EQ(logs.count(severity_level::error, "RigoAPI", "Image x/clip is not weighted_lut."), 1u);
}

TEST_F(rigo_messages, unknown_messages_log_and_reset_deletes_every_slot)
{
    add_mesh("hat", {"crown"});
    api->rigo_msg("spawn", 0, 0, "hat");
    api->rigo_msg("spawn", 2, 0, "hat");
    // Message names are case-sensitive, so this one is logged as unknown and slot 1 stays empty.
    api->rigo_msg("Spawn", 1, 0, "hat");
    EXPECT_EQ(logs.count(severity_level::error, "RigoAPI", "unknow rigoMsg: Spawn"), 1u);
    EXPECT_EQ(instance_of(slot_nodes[1]), nullptr);

    // Slots 0 and 2 are filled with an empty one between them, so a reset that stopped at the
    // first empty slot would leave slot 2 behind.
    api->rigo_reset();
    for (const auto& slot : slot_nodes) {
        EXPECT_FALSE(slot->active);
        EXPECT_EQ(instance_of(slot), nullptr);
    }
}

} // namespace
