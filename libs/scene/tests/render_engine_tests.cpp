#include "render_test_support.hpp"
#include "scene_test_support.hpp"

#include <zvl/scene/internal/assets/images/attachment.hpp>
#include <zvl/scene/internal/assets/render_target.hpp>

#include <zvl/scene/internal/parameter.hpp>
#include <zvl/scene/internal/render/fxr_renderer/builders/parameters/parameters_block.hpp>
#include <zvl/scene/internal/render/fxr_renderer/misc/half_float.hpp>
#include <zvl/test_support/log_recorder.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace {

using namespace zvl;
using test::thrown_text;

// Start of the engine's check messages. The tests append a number and the failed condition or
// message, so they must be adapted when either part changes in the engine.
constexpr const char* k_engine = "At libs/scene/zvl/scene/internal/render/fxr_renderer/fxr_render_engine:";

// Registers the list with the parameters builder of the engine's current backend context. The
// returned handle is what set_parameter and remove_parameter_entry take, together with an entry
// position.
std::uint64_t add_list(fxr_render_engine& engine, params_list_description description)
{
    return engine.get_assets_builder().get_backend_context().get_parameters_builder().add_params_list(description);
}

TEST(render_engine, refuses_unknown_back_end_types_and_the_missing_metal_back_end)
{
    // The cast makes a value that is neither opengl nor metal. It is refused in the constructor
    // already, whereas the Metal engine below can be constructed and fails only in build.
    EXPECT_EQ(
        thrown_text<std::runtime_error>([] {
            fxr_render_engine engine({1, 1}, {1, 1}, static_cast<interfaces::render_backend_type>(2), nullptr, true);
        }),
        "At libs/scene/zvl/scene/internal/render/fxr_renderer/builders/assets_builder:77. unsupported backend type.");

    fxr_render_engine metal({1, 1}, {1, 1}, interfaces::render_backend_type::metal, nullptr, true);
    test::log_recorder log;
    EXPECT_EQ(thrown_text<std::runtime_error>([&] { metal.build({}, test::empty_scene()); }),
              "the Metal back end is not available in this build");
    // A failed build must leave the engine unbuilt, and the error is logged once as well as
    // thrown.
    EXPECT_FALSE(metal.is_built());
    EXPECT_EQ(log.count(severity_level::error, "render_engine", "the Metal back end is not available in this build"),
              1u);
}

TEST(render_engine, draws_only_after_the_build)
{
    test::recording_engine r;
    test::empty_scene(); // made before the recording starts: it builds an engine of its own
    test::log_recorder log;
    std::vector<std::uint8_t> pixels(4 * 4 * 4);
    EXPECT_EQ(thrown_text<std::logic_error>([&] { r.engine.draw(test::empty_scene(), pixels); }),
              std::string(k_engine) + "150. m_backend != nullptr");
    // The refused draw leaves exactly one record under the engine's tag. Drawing to the
    // framebuffer before the build is tolerated instead: it must not throw.
    EXPECT_EQ(log.with_tag("render_engine").size(), 1u);
    EXPECT_NO_THROW(r.engine.draw_to_framebuffer(test::empty_scene()));

    r.build();
    EXPECT_EQ(r.gpu->calls, (std::vector<std::string>{"create_resources"}));
    test::recording_gpu* first = r.gpu;
    r.build(); // a second build keeps the back end
    EXPECT_EQ(r.gpu, first);
    EXPECT_EQ(r.engine.draw(test::empty_scene(), pixels), 1u);
    r.engine.draw_to_framebuffer(test::empty_scene());
    // One create_resources for two builds shows that the second did not set up the back end again.
    // Each draw call adds one entry of its own kind.
    EXPECT_EQ(r.gpu->calls, (std::vector<std::string>{"create_resources", "render_and_read", "render_to_framebuffer"}));
}

