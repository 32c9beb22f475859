/*
 * Checks how a mesh instance plays animation tracks and binds materials, starting with the clock
 * that turns frame times into a track position. The clock tests feed it times by hand and read its
 * public fields. The instance tests set a mesh, which decides the material slots and the available
 * tracks, then attach materials and look at the samplers these received. Order matters in them:
 * materials set before a mesh are dropped, and a different mesh clears the slots.
 */
#include "assets_test_support.hpp"
#include "skinned_test_data.hpp"
#include "thrown_text.hpp"

#include <zvl/interfaces/mesh_instance.hpp>
#include <zvl/scene/internal/assets/images/texture.hpp>
#include <zvl/scene/internal/assets/materials/material.hpp>
#include <zvl/scene/internal/assets/meshes/mesh.hpp>
#include <zvl/scene/internal/components/animation_clock.hpp>
#include <zvl/scene/internal/components/mesh_instance.hpp>
#include <zvl/scene/internal/entity/entity.hpp>
#include <zvl/interfaces/face_tracker.hpp>
#include <zvl/test_support/log_recorder.hpp>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace zvl;
using interfaces::animation_mode;
using zvl::test::thrown_text;

constexpr std::uint64_t frame_ns = 10;

// A 30-frame track of 10 ns frames: duration 300 after the change.
components::animation_clock playing(animation_mode mode)
{
    components::animation_clock clock;
    // The clock is given the track's last time and adds one to get the duration, so 299 becomes
    // 300, which is 30 frames of 10 ns.
    clock.change(mode, 299, frame_ns, 30);
    // advance does nothing while the clock is paused, so the flag is cleared here instead of
    // relying on change to do it.
    clock.paused = false;
    return clock;
}

TEST(animation_clock, once_modes_run_through_the_frames_and_stop)
{
    struct row {
        animation_mode mode;
        float first;
        float final;
    };
    for (const row& c : {row{animation_mode::once, 0.f, 29.f}, row{animation_mode::once_reversed, 29.f, 0.f}}) {
        auto clock = playing(c.mode);
        std::vector<float> shown;
        // Starts at 1 because time zero is ignored. In steps of 7 the 300 ns are used up after
        // about 43 rounds, and the bound of 1000 keeps a clock that fails to stop from looping
        // forever.
        for (std::int64_t t = 1; clock.mode != animation_mode::off && t < 1000; t += 7) {
            clock.advance(t);
            shown.push_back(clock.current_frame);
        }
        ASSERT_EQ(clock.mode, animation_mode::off) << int(c.mode);
        // The first advance adds no time, so the first value is the mode's starting frame: 0
        // forwards, 29 reversed.
        EXPECT_EQ(shown.front(), c.first) << int(c.mode);
        EXPECT_EQ(shown.back(), c.final) << int(c.mode);
        for (float frame : shown) {
            EXPECT_GE(frame, 0.f);
            EXPECT_LE(frame, 29.f);
        }
        EXPECT_TRUE(clock.finished());
        EXPECT_FALSE(clock.playing());
    }
}

TEST(animation_clock, frame_shown_is_the_one_before_the_elapsed_time)
{
    auto clock = playing(animation_mode::loop);
    clock.advance(1000); // first advance after play: no elapsed time
    EXPECT_EQ(clock.time_offset, 0u);
    EXPECT_EQ(clock.current_frame, 0.f);
    // The frame is worked out from the offset before the new time is added. The 25 ns that pass
    // here go into time_offset but show as a frame at the next advance, where 25 / 10 gives 2.5.
    clock.advance(1025);
    EXPECT_EQ(clock.current_frame, 0.f);
    EXPECT_EQ(clock.time_offset, 25u);
    clock.advance(1325);
    EXPECT_FLOAT_EQ(clock.current_frame, 2.5f);
    clock.advance(1400); // local time 325 wraps to 25
    EXPECT_FLOAT_EQ(clock.current_frame, 2.5f);
    EXPECT_FALSE(clock.finished());
}

