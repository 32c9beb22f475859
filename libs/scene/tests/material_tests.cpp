/*
 * Checks how a material keeps its pipeline record, its samplers and the user lists of its images
 * in step. Creating a material registers a shader record, which the tests look up through the
 * pipeline handle. Until r.build() changes to state and topology reach that record; afterwards the
 * material remembers them but the record stays as built. Sampler changes still reach the GPU after
 * the build, by slot number, which is why slots may move before it and not after.
 */
#include "assets_test_support.hpp"

#include <zvl/scene/internal/assets/images/attachment.hpp>
#include <zvl/scene/internal/assets/materials/material.hpp>
#include <zvl/scene/internal/parameter.hpp>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace zvl;
using test::thrown_text;

class material_asset : public test::assets_fixture {
protected:
    // The name is the only thing that varies; the shader texts are fixed so that tests can compare
    // them.
    std::shared_ptr<assets::material> material(const char* name = "m")
    {
        return std::make_shared<assets::material>(name, r.engine, "vertex text", "fragment text");
    }

    ::zvl::fxr::shader_info& pipeline(const assets::material& m) { return frame().shaders.at(m.pipeline_handle()); }

    std::shared_ptr<assets::attachment> image(const std::string& name)
    {
        return std::make_shared<assets::attachment>(name, &r.engine);
    }

    // Wants exactly one entry, so a material listed twice by an image fails the check just like
    // one that is missing.
    static bool uses(const assets::image& i, const assets::material& m)
    {
        return std::count(i.users().begin(), i.users().end(), &m) == 1;
    }

    // Lists the names held by the pipeline record, which can then be compared with the material's
    // own list from get_samplers().
    std::vector<std::string> pipeline_samplers(const assets::material& m)
    {
        std::vector<std::string> names;
        for (const auto& s : pipeline(m).samplers)
            names.push_back(s.name);
        return names;
    }
};

TEST_F(material_asset, a_fresh_material_registers_its_pipeline_with_the_default_state)
{
    auto m = material();
    EXPECT_EQ(m->get_state(), (interfaces::state{interfaces::blending_mode::off, true, false, false, false, false}));
    EXPECT_EQ(m->get_geometry_topology(), 0);
    EXPECT_TRUE(m->get_samplers().empty());
    EXPECT_TRUE(m->get_parameters().empty());
    EXPECT_EQ(m->get_shader_sources(), (std::pair<std::string, std::string>{"vertex text", "fragment text"}));
    const ::zvl::fxr::shader_info& record = pipeline(*m);
    EXPECT_EQ(record.name, "m");
    // The material reports topology 0 while the record holds primitive 3: the record stores a
    // converted value.
    EXPECT_EQ(record.topology, 3u);
    EXPECT_EQ(record.depth_test, 0u);
    EXPECT_TRUE(record.depth_write);
    EXPECT_FALSE(record.color_write);
    EXPECT_TRUE(record.cull_back_faces);

    // A shader path without extension gets one for its stage, so shaders/a becomes shaders/a.vert.
    // An empty path stays empty instead of turning into a bare extension.
    auto full =
        std::make_shared<assets::material>("f", r.engine, "v", "f", "shaders/a", "", std::vector<std::string>{"X 1"});
    EXPECT_EQ(full->vertex_path(), "shaders/a.vert");
    EXPECT_EQ(full->fragment_path(), "");
    EXPECT_EQ(full->defines(), std::vector<std::string>{"X 1"});
    EXPECT_NE(full->pipeline_handle(), m->pipeline_handle());
}