TEST(render_engine, creates_the_back_end_at_the_effect_size_with_zero_as_one)
{
    test::recording_engine r;
    // A size of {0, 7} must reach the back end as 1 x 7: only the zero side is raised to one.
    r.engine.set_effect_size({0, 7});
    r.build();
    EXPECT_EQ(r.width, 1u);
    EXPECT_EQ(r.height, 7u);

    // The Metal back end creates everything itself.
    test::recording_engine metal(interfaces::render_backend_type::metal);
    metal.build();
    EXPECT_TRUE(metal.gpu->calls.empty());
    EXPECT_TRUE(metal.engine.is_built());
}

TEST(render_engine, keeps_the_last_pending_value_of_an_entry_in_a_zero_filled_slot)
{
    test::recording_engine r;
    // Two entries of different size: the expected bytes below take 16 from the value for u_v and
    // all 64 for u_m.
    const auto list = add_list(r.engine, {"m", {{"u_v", 0}, {"u_m", 3}}, false, 0, 0});
    float first[16], last[16];
    for (int i = 0; i < 16; ++i) {
        first[i] = 1.0f;
        // Runs from 2 to 17, so no element equals the 1.0 of the first value or the zeros that
        // fill a slot.
        last[i] = static_cast<float>(i + 2);
    }
    // Entry 0 gets two values while pending. Only the later one may be replayed, which gives two
    // writes at the build and not three.
    r.engine.set_parameter(list, 0, first);
    r.engine.set_parameter(list, 0, last);
    r.engine.set_parameter(list, 1, last);
    r.build();

    ASSERT_EQ(r.gpu->uniforms.size(), 2u);
    for (const auto& write : r.gpu->uniforms) {
        // Each write is a full 64-byte slot. For uniform 0 the first 16 bytes hold 2, 3, 4, 5 and
        // the other 48 must be zero, not the rest of the caller's array.
        std::vector<std::uint8_t> expected(64, 0);
        std::memcpy(expected.data(), last, write.uniform == 0 ? 16 : 64);
        EXPECT_EQ(write.bytes, expected) << write.uniform;
    }
    // After the build a value goes straight to the uniform.
    r.engine.set_parameter(list, 0, first);
    ASSERT_EQ(r.gpu->uniforms.size(), 3u);
    EXPECT_EQ(r.gpu->uniforms[2].uniform, 0u);
    // The list has positions 0 and 1, so 2 is the first one refused.
    EXPECT_EQ(thrown_text<std::logic_error>([&] { r.engine.set_parameter(list, 2, first); }),
              std::string(k_engine) + "210. cannot find params entry.: position < params_list.entries.size()");
}

// Array elements exist as entries only from the build on; values for them
// may arrive before.
TEST(render_engine, accepts_pending_values_for_array_elements)
{
    test::recording_engine r;
    // An array of two elements with no explicit entries. Position 1 is therefore accepted before
    // the build and position 2 refused, though the entry list is still empty.
    const auto list = add_list(r.engine, {"zvl_MV_", {}, true, 3, 2});
    float value[16] = {};
    value[15] = 1.0f;
    r.engine.set_parameter(list, 1, value);
    EXPECT_THROW(r.engine.set_parameter(list, 2, value), std::logic_error);
    r.build();
    // Only element 1 got a value, so there is one write. Looking its uniform up by name proves
    // that position 1 became the element with the suffix [1].
    ASSERT_EQ(r.gpu->uniforms.size(), 1u);
    EXPECT_EQ(r.engine.get_assets_builder().get_resources().uniforms[r.gpu->uniforms[0].uniform].name, "zvl_MV_[1]");
}

