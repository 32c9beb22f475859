/*
 * Builds small scenes in a test harness, draws frames and compares the recorded render commands,
 * one by one, with a list spelled out by hand. The fixture holds a mesh of two sub-geometries, two
 * materials and a render list; its helpers add entities, targets and tracked faces, and turn their
 * handles into the pass, shader and drawable numbers that commands carry. The usual course is to
 * fill the list, build the engine, then call frame(), and the expected numbers are looked up after
 * the build. Later tests change the scene between frames, without building again, and check that
 * the next frame follows.
 */
#include "scene_test_support.hpp"
#include "thrown_text.hpp"

#include <zvl/interfaces/face.hpp>
#include <zvl/interfaces/face_tracker.hpp>
#include <zvl/interfaces/layer.hpp>
#include <zvl/interfaces/mesh_instance.hpp>
#include <zvl/interfaces/render_list.hpp>
#include <zvl/scene/internal/assets/images/texture.hpp>
#include <zvl/scene/internal/assets/materials/material.hpp>
#include <zvl/scene/internal/assets/meshes/mesh.hpp>
#include <zvl/scene/internal/assets/render_target.hpp>
#include <zvl/scene/internal/render/fxr_renderer/builders/render_commands/face_commands_encoder.hpp>
#include <zvl/scene/internal/render/fxr_renderer/builders/render_commands/main_render_commands_encoder.hpp>
#include <zvl/scene/internal/scene/layer.hpp>
#include <zvl/scene/internal/scene/render_list.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace {

using namespace zvl;
using cmd = ::zvl::fxr::render_command;
using test::thrown_text;

// Stands in the fourth field of the begin and blit commands, where a draw command carries the draw
// index of its entity.
constexpr std::uint32_t k_all = 0xFFFFFFFFu;

// A face slot with its auto-morph passes, as the face asset gives them.
class morphing_face final : public interfaces::face, public face_auto_morph_source {
public:
    explicit morphing_face(std::shared_ptr<interfaces::mesh> mesh) : m_mesh(std::move(mesh)) {}
    std::string get_name() const override { return "face"; }
    std::int32_t get_index() const override { return 0; }
    // The index is fixed at 0 here, so a new one is dropped.
    void set_index(std::int32_t) override {}
    void set_face_mesh(const std::shared_ptr<interfaces::mesh>& mesh) override { m_mesh = mesh; }
    std::shared_ptr<interfaces::mesh> get_face_mesh() const override { return m_mesh; }
    pass auto_morph_pass() const override { return plain; }
    pass fisheye_auto_morph_pass() const override { return fisheye; }

    // Public so that a test can fill them after construction, once the targets they point to
    // exist. The first value is the handle of a pass and the second the mesh handler, which comes
    // out as the shader field of the draw command. Both stay 0 in the test that expects no face
    // passes.
    pass plain{0, 0};
    pass fisheye{0, 0};

private:
    std::shared_ptr<interfaces::mesh> m_mesh;
};

// Shared scene of the tests: the render list is already set on the owner, but nothing is built, so
// each test can still add targets, layers and tasks before it calls h.build(). The helpers that
// return command numbers read the backend lists of the harness.
class encoders : public testing::Test {
protected:
    encoders()
    {
        // The list starts without tasks. A test that adds none therefore gets only the passes that
        // the library itself encodes.
        list = interfaces::render_list::create("list");
        h.owner->set_render_list(list);
        mesh = std::dynamic_pointer_cast<assets::mesh>(h.assets->create_static_mesh("mesh"));
        vertex_layout layout;
        layout.add(attribute_type::f32, 2, "attrib_pos");
        // Four vertices and two sub-geometries. The names "a" and "b" match the two index ranges
        // by position, so drawable 0 belongs to "a" and drawable 1 to "b".
        mesh_data data{vertex_data(layout, {}, 4), {}, {"a", "b"}, "key"};
        // Twelve bytes hold the six indices that the two ranges cover, two bytes each. Their
        // values don't matter, since the tests compare commands and not pixels.
        data.indices.bytes.assign(12, 0);
        data.indices.ranges = {{0, 3}, {3, 3}};
        mesh->set_data(data);
        for (const char* name : {"ma", "mb"})
            materials.push_back(
                std::make_shared<assets::material>(name, h.engine(), "void main() {}", "void main() {}"));
    }

