// Skeleton costs against their references: the physics step of a 50-bone
// chain at 8 substeps against a bare Verlet loop over as many particles;
// reading a ".zskm" file of 65,000 vertices, 50 bones and 100 frames
// against copying its bytes; and the mesh animation updater over 100
// simulated instances against the same instances playing their track.
// The simulated updater reports the heap allocations per frame after the
// first, which must stay 0.

// The scene frame benchmark of this program replaces operator new.
#define BENCH_SUPPORT_COUNTER_ONLY
#include "../counting_allocator.hpp"

#include <zvl/interfaces/component.hpp>
#include <zvl/interfaces/entity.hpp>
#include <zvl/scene/internal/animation/physics_simulator.hpp>
#include <zvl/scene/internal/assets/meshes/mesh.hpp>
#include <zvl/scene/internal/components/mesh_instance.hpp>
#include <zvl/scene/internal/io/skinned_mesh_file.hpp>
#include <zvl/platform/steady_clock.hpp>
#include <zvl/scene/internal/updaters/updaters.hpp>
#include <zvl/test_support/skinned_mesh_file.hpp>
#include <zvl/types/frame_data.hpp>

#include "bench_scene.hpp"

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using zvl::bench::bench_scene;

// Parent indices are stored as 8-bit values in chain(), so this count cannot go above 256 without
// the links wrapping round.
constexpr std::uint32_t k_bones = 50;
constexpr std::uint32_t k_frames = 100;
// Stays below 65,536, so each 16-bit index built in chain() names a vertex of its own.
constexpr std::size_t k_vertices = 65000;
constexpr std::uint32_t k_instances = 100;
constexpr double k_tick = 1.0 / 60.0;
constexpr zvl::mat4 k_identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
constexpr zvl::quat k_no_rotation{0, 0, 0, 1};

