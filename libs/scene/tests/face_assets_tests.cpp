// Face and hand assets, the face textures bound into mesh instances under
// a face tracker, and the face static-position pass.
#include "builtin_assets_support.hpp"
#include "scene_test_support.hpp"
#include "thrown_text.hpp"

#include <zvl/interfaces/attachment.hpp>
#include <zvl/interfaces/face_tracker.hpp>
#include <zvl/interfaces/hand.hpp>
#include <zvl/interfaces/mesh_instance.hpp>
#include <zvl/scene/internal/assets/face.hpp>
#include <zvl/scene/internal/assets/images/attachment.hpp>
#include <zvl/scene/internal/assets/materials/material.hpp>
#include <zvl/scene/internal/assets/meshes/mesh.hpp>
#include <zvl/scene/internal/assets/render_target.hpp>
#include <zvl/scene/internal/entity/entity.hpp>
#include <zvl/scene/scene.hpp>
#include <zvl/test_support/log_recorder.hpp>

#include <gtest/gtest.h>

namespace {

using namespace zvl;
using test::thrown_text;

// The values are positional in interfaces::state, so a change in that struct's field order changes
// what is expected of the morph and static-position passes.
constexpr interfaces::state k_pass_state{interfaces::blending_mode::off, false, false, true, true, false};

class face_assets : public test::builtin_assets_fixture {};

TEST_F(face_assets, a_new_face_owns_two_half_float_morph_passes)
{
    // A second call with the same name hands back the first object instead of replacing it, and a
    // new face starts at index 0 with no mesh.
    auto created = manager.create_face("f");
    EXPECT_EQ(manager.create_face("f"), created);
    EXPECT_EQ(manager.find_face("f"), created);
    EXPECT_EQ(created->get_name(), "f");
    EXPECT_EQ(created->get_index(), 0);
    EXPECT_EQ(created->get_face_mesh(), nullptr);
    created->set_index(2);
    EXPECT_EQ(created->get_index(), 2);

    auto* face = dynamic_cast<assets::face*>(created.get());
    ASSERT_NE(face, nullptr);
    struct pass_case {
        const assets::face::pass_set& set;
        const char* target;
        const char* texture;
        const char* program;
    };
    const pass_case cases[] = {
        {face->plain_set(), "face auto morph rt", "face auto morph texture", "zvl_shaders/zvl/lib/auto_morph"},
        {face->fisheye_set(), "face auto morph fisheye rt", "face auto morph fisheye texture",
         "zvl_shaders/zvl/lib/auto_morph_fisheye"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.set.target->get_name(), c.target);
        EXPECT_EQ(c.set.target->get_width(), 256);
        EXPECT_EQ(c.set.target->get_height(), 256);
        EXPECT_EQ(c.set.target->get_scale(), 1.0f);
        // One colour attachment in the first place; the others empty.
        const auto attachments = c.set.target->get_attachments();
        EXPECT_EQ(attachments,
                  (std::vector<std::shared_ptr<interfaces::image>>{c.set.texture, nullptr, nullptr, nullptr}))
            << c.target;
        EXPECT_EQ(c.set.texture->get_name(), c.texture);
        EXPECT_EQ(c.set.texture->get_format(), interfaces::pixel_format_type::rgba16f);
        EXPECT_EQ(c.set.texture->get_clear_color(), (interfaces::vec4{0.f, 0.f, 0.f, 1.f}));
        EXPECT_EQ(c.set.program->get_name(), c.program);
        EXPECT_EQ(c.set.program->get_state(), k_pass_state);
    }
    // A new face starts on the fisheye set; nothing in this test chose it.
    EXPECT_EQ(face->active_set().texture, face->fisheye_set().texture);
    // None of the face's own objects is registered.
    EXPECT_EQ(manager.find_render_target("face auto morph rt"), nullptr);
    EXPECT_EQ(manager.find_image("face auto morph texture"), nullptr);

    auto mesh = manager.create_static_mesh("m");
    created->set_face_mesh(mesh);
    EXPECT_EQ(created->get_face_mesh(), mesh);
}

TEST_F(face_assets, an_empty_face_has_no_mesh_and_takes_none)
{
    assets::empty_face empty("e");
    EXPECT_EQ(empty.get_name(), "e");
    EXPECT_EQ(empty.get_index(), 0);
    EXPECT_EQ(empty.get_face_mesh(), nullptr);
    // The whole text is compared, location prefix included, so the prefix is part of what must
    // stay the same. The refusal leaves the face without a mesh.
    EXPECT_EQ(thrown_text<std::logic_error>([&] { empty.set_face_mesh(manager.create_static_mesh("m")); }),
              "At libs/scene/zvl/scene/internal/assets/face:28. empty_face can't contain mesh");
    EXPECT_EQ(empty.get_face_mesh(), nullptr);
}

TEST_F(face_assets, an_empty_face_is_made_once_per_name_unless_a_face_is_registered)
{
    // Whichever kind is registered first under a name keeps it. For x the empty face comes first,
    // so even create_face returns it; for y the full face does. Callers that need the pass sets
    // must therefore check the cast, which is null for an empty face.
    auto empty = manager.get_or_create_empty_face("x");
    EXPECT_EQ(manager.get_or_create_empty_face("x"), empty);
    EXPECT_EQ(manager.find_face("x"), empty);
    EXPECT_EQ(empty->get_name(), "x");
    EXPECT_EQ(empty->get_index(), 0);
    EXPECT_EQ(dynamic_cast<assets::face*>(empty.get()), nullptr);
    EXPECT_THROW(empty->set_face_mesh(manager.create_static_mesh("m")), std::logic_error);
    EXPECT_EQ(manager.create_face("x"), empty) << "a registered empty face is handed back as it is";

    auto full = manager.create_face("y");
    EXPECT_EQ(manager.get_or_create_empty_face("y"), full);
}

TEST_F(face_assets, a_hand_is_registered_under_its_entry_unnamed_and_logged_once)
{
    // The recorder is set up before the first create_hand. Two calls follow, yet one log entry is
    // expected, since the second finds the hand already there.
    test::log_recorder log;
    auto hand = manager.create_hand("h");
    EXPECT_EQ(manager.create_hand("h"), hand);
    EXPECT_EQ(manager.find_hand("h"), hand);
    EXPECT_EQ(hand->get_name(), "");
    EXPECT_EQ(hand->get_gesture(), 0);
    EXPECT_EQ(hand->get_mesh(), nullptr);
    auto mesh = manager.create_static_mesh("m");
    hand->set_mesh(mesh);
    EXPECT_EQ(hand->get_mesh(), mesh);
    EXPECT_EQ(log.count(severity_level::info, "asset_manager", "hand `h` created"), 1u);
}

class face_binding : public face_assets {
protected:
    static std::shared_ptr<entity> make_entity(const std::string& name) { return zvl::make_entity(name); }
    // The tests give materials to the sub-geometry built_in_quad, which comes from this upload.
    // The cast is needed because the manager hands out the interface type.
    std::shared_ptr<assets::mesh> two_part_mesh()
    {
        auto m = std::dynamic_pointer_cast<assets::mesh>(manager.create_static_mesh("m"));
        manager.upload_mesh_data(m, "$builtin$meshes/quad");
        return m;
    }
    // A material sampling the given names, none bound yet.
    std::shared_ptr<assets::material> sampling(const char* name, std::initializer_list<const char*> samplers)
    {
        auto made = std::make_shared<assets::material>(name, r.engine, "v", "f");
        // Each sampler is added with a null image, so an image found later was put there by the
        // binding.
        for (const char* sampler : samplers)
            made->add_image(sampler, nullptr);
        return made;
    }
    // Samplers and images are parallel lists, so place i in one belongs to place i in the other.
    // Null means either an unknown sampler or one with no image; where the difference matters,
    // get_samplers() has to be checked too.
    std::shared_ptr<interfaces::image> bound(const assets::material& m, const std::string& sampler)
    {
        const auto names = m.get_samplers();
        const auto images = m.get_images();
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == sampler)
                return images[i];
        return nullptr;
    }
};