    // Casts to the concrete class because the helpers below need pass_handle() to name the target
    // in a command.
    std::shared_ptr<assets::render_target> target(const std::string& name)
    {
        return std::dynamic_pointer_cast<assets::render_target>(h.assets->create_render_target(name));
    }

    // An entity under the root in the layer, drawing sub-geometry a with
    // material ma and b with mb.
    std::shared_ptr<entity> drawn(const std::shared_ptr<interfaces::layer>& layer,
                                  std::shared_ptr<interfaces::entity> parent = {})
    {
        // The entity joins the layer before it is put into the tree. Draws follow the order in
        // which entities joined the layer, so the order of calls to this helper decides the order
        // of the expected commands.
        auto e = h.create_entity("e");
        auto instance = interfaces::mesh_instance::create();
        instance->set_mesh(mesh);
        instance->set_visible(true);
        // Sub-geometry k always gets materials[k]; draw() relies on this pairing when it uses one
        // number for both the shader and the drawable.
        instance->set_sub_geometry_material("a", materials[0]);
        instance->set_sub_geometry_material("b", materials[1]);
        e->add_component(instance->as_component());
        e->add_into_layer(layer);
        (parent ? parent : h.owner->get_root())->add_child(e);
        return e;
    }

    // A tracked face of a three-vertex mesh whose plain and fisheye morph
    // passes draw into targets of those names (with their mesh handlers 7
    // and 8), and a material sampling both morph attachments.
    struct sampled_face {
        // The face's own mesh, not the two-part mesh of the fixture that has the same name.
        std::shared_ptr<assets::mesh> mesh;
        std::shared_ptr<assets::render_target> plain;
        std::shared_ptr<assets::render_target> fisheye;
    };
    sampled_face add_sampled_face()
    {
        auto face_mesh = std::dynamic_pointer_cast<assets::mesh>(h.assets->create_static_mesh("face"));
        vertex_layout layout;
        layout.add(attribute_type::f32, 2, "attrib_pos");
        // One sub-geometry and no index data, so the face has a single drawable, which the tests
        // read with at(0).
        face_mesh->set_data(mesh_data{vertex_data(layout, {}, 3), {}, {"face"}, "face"});
        auto face = std::make_shared<morphing_face>(face_mesh);
        // The targets must exist before the passes are filled in, as the passes carry their
        // handles.
        sampled_face made{face_mesh, target("plain"), target("fisheye")};
        face->plain = {static_cast<std::uint64_t>(made.plain->pass_handle()), 7};
        face->fisheye = {static_cast<std::uint64_t>(made.fisheye->pass_handle()), 8};
        auto tracked = h.create_entity("tracked");
        auto tracker = interfaces::face_tracker::create();
        tracker->set_face(face);
        tracked->add_component(tracker->as_component());
        h.owner->get_root()->add_child(tracked);
        // A tracked face alone does not bring the morph passes into the frame. They appear because
        // this material has images under the two morph names, and the plain name goes with the
        // plain pass and the fisheye name with the fisheye one.
        auto sampling = material("sampling");
        for (const char* name : {"zvl_MORPH", "zvl_UVMORPH_FISHEYE"})
            sampling->add_image(name, h.assets->create_image(name, interfaces::image_type::attachment));
        return made;
    }

    // A material registered with the asset manager.
    std::shared_ptr<interfaces::material> material(const std::string& name)
    {
        // Registers a factory under the short name, then asks for the material under the same name
        // with the "$builtin$" prefix. The factory names the material with the full name it is
        // handed. Going through the manager is what sets these apart from the fixture's materials,
        // which are made directly.
        h.assets->register_builtin_material(name, [this](const std::string& full, const std::string&) {
            return std::make_shared<assets::material>(full, h.engine(), "void main() {}", "void main() {}");
        });
        return h.assets->create_material("$builtin$" + name, "");
    }

