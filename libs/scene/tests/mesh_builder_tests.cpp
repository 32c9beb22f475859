/*
 * Checks what mesh_builder makes of a mesh descriptor: a vertex source, an optional index source
 * and one or more drawables. add_mesh returns an id that the manager resolves to a mesh_view, and
 * the handlers in that view lead to the built data. Vertex sources can be read from the frame
 * resources right away, while drawables and index sources stay in the builder's pools until
 * move_to_frame_resources hands them over. Refusals are compared by their full text, so the
 * expression and number in each message are part of what is tested.
 */
#include "render_test_support.hpp"

#include <zvl/scene/internal/render/fxr_renderer/builders/meshes/mesh_builder.hpp>
#include <zvl/test_support/log_recorder.hpp>

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace zvl;
using test::thrown_text;

constexpr const char* k_unit = "At libs/scene/zvl/scene/internal/render/fxr_renderer/builders/meshes/mesh_builder:";

// The builder is constructed from the resources and the manager, so both must stay declared above
// it. The descriptors point into the fixture's vectors without owning them, so those must not be
// resized between making a descriptor and building from it.
struct mesh_fixture : ::testing::Test {
    ::zvl::fxr::frame_resources resources;
    fxr_resources_manager manager;
    mesh_builder builder{gl_scene_attrib_type_cast, resources, manager};
    std::vector<std::uint8_t> vertices = std::vector<std::uint8_t>(4 * 3 * 12, 1);
    std::vector<std::uint16_t> indices16 = {0, 1, 2, 2, 1, 3};
    std::vector<std::uint32_t> indices32 = {0, 1, 2};

    mesh_descriptor descriptor(bool indexed, std::uint32_t index_type = 0)
    {
        mesh_descriptor d;
        d.name = "quad";
        d.vertex_source_data = data_t::create_non_owning(vertices.data(), vertices.size());
        d.static_attributes = {{attribute_type::float32, 3, false, "a_pos"}};
        d.vertices_count = 4;
        d.index_type = index_type;
        // Index type 1 selects the 32-bit list, and any other value, such as the 0 and 2 used
        // below, selects the 16-bit one. Both lists happen to be 12 bytes long (3 * 4 and 6 * 2),
        // so a wrong index width shows in the drawable's count and not in the byte size.
        if (indexed && index_type == 1)
            d.index_source_data = data_t::create_non_owning(indices32.data(), indices32.size() * 4);
        else if (indexed)
            d.index_source_data = data_t::create_non_owning(indices16.data(), indices16.size() * 2);
        return d;
    }
};

TEST_F(mesh_fixture, lays_out_dynamic_attributes_first_and_sizes_the_dynamic_buffer)
{
    mesh_descriptor d = descriptor(false);
    d.static_attributes = {{attribute_type::float32, 2, false, "a_uv"}, {attribute_type::bits8, 4, true, "a_color"}};
    d.dynamic_attributes = {{attribute_type::float32, 3, false, "a_pos"}, {attribute_type::uint32, 1, false, "a_id"}};
    const std::uint32_t mesh = builder.add_mesh(d);
    const ::zvl::fxr::vertex_source& source = resources.vertex_sources.at(manager.get_mesh(mesh).vertex_source);
    EXPECT_EQ(source.attribute_names, (std::vector<std::string>{"a_pos", "a_id", "a_uv", "a_color"}));
    EXPECT_EQ(source.dynamic_attributes, (std::vector<std::uint32_t>{2, 4}));
    EXPECT_EQ(source.static_attributes, (std::vector<std::uint32_t>{1, 11}));
    // One vertex takes 12 bytes for three floats and 4 for the id, so four vertices need 64 bytes.
    // Static attributes add nothing to this size.
    EXPECT_EQ(source.dynamic_data_size, (12u + 4u) * 4u);
    EXPECT_EQ(source.static_data, vertices);

    // A descriptor with no attributes and no data is accepted and still gets its own vertex
    // source, with both buffers empty.
    mesh_descriptor empty;
    const std::uint32_t bare = builder.add_mesh(empty);
    const ::zvl::fxr::vertex_source& bare_source = resources.vertex_sources.at(manager.get_mesh(bare).vertex_source);
    EXPECT_EQ(bare_source.dynamic_data_size, 0u);
    EXPECT_TRUE(bare_source.static_data.empty());
}