TEST(render_engine, moves_pending_values_with_their_entries_when_one_is_removed)
{
    test::recording_engine r;
    const auto list = add_list(r.engine, {"m", {{"u_a", 0}, {"u_b", 0}, {"u_c", 0}}, false, 0, 0});
    const float a[4] = {1, 1, 1, 1}, c[4] = {3, 3, 3, 3};
    r.engine.set_parameter(list, 0, a);
    r.engine.set_parameter(list, 2, c);
    // Removing u_b shifts u_c from position 2 to 1. The value pending for position 2 has to shift
    // too, or it would miss its entry at the build.
    r.engine.remove_parameter_entry(list, 1);
    r.build();
    const auto& uniforms = r.engine.get_assets_builder().get_resources().uniforms;
    ASSERT_EQ(r.gpu->uniforms.size(), 2u);
    for (const auto& write : r.gpu->uniforms) {
        // Matched by name, because the positions changed: u_a must still carry 1 and u_c must
        // carry 3.
        const float expected = uniforms[write.uniform].name == "u_a" ? 1.0f : 3.0f;
        EXPECT_NE(uniforms[write.uniform].name, "u_b");
        float got = 0;
        std::memcpy(&got, write.bytes.data(), 4);
        EXPECT_EQ(got, expected) << uniforms[write.uniform].name;
    }
    r.engine.remove_parameter_entry(list, 0); // after the build: nothing happens
    // Still the two entries left by the first removal, since the uniforms are settled once the
    // build has run.
    EXPECT_EQ(r.engine.get_assets_builder().get_resources_manager().get_params_list(list).entries.size(), 2u);
}

TEST(render_engine, replays_sampler_bindings_and_warns_about_missing_samplers)
{
    test::recording_engine r;
    material_description d;
    d.name = "mat";
    d.samplers = {{"u_a", 0}, {"u_b", 0}};
    const std::uint32_t shader =
        r.engine.get_assets_builder().get_backend_context().get_shader_builder().create_shader(d);
    // Sampler 1 is bound twice and only texture 8 may be replayed. Position 5 does not exist in a
    // shader with two samplers; that is found at the build and costs a warning, not an exception.
    r.engine.set_shader_texture(shader, 1, 7);
    r.engine.set_shader_texture(shader, 1, 8);
    r.engine.set_shader_texture(shader, 5, 9);
    test::log_recorder log;
    r.build();
    ASSERT_EQ(r.gpu->samplers.size(), 1u);
    EXPECT_EQ(r.gpu->samplers[0].sampler, 1u);
    EXPECT_EQ(r.gpu->samplers[0].texture, 8u);
    EXPECT_EQ(log.count(severity_level::warning, "render_engine", "cannot find sampler 5 in shader mat"), 1u);

    // After the build a binding reaches the back end at once, as the second recorded one. An
    // unknown shader handle is an error here, unlike an unknown sampler during the replay.
    r.engine.set_shader_texture(shader, 0, 3);
    EXPECT_EQ(r.gpu->samplers.size(), 2u);
    EXPECT_EQ(thrown_text<std::logic_error>([&] { r.engine.set_shader_texture(shader + 1, 0, 3); }),
              std::string(k_engine) + "236. shader_handler < m_assets_builder.get_resources().shaders_.size()");
    // Samplers are removed before the build only.
    r.engine.remove_shader_sampler(shader, 0);
    EXPECT_EQ(r.engine.get_assets_builder().get_resources().shaders[shader].samplers.size(), 2u);
}

// Describes pixels without copying them: the data is non-owning, so the caller's memory must
// outlive every use of the upload. Depth and row stride keep their defaults unless a test sets
// them afterwards.
texture_upload raw_upload(const void* data, std::size_t size, std::uint32_t format, std::uint32_t width,
                          std::uint32_t height)
{
    texture_upload upload;
    upload.width = width;
    upload.height = height;
    upload.format = format;
    upload.data = data_t::create_non_owning(data, size);
    return upload;
}