// The binding looks upward from the mesh instance's entity for a tracker. hat is two levels below
// head, and its branch is attached last, after the mesh, the material and the component are in
// place.
TEST_F(face_binding, materials_under_a_face_tracker_receive_the_face_textures)
{
    auto face = std::dynamic_pointer_cast<assets::face>(manager.create_face("f"));
    auto head = make_entity("head");
    auto tracker = interfaces::face_tracker::create();
    tracker->set_face(face);
    head->add_component(tracker->as_component());
    auto middle = make_entity("middle");
    auto hat = make_entity("hat");
    middle->add_child(hat);

    auto instance = interfaces::mesh_instance::create();
    instance->set_mesh(two_part_mesh());
    auto all = sampling("all", {"zvl_MORPH", "zvl_UVMORPH", "zvl_UVMORPH_FISHEYE", "other"});
    instance->set_sub_geometry_material("built_in_quad", all);
    hat->add_component(instance->as_component());
    EXPECT_EQ(bound(*all, "zvl_MORPH"), nullptr); // no tracker above yet

    // Attaching the subtree later binds then, through a plain entity between.
    head->add_child(middle);
    EXPECT_EQ(bound(*all, "zvl_MORPH"), face->plain_set().texture);
    // zvl_UVMORPH gets the same texture as zvl_UVMORPH_FISHEYE, which agrees with a new face's
    // active set being the fisheye one.
    EXPECT_EQ(bound(*all, "zvl_UVMORPH"), face->fisheye_set().texture);
    EXPECT_EQ(bound(*all, "zvl_UVMORPH_FISHEYE"), face->fisheye_set().texture);
    EXPECT_EQ(bound(*all, "other"), nullptr);
    // A sampler the material lacks is not added.
    auto plain_only = sampling("plain", {"zvl_MORPH"});
    instance->set_sub_geometry_material("built_in_quad", plain_only);
    // The component is added again after the new material is set, so the binding meets that
    // material with hat already under the tracker.
    hat->add_component(instance->as_component());
    EXPECT_EQ(plain_only->get_samplers(), std::vector<std::string>{"zvl_MORPH"});
    EXPECT_EQ(bound(*plain_only, "zvl_MORPH"), face->plain_set().texture);
}

