// The frame bound of a render list as layers, entities, mesh instances and
// lists change: the figures each list keeps, what every road that adds draws
// is refused at, and what one change costs.
#include "scene_test_components.hpp"
#include "scene_test_support.hpp"
#include "thrown_text.hpp"

#include <zvl/interfaces/layer.hpp>
#include <zvl/interfaces/mesh_instance.hpp>
#include <zvl/interfaces/render_list.hpp>
#include <zvl/scene/internal/assets/materials/material.hpp>
#include <zvl/scene/internal/assets/meshes/mesh.hpp>
#include <zvl/scene/internal/scene/layer.hpp>
#include <zvl/scene/internal/scene/render_list.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace zvl {

void PrintTo(const frame_draws& d, std::ostream* out)
{
    *out << "{" << d.commands << ", " << d.instances << ", " << d.vertices << "}";
}

} // namespace zvl

namespace {

using namespace zvl;
using interfaces::component_type;
using test::opaque_target;
using test::thrown_text;

constexpr const char* k_commands_refused = "At libs/scene/zvl/scene/internal/render_list:87. Render list main would "
                                           "encode more than 65536 draw commands a frame";
constexpr const char* k_instances_refused = "At libs/scene/zvl/scene/internal/render_list:88. Render list main would "
                                            "draw more than 131072 mesh instances a frame";

class frame_bound : public testing::Test {
protected:
    frame_bound()
    {
        pair = mesh_of("pair", {"a", "b"});
        single = mesh_of("single", {"a"});
    }

    // A triangle for each sub-geometry name.
    static mesh_data data_of(const std::vector<std::string>& names, const std::string& key)
    {
        vertex_layout layout;
        layout.add(attribute_type::f32, 2, "attrib_pos");
        mesh_data data{vertex_data(layout, {}, 3), {}, names, key};
        data.indices.bytes.assign(6 * names.size(), 0);
        for (std::uint32_t i = 0; i < names.size(); ++i)
            data.indices.ranges.push_back({3 * i, 3});
        return data;
    }

    // A mesh whose sub-geometries have the names.
    std::shared_ptr<assets::mesh> mesh_of(const std::string& name, const std::vector<std::string>& names)
    {
        auto made = std::dynamic_pointer_cast<assets::mesh>(h.assets->create_static_mesh(name));
        made->set_data(data_of(names, name));
        return made;
    }

    // A material drawing `instances` instances a draw.
    std::shared_ptr<assets::material> material(std::int32_t instances)
    {
        auto made = std::make_shared<assets::material>("m" + std::to_string(made_materials++), h.engine(),
                                                       "void main() {}", "void main() {}");
        made->set_instance_count(instances);
        return made;
    }

    // A mesh instance of the mesh, with the materials in sub-geometry order
    // (none past the list).
    static std::shared_ptr<interfaces::mesh_instance> instance_of(
        const std::shared_ptr<assets::mesh>& mesh, const std::vector<std::shared_ptr<assets::material>>& materials = {})
    {
        auto made = interfaces::mesh_instance::create();
        made->set_mesh(mesh);
        const std::vector<std::string> names = mesh->get_sub_geometries();
        for (std::size_t i = 0; i < materials.size(); ++i)
            made->set_sub_geometry_material(names.at(i), materials[i]);
        return made;
    }

    // An entity with the mesh instance, when given one.
    std::shared_ptr<entity> showing(const std::shared_ptr<interfaces::mesh_instance>& instance)
    {
        auto made = h.create_entity("e" + std::to_string(made_entities++));
        if (instance)
            made->add_component(instance->as_component());
        return made;
    }

    static std::shared_ptr<layer> make_layer(const std::string& name)
    {
        return std::dynamic_pointer_cast<layer>(interfaces::layer::create(name));
    }
    static std::shared_ptr<render_list> make_list(const std::string& name)
    {
        return std::dynamic_pointer_cast<render_list>(interfaces::render_list::create(name));
    }

    static frame_draws kept(const render_list& list) { return {list.frame_draw_commands(), list.frame_instances()}; }

