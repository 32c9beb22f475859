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
#include <zvl/scene/internal/scene/layer.hpp>
#include <zvl/scene/internal/scene/render_list.hpp>

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace zvl;
using cmd = ::zvl::fxr::render_command;
using test::thrown_text;

constexpr std::uint32_t k_all = 0xFFFFFFFFu;

// A face slot with its auto-morph passes, as the face asset gives them.
class morphing_face final : public interfaces::face, public face_auto_morph_source {
public:
    explicit morphing_face(std::shared_ptr<interfaces::mesh> mesh) : m_mesh(std::move(mesh)) {}
    std::string get_name() const override { return "face"; }
    std::int32_t get_index() const override { return 0; }
    void set_index(std::int32_t) override {}
    void set_face_mesh(const std::shared_ptr<interfaces::mesh>& mesh) override { m_mesh = mesh; }
    std::shared_ptr<interfaces::mesh> get_face_mesh() const override { return m_mesh; }
    pass auto_morph_pass() const override { return plain; }
    pass fisheye_auto_morph_pass() const override { return fisheye; }

    pass plain{0, 0};
    pass fisheye{0, 0};

private:
    std::shared_ptr<interfaces::mesh> m_mesh;
};

class encoders : public testing::Test {
protected:
    encoders()
    {
        list = interfaces::render_list::create("list");
        h.owner->set_render_list(list);
        mesh = std::dynamic_pointer_cast<assets::mesh>(h.assets->create_static_mesh("mesh"));
        vertex_layout layout;
        layout.add(attribute_type::f32, 2, "attrib_pos");
        mesh_data data{vertex_data(layout, {}, 4), {}, {"a", "b"}, "key"};
        data.indices.bytes.assign(12, 0);
        data.indices.ranges = {{0, 3}, {3, 3}};
        mesh->set_data(data);
        for (const char* name : {"ma", "mb"})
            materials.push_back(
                std::make_shared<assets::material>(name, h.engine(), "void main() {}", "void main() {}"));
    }

    std::shared_ptr<assets::render_target> target(const std::string& name)
    {
        return std::dynamic_pointer_cast<assets::render_target>(h.assets->create_render_target(name));
    }

    // An entity under the root in the layer, drawing sub-geometry a with
    // material ma and b with mb.
    std::shared_ptr<entity> drawn(const std::shared_ptr<interfaces::layer>& layer,
                                  std::shared_ptr<interfaces::entity> parent = {})
    {
        auto e = h.create_entity("e");
        auto instance = interfaces::mesh_instance::create();
        instance->set_mesh(mesh);
        instance->set_visible(true);
        instance->set_sub_geometry_material("a", materials[0]);
        instance->set_sub_geometry_material("b", materials[1]);
        e->add_component(instance->as_component());
        e->add_into_layer(layer);
        (parent ? parent : h.owner->get_root())->add_child(e);
        return e;
    }

    // A material registered with the asset manager.
    std::shared_ptr<interfaces::material> material(const std::string& name)
    {
        h.assets->register_builtin_material(name, [this](const std::string& full, const std::string&) {
            return std::make_shared<assets::material>(full, h.engine(), "void main() {}", "void main() {}");
        });
        return h.assets->create_material("$builtin$" + name, "");
    }

    std::uint32_t pass_of(const assets::render_target& t)
    {
        return h.lists().get_pass(static_cast<std::uint64_t>(t.pass_handle())).pass;
    }
    std::uint32_t drawable(std::size_t k)
    {
        return h.lists().get_mesh(static_cast<std::uint64_t>(mesh->render_handle())).drawables.at(k);
    }
    std::uint32_t shader(std::size_t m) { return static_cast<std::uint32_t>(materials[m]->pipeline_handle()); }
    cmd begin(const assets::render_target& t) { return {0, 0, pass_of(t), k_all, 0}; }
    cmd draw(std::size_t k, std::uint32_t id, std::uint32_t instances = 0)
    {
        return {1, shader(k), drawable(k), id, instances};
    }

    ::zvl::fxr::render_commands frame()
    {
        h.owner->draw();
        return h.gpu->drawn;
    }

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
    off->set_active(false);
    hidden->get_component(interfaces::component_type::mesh_instance)->as_mesh_instance()->set_visible(false);
    parent->set_active(false);
    list->add_task(off, t, std::nullopt);
    list->add_task(on, t, std::nullopt);
    h.build();
    const auto id = static_cast<std::uint32_t>(*shown->draw_index());
    EXPECT_EQ(frame(), (::zvl::fxr::render_commands{begin(*t), draw(0, id), draw(1, id)}));

    // The draws were kept: switching the parent on draws its child again.
    parent->set_active(true);
    const auto child = static_cast<std::uint32_t>(*under_parent->draw_index());
    EXPECT_EQ(frame(),
              (::zvl::fxr::render_commands{begin(*t), draw(0, child), draw(1, child), draw(0, id), draw(1, id)}));
}