TEST_F(material_asset, topology_converts_to_the_pipeline_primitive_until_the_build)
{
    auto m = material();
    // Topologies 1, 2 and 3 have primitives of their own. Others, here 0, 7 and -1, fall back to
    // primitive 3 but are still returned unchanged by the getter.
    const std::pair<std::int32_t, std::uint32_t> cases[] = {{1, 4}, {2, 1}, {3, 0}, {0, 3}, {7, 3}, {-1, 3}};
    for (const auto& [topology, primitive] : cases) {
        m->set_geometry_topology(topology);
        EXPECT_EQ(m->get_geometry_topology(), topology);
        EXPECT_EQ(pipeline(*m).topology, primitive) << topology;
    }
    r.build();
    // The last loop case, -1, left the record at 3. A topology of 1 would make it 4, so a 3
    // afterwards shows that the record was not touched.
    m->set_geometry_topology(1);
    EXPECT_EQ(m->get_geometry_topology(), 1);
    EXPECT_EQ(pipeline(*m).topology, 3u);
}

TEST_F(material_asset, state_reaches_the_pipeline_only_before_the_build)
{
    auto m = material();
    const interfaces::state drawn{interfaces::blending_mode::alpha, false, true, true, true, true};
    m->set_state(drawn);
    // This is a copy and not a reference, because the record is compared with it after the build.
    const ::zvl::fxr::shader_info before = pipeline(*m);
    EXPECT_EQ(before.depth_test, 2u);
    EXPECT_FALSE(before.depth_write);
    EXPECT_NE(before.blend_mode, 0u);
    EXPECT_FALSE(before.cull_back_faces);
    EXPECT_TRUE(before.color_write);
    EXPECT_TRUE(before.coverage);

    // A blending mode the pipeline lacks is refused and nothing changes.
    interfaces::state bad = drawn;
    bad.blending = static_cast<interfaces::blending_mode>(9);
    // Only the end of the text is compared, so the place named at its start may change.
    EXPECT_TRUE(thrown_text<std::runtime_error>([&] { m->set_state(bad); }).ends_with(". unsupported blend mode."));
    EXPECT_EQ(m->get_state(), drawn);

    r.build();
    // Differs from the drawn state in each of its six values, so a change that leaked into the
    // built record would show in the fields compared below.
    const interfaces::state later{interfaces::blending_mode::off, true, false, false, false, false};
    m->set_state(later);
    EXPECT_EQ(m->get_state(), later);
    EXPECT_EQ(pipeline(*m).depth_test, before.depth_test);
    EXPECT_EQ(pipeline(*m).blend_mode, before.blend_mode);
    EXPECT_EQ(pipeline(*m).color_write, before.color_write);
}

TEST_F(material_asset, rebinding_a_sampler_keeps_one_entry_and_moves_the_material_between_images)
{
    auto m = material();
    auto first = image("first"), second = image("second");
    m->add_image("tex", first);
    EXPECT_EQ(pipeline(*m).samplers.size(), 1u);
    EXPECT_EQ(pipeline(*m).samplers[0].texture, static_cast<std::uint32_t>(first->get_texture_handle()));
    EXPECT_TRUE(uses(*first, *m));

    r.build();
    // Forgets the bindings recorded so far, so that the one entry expected below can only come
    // from the rebinding.
    r.gpu->samplers.clear();
    m->add_image("tex", second);
    EXPECT_EQ(m->get_samplers(), std::vector<std::string>{"tex"});
    EXPECT_EQ(m->get_images(), (std::vector<std::shared_ptr<interfaces::image>>{second}));
    ASSERT_EQ(r.gpu->samplers.size(), 1u);
    // The same sampler name keeps its slot, 0, and only the texture behind it changes.
    EXPECT_EQ(r.gpu->samplers[0].sampler, 0u);
    EXPECT_EQ(r.gpu->samplers[0].texture, static_cast<std::uint32_t>(second->get_texture_handle()));
    EXPECT_FALSE(uses(*first, *m));
    EXPECT_TRUE(uses(*second, *m));

    // A null image empties the sampler without telling the GPU.
    m->add_image("tex", nullptr);
    EXPECT_EQ(r.gpu->samplers.size(), 1u);
    EXPECT_FALSE(uses(*second, *m));
    EXPECT_EQ(m->get_images(), (std::vector<std::shared_ptr<interfaces::image>>{nullptr}));
}

