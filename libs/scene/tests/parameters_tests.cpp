/*
 * Checks how parameter values reach GPU uniforms. A parameters_block keeps a list of entries for
 * its parameters, the build turns entries into uniforms shared by name, and a parameter pushes
 * each new value through the blocks that hold it. The block tests run an engine on a recording
 * GPU: they fill blocks, call build, and compare the recorded writes, often clearing them first so
 * that a setter's own writes can be counted. The remaining tests look at the builder alone and at
 * the value a parameter stores: conversions, type changes and ownership.
 */
#include "render_test_support.hpp"

#include <zvl/scene/internal/parameter.hpp>
#include <zvl/scene/internal/render/fxr_renderer/builders/parameters/parameters_block.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

using namespace zvl;
using test::thrown_text;

// Keeps the order of resources.uniforms, so one comparison checks both the names and the index
// each uniform got.
std::vector<std::string> uniform_names(const ::zvl::fxr::frame_resources& resources)
{
    std::vector<std::string> names;
    for (const auto& u : resources.uniforms)
        names.push_back(u.name);
    return names;
}

// Builds the bytes expected of a uniform write: the floats first, then zeros up to size. The
// default 64 bytes hold sixteen floats, one 4x4 matrix, so {2.0f} gives 4 bytes of value and 60 of
// zero. Size must be at least four bytes per value, since the copy does not check it.
std::vector<std::uint8_t> floats_bytes(std::initializer_list<float> values, std::size_t size = 64)
{
    std::vector<std::uint8_t> out(size, 0);
    std::memcpy(out.data(), values.begin(), values.size() * sizeof(float));
    return out;
}

TEST(parameters_builder, derives_one_uniform_per_name_in_order_of_first_appearance)
{
    ::zvl::fxr::frame_resources resources;
    fxr_resources_manager manager;
    parameters_builder builder(resources, manager);
    const auto first = builder.add_params_list({"material", {{"u_color", 3}, {"u_shared", 0}}, false, 0, 0});
    const auto second = builder.add_params_list({"other", {{"u_color", 0}, {"u_own", 1}}, false, 0, 0});
    // An array list names no entries of its own; its count of 3 expands to the elements [0] to
    // [2], each with a uniform.
    const auto array = builder.add_params_list({"zvl_MV_", {}, true, 0, 3});
    const auto repeat = builder.add_params_list({"again", {{"u_own", 2}, {"u_shared", 3}}, false, 0, 0});
    // The first list yields uniforms 0 and 1, the second adds u_own as 2, and the array takes 3 to
    // 5. The fourth list adds none, because both its names are already known.
    builder.build_uniforms();

    EXPECT_EQ(uniform_names(resources),
              (std::vector<std::string>{"u_color", "u_shared", "u_own", "zvl_MV_[0]", "zvl_MV_[1]", "zvl_MV_[2]"}));
    EXPECT_EQ(resources.uniforms[0].type, 3u); // the first list fixes mat4
    for (std::size_t i = 3; i < 6; ++i)
        EXPECT_EQ(resources.uniforms[i].type, 0u);
    EXPECT_EQ(manager.get_params_list(second).entries[0].uniform, 0u);
    EXPECT_EQ(manager.get_params_list(array).entries.size(), 3u);
    EXPECT_EQ(manager.get_params_list(array).entries[2].uniform, 5u);
    // This list names u_own first, so its entry 0 points at uniform 2: entries keep the order of
    // their list, while the index comes from the name.
    EXPECT_EQ(manager.get_params_list(repeat).entries[0].uniform, 2u);
    EXPECT_EQ(manager.get_params_list(first).entries[1].uniform, 1u);
}

TEST(parameters_builder, refuses_unknown_types_and_lists)
{
    ::zvl::fxr::frame_resources resources;
    fxr_resources_manager manager;
    parameters_builder builder(resources, manager);
    const auto list = builder.add_params_list({"m", {}, false, 0, 0});
    // Type 3 is accepted in the test above; 4 is the first value past it and is refused.
    EXPECT_NE(thrown_text<std::runtime_error>([&] {
                  builder.set_params_list(list, {"m", {{"a", 0}, {"b", 4}}, false, 0, 0});
              }).find("Unknown parameter type"),
              std::string::npos);
    // The list was empty, "a" went in and "b" threw, so one entry remains: a refused call is not
    // rolled back.
    EXPECT_EQ(manager.get_params_list(list).entries.size(), 1u);
    EXPECT_NE(thrown_text<std::logic_error>([&] { builder.set_params_list(9, {}); }).find("cannot find params list."),
              std::string::npos);
}