TEST_F(encoders, draw_only_the_sub_geometries_a_task_names)
{
    struct filter_case {
        std::optional<std::vector<std::string>> names;
        std::vector<std::size_t> drawn_parts;
    };
    const filter_case cases[] = {{std::nullopt, {0, 1}},
                                 {std::vector<std::string>{"b"}, {1}},
                                 {std::vector<std::string>{}, {}},
                                 {std::vector<std::string>{"other"}, {}}};
    auto t = target("t");
    auto layer = interfaces::layer::create("l");
    auto e = drawn(layer);
    h.build();
    for (const filter_case& c : cases) {
        list->clear();
        list->add_task(layer, t, c.names);
        // The draws are the layer's: a new filter needs a rebuild.
        std::dynamic_pointer_cast<zvl::layer>(layer)->set_needs_rebuild(true);
        ::zvl::fxr::render_commands expected{begin(*t)};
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
    materials[1]->set_instance_count(3);
    list->add_task(layer, t, std::nullopt);
    std::dynamic_pointer_cast<zvl::render_list>(list)->set_task_blit_target(blit, 0);
    h.build();
    EXPECT_EQ(frame(),
              (::zvl::fxr::render_commands{begin(*t), draw(0, 0, 0), draw(1, 0, 3), {2, 0, pass_of(*blit), k_all, 0}}));
}

TEST_F(encoders, need_a_render_list)
{
    h.owner->clear_render_list();
    EXPECT_TRUE(thrown_text<std::logic_error>([&] { h.build(); }).ends_with(". rl != nullptr"));
    EXPECT_FALSE(h.engine().is_built());

    list->add_task(interfaces::layer::create("l"), target("t"), std::nullopt);
    h.owner->set_render_list(list);
    h.build();
    h.owner->clear_render_list();
    EXPECT_TRUE(thrown_text<std::logic_error>([&] { h.owner->draw(); }).ends_with(". rl != nullptr"));
}

TEST_F(encoders, draw_face_auto_morph_passes_only_when_a_material_samples_them)
{
    auto face_mesh = h.assets->create_static_mesh("face");
    std::dynamic_pointer_cast<assets::mesh>(face_mesh)->set_data(mesh_data{vertex_data(
                                                                               [] {
                                                                                   vertex_layout l;
                                                                                   l.add(attribute_type::f32, 2,
                                                                                         "attrib_pos");
                                                                                   return l;
                                                                               }(),
                                                                               {}, 3),
                                                                           {},
                                                                           {"face"},
                                                                           "face"});
    auto face = std::make_shared<morphing_face>(face_mesh);
    auto plain = target("plain");
    auto fisheye = target("fisheye");
    face->plain = {static_cast<std::uint64_t>(plain->pass_handle()), 7};
    face->fisheye = {static_cast<std::uint64_t>(fisheye->pass_handle()), 8};
    auto tracked = h.create_entity("tracked");
    auto tracker = interfaces::face_tracker::create();
    tracker->set_face(face);
    tracked->add_component(tracker->as_component());
    h.owner->get_root()->add_child(tracked);

    auto sampling = material("sampling");
    const char* samplers[] = {"zvl_MORPH", "zvl_UVMORPH_FISHEYE"};
    for (const char* name : samplers)
        sampling->add_image(name, h.assets->create_image(name, interfaces::image_type::attachment));
    h.build();
    const std::uint32_t face_drawable =
        h.lists()
            .get_mesh(static_cast<std::uint64_t>(std::dynamic_pointer_cast<assets::mesh>(face_mesh)->render_handle()))
            .drawables.at(0);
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
    auto skinned = std::make_shared<assets::material>("skinned", h.engine(), "void main() {}", "void main() {}");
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
    const auto bones_position = *skinned->sampler_position("zvl_BONES");
    const auto texture = [](const std::shared_ptr<assets::mesh>& m) {
        return static_cast<std::uint32_t>(m->get_animation_texture(0)->get_texture_handle());
    };
    const auto first_drawable = [&](const std::shared_ptr<assets::mesh>& m) {
        return h.lists().get_mesh(static_cast<std::uint64_t>(m->render_handle())).drawables.at(0);
    };
    const ::zvl::fxr::render_commands commands = frame();
    ASSERT_EQ(commands.size(), 6u);
    EXPECT_NE(texture(first), texture(second));
    EXPECT_EQ(commands[1], (cmd{3, shader, bones_position, texture(first), 0}));
    EXPECT_EQ(commands[2].type, 1u);
    EXPECT_EQ(commands[2].b, first_drawable(first));
    EXPECT_EQ(commands[3].type, 1u) << "an instance without bones sets none";
    EXPECT_EQ(commands[3].b, first_drawable(plain));
    EXPECT_EQ(commands[4], (cmd{3, shader, bones_position, texture(second), 0}));
    EXPECT_EQ(commands[5].b, first_drawable(second));
}

} // namespace
