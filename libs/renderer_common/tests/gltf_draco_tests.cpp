#include "gltf_builder.hpp"

#include <zvl/renderer_common/internal/gltf/draco.hpp>
#include <zvl/renderer_common/internal/gltf/limits.hpp>
#include <zvl/renderer_common/internal/gltf/meshes.hpp>
#include <zvl/renderer_common/internal/gltf/parse.hpp>
#include <zvl/test_support/error_text.hpp>

#include <gtest/gtest.h>

namespace zvl::gltf {
namespace {

constexpr const char* too_many_vertices = "compressed meshes hold more vertices or faces than a model may have.";

void ignore(std::string) {}

std::vector<mesh_data> decode(const tinygltf::Model& model)
{
    return load_meshes(model, read_skins(model, build_hierarchy(model)), ignore);
}

// Parses the file, counting the streams its import decodes in `tally`.
tinygltf::Model parse_counting(const std::vector<std::uint8_t>& file, import_tally& tally)
{
    return parse_model(file, {}, container::detect, tally);
}

// However many primitives and buffer views name a stream, it is decoded once
// and every primitive gets the quad it holds; the same bytes stored twice
// are two streams.
TEST(GltfDraco, EachStreamIsDecodedOnceAndSharedByWhatNamesIt)
{
    const auto stream = test::draco_quad_stream();
    struct layout_case {
        const char* name;
        test::draco_layout layout;
        std::size_t decodes;
    };
    const layout_case cases[] = {
        {"primitives sharing accessors name one view", {{stream}, {0}, {0, 0, 0, 0, 0}, true}, 1},
        {"primitives with accessors of their own name one view", {{stream}, {0}, {0, 0, 0, 0, 0}}, 1},
        {"buffer views alias one stream", {{stream}, {0, 0, 0, 0}, {0, 1, 2, 3}}, 1},
        {"one stream stored twice", {{stream, stream}, {0, 1}, {0, 1, 0}}, 2},
    };
    const auto plain = decode(parse_model(test::draco_quad(false))).at(0).sub_geometries.at(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = test::draco_model(c.layout);
        tinygltf::Model model;
        import_tally tally;
        model = parse_counting(file, tally);
        EXPECT_EQ(tally.draco_streams, c.decodes);
        const auto meshes = decode(model);
        ASSERT_EQ(meshes.size(), 1u);
        ASSERT_EQ(meshes[0].sub_geometries.size(), c.layout.primitives.size());
        for (const auto& g : meshes[0].sub_geometries) {
            EXPECT_EQ(g.positions, plain.positions);
            EXPECT_EQ(g.tex_coords, plain.tex_coords);
            EXPECT_EQ(g.indices, plain.indices);
        }
    }
}

// A stream whose connectivity declares more vertices or faces than a model
// may hold is refused before Draco sizes anything from them, alone or with
// what the model's streams before it spent: what they decoded to, or what
// they declared when Draco could not decode them.
TEST(GltfDraco, RefusesDeclaredCountsBeyondTheModelBudgetBeforeDecoding)
{
    constexpr auto vertices = static_cast<std::uint32_t>(limits::model_vertices);
    constexpr auto faces = static_cast<std::uint32_t>(limits::model_indices / 3);
    enum class first { nothing, quad, same }; // the stream decoded before the counted one
    struct count_case {
        const char* name;
        int method;
        std::uint32_t vertices, faces;
        first before;
        std::size_t decodes;
    };
    const count_case cases[] = {
        {"sequential, vertices", 0, vertices + 1, 2, first::nothing, 0},
        {"sequential, faces", 0, 4, faces + 1, first::nothing, 0},
        {"edgebreaker, vertices", 1, vertices + 1, 2, first::nothing, 0},
        {"edgebreaker, faces", 1, 4, faces + 1, first::nothing, 0},
        {"edgebreaker, 10^8 vertices and 2x10^8 faces", 1, 100000000, 200000000, first::nothing, 0},
        {"sequential, vertices with the quad's", 0, vertices - 3, 2, first::quad, 1},
        {"edgebreaker, faces with the quad's", 1, 4, faces - 1, first::quad, 1},
        // The quad's symbols do not make that many vertices: Draco fails.
        {"edgebreaker, vertices twice", 1, vertices / 2 + 1, 2, first::same, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto counted = test::with_declared_counts(test::draco_quad_stream(c.method), c.vertices, c.faces);
        test::draco_layout layout{{counted}, {0}, {0}};
        if (c.before != first::nothing)
            layout = {{c.before == first::quad ? test::draco_quad_stream() : counted, counted}, {0, 1}, {0, 1}};
        const auto file = test::draco_model(layout);
        std::string text;
        import_tally tally;
        text = zvl::test::error_of<std::runtime_error>([&] { parse_counting(file, tally); });
        EXPECT_EQ(tally.draco_streams, c.decodes);
        EXPECT_EQ(text, std::string("glTF model cannot be read: ") + too_many_vertices);
    }
}

// Draco decodes every attribute a stream stores, named by the model or not;
// more components per point than a vertex carries are refused before their
// values are decoded. Besides position and texture coordinates (five
// components), fourteen four-component attributes pass (61), fifteen do not.
TEST(GltfDraco, RefusesStreamsStoringMoreComponentsPerPointThanAVertexCarries)
{
    for (const int method : {0, 1}) {
        SCOPED_TRACE(method);
        const auto within = test::draco_model({{test::draco_quad_stream(method, 14)}, {0}, {0}});
        EXPECT_NO_THROW(parse_model(within));
        const auto beyond = test::draco_model({{test::draco_quad_stream(method, 15)}, {0}, {0}});
        EXPECT_EQ(zvl::test::error_of<std::runtime_error>([&] { parse_model(beyond); }),
                  "glTF model cannot be read: compressed mesh stores more attribute components per point than a "
                  "vertex may have.");
    }
}

} // namespace
} // namespace zvl::gltf