TEST(render_engine, uploads_float_textures_as_halves_in_a_buffer_grown_to_the_largest_need)
{
    test::recording_engine r;
    const std::uint32_t texture =
        r.engine.get_assets_builder().get_backend_context().get_textures_builder().create_texture({});
    r.build();

    // Three RGBA pixels picked for rounding to half floats. 65504 is the largest finite half;
    // 65519 rounds down to it, while 65520 lies midway to 65536 and becomes infinity. 2^-24 is the
    // smallest subnormal half, 0x0001; 2^-25 is a tie that goes to the even 0, and 1.5 x 2^-25
    // lies above the tie and rounds up to 0x0001.
    const float values[] = {1.0f,
                            -2.0f,
                            65504.0f,
                            65519.0f,
                            65520.0f,
                            std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(),
                            0.1f,
                            std::ldexp(1.0f, -24),
                            std::ldexp(1.0f, -25),
                            std::ldexp(1.5f, -25),
                            0.0f};
    // Three pixels of four 2-byte halves make 24 bytes, the size of the expected array, half of
    // the 48 bytes of floats handed in.
    r.gpu->texture_pixel_bytes = 24;
    r.engine.update_texture(texture, raw_upload(values, sizeof values, 9, 3, 1));
    ASSERT_EQ(r.gpu->textures.size(), 1u);
    const auto& write = r.gpu->textures[0];
    EXPECT_EQ(write.format, 8u); // RGBA16F
    const std::uint16_t expected[] = {0x3C00, 0xC000, 0x7BFF, 0x7BFF, 0x7C00, 0x7C00,
                                      0x7E00, 0x2E66, 0x0001, 0x0000, 0x0001, 0x0000};
    EXPECT_EQ(write.pixels, test::bytes_of(expected, sizeof expected));
    // Capacity counts half values, not bytes: 3 x 1 pixels need 12 and 2 x 2 need 16. The 1 x 1
    // upload needs only 4 and must leave the buffer at 16.
    EXPECT_EQ(r.engine.half_float_capacity(), 12u);

    std::vector<float> big(2 * 2 * 4, 1.0f);
    r.engine.update_texture(texture, raw_upload(big.data(), big.size() * 4, 9, 2, 2));
    EXPECT_EQ(r.engine.half_float_capacity(), 16u);
    r.engine.update_texture(texture, raw_upload(values, 16, 9, 1, 1));
    EXPECT_EQ(r.engine.half_float_capacity(), 16u);

    // Other formats go up as they are.
    const std::uint8_t rgba[] = {1, 2, 3, 4};
    r.gpu->texture_pixel_bytes = 4;
    r.engine.update_texture(texture, raw_upload(rgba, 4, 3, 1, 1));
    EXPECT_EQ(r.gpu->textures.back().pixels, test::bytes_of(rgba, 4));
    EXPECT_EQ(r.gpu->textures.back().format, 3u);
}