TEST(animation_clock, fixed_follows_seeks_only)
{
    auto clock = playing(animation_mode::fixed);
    // In fixed mode advancing leaves the offset alone, so 55 ns stays 55 / 10 = 5.5 frames however
    // much time goes by.
    clock.seek(55);
    clock.advance(100);
    clock.advance(250);
    EXPECT_FLOAT_EQ(clock.current_frame, 5.5f);
    EXPECT_EQ(clock.time_offset, 55u);
    // A seek past the end wraps by the duration: 305 becomes 5.
    clock.seek(clock.duration + 5);
    EXPECT_EQ(clock.time_offset, 5u);
}

TEST(animation_clock, nothing_moves_when_paused_off_or_at_time_zero)
{
    auto paused = playing(animation_mode::loop);
    paused.paused = true;
    auto off = playing(animation_mode::off);
    auto zero = playing(animation_mode::loop);
    paused.advance(50);
    off.advance(50);
    zero.advance(0);
    // A last_frame_time of -1 means that no advance has been accepted yet. A paused clock, one
    // that is off and one given time zero all return before storing anything.
    for (const auto* clock : {&paused, &off, &zero})
        EXPECT_EQ(clock->last_frame_time, -1);
}

TEST(animation_clock, an_unknown_mode_fails_after_taking_the_time)
{
    // 7 names no mode. The clock stores the time before it looks at the mode, so the time is kept
    // even though the call throws.
    auto clock = playing(static_cast<animation_mode>(7));
    EXPECT_EQ(thrown_text<std::logic_error>([&] { clock.advance(42); }),
              "At libs/scene/zvl/scene/internal/components/mesh_instance:176. Unsupported animation mode");
    EXPECT_EQ(clock.last_frame_time, 42);
}

TEST(animation_clock, seek_without_a_track_changes_nothing)
{
    components::animation_clock clock;
    clock.time_offset = 3;
    // Without a track there is no duration to wrap the seek by, so the old offset has to survive.
    clock.seek(17);
    EXPECT_EQ(clock.time_offset, 3u);
}

class mesh_instance_test : public test::assets_fixture {
protected:
    // Makes a mesh of three zeroed vertices with one sub-geometry per name. These tests look at
    // names and slots, so all parts can share the same three indices.
    std::shared_ptr<assets::mesh> mesh(const std::string& name, std::vector<std::string> parts)
    {
        auto m = std::dynamic_pointer_cast<assets::mesh>(manager.create_static_mesh(name));
        vertex_layout layout;
        layout.add(attribute_type::f32, 2, "attrib_pos");
        // The size of parts is read here because the next statement moves the list away.
        std::vector<index_range> ranges(parts.size(), index_range{0, 3});
        mesh_data data{vertex_data(layout, {}, 3), {}, std::move(parts), name + ".key"};
        // Six bytes hold the three 16-bit indices that each range covers.
        data.indices.bytes.assign(6, 0);
        data.indices.ranges = std::move(ranges);
        m->set_data(data);
        return m;
    }
    std::shared_ptr<assets::material> material(const char* name)
    {
        return std::make_shared<assets::material>(name, r.engine, "v", "f");
    }
};

TEST_F(mesh_instance_test, a_fresh_instance_is_hidden_paused_off_and_finished)
{
    auto mi = interfaces::mesh_instance::create();
    EXPECT_FALSE(mi->is_visible());
    EXPECT_FALSE(mi->is_animation_playing());
    EXPECT_TRUE(mi->is_animation_finished());
    EXPECT_EQ(mi->get_animation_mode(), animation_mode::off);
    EXPECT_EQ(mi->get_animation_position_ns(), -1);
    EXPECT_EQ(mi->get_mesh(), nullptr);
    EXPECT_EQ(mi->get_physics_simulator(), nullptr);
    EXPECT_FALSE(mi->has_procedural_animation());
    EXPECT_EQ(mi->as_component()->get_component_type(), interfaces::component_type::mesh_instance);
    EXPECT_EQ(mi->as_component()->as_mesh_instance(), mi);
    EXPECT_THROW(mi->as_component()->as_face_tracker(), std::logic_error);
    // Playing lifts the pause but chooses no mode, and an instance whose mode is off does not
    // count as playing.
    mi->animation_play();
    EXPECT_FALSE(mi->is_animation_playing()); // still OFF
}