    // A target knows its handle, while a command holds the pass number behind it, so the handle is
    // looked up in the backend lists.
    std::uint32_t pass_of(const assets::render_target& t)
    {
        return h.lists().get_pass(static_cast<std::uint64_t>(t.pass_handle())).pass;
    }
    // Gives the drawable of the k-th sub-geometry of the fixture's mesh. at() throws if the mesh
    // has no such drawable, so a wrong k fails the test instead of reading past the end.
    std::uint32_t drawable(std::size_t k)
    {
        return h.lists().get_mesh(static_cast<std::uint64_t>(mesh->render_handle())).drawables.at(k);
    }
    std::uint32_t shader(std::size_t m) { return static_cast<std::uint32_t>(materials[m]->pipeline_handle()); }
    // Command type 0 starts a pass. Its third field is the pass number, the same field that holds
    // the drawable in a draw command.
    cmd begin(const assets::render_target& t) { return {0, 0, pass_of(t), k_all, 0}; }
    // Command type 1 draws sub-geometry k with material k for the entity whose draw index is id.
    // The instance count is 0 unless the material was given one. A test where another material
    // draws a part must write the command out, as this helper can't express it.
    cmd draw(std::size_t k, std::uint32_t id, std::uint32_t instances = 0)
    {
        return {1, shader(k), drawable(k), id, instances};
    }

    ::zvl::fxr::render_commands frame()
    {
        // Draws one frame and hands back a copy of what the fake GPU recorded, so a result kept by
        // a test does not change with the next frame.
        h.owner->draw();
        return h.gpu->drawn;
    }

    // Declared first, so it is built before the members that the constructor creates through it
    // and destroyed after them.
    test::scene_harness h;
    std::shared_ptr<interfaces::render_list> list;
    std::shared_ptr<assets::mesh> mesh;
    std::vector<std::shared_ptr<assets::material>> materials;
};

TEST_F(encoders, begin_a_pass_only_when_the_target_changes)
{
    auto first = target("first");
    auto second = target("second");
    auto one = interfaces::layer::create("one");
    auto two = interfaces::layer::create("two");
    auto e1 = drawn(one);
    auto e2 = drawn(two);
    // The first two tasks share a target and the third changes it, so three tasks give two begins.
    // Layer one is drawn twice, and its entity keeps draw index 0 both times; the entity of layer
    // two has index 1.
    list->add_task(one, first, std::nullopt);
    list->add_task(two, first, std::nullopt);
    list->add_task(one, second, std::nullopt);
    h.build();
    EXPECT_EQ(frame(), (::zvl::fxr::render_commands{begin(*first), draw(0, 0), draw(1, 0), draw(0, 1), draw(1, 1),
                                                    begin(*second), draw(0, 0), draw(1, 0)}));
}

TEST_F(encoders, skip_inactive_layers_hidden_instances_and_entities_under_inactive_parents)
{
    auto t = target("t");
    auto off = interfaces::layer::create("off");
    auto on = interfaces::layer::create("on");
    drawn(off);
    auto parent = h.create_entity("parent");
    h.owner->get_root()->add_child(parent);
    auto under_parent = drawn(on, parent);
    auto hidden = drawn(on);
    auto shown = drawn(on);
    // Three separate reasons not to draw: the layer is off, the mesh instance is hidden, or a
    // parent is off although the child itself is active. Only the entity named shown has none of
    // them.
    off->set_active(false);
    hidden->get_component(interfaces::component_type::mesh_instance)->as_mesh_instance()->set_visible(false);
    parent->set_active(false);
    list->add_task(off, t, std::nullopt);
    list->add_task(on, t, std::nullopt);
    h.build();
    // The index is read from the entity rather than assumed, because the skipped entities may have
    // taken indices of their own.
    const auto id = static_cast<std::uint32_t>(*shown->draw_index());
    EXPECT_EQ(frame(), (::zvl::fxr::render_commands{begin(*t), draw(0, id), draw(1, id)}));

    // The draws were kept: switching the parent on draws its child again.
    parent->set_active(true);
    // The child joined the layer before the shown entity, so its draws come first once its parent
    // is active. No build happens between the two frames.
    const auto child = static_cast<std::uint32_t>(*under_parent->draw_index());
    EXPECT_EQ(frame(),
              (::zvl::fxr::render_commands{begin(*t), draw(0, child), draw(1, child), draw(0, id), draw(1, id)}));
}