// A chain of bones a tenth of a unit apart, every frame the bind pose.
zvl::skinned_mesh_data chain(std::size_t vertices, bool skeleton)
{
    zvl::skinned_mesh_data data;
    data.vertices.resize(vertices);
    data.indices16.resize(vertices);
    for (std::size_t i = 0; i < vertices; ++i)
        data.indices16[i] = static_cast<std::uint16_t>(i % 65536);
    // One entry spans the whole index list, starting at 0; the single name on the next line
    // belongs to it by position.
    data.sub_geometries = {{0, static_cast<std::uint32_t>(vertices), 0}};
    data.sub_geometry_names = {"body"};
    data.bone_count = k_bones;
    // The first number is the second times k_frames: 100 * 33,000,000 = 3,300,000,000. Changing
    // the frame count means changing the length with it.
    zvl::skinned_mesh_animation track{"swing", 3'300'000'000, 33'000'000, {}, k_frames};
    // Frames are the outer loop, so the entry for bone b in frame f sits at f * k_bones + b, 5,000
    // entries in all. Each entry is twelve numbers in rows of four, with the offset at the end of
    // a row: 0.1 along y from the parent, and 0 for the root.
    for (std::uint32_t f = 0; f < k_frames; ++f)
        for (std::uint32_t b = 0; b < k_bones; ++b)
            track.frames.push_back({1, 0, 0, 0, 0, 1, 0, b == 0 ? 0.f : 0.1f, 0, 0, 1, 0});
    data.animations.push_back(std::move(track));
    // Without a skeleton the parents, matrices and names stay empty while the track is still
    // there. This is the one difference between the simulated and the track-playing scene.
    if (skeleton)
        for (std::uint32_t b = 0; b < k_bones; ++b) {
            // The root names itself as its parent; any other bone hangs from the one before it, so
            // bone 5 has parent 4.
            data.bone_parents.push_back(static_cast<std::uint8_t>(b == 0 ? 0 : b - 1));
            // Sixteen numbers with the offset in the last four, unlike the twelve-number track
            // entries above. The offset undoes the summed steps of the chain: bone 3 rests at y =
            // 0.3, so its matrix moves by -0.3.
            data.bone_matrices.push_back({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -0.1f * static_cast<float>(b), 0, 1});
            data.bone_names.push_back("bone" + std::to_string(b));
        }
    return data;
}

// Three vertices are enough here, because the simulator is given just the tracks, parents,
// matrices and names of the mesh.
zvl::physics_simulator chain_simulator()
{
    const zvl::skinned_mesh_data data = chain(3, true);
    zvl::physics_simulator s(k_bones, data.animations, data.bone_parents, data.bone_matrices, data.bone_names);
    // The chain lies along y, so the x part pulls across the links and not just along them. The
    // bare loop repeats these two values in its own acceleration; change both together.
    s.set_gravity({-5, -9.8f, 0});
    return s;
}

void physics_step_8_substeps(benchmark::State& state)
{
    zvl::physics_simulator s = chain_simulator();
    double t = 0;
    // This untimed call at time 0 gives the timed calls a starting point, so the first of them
    // also covers 8 ticks.
    s.step(k_identity, k_no_rotation, t);
    for (auto _ : state) {
        // Time moves on by 8/60, about 0.133 seconds, per iteration, whatever the real speed of
        // the loop.
        t += 8 * k_tick;
        s.step(k_identity, k_no_rotation, t);
        benchmark::DoNotOptimize(s.positions().data());
    }
    // Counts substeps and not calls, as the bare loop does, so the two item rates can be compared
    // directly.
    state.SetItemsProcessed(state.iterations() * 8);
}
BENCHMARK(physics_step_8_substeps);

// The Verlet integration alone over the same particles: no links, no
// bones turned.
void bare_particle_loop_8_substeps(benchmark::State& state)
{
    // Built only for its bind positions and inverse masses, which give the loop the same particles
    // as the measured simulator.
    const zvl::physics_simulator s = chain_simulator();
    // Both buffers start with the same positions, which means no velocity at the first step.
    std::array<std::vector<std::array<float, 3>>, 2> buffers{s.bind_positions(), s.bind_positions()};
    const std::vector<float> masses = s.inverse_masses();
    std::size_t current = 0;
    // Acceleration times the squared step: (1/60)^2 is 1/3600, so the inner loop needs no further
    // time factor.
    const float acc[3] = {-5.f / 3600.f, -9.8f / 3600.f, 0.f};
    for (auto _ : state) {
        for (int step = 0; step < 8; ++step) {
            auto& cur = buffers[current];
            auto& prev = buffers[1 - current];
            // The new position overwrites the previous one, which is read first in the same
            // expression, so two buffers are enough. With 1.0 now, 0.9 before and no acceleration,
            // the result is 1.0 + 0.99 * 0.1 = 1.099.
            for (std::size_t j = 0; j < cur.size(); ++j)
                for (std::size_t k = 0; k < 3; ++k)
                    prev[j][k] = cur[j][k] + 0.99f * (cur[j][k] - prev[j][k]) + masses[j] * acc[k];
            // The buffer just written becomes the current one, and the old current one serves as
            // the previous positions of the next step.
            current = 1 - current;
        }
        benchmark::DoNotOptimize(buffers[current].data());
    }
    state.SetItemsProcessed(state.iterations() * 8);
}
BENCHMARK(bare_particle_loop_8_substeps);

const std::vector<std::uint8_t>& skinned_file()
{
    // Built on the first call and kept, so both file benchmarks work on the same bytes and neither
    // times the writing.
    static const std::vector<std::uint8_t> bytes = zvl::test::skinned_mesh_file(chain(k_vertices, true));
    return bytes;
}

void read_skinned_mesh_file(benchmark::State& state)
{
    const std::vector<std::uint8_t>& bytes = skinned_file();
    for (auto _ : state) {
        // A new result is made and destroyed in each iteration, so its allocations are part of the
        // time; the memcpy reference writes into a buffer that already exists.
        zvl::skinned_mesh_data data = zvl::read_skinned_mesh(bytes.data(), bytes.size(), "chain.zskm");
        benchmark::DoNotOptimize(data.vertices.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(read_skinned_mesh_file)->Unit(benchmark::kMicrosecond);

void skinned_file_memcpy(benchmark::State& state)
{
    const std::vector<std::uint8_t>& bytes = skinned_file();
    std::vector<std::uint8_t> copy(bytes.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(skinned_file_memcpy)->Unit(benchmark::kMicrosecond);

// 100 drawn entities with the chain, simulated or playing its track.
struct skeleton_scene {
    // Must stay declared before the mesh: members are initialised in this order, and the mesh is
    // constructed from the scene's render engine and context.
    bench_scene scene;
    std::shared_ptr<zvl::assets::mesh> rig;

    explicit skeleton_scene(bool simulated)
        : rig(std::make_shared<zvl::assets::mesh>("rig", &scene.owner.render_engine(), scene.context))
    {
        zvl::skinned_mesh_data data = chain(3, simulated);
        rig->upload_data("rig.zskm", data);
        for (std::uint32_t i = 0; i < k_instances; ++i) {
            auto e = scene.owner.create_entity("model");
            auto instance = std::make_shared<zvl::components::mesh_instance>();
            instance->set_mesh(rig);
            // The name has to match the track made in chain(). All the instances share the one
            // mesh, but each has its own component to play it.
            instance->animation_change("swing", zvl::interfaces::animation_mode::loop);
            instance->animation_play();
            e->add_component(instance->as_component());
            scene.owner.get_root()->add_child(e);
        }
        scene.build();
    }
};

void run_updater(benchmark::State& state, bool simulated)
{
    skeleton_scene s(simulated);
    zvl::mesh_animation updater;
    zvl::frame_data frame;
    // The clock is read once; after that time advances by a fixed 16,666,667 ns, a sixtieth of a
    // second, so the animation advances equally however fast the loop runs.
    std::int64_t time = zvl::platform::steady_now_ns();
    // Runs before the allocation count is taken, which keeps the setup work of the first frame out
    // of the counter.
    updater.update(s.scene.owner, frame, time, k_no_rotation);
    const std::uint64_t allocations = bench_support::allocation_count();
    for (auto _ : state) {
        time += 16'666'667;
        updater.update(s.scene.owner, frame, time, k_no_rotation);
    }
    // kAvgIterations divides the total by the number of iterations, which turns it into a figure
    // per frame.
    state.counters["allocations_per_frame"] = benchmark::Counter(
        static_cast<double>(bench_support::allocation_count() - allocations), benchmark::Counter::kAvgIterations);
    state.SetItemsProcessed(state.iterations() * k_instances);
}

void mesh_animation_simulated_instances(benchmark::State& state) { run_updater(state, true); }
BENCHMARK(mesh_animation_simulated_instances);

void mesh_animation_track_instances(benchmark::State& state) { run_updater(state, false); }
BENCHMARK(mesh_animation_track_instances);

} // namespace