// The back end reads width x height x depth pixels from the pointer: data
// that does not cover them is refused before it is touched.
TEST(render_engine, refuses_raw_uploads_the_data_does_not_cover)
{
    test::recording_engine r;
    const std::uint32_t texture =
        r.engine.get_assets_builder().get_backend_context().get_textures_builder().create_texture({});
    r.build();
    std::vector<std::uint8_t> data(64, 1);
    const std::string short_text =
        std::string(k_engine) + "266. texture data does not cover width x height x depth pixels.";
    struct refusal {
        texture_upload upload;
        std::string text;
    };
    std::vector<refusal> refusals;
    // One byte short: 2 x 2 pixels of 4 bytes need 16.
    refusals.push_back({raw_upload(data.data(), 15, 3, 2, 2), short_text});
    // One byte short again, with 16 bytes per pixel: 2 x 2 pixels need 64.
    refusals.push_back({raw_upload(data.data(), 63, 9, 2, 2), short_text});
    refusals.push_back({raw_upload(nullptr, 0, 0, 1, 1), short_text});
    // 2^30 x 2^30 pixels of 4 bytes come to 2^62 bytes. In 32-bit arithmetic that product would
    // wrap to 0 and the 64 bytes would seem enough.
    refusals.push_back({raw_upload(data.data(), 64, 3, 0x40000000u, 0x40000000u), short_text});
    // 32 bytes cover two slices of 2 x 2 pixels, but a depth of 3 needs 48.
    texture_upload deep = raw_upload(data.data(), 32, 3, 2, 2);
    deep.depth = 3;
    refusals.push_back({std::move(deep), short_text});
    texture_upload strided = raw_upload(data.data(), 40, 3, 2, 2);
    strided.row_stride = 32; // the second row starts at 32 and ends at 40
    // 39 bytes miss the end of the second row by one. The 40-byte twin above is kept out of the
    // list and must be accepted at the end of the test.
    texture_upload strided_short = raw_upload(data.data(), 39, 3, 2, 2);
    strided_short.row_stride = 32;
    refusals.push_back({std::move(strided_short), short_text});
    // The size suffices here: the second 16-byte row would end at 48 of 64 bytes. It is refused
    // for the gap between rows, with a message of its own.
    texture_upload float_stride = raw_upload(data.data(), 64, 9, 1, 2);
    float_stride.row_stride = 32;
    refusals.push_back(
        {std::move(float_stride), std::string(k_engine) + "262. RGBA32F texture data must have tightly packed rows."});
    for (const refusal& r2 : refusals)
        EXPECT_EQ(thrown_text<std::invalid_argument>([&] { r.engine.update_texture(texture, r2.upload); }), r2.text);
    // No refused upload may have reached the back end, not even in part.
    EXPECT_TRUE(r.gpu->textures.empty());

    EXPECT_NO_THROW(r.engine.update_texture(texture, strided));
    EXPECT_EQ(r.gpu->textures.size(), 1u);
    // Format 8 is what the engine itself sends after converting floats, yet a caller may not pass
    // it in. The 64 bytes are ample for one pixel, so the format alone causes this different
    // exception type.
    EXPECT_NE(thrown_text<std::runtime_error>([&] {
                  r.engine.update_texture(texture, raw_upload(data.data(), 64, 8, 1, 1));
              }).find("unsupported attachment format."),
              std::string::npos);
}

TEST(render_engine, sends_texture_data_to_the_builder_before_the_build_and_containers_to_the_back_end_after)
{
    test::recording_engine r;
    textures_builder& textures = r.engine.get_assets_builder().get_backend_context().get_textures_builder();
    const std::uint32_t texture = textures.create_texture({});
    const std::uint8_t rgba[] = {1, 2, 3, 4};
    r.engine.update_texture(texture, raw_upload(rgba, 4, 3, 1, 1));
    // Before the build the data lands in the builder's texture record. It takes 72 bytes for a
    // 4-byte pixel, so what is stored is more than the raw pixel.
    EXPECT_EQ(textures.pool().get(texture).data.size(), 72u);
    r.build();
    // The record survives the build but its data does not: it must be empty afterwards.
    EXPECT_TRUE(r.engine.get_assets_builder().get_resources().textures[texture].data.empty());

    const std::uint8_t file[] = {0xAB, 0x4B, 0x54};
    // Size and format stay zero because a container is passed on whole; its three bytes must
    // arrive unchanged as a ktx load.
    texture_upload container = raw_upload(file, 3, 0, 0, 0);
    container.is_container = true;
    r.engine.update_texture(texture, container);
    ASSERT_EQ(r.gpu->ktx_loads.size(), 1u);
    EXPECT_EQ(r.gpu->ktx_loads[0], test::bytes_of(file, 3));
}

// Owns the arrays that its descriptors merely point to, so it must outlive every add_mesh or
// update_mesh call that uses them. It holds four vertices of two floats and six 16-bit indices,
// two triangles that share the edge between vertices 1 and 2.
struct mesh_data {
    std::vector<float> vertices = std::vector<float>(4 * 2, 0.5f);
    std::vector<std::uint16_t> indices = {0, 1, 2, 2, 1, 3};

    // With no sub geometries the mesh gets a single drawable over all its data. Each range is
    // given as first element, then count.
    mesh_descriptor descriptor(bool indexed, std::vector<sub_geometry_range> subs = {})
    {
        mesh_descriptor d;
        d.name = "mesh";
        d.vertex_source_data = data_t::create_non_owning(vertices.data(), vertices.size() * 4);
        d.static_attributes = {{attribute_type::float32, 2, false, "a_position"}};
        d.vertices_count = 4;
        if (indexed)
            d.index_source_data = data_t::create_non_owning(indices.data(), indices.size() * 2);
        d.sub_geometries = std::move(subs);
        return d;
    }
};