TEST_F(mesh_instance_test, materials_bind_per_sub_geometry_until_the_mesh_changes)
{
    auto mi = interfaces::mesh_instance::create();
    auto a = material("a");
    mi->set_sub_geometry_material("body", a); // no mesh yet: ignored
    EXPECT_EQ(mi->get_sub_geometry_material("body"), nullptr);

    auto first = mesh("first", {"body", "eyes"});
    mi->set_mesh(first);
    // Setting the mesh makes one empty slot per sub-geometry, so the size is 2 before any material
    // is given.
    EXPECT_EQ(mi->get_materials().size(), 2u);
    mi->set_sub_geometry_material("body", a);
    // A name the mesh does not have gets a slot of its own once a mesh is set, which brings the
    // count to 3 with the same material in two of them.
    mi->set_sub_geometry_material("extra", a);
    EXPECT_EQ(mi->get_sub_geometry_material("body"), a);
    EXPECT_EQ(mi->get_sub_geometry_material("eyes"), nullptr);
    const auto materials = mi->get_materials();
    EXPECT_EQ(materials.size(), 3u);
    EXPECT_EQ(std::count(materials.begin(), materials.end(), a), 2);

    // Setting the same mesh again is no change and keeps the bindings. A different mesh starts
    // with fresh slots, even for a sub-geometry with the same name.
    mi->set_mesh(first);
    EXPECT_EQ(mi->get_sub_geometry_material("body"), a);
    mi->set_mesh(mesh("second", {"body"}));
    EXPECT_EQ(mi->get_sub_geometry_material("body"), nullptr);
    EXPECT_EQ(mi->get_materials().size(), 1u);
}

TEST_F(mesh_instance_test, unknown_animation_and_seek_without_track_change_nothing)
{
    auto mi = interfaces::mesh_instance::create();
    mi->set_mesh(mesh("m", {"body"}));
    // The offset is given a value other than zero so that a reset by the failed change or the seek
    // would be seen.
    mi->set_animation_time_offset_ns(7);
    mi->animation_change("walk", animation_mode::loop);
    mi->animation_seek(100);
    EXPECT_EQ(mi->get_animation(), "");
    EXPECT_EQ(mi->get_animation_mode(), animation_mode::off);
    EXPECT_EQ(mi->get_animation_duration_ns(), 0u);
    EXPECT_EQ(mi->get_animation_time_offset_ns(), 7u);
}

TEST_F(mesh_instance_test, a_skeleton_without_a_bind_track_is_not_simulated)
{
    test::log_recorder log;
    auto rig = std::dynamic_pointer_cast<assets::mesh>(manager.create_static_mesh("rig"));
    // The triangle comes with a skeleton, but no track is added to it, so there is no frame to
    // read a bind pose from.
    auto data = test::skinned_triangle({"body"}, true);
    rig->upload_data("rig.zskm", data);

    auto mi = interfaces::mesh_instance::create();
    mi->set_mesh(rig);
    // The repeated call must not set the mesh up again, which would log the warning a second time.
    mi->set_mesh(rig);
    EXPECT_EQ(log.count(severity_level::warning, "mesh_instance",
                        "bones of mesh rig are not simulated: it has no animation track to take the bind pose from"),
              1u);
    EXPECT_EQ(mi->get_physics_simulator(), nullptr);
    EXPECT_EQ(mi->get_sub_geometry_material("body"), nullptr);
    EXPECT_EQ(mi->get_materials().size(), 1u);
}

// Two sub-geometries with one track per name, each of three frames.
skinned_mesh_data animated_data(std::vector<std::string> tracks, bool skeleton)
{
    // Two bones over three frames need the six matrices given to each track.
    auto data = test::skinned_triangle({"body", "eyes"}, skeleton);
    for (auto& name : tracks)
        data.animations.push_back({std::move(name), 290, 100, std::vector<std::array<float, 12>>(6), 3});
    return data;
}

// A material's samplers and images are parallel lists, so the position of the name gives the
// image. Null can mean that the sampler is missing or that it has no image.
std::shared_ptr<interfaces::image> bones_of(const assets::material& material)
{
    const auto samplers = material.get_samplers();
    const auto found = std::find(samplers.begin(), samplers.end(), "zvl_BONES");
    return found == samplers.end() ? nullptr
                                   : material.get_images()[static_cast<std::size_t>(found - samplers.begin())];
}