TEST_F(material_asset, an_image_in_two_samplers_keeps_the_material_until_both_let_go)
{
    auto m = material();
    auto shared = image("shared"), other = image("other");
    m->add_image("a", shared);
    m->add_image("b", shared);
    // Sampler "a" lets go of the shared image, but "b" still holds it. Dropping the material from
    // the user list at this point would lose a use that is still there.
    m->add_image("a", other);
    EXPECT_TRUE(uses(*shared, *m));
    m->remove_image("b");
    EXPECT_FALSE(uses(*shared, *m));
}

TEST_F(material_asset, removing_a_sampler_before_the_build_moves_the_later_ones_down)
{
    auto m = material();
    auto a = image("a"), b = image("b"), c = image("c");
    m->add_image("sa", a);
    m->add_image("sb", b);
    m->add_image("sc", c);
    m->remove_image("sa");
    // Removing an unknown name does nothing, so both lists keep their two entries.
    m->remove_image("missing");
    EXPECT_EQ(m->get_samplers(), (std::vector<std::string>{"sb", "sc"}));
    EXPECT_EQ(pipeline_samplers(*m), (std::vector<std::string>{"sb", "sc"}));
    EXPECT_FALSE(uses(*a, *m));
}

TEST_F(material_asset, removing_a_sampler_after_the_build_keeps_the_later_slots)
{
    auto m = material();
    auto a = image("a"), b = image("b"), c = image("c"), d = image("d");
    m->add_image("sa", a);
    m->add_image("sb", b);
    m->add_image("sc", c);
    r.build();
    m->remove_image("sa");
    // The name stays in the list with a null image. Erasing it would shift "sb" and "sc" to slots
    // 0 and 1, while the built pipeline still has them at 1 and 2.
    EXPECT_EQ(m->get_samplers(), (std::vector<std::string>{"sa", "sb", "sc"}));
    EXPECT_EQ(m->get_images(), (std::vector<std::shared_ptr<interfaces::image>>{nullptr, b, c}));
    EXPECT_FALSE(uses(*a, *m));

    r.gpu->samplers.clear();
    m->add_image("sc", d);
    ASSERT_EQ(r.gpu->samplers.size(), 1u);
    // Slot 2 is where "sc" was at the build, so the emptied "sa" still counts.
    EXPECT_EQ(r.gpu->samplers[0].sampler, 2u);
    EXPECT_EQ(r.gpu->samplers[0].texture, static_cast<std::uint32_t>(d->get_texture_handle()));
}

TEST_F(material_asset, a_destroyed_material_leaves_every_user_list)
{
    auto a = image("a"), b = image("b");
    auto m = material();
    m->add_image("sa", a);
    m->add_image("sb", b);
    ASSERT_TRUE(uses(*a, *m));
    // The images outlive the material, so it has to take itself off their lists when it is
    // destroyed; an entry left behind would point to a dead object.
    m.reset();
    EXPECT_TRUE(a->users().empty());
    EXPECT_TRUE(b->users().empty());
}

TEST_F(material_asset, parameters_are_kept_once_and_found_by_name)
{
    auto m = material();
    auto p = interfaces::parameter::create("zvl_COLOR");
    // Has the same name as p but is another object. Duplicates are recognised by object and not by
    // name, so both are kept, and a search by name returns the one added first.
    auto q = interfaces::parameter::create("zvl_COLOR");
    m->add_parameter(p);
    m->add_parameter(p);
    m->add_parameter(q);
    EXPECT_EQ(m->get_parameters(), (std::vector<std::shared_ptr<interfaces::parameter>>{p, q}));
    EXPECT_EQ(m->find_parameter("zvl_COLOR"), p);
    EXPECT_EQ(m->find_parameter("none"), nullptr);
    m->remove_parameter(p);
    // The second removal finds nothing and must not take q, which shares the name.
    m->remove_parameter(p);
    EXPECT_EQ(m->get_parameters(), (std::vector<std::shared_ptr<interfaces::parameter>>{q}));
}

} // namespace
