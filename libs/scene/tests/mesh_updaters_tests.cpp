/*
 * Checks the two walks over the entity tree that a scene makes each frame: update_meshes, which
 * calls the update hook of each instance's mesh, and animate_meshes, which advances the instances
 * and writes their values for the render list. Most tests build a small tree by hand, build the
 * renderer, clear the recorded uniforms and then run a walk, so that just the walk's own writes
 * are counted. The last test goes through the scene's update to show both walks working together.
 */
#include "animated_rig_support.hpp"
#include "assets_test_support.hpp"
#include "scene_test_support.hpp"
#include "skinned_test_data.hpp"
#include "thrown_text.hpp"

#include <zvl/interfaces/render_list.hpp>
#include <zvl/scene/internal/animation/procedural_mesh_animation.hpp>
#include <zvl/scene/internal/assets/meshes/mesh.hpp>
#include <zvl/scene/internal/components/mesh_instance.hpp>
#include <zvl/scene/internal/entity/entity.hpp>
#include <zvl/scene/internal/render/fxr_renderer/builders/parameters/parameters_builder.hpp>
#include <zvl/scene/scene.hpp>
#include <zvl/scene/internal/updaters/mesh_updates.hpp>
#include <zvl/types/frame_data.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <zvl/scene/internal/render/fxr_renderer/builders/assets_builder.hpp>

namespace {

using namespace zvl;
using interfaces::animation_mode;
using zvl::test::thrown_text;

// The updaters hand the scene on without reading it.
interfaces::scene& passed_scene() { return test::unreached_reference<interfaces::scene>(); }

// A dynamic mesh that notes which entities asked it to update.
class recording_mesh final : public assets::mesh {
public:
    using assets::mesh::mesh;
    void update(interfaces::scene& scene, frame_data&, const std::shared_ptr<interfaces::entity>& owner) override
    {
        scenes.push_back(&scene);
        updated_for.push_back(owner->get_name());
    }
    std::vector<std::string> updated_for;
    std::vector<const interfaces::scene*> scenes;
};

// Keeps the owner's name and the time it was handed, to show that a procedural animation gets the
// frame's time and not an offset into a track.
class recording_animation final : public procedural_mesh_animation {
public:
    void animate(entity& owner, interfaces::scene&, frame_data&, std::int64_t time_ns) override
    {
        calls.emplace_back(owner.get_name(), time_ns);
    }
    std::vector<std::pair<std::string, std::int64_t>> calls;
};

// A 30-frame track of 10 ns frames over two bones.
skinned_mesh_data walking_rig()
{
    auto data = test::skinned_triangle({"body"});
    data.animations.push_back({"walk", 299, 10, std::vector<std::array<float, 12>>(60), 30});
    return data;
}

class mesh_updaters : public test::animated_rig_fixture {
protected:
    // Three elements give the draw indices 0 to 2 a place in the list. Index 3 is used below for
    // an entity outside it.
    static constexpr std::uint64_t k_elements = 3;

    mesh_updaters() : animated_rig_fixture(k_elements, walking_rig()) {}

    // A child of `parent` drawn at `index`, with a mesh instance playing
    // the rig's track in `mode`, or holding no mesh.
    std::shared_ptr<components::mesh_instance> add(const std::shared_ptr<entity>& parent, const std::string& name,
                                                   std::int32_t index, animation_mode mode, bool with_mesh = true)
    {
        auto e = make_entity(name);
        e->set_draw_index(index);
        auto instance = std::make_shared<components::mesh_instance>();
        if (with_mesh) {
            // The mesh has to come first: a track name is looked up in the current mesh, and an
            // unknown name changes nothing.
            instance->set_mesh(rig);
            instance->animation_change("walk", mode);
            instance->animation_play();
        }
        e->add_component(instance->as_component());
        parent->add_child(e);
        // Keeps the entity reachable by name, since the function returns the component and not its
        // entity.
        entities[name] = e;
        return instance;
    }

    void animate(std::int64_t time_ns)
    {
        animate_meshes(*root, passed_scene(), frame, time_ns, {r.engine, list, k_elements});
    }

