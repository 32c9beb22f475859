// The glTF load phase by phase on a generated skinned model of 100k
// triangles with two 1024 x 1024 textures and two 60-frame animations:
// parse, decode, pack, bake and the skinned upload, next to the glTF
// reader's own parse of the same bytes.

#include "../../libs/renderer_common/tests/gltf_builder.hpp"

#include <zvl/renderer_common/gltf_import.hpp>
#include <zvl/scene/internal/assets/meshes/mesh.hpp>
#include <zvl/scene/fxr_render_engine.hpp>
#include <zvl/utils/resource_manager.hpp>

#include "null_gpu.hpp"

#include "../gltf_reader_reference.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

// Builds one skinned model in memory and times each import phase on it. model_file holds the
// bytes, and parsed turns them into a fresh import that a benchmark then takes as far as its phase
// needs: decode follows parse, and pack or bake follows decode. Packing is preceded by
// add_default_records. The upload benchmark joins the packed mesh and the baked animations into
// one record through upload_record and hands that to a mesh asset on an engine with a null GPU.
constexpr std::size_t k_side = 224; // 2 * 224 * 224 triangles: about 100k
constexpr int k_texture_size = 1024;

using gltf_builder = zvl::gltf::test::model_builder;

int add_png_texture(gltf_builder& b, std::uint8_t seed)
{
    // A row is 1024 * 4 = 4096 bytes, so i >> 12 below is the row number. The i * 7 term alone
    // repeats every 256 bytes and would make all rows identical; the XOR tells neighboring rows
    // apart. A different texture size needs a different shift to keep this. The seed makes the two
    // textures differ.
    std::vector<unsigned char> pixels(std::size_t{k_texture_size} * k_texture_size * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<unsigned char>((i * 7 + seed) ^ (i >> 12));
    return b.add_png_texture(zvl::gltf::test::png(k_texture_size, k_texture_size, 4, pixels));
}

std::vector<std::uint8_t> skinned_glb()
{
    gltf_builder b;
    tinygltf::Model& m = b.model;
    std::vector<float> positions, uv;
    std::vector<std::uint8_t> joints, weights;
    // Both loops include k_side, since 224 cells need 225 vertices per side: 50625 in all, stored
    // row by row.
    for (std::size_t y = 0; y <= k_side; ++y) {
        for (std::size_t x = 0; x <= k_side; ++x) {
            const float fx = float(x) / k_side, fy = float(y) / k_side;
            positions.insert(positions.end(), {fx, fy, 0.1f * std::sin(fx * 20.f) * std::cos(fy * 13.f)});
            uv.insert(uv.end(), {fx, fy});
            // These index the skin's joint list, not the nodes. That list is {1, 0}, so joint 0 is
            // the node "root" and joint 1 is "bone".
            joints.insert(joints.end(), {0, 1, 0, 0});
            // The second weight is the remainder, so each pair sums to exactly 255 despite the
            // truncation: at fx = 0.5 they are 127 and 128. The left edge follows the bone fully,
            // the right edge the root.
            const auto w = static_cast<std::uint8_t>(255.f * fx);
            weights.insert(weights.end(), {w, static_cast<std::uint8_t>(255 - w), 0, 0});
        }
    }
    tinygltf::Primitive p;
    p.attributes["POSITION"] = b.floats(positions, TINYGLTF_TYPE_VEC3);
    p.attributes["TEXCOORD_0"] = b.floats(uv, TINYGLTF_TYPE_VEC2);
    // 5121 is glTF's unsigned byte component type and 5125 below its unsigned int; each has to
    // match the element type of the vector passed with it.
    p.attributes["JOINTS_0"] = b.add_accessor(joints, TINYGLTF_TYPE_VEC4, 5121);
    p.attributes["WEIGHTS_0"] = b.add_accessor(weights, TINYGLTF_TYPE_VEC4, 5121, true);
    p.indices = b.add_accessor(zvl::gltf::test::grid_indices(k_side), TINYGLTF_TYPE_SCALAR, 5125);
    p.material = 0;
    tinygltf::Material material;
    material.name = "Body";
    material.pbrMetallicRoughness.baseColorTexture.index = add_png_texture(b, 1);
    material.pbrMetallicRoughness.metallicRoughnessTexture.index = add_png_texture(b, 2);
    m.materials.push_back(material);
    tinygltf::Mesh mesh;
    mesh.primitives.push_back(p);
    m.meshes.push_back(mesh);

    // Nodes are referred to by their push order: bone is 0, root 1 and skinned 2. The root's
    // children, the scene's nodes, the skin's joints and the animation target all rely on it, so
    // inserting a node earlier means renumbering them.
    tinygltf::Node bone;
    bone.name = "bone";
    bone.translation = {0, 1, 0};
    m.nodes.push_back(bone);
    tinygltf::Node root;
    root.name = "root";
    root.children = {0};
    m.nodes.push_back(root);
    tinygltf::Node skinned;
    skinned.mesh = 0;
    skinned.skin = 0;
    m.nodes.push_back(skinned);
    tinygltf::Scene scene;
    scene.nodes = {1, 2};
    m.scenes.push_back(scene);
    tinygltf::Skin skin;
    skin.joints = {1, 0};
    m.skins.push_back(skin);

    // Two animations of 60 frames (the last key just under 2 s).
    const int times = b.floats({0.f, 1.97f}, TINYGLTF_TYPE_SCALAR);
    // One VEC3 per key time: the bone moves from y = 1, its rest position, to y = 2. Both
    // animations share these two accessors.
    const int moves = b.floats({0, 1, 0, 0, 2, 0}, TINYGLTF_TYPE_VEC3);
    for (const char* name : {"walk", "run"}) {
        tinygltf::Animation a;
        a.name = name;
        a.samplers.push_back({});
        a.samplers[0].input = times;
        a.samplers[0].output = moves;
        tinygltf::AnimationChannel c;
        c.sampler = 0;
        c.target_node = 0;
        c.target_path = "translation";
        a.channels.push_back(c);
        m.animations.push_back(a);
    }

    return b.glb();
}

const std::vector<std::uint8_t>& model_file()
{
    // Built on the first call and kept until the program ends, so the phases work on the same
    // bytes and the reference stays valid for any import.
    static const std::vector<std::uint8_t> file = skinned_glb();
    return file;
}

// Returns a separate import on each call, which lets the decode benchmarks start every iteration
// from an undecoded model.
std::unique_ptr<zvl::gltf::model_import> parsed()
{
    return std::make_unique<zvl::gltf::model_import>(model_file(), zvl::gltf::container::glb, zvl::gltf::uri_reader{});
}

void gltf_phase_parse(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(parsed());
}
BENCHMARK(gltf_phase_parse)->Unit(benchmark::kMillisecond);

// The first model of a load: its import tables are made and first touched
// in the timed decode. The counters are the table slots written to empty
// them and the slots the tables hold, per model.
void gltf_phase_decode(benchmark::State& state)
{
    std::size_t cleared = 0;
    std::size_t held = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto model = parsed();
        auto work = std::make_unique<zvl::gltf::import_workspace>();
        state.ResumeTiming();
        model->decode("bench.glb", *work);
        state.PauseTiming();
        // The counts have to be read before the reset destroys the workspace. The reset itself
        // falls in the pause, so freeing the tables is not timed.
        cleared += work->cleared_slots();
        held += work->held_slots();
        work.reset();
        state.ResumeTiming();
    }
    state.counters["table_slots_cleared"] = benchmark::Counter(double(cleared), benchmark::Counter::kAvgIterations);
    state.counters["table_slots_held"] = benchmark::Counter(double(held), benchmark::Counter::kAvgIterations);
}
BENCHMARK(gltf_phase_decode)->Unit(benchmark::kMillisecond);