TEST_F(encoders, draw_only_the_sub_geometries_a_task_names)
{
    // Pairs the filter given to a task with the sub-geometry numbers expected to be drawn: 0 for
    // "a" and 1 for "b".
    struct filter_case {
        std::optional<std::vector<std::string>> names;
        std::vector<std::size_t> drawn_parts;
    };
    // No filter and an empty filter are opposites: std::nullopt draws both parts, while an empty
    // vector draws none. A name the mesh does not have matches nothing and is no error.
    const filter_case cases[] = {{std::nullopt, {0, 1}},
                                 {std::vector<std::string>{"b"}, {1}},
                                 {std::vector<std::string>{}, {}},
                                 {std::vector<std::string>{"other"}, {}}};
    auto t = target("t");
    auto layer = interfaces::layer::create("l");
    auto e = drawn(layer);
    h.build();
    for (const filter_case& c : cases) {
        // Clearing first leaves one task per round, so the filter of an earlier round can't add
        // draws to this one.
        list->clear();
        list->add_task(layer, t, c.names);
        // The draws are the layer's: a new filter needs a rebuild.
        std::dynamic_pointer_cast<zvl::layer>(layer)->set_needs_rebuild(true);
        ::zvl::fxr::render_commands expected{begin(*t)};
        // The begin is expected even when no part is drawn: a task still begins its target with
        // nothing to put in it.
        for (std::size_t k : c.drawn_parts)
            expected.push_back(draw(k, static_cast<std::uint32_t>(*e->draw_index())));
        EXPECT_EQ(frame(), expected) << c.drawn_parts.size();
    }
}

TEST_F(encoders, pass_instance_counts_and_copy_into_blit_targets)
{
    auto t = target("t");
    auto blit = target("blit");
    auto layer = interfaces::layer::create("l");
    drawn(layer);
    // Only the second material gets a count, so the draw of "a" keeps 0 in its last field and the
    // draw of "b" carries 3.
    materials[1]->set_instance_count(3);
    list->add_task(layer, t, std::nullopt);
    // The copy is a command of type 2 that names the pass of the blit target, and it comes after
    // the draws of the task, when there is something to copy.
    std::dynamic_pointer_cast<zvl::render_list>(list)->set_task_blit_target(blit, 0);
    h.build();
    EXPECT_EQ(frame(),
              (::zvl::fxr::render_commands{begin(*t), draw(0, 0, 0), draw(1, 0, 3), {2, 0, pass_of(*blit), k_all, 0}}));
}

TEST_F(encoders, need_a_render_list)
{
    h.owner->clear_render_list();
    // A failed check puts its location before the text, so only the end of the message is
    // compared. The engine must still count as not built after the failure.
    EXPECT_TRUE(thrown_text<std::logic_error>([&] { h.build(); }).ends_with(". rl != nullptr"));
    EXPECT_FALSE(h.engine().is_built());

    list->add_task(interfaces::layer::create("l"), target("t"), std::nullopt);
    // The same engine can be built once a list is set. Removing the list afterwards shows that
    // drawing makes its own check and does not rely on the one made by the build.
    h.owner->set_render_list(list);
    h.build();
    h.owner->clear_render_list();
    EXPECT_TRUE(thrown_text<std::logic_error>([&] { h.owner->draw(); }).ends_with(". rl != nullptr"));
}

TEST_F(encoders, draw_face_auto_morph_passes_only_when_a_material_samples_them)
{
    // No task is added to the list, so the frame holds nothing but the two face passes.
    const auto [face_mesh, plain, fisheye] = add_sampled_face();
    h.build();
    const std::uint32_t face_drawable =
        h.lists().get_mesh(static_cast<std::uint64_t>(face_mesh->render_handle())).drawables.at(0);
    // The plain pass comes before the fisheye one. The shader fields 7 and 8 are the mesh handlers
    // set in add_sampled_face(), and draw index and instance count are both 0, as no entity is
    // drawn here.
    EXPECT_EQ(frame(), (::zvl::fxr::render_commands{
                           begin(*plain), {1, 7, face_drawable, 0, 0}, begin(*fisheye), {1, 8, face_drawable, 0, 0}}));
}

