// Per-frame costs of the meshes that follow tracking results, against
// copying the bytes they write: the lashes (700 rebuilt vertices, 22,400
// bytes), the face landmarks and the face boxes. Each reports the heap
// allocations per frame, which must stay 0. And the wireframe generator
// against sorting and deduplicating the same 19,434 edge keys alone.

// The scene frame benchmark of this program replaces operator new.
#define BENCH_SUPPORT_COUNTER_ONLY
#include "../counting_allocator.hpp"

#include <zvl/interfaces/face_tracker.hpp>
#include <zvl/scene/internal/assets/face.hpp>
#include <zvl/scene/internal/assets/meshes/generators.hpp>
#include <zvl/scene/internal/assets/meshes/lashes_mesh.hpp>
#include <zvl/scene/internal/assets/meshes/tracked_meshes.hpp>
#include <zvl/scene/internal/entity/entity.hpp>
#include <zvl/types/event_pool.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_results.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/types/head_model_tables.hpp>
#include <zvl/types/zor_recognition_result.hpp>

#include "bench_scene.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using zvl::bench::bench_scene;

// A scene with a face tracker whose child draws the mesh, and one frame of
// tracking results.
struct tracked_fixture {
    // Declared first and so destroyed last, after the entities, the frame and the mesh that were
    // made with it or for it.
    bench_scene scene;
    std::shared_ptr<zvl::entity> head;
    std::shared_ptr<zvl::entity> child;
    zvl::frame_data frame;

    explicit tracked_fixture(const char* builtin)
    {
        // Children hold their parent weakly: the fixture keeps the head.
        head = std::static_pointer_cast<zvl::entity>(scene.owner.create_entity("head"));
        // The tracker component sits on the head, while the mesh is updated for the child below
        // it, so the parent link has to exist before update() runs.
        auto tracker = zvl::interfaces::face_tracker::create();
        tracker->set_face(std::make_shared<zvl::assets::empty_face>("face"));
        head->add_component(tracker->as_component());
        child = std::static_pointer_cast<zvl::entity>(scene.owner.create_entity("child"));
        head->add_child(child);
        // The creation and the upload are given the same name, the prefix followed by the
        // constructor's argument, such as $builtin$meshes/lashes.
        mesh = scene.assets->create_dynamic_mesh("m", std::string("$builtin$") + builtin);
        scene.assets->upload_mesh_data(mesh, std::string("$builtin$") + builtin);
        scene.build();

        zvl::bench::add_black_camera_image(frame);
        auto result = zvl::make_event<zvl::zor_recognition_result>();
        result->faces.clear(); // a new result holds one empty face
        zvl::face_data face;
        // 136 floats of 4 bytes are 544 bytes, the size used for the landmark benchmarks.
        face.landmarks.assign(136, 1.5f);
        // The base shape itself serves as the tracked vertices, so their count follows the table.
        face.vertices.assign(zvl::features::base_shape.begin(), zvl::features::base_shape.end());
        result->faces.push_back(std::move(face));
        // The event is moved into the frame, so the face has to be added to the result before this
        // line.
        frame.add_event(std::move(result));
        auto boxes = zvl::make_event<zvl::face_box_list>();
        boxes->boxes.resize(2);
        frame.add_event(std::move(boxes));
    }

    // The cast is unchecked and relies on the asset manager having made a zvl::assets::mesh. The
    // same frame is passed on each call, so repeated updates do the same work on unchanging input.
    void update() { std::static_pointer_cast<zvl::assets::mesh>(mesh)->update(scene.owner, frame, child); }

    // Declared last, so it is released first, while the scene and the entities still exist.
    std::shared_ptr<zvl::interfaces::mesh> mesh;
};

// The byte count is not measured: it only scales the reported throughput and must be kept equal to
// the size given to the matching copy benchmark.
void run_update(benchmark::State& state, const char* builtin, std::int64_t bytes)
{
    tracked_fixture f(builtin);
    // One update ahead of the count lets buffers made on first use exist already, so the counter
    // shows the steady state.
    f.update();
    const std::uint64_t before = bench_support::allocation_count();
    for (auto _ : state)
        f.update();
    // The average is worked out here by hand, which is possible because the loop has ended and the
    // iteration count is final.
    state.counters["allocations_per_frame"] =
        static_cast<double>(bench_support::allocation_count() - before) / static_cast<double>(state.iterations());
    state.SetBytesProcessed(state.iterations() * bytes);
}

void run_copy(benchmark::State& state, std::size_t bytes)
{
    // Both vectors are filled on construction, so their memory has been written to before the
    // timing starts.
    std::vector<std::uint8_t> source(bytes, 1), target(bytes);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), bytes);
        benchmark::DoNotOptimize(target.data());
        // Makes the compiler treat the copied bytes as read, so it cannot drop the repeated copies
        // as unused writes.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

// 22,400 bytes are 700 vertices of 32 bytes each. Each update below is paired with a copy of the
// same size.
void lashes_update(benchmark::State& state) { run_update(state, "meshes/lashes", 22400); }
void lashes_reference_copy(benchmark::State& state) { run_copy(state, 22400); }
void landmarks_update(benchmark::State& state) { run_update(state, "meshes/landmarks", 544); }
void landmarks_reference_copy(benchmark::State& state) { run_copy(state, 544); }
void face_box_update(benchmark::State& state) { run_update(state, "meshes/face_box", 256); }
void face_box_reference_copy(benchmark::State& state) { run_copy(state, 256); }

BENCHMARK(lashes_update);
BENCHMARK(lashes_reference_copy);
BENCHMARK(landmarks_update);
BENCHMARK(landmarks_reference_copy);
BENCHMARK(face_box_update);
BENCHMARK(face_box_reference_copy);

void wireframe_generator(benchmark::State& state)
{
    for (auto _ : state) {
        // The whole mesh is built and released in each iteration, so its allocations count towards
        // the time; the reference below keeps one vector.
        zvl::mesh_data data = zvl::builtin_meshes::wireframe("$builtin$meshes/wireframe", true);
        benchmark::DoNotOptimize(data.indices.bytes.data());
    }
}
BENCHMARK(wireframe_generator)->Unit(benchmark::kMicrosecond);

void wireframe_reference_sort_unique(benchmark::State& state)
{
    const auto& triangles = zvl::features::face_triangles;
    std::vector<std::uint32_t> keys;
    for (auto _ : state) {
        // Clearing keeps the capacity, so the vector grows in the first iteration and later ones
        // reuse its memory.
        keys.clear();
        // Three indices make a triangle and each triangle gives three keys, so there are as many
        // keys as indices before duplicates go.
        for (std::size_t t = 0; t < triangles.size(); t += 3)
            for (int e = 0; e < 3; ++e) {
                // The remainder closes the triangle: for e = 2 the edge runs from the third corner
                // back to the first.
                const std::uint32_t a = triangles[t + e], b = triangles[t + (e + 1) % 3];
                // Putting the smaller index in the upper half gives an edge one key whichever way
                // it is walked: 3 to 5 and 5 to 3 both become 3 * 65536 + 5 = 196,613. This needs
                // indices below 65,536.
                keys.push_back(std::min(a, b) * 65536u + std::max(a, b));
            }
        std::sort(keys.begin(), keys.end());
        // std::unique only drops equal neighbours, so the sort has to come first.
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        benchmark::DoNotOptimize(keys.data());
    }
}
BENCHMARK(wireframe_reference_sort_unique)->Unit(benchmark::kMicrosecond);

} // namespace