// A later model of the same size in the same load: it reuses the tables.
void gltf_phase_decode_next_model(benchmark::State& state)
{
    zvl::gltf::import_workspace work;
    parsed()->decode("bench.glb", work);
    // Leaves out the slots cleared by the first, untimed decode. With 5000 cleared here and 8000
    // after three iterations, the counter shows 1000.
    const std::size_t before = work.cleared_slots();
    for (auto _ : state) {
        state.PauseTiming();
        auto model = parsed();
        state.ResumeTiming();
        model->decode("bench.glb", work);
    }
    state.counters["table_slots_cleared"] =
        benchmark::Counter(double(work.cleared_slots() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(gltf_phase_decode_next_model)->Unit(benchmark::kMillisecond);

void gltf_phase_pack(benchmark::State& state)
{
    auto model = parsed();
    model->decode("bench.glb");
    // Comes after decode and before pack, the same order as in the upload benchmark.
    model->add_default_records();
    for (auto _ : state)
        benchmark::DoNotOptimize(model->pack());
}
BENCHMARK(gltf_phase_pack)->Unit(benchmark::kMillisecond);

void gltf_phase_bake(benchmark::State& state)
{
    auto model = parsed();
    model->decode("bench.glb");
    for (auto _ : state)
        benchmark::DoNotOptimize(model->bake(false));
}
BENCHMARK(gltf_phase_bake)->Unit(benchmark::kMillisecond);

zvl::skinned_mesh_data upload_record(const zvl::gltf::packed_mesh& packed,
                                     const std::list<zvl::gltf::baked_animation>& baked)
{
    zvl::skinned_mesh_data data;
    // The vertices are copied as raw bytes: resize sets the count, and the size is that count
    // times sizeof(zvl::skinned_vertex). This holds only while the packed vertex type has the same
    // size and layout; a field changed in one must be changed in the other.
    data.vertices.resize(packed.vertices.size());
    std::memcpy(data.vertices.data(), packed.vertices.data(), packed.vertices.size() * sizeof(zvl::skinned_vertex));
    data.indices32 = packed.indices32;
    data.indices16 = packed.indices16;
    for (const auto& range : packed.sub_geometries)
        data.sub_geometries.push_back({range.first, range.count, range.material});
    data.sub_geometry_names = packed.sub_geometry_names;
    data.bone_count = packed.joint_count;
    for (const auto& a : baked)
        data.animations.push_back({a.name, a.duration, a.frame_duration, a.joint_matrices, a.frame_count});
    return data;
}

// The packed mesh and baked tracks into the mesh asset, before the engine is
// built, as during an effect's load.
void gltf_phase_mesh_upload(benchmark::State& state)
{
    // Declared before the mesh, which is given its address, so that it is destroyed after it. The
    // same goes for the context.
    zvl::fxr_render_engine engine{{64, 64}, {64, 64}, zvl::interfaces::render_backend_type::opengl, nullptr, false};
    engine.set_gpu_factory(
        [](const zvl::fxr_render_engine::gpu_request&) { return std::make_unique<zvl::test::null_gpu>(); });
    zvl::resource_context context;
    zvl::assets::mesh mesh("bench", &engine, context);
    auto model = parsed();
    model->decode("bench.glb");
    model->add_default_records();
    const zvl::gltf::packed_mesh packed = model->pack();
    const auto baked = model->bake(false);
    std::size_t round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Rebuilt in the pause for each upload, because upload_data receives a mutable record and
        // the next round must not depend on what is left in it.
        zvl::skinned_mesh_data data = upload_record(packed, baked);
        state.ResumeTiming();
        // The name alternates, b.glb on odd rounds and a.glb on even ones, so no upload repeats
        // the name of the one before it.
        mesh.upload_data(++round % 2 == 0 ? "a.glb" : "b.glb", data);
    }
}
BENCHMARK(gltf_phase_mesh_upload)->Unit(benchmark::kMillisecond);

void gltf_reader_parse_only(benchmark::State& state) { zvl::bench::time_reader_parse(state, model_file()); }
BENCHMARK(gltf_reader_parse_only)->Unit(benchmark::kMillisecond);

} // namespace
