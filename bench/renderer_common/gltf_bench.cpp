// glTF import costs: tangent generation on growing meshes (it should grow
// linearly, degenerate triangles included) and decoding a skinned GLB next to
// the glTF reader's own parse of the same bytes.

#include "../counting_allocator.hpp"

#include <zvl/renderer_common/internal/gltf/meshes.hpp>
#include <zvl/renderer_common/internal/gltf/parse.hpp>
#include <zvl/renderer_common/internal/gltf/tangents.hpp>

#include "../gltf_reader_reference.hpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <sstream>

namespace {

using namespace zvl::gltf;

// A wavy grid of about `triangles` triangles; every tenth triangle is made
// degenerate by repeating a corner.
sub_geometry_data grid(std::size_t triangles)
{
    sub_geometry_data g;
    // Rounding the side up leaves room for the requested count: 10,000 triangles give 70 + 1 = 71
    // cells a side, room for 10,082. The index loops stop at the count, so some vertices of the
    // last rows stay unreferenced.
    const std::size_t side = static_cast<std::size_t>(std::sqrt(double(triangles) / 2.0)) + 1;
    for (std::size_t y = 0; y <= side; ++y) {
        for (std::size_t x = 0; x <= side; ++x) {
            const float fx = float(x) / float(side), fy = float(y) / float(side);
            g.positions.emplace_back(fx, fy, 0.1f * std::sin(fx * 20.f) * std::cos(fy * 13.f));
            g.tex_coords.emplace_back(fx * 4.f, fy * 4.f);
        }
    }
    // The per-vertex arrays must all be as long as the positions. The normals stay at +z although
    // the surface is wavy, and the full weight goes to the first joint slot.
    const std::size_t n = g.positions.size();
    g.normals.assign(n, glm::vec3(0, 0, 1));
    g.weights.assign(n, glm::vec4(1, 0, 0, 0));
    g.joints.assign(n, joint_set(0));
    // Vertices are stored row by row with side + 1 to a row, one more than the cells.
    const auto at = [&](std::size_t x, std::size_t y) { return static_cast<std::uint32_t>(y * (side + 1) + x); };
    std::size_t t = 0;
    for (std::size_t y = 0; y < side && t < triangles; ++y) {
        for (std::size_t x = 0; x < side && t < triangles; ++x) {
            // The corners run counter-clockwise in x and y, so triangles built in this order face
            // +z like the normals. Both halves of a cell share the diagonal from a to c.
            const std::uint32_t a = at(x, y), b = at(x + 1, y), c = at(x + 1, y + 1), d = at(x, y + 1);
            g.indices.insert(g.indices.end(), {a, b, t % 10 == 9 ? b : c});
            g.indices.insert(g.indices.end(), {a, c, d});
            t += 2;
        }
    }
    return g;
}

// Working memory is kept across calls, as the import keeps it across a
// mesh's primitives; the allocations counted per triangle are those of the
// calls after the first (copying the source mesh is not counted).
void BM_TangentGeneration(benchmark::State& state)
{
    const sub_geometry_data source = grid(static_cast<std::size_t>(state.range(0)));
    // This must outlive the loop: a workspace made per iteration would count its first growth in
    // every call.
    tangent_workspace work;
    {
        sub_geometry_data g = source;
        generate_tangents(
            g, [](std::string) {}, work);
    }
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        // Each call needs a fresh mesh because generation writes into it. This copy is inside the
        // timed region, so it adds to the time per triangle although its allocations are left out.
        sub_geometry_data g = source;
        const auto before = bench_support::allocation_count();
        generate_tangents(
            g, [](std::string) {}, work);
        allocations += bench_support::allocation_count() - before;
        benchmark::DoNotOptimize(g.tangents.data());
    }
    state.SetComplexityN(state.range(0));
    // Rate and invert together give seconds per triangle: 10,000 triangles in 1 ms is 1e7 per
    // second, inverted to 1e-7, printed as 100n.
    state.counters["ns_per_triangle"] = benchmark::Counter(double(state.range(0)) * double(state.iterations()),
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_100_triangles"] =
        100.0 * double(allocations) / (double(state.iterations()) * double(state.range(0)));
}
BENCHMARK(BM_TangentGeneration)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// Appends the values to buffer 0, which must already exist, and returns the index of the new
// accessor. The type and component codes are not checked against T, so the caller must keep them
// in step. The count is in elements, not scalars: 3n floats of positions have count n.
template <class T>
int add_accessor(tinygltf::Model& m, const std::vector<T>& values, int type, int component, std::size_t count,
                 bool normalized = false)
{
    auto& bytes = m.buffers[0].data;
    tinygltf::BufferView v;
    v.buffer = 0;
    v.byteOffset = bytes.size();
    v.byteLength = values.size() * sizeof(T);
    bytes.resize(bytes.size() + v.byteLength);
    std::memcpy(bytes.data() + v.byteOffset, values.data(), v.byteLength);
    // Padding keeps the next view's offset a multiple of 4; the view's own length, set above,
    // leaves it out.
    while (bytes.size() % 4 != 0)
        bytes.push_back(0);
    m.bufferViews.push_back(v);
    tinygltf::Accessor a;
    a.bufferView = static_cast<int>(m.bufferViews.size() - 1);
    a.componentType = component;
    a.type = type;
    a.count = count;
    a.normalized = normalized;
    m.accessors.push_back(a);
    return static_cast<int>(m.accessors.size() - 1);
}

// A skinned grid of 100k triangles with two joints, as GLB bytes.
std::vector<std::uint8_t> skinned_glb()
{
    const sub_geometry_data g = grid(100'000);
    const std::size_t n = g.positions.size();
    tinygltf::Model m;
    m.asset.version = "2.0";
    m.buffers.emplace_back();
    std::vector<float> positions, uv;
    std::vector<std::uint8_t> joints, weights;
    for (std::size_t i = 0; i < n; ++i) {
        positions.insert(positions.end(), {g.positions[i].x, g.positions[i].y, g.positions[i].z});
        uv.insert(uv.end(), {g.tex_coords[i].x, g.tex_coords[i].y});
        joints.insert(joints.end(), {0, 1, 0, 0});
        // The weight moves from the second joint slot to the first as x goes from 0 to 1. Taking
        // the second from 255 keeps the sum exact despite truncation: x = 0.5 gives 127 and 128,
        // which normalise to 1 in total.
        const auto w = static_cast<std::uint8_t>(255.f * g.positions[i].x);
        weights.insert(weights.end(), {w, static_cast<std::uint8_t>(255 - w), 0, 0});
    }
    tinygltf::Primitive p;
    p.attributes["POSITION"] = add_accessor(m, positions, TINYGLTF_TYPE_VEC3, 5126, n);
    p.attributes["TEXCOORD_0"] = add_accessor(m, uv, TINYGLTF_TYPE_VEC2, 5126, n);
    p.attributes["JOINTS_0"] = add_accessor(m, joints, TINYGLTF_TYPE_VEC4, 5121, n);
    p.attributes["WEIGHTS_0"] = add_accessor(m, weights, TINYGLTF_TYPE_VEC4, 5121, n, true);
    p.indices = add_accessor(m, g.indices, TINYGLTF_TYPE_SCALAR, 5125, g.indices.size());
    tinygltf::Mesh mesh;
    mesh.primitives.push_back(p);
    m.meshes.push_back(mesh);
    tinygltf::Node joint;
    joint.translation = {0, 1, 0};
    m.nodes.push_back(joint);
    tinygltf::Node root;
    root.children = {0};
    m.nodes.push_back(root);
    tinygltf::Node skinned;
    skinned.mesh = 0;
    skinned.skin = 0;
    m.nodes.push_back(skinned);
    tinygltf::Scene scene;
    // Node 0 is left out because it is reached as the child of node 1.
    scene.nodes = {1, 2};
    m.scenes.push_back(scene);
    tinygltf::Skin skin;
    // Vertex joint numbers index this list, not the nodes: slot 0 is the root, node 1, and slot 1
    // its child, node 0.
    skin.joints = {1, 0};
    m.skins.push_back(skin);
    m.buffers[0].data.resize((m.buffers[0].data.size() + 3) / 4 * 4);

    std::ostringstream out;
    tinygltf::TinyGLTF writer;
    writer.WriteGltfSceneToStream(&m, out, false, true);
    const std::string s = out.str();
    return {s.begin(), s.end()};
}

const std::vector<std::uint8_t>& skinned_file()
{
    // Built once, on first use, so both benchmarks below read identical bytes.
    static const std::vector<std::uint8_t> file = skinned_glb();
    return file;
}

void BM_DecodeSkinnedGlb(benchmark::State& state)
{
    // Fetched before the loop so that building the file is not timed.
    const auto& file = skinned_file();
    for (auto _ : state) {
        const auto model = parse_model(file);
        const auto root = build_hierarchy(model);
        // Skins are read against the hierarchy built just above, so that step has to come first.
        // Destroying the model, hierarchy and meshes at the end of each iteration is timed too.
        const auto meshes = load_meshes(model, read_skins(model, root), [](std::string) {});
        benchmark::DoNotOptimize(meshes.data());
    }
}
BENCHMARK(BM_DecodeSkinnedGlb)->Unit(benchmark::kMillisecond);

void BM_ReaderParseOnly(benchmark::State& state) { zvl::bench::time_reader_parse(state, skinned_file()); }
BENCHMARK(BM_ReaderParseOnly)->Unit(benchmark::kMillisecond);

} // namespace