// Values set before the build wait per entry; the build sends the last one
// of each to the entry's uniform.
TEST(parameters_block, keeps_entries_in_step_with_its_parameters_before_the_build)
{
    test::recording_engine r;
    auto block = std::make_shared<parameters_block>("material", r.engine);
    auto a = make_parameter("u_a");
    auto b = make_parameter("u_b");
    auto c = make_parameter("u_c");
    // The second a must change nothing: three parameters are expected from four calls.
    for (const auto& p : {a, b, c, a})
        block->add_parameter(p);
    ASSERT_EQ(block->parameters().size(), 3u);
    EXPECT_EQ(block->find_parameter("u_b"), b);
    EXPECT_EQ(block->find_parameter("nothing"), nullptr);
    a->set_real(1.0f);
    b->set_real(2.0f);
    c->set_real(3.0f);

    // Removing the first parameter moves the others down by one. The entries have to move with
    // them, or the pending 2.0 and 3.0 would end up under the wrong names.
    block->remove_parameter(a);
    const auto& list = r.engine.get_assets_builder().get_resources_manager().get_params_list(block->list_handler());
    ASSERT_EQ(list.entries.size(), 2u);
    EXPECT_EQ(list.entries[0].name, "u_b");
    EXPECT_EQ(list.entries[1].name, "u_c");
    a->set_real(9.0f); // no longer in the block: nothing pending for it

    r.build();
    const auto& uniforms = r.engine.get_assets_builder().get_resources().uniforms;
    ASSERT_EQ(uniforms.size(), 2u);
    ASSERT_EQ(r.gpu->uniforms.size(), 2u);
    // The order of the writes is left open, so each one is matched to its name through its uniform
    // index.
    for (const auto& write : r.gpu->uniforms) {
        const float expected = uniforms[write.uniform].name == "u_b" ? 2.0f : 3.0f;
        EXPECT_EQ(write.bytes, floats_bytes({expected}, 64)) << uniforms[write.uniform].name;
    }
}

TEST(parameters_block, finds_the_first_parameter_of_a_name)
{
    test::recording_engine r;
    auto block = std::make_shared<parameters_block>("m", r.engine);
    // Two separate objects with equal names are both accepted; the lookup goes by name and returns
    // the one added earlier.
    auto first = make_parameter("same");
    auto second = make_parameter("same");
    block->add_parameter(first);
    block->add_parameter(second);
    EXPECT_EQ(block->find_parameter("same"), first);
}

TEST(parameters_block, shares_one_uniform_between_blocks_holding_the_same_name)
{
    test::recording_engine r;
    auto one = std::make_shared<parameters_block>("one", r.engine);
    auto two = std::make_shared<parameters_block>("two", r.engine);
    auto p1 = make_parameter("c");
    auto p2 = make_parameter("c");
    one->add_parameter(p1);
    two->add_parameter(p2);
    r.build();
    ASSERT_EQ(r.engine.get_assets_builder().get_resources().uniforms.size(), 1u);
    // Drops what the build itself recorded, so the count below covers the two setters alone.
    r.gpu->uniforms.clear();
    p1->set_vector4({1, 2, 3, 4});
    p2->set_vector4({5, 6, 7, 8});
    ASSERT_EQ(r.gpu->uniforms.size(), 2u);
    EXPECT_EQ(r.gpu->uniforms[0].uniform, 0u);
    EXPECT_EQ(r.gpu->uniforms[1].uniform, 0u);
    // Both blocks write uniform 0, so the later setter decides what the shader sees.
    EXPECT_EQ(r.gpu->uniforms[1].bytes, floats_bytes({5, 6, 7, 8}));
}

// After the build the list is fixed: a parameter added later is never
// sent, and removing one keeps the others on their own uniforms.
TEST(parameters_block, after_the_build_keeps_each_parameter_on_its_own_uniform)
{
    test::recording_engine r;
    auto block = std::make_shared<parameters_block>("m", r.engine);
    auto a = make_parameter("u_a");
    auto b = make_parameter("u_b");
    block->add_parameter(a);
    block->add_parameter(b);
    r.build();
    r.gpu->uniforms.clear();

    auto late = make_parameter("u_late");
    block->add_parameter(late);
    late->set_real(5.0f);
    EXPECT_TRUE(r.gpu->uniforms.empty());

    block->remove_parameter(a);
    // The block now holds b and late, while the built list still reads u_a, u_b. Looking b up by
    // its present position would give uniform 0, so the block has to remember the entry each
    // parameter was built with.
    b->set_real(7.0f);
    ASSERT_EQ(r.gpu->uniforms.size(), 1u);
    EXPECT_EQ(r.gpu->uniforms[0].uniform, 1u); // u_b's uniform, not u_a's
    late->set_real(6.0f);
    EXPECT_EQ(r.gpu->uniforms.size(), 1u);
    const auto& list = r.engine.get_assets_builder().get_resources_manager().get_params_list(block->list_handler());
    // Neither the late addition nor the removal touched the list, unlike a removal before the
    // build.
    EXPECT_EQ(list.entries.size(), 2u);
}