    test::scene_harness h;
    std::shared_ptr<assets::mesh> pair;
    std::shared_ptr<assets::mesh> single;
    int made_materials = 0;
    int made_entities = 0;
};

// Two lists share a layer, one of them draws it twice; a mesh instance is
// shared by entities of two layers. After every change each list keeps what
// its next frame may encode: a command per task and per sub-geometry shown,
// and the instances of each sub-geometry's material.
TEST_F(frame_bound, each_list_keeps_what_its_frame_draws_through_every_change)
{
    auto shared = make_layer("shared");
    auto own = make_layer("own");
    auto first = make_list("first");
    auto second = make_list("second");
    first->add_task(shared, opaque_target(), std::nullopt);
    first->add_task(own, opaque_target(), std::nullopt);
    first->add_task(shared, opaque_target(), std::nullopt);
    second->add_task(shared, opaque_target(), std::nullopt);
    EXPECT_EQ(kept(*first), (frame_draws{3, 0}));
    EXPECT_EQ(kept(*second), (frame_draws{1, 0}));

    struct step {
        const char* change;
        std::function<void()> act;
        frame_draws first;
        frame_draws second;
    };
    auto instance = instance_of(pair);
    auto a = showing(instance);
    auto b = showing(nullptr);
    auto thousand = material(1000);
    const step steps[] = {
        {"a, two sub-geometries without materials, joins shared", [&] { a->add_into_layer(shared); }, {7, 4}, {3, 2}},
        {"a material of 1000 instances on one of them",
         [&] { instance->set_sub_geometry_material("a", thousand); },
         {7, 2002},
         {3, 1001}},
        {"a name that is no sub-geometry adds nothing",
         [&] { instance->set_sub_geometry_material("z", material(65536)); },
         {7, 2002},
         {3, 1001}},
        {"b joins own", [&] { b->add_into_layer(own); }, {7, 2002}, {3, 1001}},
        {"b takes a's mesh instance", [&] { b->add_component(instance->as_component()); }, {9, 3003}, {3, 1001}},
        {"the shared instance's other sub-geometry takes the material",
         [&] { instance->set_sub_geometry_material("b", thousand); },
         {9, 6000},
         {3, 2000}},
        {"the shared instance shows a mesh of one sub-geometry", [&] { instance->set_mesh(single); }, {6, 3}, {2, 1}},
        {"b's mesh instance goes",
         [&] { b->remove_component(b->get_component(component_type::mesh_instance)); },
         {5, 2},
         {2, 1}},
        {"b takes another mesh instance, a single of 5 instances",
         [&] { b->add_component(instance_of(single, {material(5)})->as_component()); },
         {6, 7},
         {2, 1}},
        {"a leaves shared", [&] { a->remove_from_layer(shared); }, {4, 5}, {1, 0}},
        {"the first list is cleared", [&] { first->clear(); }, {0, 0}, {1, 0}},
        {"a joins shared again", [&] { a->add_into_layer(shared); }, {0, 0}, {2, 1}},
        {"the cleared list draws own again", [&] { first->add_task(own, opaque_target(), std::nullopt); }, {2, 5}, {2, 1}},
    };
    for (const step& s : steps) {
        s.act();
        EXPECT_EQ(kept(*first), s.first) << s.change;
        EXPECT_EQ(kept(*second), s.second) << s.change;
    }
}

// A list at one of its bounds: "main" draws layer "drawn" once; "spare" is
// drawn by as many more tasks as fill the bound.
struct at_bound {
    std::shared_ptr<render_list> list;
    std::shared_ptr<layer> drawn;
    // Members of "drawn": `waiting` has no mesh instance and `bare` a mesh
    // instance without a mesh; `partial` shows `pair` with one material.
    std::shared_ptr<entity> waiting;
    std::shared_ptr<entity> bare;
    std::shared_ptr<interfaces::mesh_instance> partial;
    // Also in layer "side", drawn by list "other" that has room.
    std::shared_ptr<entity> partial_entity;
    std::shared_ptr<render_list> other;
};

// Every road that adds draws to a list at one of its bounds is refused with
// the bound's text and leaves every list as it was; the same call on a list
// below the bound is admitted.
TEST_F(frame_bound, every_road_that_adds_draws_is_refused_at_each_bound)
{
    enum class bound { commands, instances };
    // At the command bound: 65533 tasks of an empty layer, one task drawing
    // `pair` (two commands). At the instance bound: `pair` with a material
    // at the largest count and one without (65537), then a single of 65535.
    const auto make = [&](bound which) {
        at_bound made;
        made.list = make_list("main");
        made.drawn = make_layer("drawn");
        auto side = make_layer("side");
        made.other = make_list("other");
        made.other->add_task(side, opaque_target(), std::nullopt);
        const bool instances = which == bound::instances;
        made.partial = instance_of(pair, {material(instances ? 65536 : 0)});
        made.partial_entity = showing(made.partial);
        made.partial_entity->add_into_layer(side);
        made.partial_entity->add_into_layer(made.drawn);
        if (instances)
            showing(instance_of(single, {material(65535)}))->add_into_layer(made.drawn);
        made.waiting = showing(nullptr);
        made.waiting->add_into_layer(made.drawn);
        made.bare = showing(interfaces::mesh_instance::create());
        made.bare->add_into_layer(made.drawn);
        made.list->add_task(made.drawn, opaque_target(), std::nullopt);
        if (!instances) {
            auto empty = make_layer("empty");
            while (made.list->frame_draw_commands() < k_max_frame_draw_commands)
                made.list->add_task(empty, opaque_target(), std::nullopt);
        }
        return made;
    };
    struct road {
        const char* name;
        std::function<void(at_bound&)> act;
    };
    const road roads[] = {
        {"an entity showing a mesh joins the layer",
         [&](at_bound& s) { showing(instance_of(single))->add_into_layer(s.drawn); }},
        {"a member takes a mesh instance",
         [&](at_bound& s) { s.waiting->add_component(instance_of(single)->as_component()); }},
        {"a member's mesh instance takes a mesh", [&](at_bound& s) {
             std::dynamic_pointer_cast<interfaces::mesh_instance>(s.bare->get_component(component_type::mesh_instance))
                 ->set_mesh(single);
         }},
        {"a task draws the layer once more",
         [&](at_bound& s) { s.list->add_task(s.drawn, opaque_target(), std::nullopt); }},
        {"a mesh shown before its data takes a sub-geometry", [&](at_bound& s) {
             auto late = std::dynamic_pointer_cast<assets::mesh>(
                 h.assets->create_static_mesh("late" + std::to_string(made_entities)));
             auto instance = interfaces::mesh_instance::create();
             instance->set_mesh(late);
             showing(instance)->add_into_layer(s.drawn);
             try {
                 late->set_data(data_of({"a"}, "late"));
             } catch (...) {
                 // Refused: the mesh has no data, the instance shows nothing.
                 EXPECT_EQ(late->render_handle(), -1);
                 EXPECT_EQ(late->sub_geometry_count(), 0u);
                 throw;
             }
         }},
    };
    for (const bound which : {bound::commands, bound::instances}) {
        const char* refused = which == bound::commands ? k_commands_refused : k_instances_refused;
        for (const road& r : roads) {
            at_bound s = make(which);
            const frame_draws before = kept(*s.list);
            EXPECT_EQ(which == bound::commands ? before.commands : before.instances,
                      which == bound::commands ? k_max_frame_draw_commands : k_max_frame_instances);
            EXPECT_EQ(thrown_text<std::runtime_error>([&] { r.act(s); }), refused) << r.name;
            EXPECT_EQ(kept(*s.list), before) << r.name;
            EXPECT_EQ(kept(*s.other), (frame_draws{3, which == bound::commands ? 2u : 65537u})) << r.name;
            // One task fewer on the full list, and the road is open.
            s.list->clear();
            r.act(s);
        }
    }
    // Only the instances grow when a material of more instances replaces
    // one: the entity's other layer, charged first, is charged back.
    at_bound s = make(bound::instances);
    const frame_draws before = kept(*s.list);
    EXPECT_EQ(thrown_text<std::runtime_error>([&] { s.partial->set_sub_geometry_material("b", material(2)); }),
              k_instances_refused);
    EXPECT_EQ(kept(*s.list), before);
    EXPECT_EQ(kept(*s.other), (frame_draws{3, 65537}));
    EXPECT_EQ(s.partial->get_sub_geometry_material("b"), nullptr);
    s.partial->set_sub_geometry_material("a", material(65535));
    EXPECT_EQ(kept(*s.list).instances, k_max_frame_instances - 1);
    EXPECT_EQ(kept(*s.other), (frame_draws{3, 65536}));
}

// An entity joining a layer that many lists draw tells each list once,
// however many members the layer has: the call costs what it adds.
TEST_F(frame_bound, joining_a_layer_tells_each_drawing_list_once)
{
    constexpr std::uint64_t k_lists = 300;
    for (const std::size_t members : {std::size_t{1}, std::size_t{2000}}) {
        auto drawn = make_layer("drawn");
        for (std::size_t i = 0; i < members; ++i)
            showing(instance_of(single))->add_into_layer(drawn);
        std::vector<std::shared_ptr<render_list>> lists;
        for (std::uint64_t i = 0; i < k_lists; ++i) {
            lists.push_back(make_list("l" + std::to_string(i)));
            lists.back()->add_task(drawn, opaque_target(), std::nullopt);
        }
        const std::uint64_t told = drawn->lists_told();
        showing(instance_of(single))->add_into_layer(drawn);
        EXPECT_EQ(drawn->lists_told() - told, k_lists) << members << " members";
        for (const auto& list : lists)
            EXPECT_EQ(kept(*list), (frame_draws{members + 2, members + 1}));
        // A dead list is not told.
        lists.pop_back();
        const std::uint64_t live = drawn->lists_told();
        showing(instance_of(single))->add_into_layer(drawn);
        EXPECT_EQ(drawn->lists_told() - live, k_lists - 1);
    }
}

constexpr const char* k_vertices_refused = "At libs/scene/zvl/scene/internal/render_list:89. Render list main would "
                                           "draw more than 16777216 vertices a frame";

// Sub-geometries of the names drawing `counts` index elements each.
mesh_data indexed_data(const std::vector<std::string>& names, const std::vector<std::uint32_t>& counts,
                       const std::string& key)
{
    vertex_layout layout;
    layout.add(attribute_type::f32, 2, "attrib_pos");
    mesh_data data{vertex_data(layout, {}, 3), {}, names, key};
    std::uint32_t first = 0;
    for (const std::uint32_t count : counts) {
        data.indices.ranges.push_back({first, count});
        first += count;
    }
    data.indices.bytes.assign(2 * std::size_t{first}, 0);
    return data;
}

// One sub-geometry "a" drawn from `vertices` vertices without indices.
mesh_data unindexed_data(std::uint32_t vertices, const std::string& key)
{
    vertex_layout layout;
    layout.add(attribute_type::f32, 2, "attrib_pos");
    return {vertex_data(layout, {}, vertices), {}, {"a"}, key};
}

// Two lists share a layer, one of them draws it twice; a mesh instance is
// shared by entities of two layers. After every change each list keeps the
// vertices its next frame may draw: each sub-geometry's index elements (or
// vertices) once per instance of its material, whatever changes them: the
// mesh, its data, a material or a member.
TEST_F(frame_bound, each_list_keeps_the_vertices_its_frame_draws_through_every_change)
{
    auto shared = make_layer("shared");
    auto own = make_layer("own");
    auto first = make_list("first");
    auto second = make_list("second");
    first->add_task(shared, opaque_target(), std::nullopt);
    first->add_task(own, opaque_target(), std::nullopt);
    first->add_task(shared, opaque_target(), std::nullopt);
    second->add_task(shared, opaque_target(), std::nullopt);

    auto counted = std::dynamic_pointer_cast<assets::mesh>(h.assets->create_static_mesh("counted"));
    counted->set_data(indexed_data({"a", "b"}, {4, 10}, "counted"));
    auto later = std::dynamic_pointer_cast<assets::mesh>(h.assets->create_static_mesh("later"));
    auto strip = std::dynamic_pointer_cast<assets::mesh>(h.assets->create_static_mesh("strip"));
    strip->set_data(unindexed_data(5, "strip"));

    struct step {
        const char* change;
        std::function<void()> act;
        std::uint64_t first;
        std::uint64_t second;
    };
    auto instance = instance_of(pair);
    auto a = showing(instance);
    auto b = showing(nullptr);
    const step steps[] = {
        {"a, two triangles without materials, joins shared", [&] { a->add_into_layer(shared); }, 12, 6},
        {"a material of 1000 instances on one of them",
         [&] { instance->set_sub_geometry_material("a", material(1000)); },
         6006,
         3003},
        {"b joins own", [&] { b->add_into_layer(own); }, 6006, 3003},
        {"b takes a's mesh instance", [&] { b->add_component(instance->as_component()); }, 9009, 3003},
        {"the shared instance shows a mesh of 4 and 10 elements", [&] { instance->set_mesh(counted); }, 42, 14},
        {"the 10 elements take a material of 7 instances",
         [&] { instance->set_sub_geometry_material("b", material(7)); },
         222,
         74},
        {"the mesh's data changes to 5 and 20 elements",
         [&] { counted->set_data(indexed_data({"b", "a"}, {20, 5}, "counted again")); },
         435,
         145},
        {"the instance shows a mesh without data", [&] { instance->set_mesh(later); }, 0, 0},
        {"a material set before the data adds nothing",
         [&] { instance->set_sub_geometry_material("b", material(3)); },
         0,
         0},
        {"the data brings a sub-geometry of 9 elements",
         [&] { later->set_data(indexed_data({"b"}, {9}, "later")); },
         81,
         27},
        {"the instance shows 5 vertices drawn without indices", [&] { instance->set_mesh(strip); }, 15, 5},
        {"b's mesh instance goes",
         [&] { b->remove_component(b->get_component(component_type::mesh_instance)); },
         10,
         5},
        {"a leaves shared", [&] { a->remove_from_layer(shared); }, 0, 0},
        {"the first list is cleared", [&] { first->clear(); }, 0, 0},
        {"a joins shared again", [&] { a->add_into_layer(shared); }, 0, 5},
    };
    for (const step& s : steps) {
        s.act();
        EXPECT_EQ(first->frame_vertices(), s.first) << s.change;
        EXPECT_EQ(second->frame_vertices(), s.second) << s.change;
    }
}

// Every road that adds vertices to a list at the vertex bound is refused
// with the bound's text and leaves the list, the mesh and the instance as
// they were; the same call on a list below the bound is admitted.
TEST_F(frame_bound, every_road_that_adds_vertices_is_refused_at_the_bound)
{
    // A sixteenth of the bound: `full` draws it at 15 instances, `filler`
    // once, from a mesh of its own.
    constexpr std::uint32_t k_part = k_max_frame_vertices / 16;
    auto big = std::dynamic_pointer_cast<assets::mesh>(h.assets->create_static_mesh("big"));
    big->set_data(unindexed_data(k_part, "big"));
    struct at_bound {
        std::shared_ptr<render_list> list;
        std::shared_ptr<layer> drawn;
        std::shared_ptr<assets::mesh> flexible;
        std::shared_ptr<interfaces::mesh_instance> filler;
        std::shared_ptr<entity> waiting;
        std::shared_ptr<entity> bare;
    };
    const auto make = [&] {
        at_bound made;
        made.list = make_list("main");
        made.drawn = make_layer("drawn");
        showing(instance_of(big, {material(15)}))->add_into_layer(made.drawn);
        made.flexible = std::dynamic_pointer_cast<assets::mesh>(
            h.assets->create_static_mesh("flexible" + std::to_string(made_entities)));
        made.flexible->set_data(indexed_data({"a"}, {k_part}, "part"));
        made.filler = instance_of(made.flexible);
        showing(made.filler)->add_into_layer(made.drawn);
        made.waiting = showing(nullptr);
        made.waiting->add_into_layer(made.drawn);
        made.bare = showing(interfaces::mesh_instance::create());
        made.bare->add_into_layer(made.drawn);
        made.list->add_task(made.drawn, opaque_target(), std::nullopt);
        return made;
    };
    struct road {
        const char* name;
        std::function<void(at_bound&)> act;
        // After a refusal: a complaint, empty when the change left nothing.
        std::function<std::string(at_bound&)> unchanged = {};
    };
    const road roads[] = {
        {"an entity showing a triangle joins the layer",
         [&](at_bound& s) { showing(instance_of(single))->add_into_layer(s.drawn); }},
        {"a member takes a mesh instance",
         [&](at_bound& s) { s.waiting->add_component(instance_of(single)->as_component()); },
         [](at_bound& s) { return s.waiting->get_component(component_type::mesh_instance) ? "taken" : ""; }},
        {"a member's mesh instance takes a mesh",
         [&](at_bound& s) {
             std::dynamic_pointer_cast<interfaces::mesh_instance>(s.bare->get_component(component_type::mesh_instance))
                 ->set_mesh(single);
         }},
        {"a task draws the layer once more",
         [&](at_bound& s) { s.list->add_task(s.drawn, opaque_target(), std::nullopt); }},
        {"a mesh shown before its data takes a sub-geometry",
         [&](at_bound& s) {
             auto late = std::dynamic_pointer_cast<assets::mesh>(
                 h.assets->create_static_mesh("late" + std::to_string(made_entities)));
             auto instance = interfaces::mesh_instance::create();
             instance->set_mesh(late);
             showing(instance)->add_into_layer(s.drawn);
             try {
                 late->set_data(data_of({"a"}, "late"));
             } catch (...) {
                 EXPECT_EQ(late->render_handle(), -1);
                 EXPECT_EQ(late->sub_geometry_count(), 0u);
                 throw;
             }
         }},
        {"a material of two instances replaces none",
         [&](at_bound& s) { s.filler->set_sub_geometry_material("a", material(2)); },
         [](at_bound& s) { return s.filler->get_sub_geometry_material("a") ? "material set" : ""; }},
        {"the mesh's data draws one element more",
         [&](at_bound& s) { s.flexible->set_data(indexed_data({"a"}, {k_part + 1}, "part and one")); },
         [](at_bound& s) {
             return s.flexible->source_key() == "part" &&
                            s.flexible->sub_geometry_elements() == std::vector<std::uint32_t>{k_part}
                        ? ""
                        : "data taken";
         }},
    };
    for (const road& r : roads) {
        at_bound s = make();
        const frame_draws before{s.list->frame_draw_commands(), s.list->frame_instances(), s.list->frame_vertices()};
        ASSERT_EQ(before.vertices, k_max_frame_vertices);
        EXPECT_EQ(thrown_text<std::runtime_error>([&] { r.act(s); }), k_vertices_refused) << r.name;
        EXPECT_EQ(
            (frame_draws{s.list->frame_draw_commands(), s.list->frame_instances(), s.list->frame_vertices()}),
            before)
            << r.name;
        if (r.unchanged) {
            EXPECT_EQ(r.unchanged(s), "") << r.name;
        }
        // Without the list's task the road is open.
        s.list->clear();
        r.act(s);
    }
}

// A member whose draws alone pass the vertex bound is charged one vertex
// past it in each of its layers, so a layer of many such members keeps an
// exact sum; once its draws shrink it is charged what it draws.
TEST_F(frame_bound, a_member_past_the_vertex_bound_is_charged_one_past_it)
{
    constexpr std::uint32_t k_part = k_max_frame_vertices / 16;
    auto big = std::dynamic_pointer_cast<assets::mesh>(h.assets->create_static_mesh("big"));
    big->set_data(unindexed_data(k_part, "big"));
    auto drawn = make_layer("drawn");
    std::vector<std::shared_ptr<interfaces::mesh_instance>> instances;
    for (int i = 0; i < 3; ++i) {
        instances.push_back(instance_of(big, {material(17)}));
        showing(instances.back())->add_into_layer(drawn);
    }
    EXPECT_EQ(drawn->draws().vertices, 3 * (k_max_frame_vertices + 1));
    auto list = make_list("main");
    EXPECT_EQ(thrown_text<std::runtime_error>([&] { list->add_task(drawn, opaque_target(), std::nullopt); }),
              k_vertices_refused);
    EXPECT_EQ(list->frame_vertices(), 0u);

    instances[0]->set_sub_geometry_material("a", material(16));
    EXPECT_EQ(drawn->draws().vertices, 2 * (k_max_frame_vertices + 1) + k_max_frame_vertices);
    for (std::size_t i = 1; i < instances.size(); ++i)
        instances[i]->set_sub_geometry_material("a", nullptr);
    EXPECT_EQ(drawn->draws().vertices, k_max_frame_vertices + 2 * std::uint64_t{k_part});
    instances[0]->set_sub_geometry_material("a", material(14));
    list->add_task(drawn, opaque_target(), std::nullopt);
    EXPECT_EQ(list->frame_vertices(), k_max_frame_vertices);
}

} // namespace