TEST_F(mesh_instance_test, materials_sample_the_playing_tracks_bones)
{
    for (bool skeleton : {false, true}) {
        test::log_recorder log;
        // Each round uses its own mesh name, because both meshes come from the same manager.
        auto rig = std::dynamic_pointer_cast<assets::mesh>(manager.create_static_mesh(skeleton ? "rig" : "flat"));
        auto data = animated_data({"idle", "walk"}, skeleton);
        rig->upload_data("rig.zskm", data);
        const std::shared_ptr<interfaces::image> idle = rig->get_animation_texture(0)->as_image();
        const std::shared_ptr<interfaces::image> walk = rig->get_animation_texture(1)->as_image();

        auto mi = interfaces::mesh_instance::create();
        mi->set_mesh(rig);
        auto body = material("body");
        auto eyes = material("eyes");
        mi->set_sub_geometry_material("body", body);
        mi->set_sub_geometry_material("eyes", nullptr); // an empty slot is skipped

        // A simulated skeleton's bones come from the hierarchy texture,
        // whatever track is chosen.
        const std::shared_ptr<interfaces::image> expected_idle = skeleton ? rig->hierarchy_texture()->as_image() : idle;
        const std::shared_ptr<interfaces::image> expected_walk = skeleton ? rig->hierarchy_texture()->as_image() : walk;
        EXPECT_EQ(bones_of(*body), expected_idle) << skeleton;

        // Changing the track must rebind the materials that are already in their slots, and not
        // just those set later.
        mi->animation_change("walk", animation_mode::loop);
        EXPECT_EQ(bones_of(*body), expected_walk) << skeleton;
        // A material that arrives while a track is chosen gets that track's bones at once, without
        // another change.
        mi->set_sub_geometry_material("eyes", eyes);
        EXPECT_EQ(bones_of(*eyes), expected_walk) << skeleton;
        EXPECT_EQ(mi->get_animation_duration_ns(), 291u);

        // The skeleton now has tracks to take its bind pose from, so a simulator is made and no
        // warning is logged.
        EXPECT_EQ(mi->get_physics_simulator() != nullptr, skeleton);
        EXPECT_TRUE(log.with_tag("mesh_instance").empty());
    }
}

TEST_F(mesh_instance_test, meshes_without_tracks_bind_no_bones)
{
    auto mi = interfaces::mesh_instance::create();
    mi->set_mesh(mesh("m", {"body"}));
    auto body = material("body");
    mi->set_sub_geometry_material("body", body);
    EXPECT_TRUE(body->get_samplers().empty());
}

TEST_F(mesh_instance_test, procedural_animation_kinds)
{
    auto mi = interfaces::mesh_instance::create();
    EXPECT_EQ(thrown_text<std::invalid_argument>([&] { mi->set_procedural_animation(0, nullptr); }),
              "braces animation needs the effect's scene");
    EXPECT_FALSE(mi->has_procedural_animation());
    // Kind 1 accepts the missing scene that kind 0 refuses, but attaches nothing.
    mi->set_procedural_animation(1, nullptr);
    EXPECT_FALSE(mi->has_procedural_animation());
}

TEST_F(mesh_instance_test, a_face_tracker_ancestor_without_a_face_binds_nothing)
{
    auto parent = make_entity("head");
    parent->add_component(interfaces::face_tracker::create()->as_component());
    auto child = make_entity("hat");
    auto mi = interfaces::mesh_instance::create();
    child->add_component(mi->as_component());
    mi->set_mesh(mesh("m", {"body"}));
    auto mat = material("mat");
    // The sampler is put in place with a null image beforehand, so a binding would show as a
    // replaced image or an added name.
    mat->add_image("zvl_MORPH", nullptr);
    mi->set_sub_geometry_material("body", mat);
    // The child joins its parent last, when mesh and material are already set, so the tracker
    // ancestor is met through the change of parent. That tracker was given no face, and the
    // material must stay as it was.
    parent->add_child(child);
    EXPECT_EQ(mat->get_samplers(), std::vector<std::string>{"zvl_MORPH"});
    EXPECT_EQ(mat->get_images(), std::vector<std::shared_ptr<interfaces::image>>{nullptr});
}

} // namespace