// There are two ways to end with null images. In the first row the tracker has a face but sits on
// the mesh's own entity, and the search covers only what lies above. In the second a tracker is
// above but holds no face.
TEST_F(face_binding, a_tracker_on_the_entity_itself_or_without_a_face_binds_nothing)
{
    auto face = manager.create_face("f");
    const auto with_tracker = [&](bool has_face) {
        auto tracker = interfaces::face_tracker::create();
        if (has_face)
            tracker->set_face(face);
        return tracker->as_component();
    };
    struct row {
        const char* what;
        bool tracker_on_self;
        bool has_face;
    };
    for (const row& c : {row{"own tracker", true, true}, row{"faceless parent", false, false}}) {
        auto parent = make_entity("parent");
        auto self = make_entity("self");
        (c.tracker_on_self ? self : parent)->add_component(with_tracker(c.has_face));
        auto instance = interfaces::mesh_instance::create();
        instance->set_mesh(two_part_mesh());
        auto m = sampling("m", {"zvl_MORPH", "zvl_UVMORPH"});
        instance->set_sub_geometry_material("built_in_quad", m);
        self->add_component(instance->as_component());
        parent->add_child(self);
        EXPECT_EQ(bound(*m, "zvl_MORPH"), nullptr) << c.what;
        EXPECT_EQ(bound(*m, "zvl_UVMORPH"), nullptr) << c.what;
    }
}

class static_pos_pass : public face_assets {};

// setup_static_pos_pass() builds on the first call and returns a reference to a record held by the
// manager, so later calls give the same address. Only the mesh can be found by name; target,
// texture and material are reached through the record.
TEST_F(static_pos_pass, is_built_once_and_registers_only_its_mesh)
{
    test::log_recorder log;
    auto& pass = manager.setup_static_pos_pass();
    ASSERT_NE(pass.attachment, nullptr);
    EXPECT_TRUE(pass.pending);
    EXPECT_EQ(pass.attachment->get_name(), "static pos texture");
    EXPECT_EQ(pass.attachment->get_format(), interfaces::pixel_format_type::rgba16f);
    EXPECT_EQ(pass.attachment->get_clear_color(), (interfaces::vec4{0.f, 0.f, 0.f, 1.f}));
    EXPECT_EQ(pass.render_target->get_name(), "face static pos rt");
    EXPECT_EQ(pass.render_target->get_width(), 512);
    EXPECT_EQ(pass.render_target->get_height(), 512);
    EXPECT_EQ(pass.render_target->get_attachments(),
              (std::vector<std::shared_ptr<interfaces::image>>{pass.attachment, nullptr, nullptr, nullptr}));
    EXPECT_EQ(pass.material->get_name(), "zvl_shaders/zvl/lib/static_pos");
    EXPECT_EQ(pass.material->get_state(), k_pass_state);
    EXPECT_EQ(manager.find_mesh("!zvl_satic_pos_mesh"), pass.mesh);
    EXPECT_EQ(std::dynamic_pointer_cast<assets::mesh>(pass.mesh)->source_key(), "$builtin$meshes/static_pos");
    EXPECT_EQ(manager.find_render_target("face static pos rt"), nullptr);
    EXPECT_EQ(manager.find_image("static pos texture"), nullptr);
    EXPECT_EQ(manager.find_material("zvl_shaders/zvl/lib/static_pos"), nullptr);

    const auto first = pass.attachment;
    // pending is cleared by hand to stand for a pass already drawn. It must stay false after the
    // second call, or the pass would be encoded again.
    pass.pending = false;
    auto& again = manager.setup_static_pos_pass();
    EXPECT_EQ(&again, &pass);
    EXPECT_EQ(again.attachment, first);
    EXPECT_FALSE(again.pending);
    EXPECT_EQ(log.count(severity_level::info, "asset_manager", "mesh `!zvl_satic_pos_mesh` created"), 1u);
    EXPECT_EQ(log.count(severity_level::info, "asset_manager", "$builtin$meshes/static_pos loaded."), 1u);
}