TEST_F(encoders, draw_no_face_passes_without_a_sampling_material)
{
    auto face = std::make_shared<morphing_face>(mesh);
    auto tracked = h.create_entity("tracked");
    auto tracker = interfaces::face_tracker::create();
    tracker->set_face(face);
    tracked->add_component(tracker->as_component());
    h.owner->get_root()->add_child(tracked);
    // This material is registered like the sampling one but has no morph images. With no tasks in
    // the list either, the frame has no commands at all, not even a begin.
    material("plain");
    h.build();
    EXPECT_TRUE(frame().empty());
}

} // namespace

namespace {

// Two skinned meshes of one triangle, each with a one-frame track of its
// own texture, and a plain one.
TEST_F(encoders, each_skinned_instance_sets_its_own_bones_before_its_draws)
{
    auto layer = interfaces::layer::create("l");
    // One material serves all three instances, so a bones command can't be explained by a change
    // of shader; it has to come from the instance itself.
    auto skinned = std::make_shared<assets::material>("skinned", h.engine(), "void main() {}", "void main() {}");
    // Makes a mesh, an entity and a mesh instance, and joins them to the layer. The order of the
    // three calls below is thus the order of the draws. Without bones, the data has neither a bone
    // count nor an animation.
    const auto add = [&](const std::string& name, bool bones) {
        auto m = std::dynamic_pointer_cast<assets::mesh>(h.assets->create_static_mesh(name));
        skinned_mesh_data data;
        data.vertices.resize(3);
        data.indices16 = {0, 1, 2};
        data.sub_geometries = {{0, 3, 0}};
        data.sub_geometry_names = {"body"};
        if (bones) {
            data.bone_count = 1;
            data.animations.push_back({"pose", 0, 1, {std::array<float, 12>{}}, 1});
        }
        m->upload_data(name + ".zskm", data);
        auto e = h.create_entity(name);
        auto instance = interfaces::mesh_instance::create();
        instance->set_mesh(m);
        instance->set_visible(true);
        instance->set_sub_geometry_material("body", skinned);
        e->add_component(instance->as_component());
        e->add_into_layer(layer);
        h.owner->get_root()->add_child(e);
        return m;
    };
    auto first = add("first", true);
    auto plain = add("plain", false);
    auto second = add("second", true);
    list->add_task(layer, target("t"), std::nullopt);
    h.build();

    const auto shader = static_cast<std::uint32_t>(skinned->pipeline_handle());
    // The texture is bound by its position among the material's samplers. All three instances
    // share the material, so the same position is expected in both bones commands.
    const auto bones_position = *skinned->sampler_position("zvl_BONES");
    const auto texture = [](const std::shared_ptr<assets::mesh>& m) {
        return static_cast<std::uint32_t>(m->get_animation_texture(0)->get_texture_handle());
    };
    const auto first_drawable = [&](const std::shared_ptr<assets::mesh>& m) {
        return h.lists().get_mesh(static_cast<std::uint64_t>(m->render_handle())).drawables.at(0);
    };
    const ::zvl::fxr::render_commands commands = frame();
    // One begin, two bones commands and three draws make six. This is an ASSERT because the lines
    // below index into the vector.
    ASSERT_EQ(commands.size(), 6u);
    // Without this the test could not tell whose bones were set: equal textures would let the
    // commands pass in either order.
    EXPECT_NE(texture(first), texture(second));
    EXPECT_EQ(commands[1], (cmd{3, shader, bones_position, texture(first), 0}));
    EXPECT_EQ(commands[2].type, 1u);
    EXPECT_EQ(commands[2].b, first_drawable(first));
    EXPECT_EQ(commands[3].type, 1u) << "an instance without bones sets none";
    EXPECT_EQ(commands[3].b, first_drawable(plain));
    EXPECT_EQ(commands[4], (cmd{3, shader, bones_position, texture(second), 0}));
    EXPECT_EQ(commands[5].b, first_drawable(second));
}

// Each task walks only the entries of its layer that have draw records:
// members without a mesh instance, without a mesh or without materials
// cost nothing however many tasks draw the layer, and the others keep their
// joining order, also after members left.
TEST_F(encoders, walk_only_the_entries_that_draw_once_per_task)
{
    constexpr std::uint64_t k_tasks = 40;
    constexpr int k_empty_between = 100;
    auto t = target("t");
    // Kept as the concrete class, since entries_walked() is asked of it below.
    auto layer = std::dynamic_pointer_cast<zvl::layer>(interfaces::layer::create("l"));
    std::vector<std::shared_ptr<entity>> empty;
    std::vector<std::shared_ptr<entity>> shown;
    // Puts 100 empty members before each of the three drawing ones, so a walk over the whole layer
    // would show up clearly in the count.
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < k_empty_between; ++k) {
            empty.push_back(h.create_entity("empty"));
            empty.back()->add_into_layer(layer);
        }
        shown.push_back(drawn(layer));
    }
    // Has a mesh instance but no mesh.
    auto bare = h.create_entity("bare");
    bare->add_component(interfaces::mesh_instance::create()->as_component());
    bare->add_into_layer(layer);
    // Has a mesh and is visible, but no material is set for either sub-geometry, so there is
    // nothing to draw it with.
    auto unmaterialled = h.create_entity("unmaterialled");
    auto without_materials = interfaces::mesh_instance::create();
    without_materials->set_mesh(mesh);
    without_materials->set_visible(true);
    unmaterialled->add_component(without_materials->as_component());
    unmaterialled->add_into_layer(layer);
    for (std::uint64_t i = 0; i < k_tasks; ++i)
        list->add_task(layer, t, std::nullopt);
    h.build();

    // Builds the expected frame for the given members in the given order. All 40 tasks share one
    // target, so there is a single begin, followed by the two draws of each member once per task.
    const auto expected = [&](const std::vector<std::shared_ptr<entity>>& members) {
        ::zvl::fxr::render_commands commands{begin(*t)};
        for (std::uint64_t i = 0; i < k_tasks; ++i)
            for (const auto& e : members) {
                const auto id = static_cast<std::uint32_t>(*e->draw_index());
                commands.push_back(draw(0, id));
                commands.push_back(draw(1, id));
            }
        return commands;
    };
    // The layer's count runs on from frame to frame, so the tests compare differences. The layer
    // has 305 members, yet 40 tasks may walk 40 * 3 = 120 entries, not 40 * 305 = 12200.
    std::uint64_t walked = layer->entries_walked();
    EXPECT_EQ(frame(), expected(shown));
    EXPECT_EQ(layer->entries_walked() - walked, k_tasks * 3);

    // Members leave before, between and after the drawing ones.
    empty.front()->remove_from_layer(layer);
    shown[0]->remove_from_layer(layer);
    // Index 101 lies in the second block of empty members, between the first and the second
    // drawing one. With shown[0] gone as well, two entries remain and the next frame walks 40 * 2
    // = 80.
    empty[k_empty_between + 1]->remove_from_layer(layer);
    bare->remove_from_layer(layer);
    walked = layer->entries_walked();
    EXPECT_EQ(frame(), expected({shown[1], shown[2]}));
    EXPECT_EQ(layer->entries_walked() - walked, k_tasks * 2);

    // A member that leaves and joins again draws last.
    shown[1]->remove_from_layer(layer);
    shown[1]->add_into_layer(layer);
    walked = layer->entries_walked();
    EXPECT_EQ(frame(), expected({shown[2], shown[1]}));
    EXPECT_EQ(layer->entries_walked() - walked, k_tasks * 2);
}