TEST(render_engine, rebuilds_a_mesh_before_the_build_without_its_index_source)
{
    test::recording_engine r;
    mesh_data data;
    mesh_builder& meshes = r.engine.get_assets_builder().get_backend_context().get_mesh_builder();
    const std::uint32_t mesh = meshes.add_mesh(data.descriptor(true, {{0, 3}, {3, 3}}));
    // The update replaces two indexed drawables by a single one without indices, so both old
    // drawables go back to the pool before the new one is taken.
    r.engine.update_mesh(mesh, data.descriptor(false));
    const mesh_view& view = r.engine.get_assets_builder().get_resources_manager().get_mesh(mesh);
    EXPECT_EQ(view.index_source, ::zvl::fxr::no_handler);
    ASSERT_EQ(view.drawables.size(), 1u);
    EXPECT_EQ(view.drawables[0], 1u); // the last released drawable first
    const ::zvl::fxr::drawable_info& drawable = meshes.drawable_pool().get(view.drawables[0]);
    // Without indices the count comes from the four vertices, not from the six indices the mesh
    // had before.
    EXPECT_EQ(drawable.count, 4u);
    EXPECT_EQ(drawable.index_source, ::zvl::fxr::no_handler);
}

TEST(render_engine, uploads_mesh_data_after_the_build_with_its_index_ranges)
{
    test::recording_engine r;
    mesh_data data;
    mesh_builder& meshes = r.engine.get_assets_builder().get_backend_context().get_mesh_builder();
    const std::uint32_t split = meshes.add_mesh(data.descriptor(true, {{0, 3}, {3, 3}}));
    const std::uint32_t whole = meshes.add_mesh(data.descriptor(true));
    const std::uint32_t plain = meshes.add_mesh(data.descriptor(false));
    r.build();
    r.build(); // must not replace the handed-over records by the emptied pools
    // Two drawables for split and one each for whole and plain. The count would be lost if the
    // second build handed over the pools again.
    EXPECT_EQ(r.engine.get_assets_builder().get_resources().drawables.size(), 4u);

    // The ranges may change after the build as long as their number matches the mesh's two
    // drawables. Six indices of 2 bytes give the index size of 12.
    r.engine.update_mesh(split, data.descriptor(true, {{0, 6}, {2, 4}}));
    ASSERT_EQ(r.gpu->meshes.size(), 1u);
    EXPECT_EQ(r.gpu->meshes[0].index_size, 12u);
    EXPECT_EQ(r.gpu->meshes[0].element_size, 2u);
    ASSERT_EQ(r.gpu->ranges.size(), 2u);
    EXPECT_EQ(r.gpu->ranges[1].count, 4u);
    EXPECT_EQ(r.gpu->ranges[1].first, 2u);

    r.gpu->ranges.clear();
    r.engine.update_mesh(whole, data.descriptor(true));
    ASSERT_EQ(r.gpu->ranges.size(), 1u);
    // No ranges were given, so the single drawable spans all six indices.
    EXPECT_EQ(r.gpu->ranges[0].count, 6u);

    // A mesh without an index source draws vertices whatever the data has.
    r.gpu->ranges.clear();
    r.engine.update_mesh(plain, data.descriptor(true));
    EXPECT_EQ(r.gpu->meshes.back().index_size, 0u);
    ASSERT_EQ(r.gpu->ranges.size(), 1u);
    // The six indices in the data are ignored: the range counts the four vertices, and an element
    // size of 0 marks it as not indexed.
    EXPECT_EQ(r.gpu->ranges[0].count, 4u);
    EXPECT_EQ(r.gpu->ranges[0].element_size, 0u);

    const std::size_t uploads = r.gpu->meshes.size();
    // One range for two drawables is refused before anything is uploaded, so the number of
    // recorded mesh uploads must not move.
    EXPECT_THROW(r.engine.update_mesh(split, data.descriptor(true, {{0, 3}})), std::logic_error);
    EXPECT_EQ(r.gpu->meshes.size(), uploads);
}