    std::map<std::string, std::shared_ptr<entity>> entities;
    frame_data frame;
};

TEST_F(mesh_updaters, animation_values_go_to_the_entities_owning_their_element)
{
    auto owner = add(root, "owner", 0, animation_mode::loop);
    auto nested = add(entities["owner"], "nested", 1, animation_mode::once);
    auto sharing = add(root, "sharing", 1, animation_mode::loop);
    // This entity draws with index 1 but does not own it. Its clock still runs, while the value
    // for that element must come from "nested" alone.
    entities["sharing"]->set_owns_draw_index(false);
    auto late = add(root, "late", 3, animation_mode::loop); // made after the build: no element
    add(root, "empty", 2, animation_mode::loop, false);
    root->add_child(make_entity("plain"));
    r.build();
    r.gpu->uniforms.clear();

    animate(1000); // the first advance after play adds no time
    animate(1055);
    for (const auto& i : {owner, nested, sharing, late})
        EXPECT_EQ(i->get_animation_time_offset_ns(), 55u);
    // The offset is 55 when this call begins, so it writes 55 / 10 = 5.5 frames. The two calls
    // before it both wrote 0, because the frame is taken before the elapsed time is added.
    animate(1100);
    // Each value holds the current frame followed by 30 and 2, which match the rig's frame count
    // and bone count.
    EXPECT_EQ(written(0), (std::vector<std::array<float, 4>>{{0, 30, 2, 0}, {0, 30, 2, 0}, {5.5f, 30, 2, 0}}));
    EXPECT_EQ(written(1), (std::vector<std::array<float, 4>>{{0, 30, 2, 0}, {0, 30, 2, 0}, {5.5f, 30, 2, 0}}));
    EXPECT_TRUE(written(2).empty()); // an instance without a mesh is skipped
    // Two owning entities with a mesh, over three calls, make six writes. One from "sharing" or
    // "late" would raise the total.
    EXPECT_EQ(r.gpu->uniforms.size(), 6u);
}

TEST_F(mesh_updaters, nothing_advances_at_time_zero_but_values_are_still_written)
{
    auto owner = add(root, "owner", 0, animation_mode::loop);
    r.build();
    r.gpu->uniforms.clear();
    // Time zero leaves the clock untouched, so its position stays -1, yet the value for frame 0 is
    // still sent.
    animate(0);
    EXPECT_EQ(owner->get_animation_position_ns(), -1);
    EXPECT_EQ(written(0), (std::vector<std::array<float, 4>>{{0, 30, 2, 0}}));
}

TEST_F(mesh_updaters, procedural_animation_replaces_the_track)
{
    auto instance = add(root, "braces", 0, animation_mode::loop);
    auto procedural = std::make_shared<recording_animation>();
    instance->attach_procedural_animation(procedural);
    r.build();
    r.gpu->uniforms.clear();
    animate(1000);
    animate(2000);
    EXPECT_EQ(procedural->calls,
              (std::vector<std::pair<std::string, std::int64_t>>{{"braces", 1000}, {"braces", 2000}}));
    // With a procedural animation attached the walk neither advances the track's clock nor writes
    // a value for it, although the track is set to loop.
    EXPECT_EQ(instance->get_animation_position_ns(), -1);
    EXPECT_TRUE(r.gpu->uniforms.empty());
}

TEST_F(mesh_updaters, an_unsupported_mode_ends_the_walk_after_taking_the_time)
{
    auto bad = add(root, "bad", 0, static_cast<animation_mode>(9));
    auto after = add(root, "after", 1, animation_mode::loop);
    EXPECT_EQ(thrown_text<std::logic_error>([&] { animate(500); }),
              "At libs/scene/zvl/scene/internal/components/mesh_instance:176. Unsupported animation mode");
    // The bad instance stored the time before it threw. The exception then left the walk, so the
    // sibling after it was not reached.
    EXPECT_EQ(bad->get_animation_position_ns(), 500);
    EXPECT_EQ(after->get_animation_position_ns(), -1);
}

TEST_F(mesh_updaters, values_wait_for_the_build)
{
    add(root, "owner", 2, animation_mode::fixed);
    entities["owner"]->component(interfaces::component_type::mesh_instance)->as_mesh_instance()->animation_seek(25);
    // The renderer is not built yet, so this value has to be held by the list. The build then
    // sends it, which is why the uniforms are not cleared before the check: 25 / 10 gives 2.5.
    animate(100);
    r.build();
    EXPECT_EQ(written(2), (std::vector<std::array<float, 4>>{{2.5f, 30, 2, 0}}));
}

TEST_F(mesh_updaters, every_mesh_hook_runs_parents_first)
{
    // All the entities share one mesh, so its single log records the order of the walk.
    auto dynamic = std::make_shared<recording_mesh>("dyn", &r.engine, context);
    const auto with_mesh = [&](const std::shared_ptr<entity>& parent, const std::string& name,
                               const std::shared_ptr<interfaces::mesh>& mesh) {
        auto e = make_entity(name);
        auto instance = std::make_shared<components::mesh_instance>();
        instance->set_mesh(mesh);
        e->add_component(instance->as_component());
        parent->add_child(e);
        return e;
    };
    auto a = with_mesh(root, "a", dynamic);
    with_mesh(a, "a1", dynamic);
    with_mesh(a, "a2", nullptr);
    with_mesh(root, "b", rig); // the static base ignores the hook
    auto c = make_entity("c");
    // An entity without a mesh instance has no hook to run, but its children must still be
    // visited, as "c1" shows.
    root->add_child(c);
    with_mesh(c, "c1", dynamic);
    update_meshes(*root, passed_scene(), frame);
    EXPECT_EQ(dynamic->updated_for, (std::vector<std::string>{"a", "a1", "c1"}));
    EXPECT_EQ(dynamic->scenes, std::vector<const interfaces::scene*>(3, &passed_scene()));
}

TEST(mesh_updaters_in_a_scene, each_frame_runs_the_hooks_then_the_animation)
{
    test::scene_harness h;
    // One mesh does both jobs here: it records the hook calls and, once the rig is uploaded,
    // carries the track to play.
    auto rig = std::make_shared<recording_mesh>("rig", &h.engine(), h.context);
    auto data = walking_rig();
    rig->upload_data("rig.zskm", data);
    const auto add = [&](const std::string& name) {
        auto e = h.create_entity(name);
        auto instance = std::make_shared<components::mesh_instance>();
        instance->set_mesh(rig);
        instance->animation_change("walk", animation_mode::loop);
        instance->animation_play();
        e->add_component(instance->as_component());
        h.owner->get_root()->add_child(e);
        return instance;
    };
    auto model = add("model");
    h.owner->set_render_list(interfaces::render_list::create("list"));
    h.build();
    // Joining after the build, this entity gets hooks and its clock runs, but no value is written
    // for it.
    auto late = add("late"); // its draw index has no element after the build
    h.gpu->uniforms.clear();

    frame_data frame;
    // The same three times as in the test above, so the expected frames are again 0, 0 and 5.5,
    // and the offset ends at 1100 - 1000 = 100.
    for (std::int64_t time : {1000, 1055, 1100})
        h.owner->update(frame, time, {0.f, 0.f, 0.f, 1.f});

    EXPECT_EQ(rig->updated_for, (std::vector<std::string>{"model", "late", "model", "late", "model", "late"}));
    EXPECT_EQ(rig->scenes.front(), h.owner.get());
    EXPECT_EQ(late->get_animation_time_offset_ns(), 100u);
    const auto& anim = h.lists().get_params_list(h.owner->params_list(scene::anim_list));
    ASSERT_EQ(anim.entries.size(), 1u);
    std::vector<std::array<float, 4>> written;
    // The scene may write other uniforms in the same frames, so just the writes to the animation
    // entry are picked out.
    for (const auto& write : h.gpu->uniforms)
        if (write.uniform == anim.entries[0].uniform) {
            // A write is recorded as raw bytes, and the first 16 are copied out as four floats.
            std::array<float, 4> v{};
            std::memcpy(v.data(), write.bytes.data(), sizeof v);
            written.push_back(v);
        }
    EXPECT_EQ(written, (std::vector<std::array<float, 4>>{{0, 30, 2, 0}, {0, 30, 2, 0}, {5.5f, 30, 2, 0}}));
}

} // namespace