// A member that joins a drawn layer is drawn from the next frame, whether
// it took its mesh instance before joining or after.
TEST_F(encoders, draw_a_member_that_joins_after_the_build_whichever_it_took_first)
{
    auto t = target("t");
    auto layer = interfaces::layer::create("l");
    list->add_task(layer, t, std::nullopt);
    h.build();
    // The layer is built with no members, so the first frame is a bare begin and any draw seen
    // later comes from the late entity.
    EXPECT_EQ(frame(), (::zvl::fxr::render_commands{begin(*t)}));
    for (const bool instance_first : {true, false}) {
        const char* order = instance_first ? "mesh instance, then layer" : "layer, then mesh instance";
        auto e = h.create_entity("late");
        h.owner->get_root()->add_child(e);
        auto instance = interfaces::mesh_instance::create();
        instance->set_mesh(mesh);
        instance->set_visible(true);
        instance->set_sub_geometry_material("a", materials[0]);
        instance->set_sub_geometry_material("b", materials[1]);
        if (instance_first) {
            e->add_component(instance->as_component());
            e->add_into_layer(layer);
        } else {
            e->add_into_layer(layer);
            e->add_component(instance->as_component());
        }
        // value_or avoids reading an empty optional. If the entity got no index, the frame
        // comparison below still runs and reports the order that was tried.
        const auto id = static_cast<std::uint32_t>(e->draw_index().value_or(0));
        EXPECT_EQ(frame(), (::zvl::fxr::render_commands{begin(*t), draw(0, id), draw(1, id)})) << order;
        // Empties the layer again, so the second order starts from the same state as the first.
        // The entity stays in the tree, which shows that leaving the layer is enough to stop its
        // draws.
        e->remove_from_layer(layer);
        EXPECT_EQ(frame(), (::zvl::fxr::render_commands{begin(*t)})) << order;
    }
}