TEST(render_engine, answers_a_pixel_request_once_after_the_next_draw)
{
    test::recording_engine r;
    r.build();
    r.engine.request_read_pixel(3, 1, 1);
    r.engine.request_read_pixel(4, 2, 2); // replaces the first
    // A request is only noted; the back end reads the pixel during the next draw, so there is
    // nothing to take yet.
    EXPECT_EQ(r.engine.take_read_pixel(), std::nullopt);
    r.engine.draw_to_framebuffer(test::empty_scene());
    EXPECT_EQ(r.engine.take_read_pixel(), 0xAABBCCDDu);
    // Taking the result clears it. The second draw must not repeat the read, hence one read_pixel
    // for two draws.
    EXPECT_EQ(r.engine.take_read_pixel(), std::nullopt);
    r.engine.draw_to_framebuffer(test::empty_scene());
    EXPECT_EQ(std::count(r.gpu->calls.begin(), r.gpu->calls.end(), "read_pixel"), 1);
}

// A back end with 64 x 64 passes that refuses pixels past them, as the GL
// device does.
class bounded_read_gpu final : public test::null_gpu {
public:
    std::uint32_t read_pixel(std::uint64_t, std::uint32_t x, std::uint32_t y) override
    {
        // Counted ahead of the bounds check, so a refused read counts too.
        ++reads;
        if (x >= 64 || y >= 64)
            throw std::runtime_error("read_pixel: pixel outside the pass");
        return 0xAABBCCDDu;
    }
    int reads = 0;
};

TEST(render_engine, drops_a_pixel_request_outside_the_pass_and_keeps_drawing)
{
    test::log_recorder logs;
    test::recording_engine r;
    bounded_read_gpu* gpu = nullptr;
    // Must be set before the build, which calls the factory. The engine receives ownership of the
    // back end; the raw pointer only lets the test look at it while the engine is alive.
    r.engine.set_gpu_factory([&gpu](const fxr_render_engine::gpu_request&) {
        auto made = std::make_unique<bounded_read_gpu>();
        gpu = made.get();
        return made;
    });
    r.build();
    ASSERT_NE(gpu, nullptr);
    r.engine.request_read_pixel(3, 5000, 5000);
    // The back end throws inside this draw. The engine has to catch that, log a warning and finish
    // the draw, leaving no result to take.
    EXPECT_NO_THROW(r.engine.draw_to_framebuffer(test::empty_scene()));
    EXPECT_EQ(r.engine.take_read_pixel(), std::nullopt);
    EXPECT_EQ(logs.count(severity_level::warning, "render_engine", "pixel read outside render target"), 1u);

    // The refused request is gone: later draws neither read nor warn again.
    EXPECT_NO_THROW(r.engine.draw_to_framebuffer(test::empty_scene()));
    // Still the one refused attempt after two draws. A request that stayed pending would raise
    // this to 2.
    EXPECT_EQ(gpu->reads, 1);
    r.engine.request_read_pixel(3, 3, 4);
    r.engine.draw_to_framebuffer(test::empty_scene());
    EXPECT_EQ(r.engine.take_read_pixel(), 0xAABBCCDDu);
    // One warning in all, and no error of a failed draw.
    std::size_t warnings_and_errors = 0;
    // Relies on severity levels being ordered, so that errors are counted together with warnings.
    for (const auto& record : logs.with_tag("render_engine"))
        warnings_and_errors += record.level >= severity_level::warning ? 1 : 0;
    EXPECT_EQ(warnings_and_errors, 1u);
}