TEST_F(static_pos_pass, reuses_an_effect_mesh_of_its_name)
{
    // The effect's mesh is registered first and has no data uploaded. The pass adopts it and loads
    // its own geometry into it, so the sub-geometry list holds just static_pos.
    auto effect_mesh = manager.create_static_mesh("!zvl_satic_pos_mesh");
    EXPECT_EQ(manager.setup_static_pos_pass().mesh, effect_mesh);
    EXPECT_EQ(std::dynamic_pointer_cast<assets::mesh>(effect_mesh)->get_sub_geometries(),
              std::vector<std::string>{"static_pos"});
}

TEST(static_pos_pass_shaders, a_missing_shader_leaves_it_unbuilt_and_the_next_call_retries)
{
    test::temp_folder folder;
    resource_manager resources;
    resources.add_url_scheme_handler("file");
    resources.set_use_cache(false);
    resources.add_resource_path("file://" + folder.path().string());
    test::fixed_surface surface;
    resource_context context;
    test::recording_engine r;
    asset_manager manager(surface, test::unreached_reference<video_player>(),
                          test::unreached_reference<audio_manager>(), context);
    manager.set_render_engine(&r.engine);

    // The folder holds no shaders, so the build throws part way. The mesh is registered by then
    // and stays, while the attachment is still null, which marks the record as unbuilt. pending
    // stays false, so no frame is asked to draw the half-made pass.
    EXPECT_ANY_THROW(manager.setup_static_pos_pass());
    EXPECT_EQ(manager.static_pos_pass_record().attachment, nullptr);
    EXPECT_FALSE(manager.static_pos_pass_record().pending);
    auto registered = manager.find_mesh("!zvl_satic_pos_mesh");
    ASSERT_NE(registered, nullptr);

    // With the real resources added, the same call builds the rest and reuses the mesh left by the
    // failed attempt.
    resources.add_resource_path(std::string("file://") + ZVL_RESOURCES_DIR);
    auto& pass = manager.setup_static_pos_pass();
    ASSERT_NE(pass.attachment, nullptr);
    EXPECT_EQ(pass.mesh, registered);
}

TEST(static_pos_pass_frames, is_encoded_in_exactly_one_frame)
{
    resource_manager resources;
    resources.add_url_scheme_handler("file");
    resources.set_use_cache(false);
    resources.add_resource_path(std::string("file://") + ZVL_RESOURCES_DIR);
    test::scene_harness h;
    // The pass is set up before the build so that its target has a pass handle for the lookup
    // below. That lookup turns the handle into the id that begin_pass commands carry in b.
    auto& pass = h.assets->setup_static_pos_pass();
    h.build_drawing_nothing();
    const auto target = static_cast<std::uint64_t>(pass.render_target->pass_handle());
    const std::uint32_t pass_id = h.lists().get_pass(target).pass;
    std::vector<bool> encoded;
    for (int frame = 0; frame < 3; ++frame) {
        h.owner->draw();
        bool found = false;
        // The two false results rely on drawn holding only the latest frame's commands; a list
        // that kept growing would still contain the first frame's begin_pass.
        for (const auto& command : h.gpu->drawn)
            found = found || (command.type == ::zvl::fxr::begin_pass && command.b == pass_id);
        encoded.push_back(found);
    }
    EXPECT_EQ(encoded, (std::vector<bool>{true, false, false}));
    EXPECT_FALSE(pass.pending);
}

} // namespace