// What a member draws follows its mesh instance after the build: a material
// that replaces another, a mesh that replaces another, and the first data of
// a mesh that had none at the first frame.
TEST_F(encoders, draw_what_a_mesh_instance_shows_after_it_changes)
{
    auto t = target("t");
    auto layer = interfaces::layer::create("l");
    auto e = drawn(layer);
    list->add_task(layer, t, std::nullopt);
    // Created before the build but given no data until the end of the test.
    auto later = std::dynamic_pointer_cast<assets::mesh>(h.assets->create_static_mesh("later"));
    h.build();
    const auto id = static_cast<std::uint32_t>(*e->draw_index());
    auto instance = e->get_component(interfaces::component_type::mesh_instance)->as_mesh_instance();
    EXPECT_EQ(frame(), (::zvl::fxr::render_commands{begin(*t), draw(0, id), draw(1, id)}));

    // Sub-geometry "a" now uses the material of "b", so both draws have the same shader. The first
    // one is written out because draw(0, id) would name materials[0].
    instance->set_sub_geometry_material("a", materials[1]);
    EXPECT_EQ(frame(), (::zvl::fxr::render_commands{begin(*t), {1, shader(1), drawable(0), id, 0}, draw(1, id)}))
        << "a material replaced";

    instance->set_mesh(later);
    // The material for "b" is chosen while the new mesh has no sub-geometries yet. It has to be
    // remembered, as it is the one expected once the data arrives.
    instance->set_sub_geometry_material("b", materials[0]);
    EXPECT_EQ(frame(), (::zvl::fxr::render_commands{begin(*t)})) << "a mesh without data";

    vertex_layout layout;
    layout.add(attribute_type::f32, 2, "attrib_pos");
    mesh_data data{vertex_data(layout, {}, 3), {}, {"b"}, "later"};
    data.indices.bytes.assign(6, 0);
    data.indices.ranges = {{0, 3}};
    later->set_data(data);
    // Looked up after the data is set, since at(0) needs a drawable to be there. The mesh has only
    // "b", so what was set for "a" draws nothing, and the entity keeps its draw index throughout.
    const std::uint32_t later_drawable =
        h.lists().get_mesh(static_cast<std::uint64_t>(later->render_handle())).drawables.at(0);
    EXPECT_EQ(frame(), (::zvl::fxr::render_commands{begin(*t), {1, shader(0), later_drawable, id, 0}}))
        << "the mesh's data came";
}

} // namespace