TEST(parameter, reads_and_writes_its_value_as_the_setters_say)
{
    auto p = make_parameter("p");
    p->set_integer(7);
    EXPECT_EQ(p->get_real(), 7.0f);
    // Reading as an integer cuts towards zero, so -2.7 gives -2 and not -3.
    p->set_real(-2.7f);
    EXPECT_EQ(p->get_integer(), -2);

    interfaces::mat4x4 m;
    for (int i = 0; i < 16; ++i)
        m.m[i] = static_cast<float>(i + 1);
    p->set_mat4x4(m);
    EXPECT_EQ(p->type(), parameter_type::mat4x4);
    // Switches the type to vec4 but writes only the first float; the other fifteen still hold the
    // matrix, which is why reading it back differs in m[0] alone.
    p->set_real(0.5f);
    EXPECT_EQ(p->type(), parameter_type::vec4);
    interfaces::mat4x4 expected = m;
    expected.m[0] = 0.5f;
    EXPECT_EQ(p->get_mat4x4(), expected);

    p->set_mat3x4({});
    // Setting one component keeps the current type, whereas set_real above changed it.
    p->set_x(3.0f);
    EXPECT_EQ(p->type(), parameter_type::mat3x4);
    p->set_vector3({1, 2, 3});
    EXPECT_EQ(p->get_vector4(), (interfaces::vec4{1, 2, 3, 0}));
    p->set_w(4.0f);
    EXPECT_EQ(p->get_vector4(), (interfaces::vec4{1, 2, 3, 4}));
    p->set_mat2x4({{1, 2, 3, 4, 5, 6, 7, 8}});
    EXPECT_EQ(p->type(), parameter_type::mat2x4);
    EXPECT_EQ(p->get_mat2x4().m[7], 8.0f);
    EXPECT_EQ(p->get_name(), "p");
    EXPECT_EQ(interfaces::parameter::create("q")->get_name(), "q");
}

TEST(parameter, reads_integers_without_undefined_conversions)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // NaN and values outside the int32 range give INT32_MIN, since a plain cast of them is
    // undefined in C++. 2147483648 is one past the largest int32; 2147483520 is the largest float
    // below it and converts exactly. Values in range lose their fraction.
    const std::pair<float, std::int32_t> cases[] = {
        {nan, INT32_MIN},
        {inf, INT32_MIN},
        {-inf, INT32_MIN},
        {3e9f, INT32_MIN},
        {-3e9f, INT32_MIN},
        {2147483648.0f, INT32_MIN},
        {-2147483648.0f, INT32_MIN},
        {2147483520.0f, 2147483520},
        {-0.9f, 0},
        {9.99f, 9},
    };
    auto p = make_parameter("p");
    for (const auto& [value, expected] : cases) {
        p->set_real(value);
        EXPECT_EQ(p->get_integer(), expected) << value;
    }
}

TEST(parameter, pushes_changes_to_every_block_holding_it)
{
    test::recording_engine r;
    auto one = std::make_shared<parameters_block>("one", r.engine);
    auto two = std::make_shared<parameters_block>("two", r.engine);
    // Takes the first place in block one, so p sits at position 1 there and at position 0 in block
    // two.
    one->add_parameter(make_parameter("first_in_one"));
    auto p = make_parameter("p");
    one->add_parameter(p);
    two->add_parameter(p);
    r.build();
    r.gpu->uniforms.clear();

    p->set_real(1.0f);
    ASSERT_EQ(r.gpu->uniforms.size(), 2u); // one uniform, written through both blocks
    two->remove_parameter(p);
    r.gpu->uniforms.clear();
    p->set_real(2.0f);
    EXPECT_EQ(r.gpu->uniforms.size(), 1u);

    // Attaching the same block twice keeps one entry and pushes each time.
    r.gpu->uniforms.clear();
    p->attach_block(one);
    p->attach_block(one);
    EXPECT_EQ(r.gpu->uniforms.size(), 2u);
    r.gpu->uniforms.clear();
    p->set_real(3.0f);
    EXPECT_EQ(r.gpu->uniforms.size(), 1u);
}

TEST(parameter, not_owned_by_a_shared_pointer_stores_the_value_then_throws)
{
    // A parameter on the stack has no shared_ptr owner, so the push to its blocks cannot obtain
    // one and throws. The value is stored before that, so the getter still returns 4.
    parameter loose("loose");
    EXPECT_THROW(loose.set_real(4.0f), std::bad_weak_ptr);
    EXPECT_EQ(loose.get_real(), 4.0f);
}

} // namespace