TEST(render_engine, grows_a_pixel_buffer_only_when_it_is_too_small)
{
    pixel_buffer buffer;
    // An empty buffer is allocated at the requested size and filled with zeros.
    fxr_render_engine::reserve_pixel_buffer(buffer, 16);
    ASSERT_NE(buffer.data, nullptr);
    EXPECT_EQ(buffer.capacity, 16u);
    EXPECT_EQ(std::count(buffer.data, buffer.data + 16, 0), 16);
    buffer.data[3] = 42;
    std::uint8_t* kept = buffer.data;
    // Neither an equal nor a smaller request may reallocate: the pointer and the byte written
    // above both stay.
    fxr_render_engine::reserve_pixel_buffer(buffer, 16);
    fxr_render_engine::reserve_pixel_buffer(buffer, 8);
    EXPECT_EQ(buffer.data, kept);
    EXPECT_EQ(buffer.data[3], 42);

    int freed = 0;
    pixel_buffer host;
    host.data = new std::uint8_t[4];
    // Memory supplied from outside comes with its own deleter. When the buffer grows from 4 to 32,
    // the old block must be released through that deleter, exactly once.
    host.deleter = [&freed](std::uint8_t* p) {
        ++freed;
        delete[] p;
    };
    host.capacity = 4;
    fxr_render_engine::reserve_pixel_buffer(host, 32);
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(host.capacity, 32u);
}

TEST(render_engine, sets_render_target_mipmaps_from_the_scene_at_the_build)
{
    test::scene_harness h;
    auto target = h.assets->create_render_target("target");
    auto plain = std::static_pointer_cast<assets::attachment>(
        h.assets->create_image("plain", interfaces::image_type::attachment));
    auto mipmapped = std::static_pointer_cast<assets::attachment>(
        h.assets->create_image("mipmapped", interfaces::image_type::attachment));
    // The info is changed on a copy and has to be set back before the build, when the flag is
    // carried over to the texture record.
    interfaces::attachment_info info = mipmapped->get_info();
    info.generate_mipmaps = true;
    mipmapped->set_info(info);
    target->add_attachment(plain);
    target->add_attachment(mipmapped);
    h.owner->set_render_list(interfaces::render_list::create("list"));
    h.build();
    const auto& records = h.engine().get_assets_builder().get_resources().textures;
    // Both attachments sit in the same target, so differing results show that the flag is taken
    // per attachment and not per target. Records are looked up by texture handle.
    EXPECT_FALSE(records.at(static_cast<std::size_t>(plain->get_texture_handle())).mipmaps);
    EXPECT_TRUE(records.at(static_cast<std::size_t>(mipmapped->get_texture_handle())).mipmaps);
}

TEST(assets_builder, keeps_its_context_for_the_same_type_and_needs_one)
{
    // No context exists until select_backend has been called, so asking for one must throw instead
    // of returning a reference to nothing.
    assets_builder builder(nullptr);
    EXPECT_EQ(
        thrown_text<std::logic_error>([&] { builder.get_backend_context(); }),
        "At libs/scene/zvl/scene/internal/render/fxr_renderer/builders/assets_builder:122. backend_context was not "
        "initialized: m_backend_context != nullptr");
    builder.select_backend(interfaces::render_backend_type::opengl);
    backend_context* first = &builder.get_backend_context();
    // This texture serves as a marker: it is still there after selecting opengl again, so the
    // context was kept and not rebuilt at the same address.
    builder.get_backend_context().get_textures_builder().create_texture({});
    builder.select_backend(interfaces::render_backend_type::opengl);
    EXPECT_EQ(&builder.get_backend_context(), first);
    EXPECT_EQ(builder.get_backend_context().get_textures_builder().all_textures().size(), 1u);
    // An unknown type must throw before the current context is given up. Only a different, known
    // type replaces it, as the switch to metal shows.
    EXPECT_THROW(builder.select_backend(static_cast<interfaces::render_backend_type>(5)), std::runtime_error);
    EXPECT_EQ(&builder.get_backend_context(), first);
    builder.select_backend(interfaces::render_backend_type::metal);
    EXPECT_EQ(builder.get_backend_context().get_backend_type(), interfaces::render_backend_type::metal);
}

} // namespace