namespace {

// Counts the error records holding a text while it lives.
class error_records {
public:
    // The sink calls back into this object through the captured this, so the object must stay
    // where it was made. The text and the counter are declared before the sink and are therefore
    // ready before it is added to the log in the body.
    explicit error_records(std::string text)
        : m_text(std::move(text)), m_sink(std::make_shared<log_sink>([this](severity_level level, const char*,
                                                                             const char* line) {
              if (level == severity_level::error && std::string_view(line).find(m_text) != std::string_view::npos)
                  ++m_count;
          }))
    {
        log_core::get()->add_sink(m_sink);
    }
    // Takes the sink out of the log before the members it uses are destroyed.
    ~error_records() { log_core::get()->remove_sink(m_sink); }
    int count() const { return m_count; }

private:
    std::string m_text;
    int m_count = 0;
    log_sink_ptr m_sink;
};

// 40 tasks alternate two output-sized targets: 40 begins fit the pixel
// bound at 640 x 480, 32 at 3840 x 2160. At the larger output the frame
// keeps the face passes the library encodes before the list, ends the
// list's tasks before the one that would pass the bound and says so once;
// back at the smaller output the whole list is drawn again.
TEST_F(encoders, a_frame_past_the_pixel_bound_ends_its_tasks_and_keeps_the_library_passes)
{
    // Set before the targets and tasks are made, so the pixel count checked before the build is
    // already that of the small output.
    h.engine().set_effect_size({640, 480});
    const auto [face_mesh, plain, fisheye] = add_sampled_face();

    std::vector<std::shared_ptr<assets::render_target>> targets;
    for (const char* name : {"x", "y"}) {
        targets.push_back(target(name));
        targets.back()->add_attachment(h.assets->create_image(std::string(name) + "_color",
                                                              interfaces::image_type::attachment));
    }
    auto empty = interfaces::layer::create("empty");
    // The layer is empty and the target changes with each task, so each task adds exactly one
    // begin and the number of begins tells how many tasks were drawn.
    for (int i = 0; i < 40; ++i)
        list->add_task(empty, targets[i % 2], std::nullopt);
    // The cast gives a temporary pointer, but the reference stays valid because the fixture's list
    // owns the same object.
    const auto& kept = *std::dynamic_pointer_cast<render_list>(list);
    EXPECT_EQ(kept.frame_pixels(), 40u * 640 * 480);
    h.build();

    // Finds the encoder of the list's tasks among all the encoders by its type. The null result is
    // checked right below, before the pointer is used.
    const auto* main = [&]() -> const main_render_commands_encoder* {
        for (const auto& e : h.engine().get_assets_builder().get_backend_context().get_commands_aggregate().encoders())
            if (const auto* found = dynamic_cast<const main_render_commands_encoder*>(e.get()))
                return found;
        return nullptr;
    }();
    ASSERT_NE(main, nullptr);
    const std::uint32_t face_drawable = h.lists().get_mesh(static_cast<std::uint64_t>(face_mesh->render_handle())).drawables.at(0);
    // Gives the four commands of the face passes, then the begins of the first tasks, which
    // alternate between the two targets.
    const auto expected = [&](int tasks) {
        ::zvl::fxr::render_commands commands{begin(*plain), {1, 7, face_drawable, 0, 0}, begin(*fisheye),
                                             {1, 8, face_drawable, 0, 0}};
        for (int i = 0; i < tasks; ++i)
            commands.push_back(begin(*targets[i % 2]));
        return commands;
    };

    // Tasks are counted from 0: at 3840 x 2160 a begin touches 8294400 pixels, so 32 of them make
    // 265420800, below the bound, and a 33rd would reach 273715200. Tasks 0 to 31 are drawn and 32
    // is the first left out.
    error_records cut("Render list list would touch more than 268435456 pixels in a frame of 3840x2160: tasks from "
                      "32 on are not drawn");
    EXPECT_EQ(frame(), expected(40));
    EXPECT_EQ(main->frame_pixels(), 40u * 640 * 480);

    h.engine().set_effect_size({3840, 2160});
    // Two frames in a row are cut at the same place but must leave one record between them. The
    // count of the encoder covers the 32 drawn tasks and leaves out the face passes.
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(frame(), expected(32)) << k;
        EXPECT_EQ(main->frame_pixels(), 32u * 3840 * 2160) << k;
    }
    EXPECT_EQ(cut.count(), 1);

    h.engine().set_effect_size({640, 480});
    EXPECT_EQ(frame(), expected(40));
    // A whole frame in between ends the earlier cut, so passing the bound again is reported a
    // second time.
    h.engine().set_effect_size({3840, 2160});
    EXPECT_EQ(frame(), expected(32));
    EXPECT_EQ(cut.count(), 2);
}

} // namespace