// A whole indexed mesh draws all its indices; drawing vertices_count of
// them would stop short or read past the index buffer.
TEST_F(mesh_fixture, draws_a_whole_mesh_with_its_index_count_or_vertex_count)
{
    struct whole_case {
        bool indexed;
        std::uint32_t index_type;
        std::uint32_t count;
        bool is_32bit;
    };
    // The expected count is 4 from vertices_count, 6 from the 16-bit list, or 3 from the 32-bit
    // list. The last case has fewer indices than vertices, so falling back to the vertex count
    // would be caught there too.
    const whole_case cases[] = {{false, 0, 4, false}, {true, 0, 6, false}, {true, 2, 6, false}, {true, 1, 3, true}};
    for (const whole_case& c : cases) {
        const std::uint32_t mesh = builder.add_mesh(descriptor(c.indexed, c.index_type));
        const mesh_view& view = manager.get_mesh(mesh);
        ASSERT_EQ(view.drawables.size(), 1u);
        const ::zvl::fxr::drawable_info& drawable = builder.drawable_pool().get(view.drawables[0]);
        EXPECT_EQ(drawable.count, c.count) << c.indexed << c.index_type;
        EXPECT_EQ(drawable.first, 0u);
        EXPECT_EQ(drawable.vertex_source, view.vertex_source);
        EXPECT_EQ(drawable.index_source, view.index_source);
        if (c.indexed)
            EXPECT_EQ(builder.index_source_pool().get(view.index_source).is_32bit, c.is_32bit);
        else
            EXPECT_EQ(view.index_source, ::zvl::fxr::no_handler);
    }
}

TEST_F(mesh_fixture, makes_one_drawable_per_sub_geometry_and_logs_each)
{
    test::log_recorder log;
    mesh_descriptor d = descriptor(true);
    // Each range is a first index and a count. The third is asymmetric and overlaps the others, so
    // swapped fields or merged ranges would show.
    d.sub_geometries = {{0, 3}, {3, 3}, {1, 2}};
    const std::uint32_t mesh = builder.add_mesh(d);
    const mesh_view& view = manager.get_mesh(mesh);
    ASSERT_EQ(view.drawables, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(builder.drawable_pool().get(2).first, 1u);
    EXPECT_EQ(builder.drawable_pool().get(2).count, 2u);
    const auto lines = log.with_tag("mesh_builder");
    std::vector<std::string> texts;
    for (const auto& line : lines)
        texts.push_back(line.message);
    EXPECT_EQ(texts, (std::vector<std::string>{"mesh quad drawable added. id: 0", "mesh quad drawable added. id: 1",
                                               "mesh quad drawable added. id: 2"}));
}

TEST_F(mesh_fixture, refuses_an_indexed_mesh_without_index_bytes_and_a_view_with_drawables)
{
    // A non-null pointer with zero bytes is enough to make the mesh count as indexed, and the size
    // half of the check then refuses it.
    mesh_descriptor d = descriptor(false);
    std::uint8_t byte = 0;
    d.index_source_data = data_t::create_non_owning(&byte, 0);
    EXPECT_EQ(thrown_text<std::logic_error>([&] { builder.add_mesh(d); }),
              std::string(k_unit) +
                  "114. mesh_descriptor.index_source_data.data && mesh_descriptor.index_source_data.size > 0");
    EXPECT_EQ(builder.index_source_pool().size(), 1u); // acquired before the check, kept

    const std::uint32_t mesh = builder.add_mesh(descriptor(true));
    // build_mesh fills a view that holds no drawables. Building again over the ones from add_mesh
    // would lose their handlers, so it throws.
    EXPECT_EQ(thrown_text<std::logic_error>([&] { builder.build_mesh(manager.get_mesh(mesh), descriptor(true)); }),
              std::string(k_unit) + "126. mesh_view.drawables.empty()");
}

TEST_F(mesh_fixture, reuses_released_drawables_last_released_first_and_hands_them_over)
{
    mesh_descriptor d = descriptor(true);
    d.sub_geometries = {{0, 3}, {3, 3}};
    const std::uint32_t mesh = builder.add_mesh(d);
    mesh_view& view = manager.get_mesh(mesh);
    // Handler 0 is released before 1, so the next acquire gives 1 and slot 0 stays behind as a
    // placeholder.
    builder.drawable_pool().release(view.drawables[0]);
    builder.drawable_pool().release(view.drawables[1]);
    // Releasing to the pool does not touch the view's own list, and build_mesh refuses a view
    // whose list is not empty.
    view.drawables.clear();
    d.sub_geometries = {{0, 6}};
    builder.build_mesh(view, d);
    EXPECT_EQ(view.drawables, (std::vector<std::uint32_t>{1}));

    builder.move_to_frame_resources();
    ASSERT_EQ(resources.drawables.size(), 2u);
    EXPECT_EQ(resources.drawables[0].vertex_source, ::zvl::fxr::no_handler); // released placeholder
    EXPECT_EQ(resources.drawables[1].count, 6u);
    // Building the same view a second time reuses its index source, so there is still one, holding
    // the 12 bytes of the 16-bit list.
    ASSERT_EQ(resources.index_sources.size(), 1u);
    EXPECT_EQ(resources.index_sources[0].data.size(), indices16.size() * 2);
    EXPECT_EQ(builder.drawable_pool().size(), 0u);
    // Handing over empties the pool and restarts its numbering at 0, so handlers from before the
    // move no longer refer to the pool.
    EXPECT_EQ(builder.drawable_pool().acquire().handler, 0u);
}

} // namespace
