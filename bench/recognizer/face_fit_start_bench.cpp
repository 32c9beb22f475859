// A face's fit with the second (rigid) start and the check of the result,
// against the fit from the eye-line start alone on the same landmarks: on a
// face's first frame (models made, initial fit) and on a tracked frame.

#include "face_tracker_test_support.hpp"

#include "zvl/recognizer/internal/features/zor/fit_error.hpp"
#include "zvl/recognizer/internal/features/zor/initial_fit.hpp"
#include "zvl/recognizer/internal/features/zor/landmark_fitting.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

using namespace face_tracker_test;

const std::vector<bool> all_landmarks(68, true);

// arg: yaw in degrees.
std::vector<float> face_turned(std::int64_t yaw_degrees)
{
    return landmarks_at({0.05f, static_cast<float>(yaw_degrees) * 0.017453292f, 0.05f, 0.1f, 0.0f, 0.6f, {}});
}

head_model_set bench_models()
{
    head_model_set set = load_shipped_model();
    set.camera = std::make_unique<camera_record>(frame_camera());
    set.camera_fov = frame_fov;
    set.camera_size = static_cast<float>(std::max(frame_width, frame_height));
    return set;
}

// The whole first fit as the tracker runs it now, with its check.
void BM_first_fit(benchmark::State& state)
{
    const head_model_set set = bench_models();
    const auto landmarks = face_turned(state.range(0));
    for (auto _ : state) {
        fitting_models fitting;
        std::vector<float> latents;
        fit_head_model(set, fitting, landmarks, landmarks, latents, all_landmarks);
        benchmark::DoNotOptimize(inner_landmark_error(*fitting.landmark, latents, landmarks, all_landmarks) /
                                 inner_landmark_spread(landmarks, all_landmarks));
    }
}
BENCHMARK(BM_first_fit)->Arg(0)->Arg(40)->ArgName("yaw")->Unit(benchmark::kMillisecond);

// Reference: the same models made, the eye-line start alone.
void BM_reference_first_fit_from_the_eye_line(benchmark::State& state)
{
    const head_model_set set = bench_models();
    const auto landmarks = face_turned(state.range(0));
    const Eigen::Map<const Eigen::Matrix2Xf> targets(landmarks.data(), 2, 68);
    for (auto _ : state) {
        const camera_setup camera = make_camera_setup(*set.camera);
        projection_model landmark = make_projection_model(*set.model, set.model->landmark_vertices, camera);
        const projection_model vertex = make_projection_model(*set.model, set.topology->local_vertices, camera);
        const projection_model defaults = make_projection_model(*set.model, set.model->landmark_vertices, camera);
        std::vector<float> p =
            estimate_pose_and_shape(landmark, targets, all_landmarks, 0.001f, 7.0f, set.camera_fov, set.camera_size);
        std::fill(p.begin() + 14, p.end(), 0.0f);
        for (int run = 0; run < 10; ++run)
            p = solve_latents(landmark, vertex, defaults, *set.topology, landmarks, 0.001f, set.camera_size, landmarks,
                              p, 10, all_landmarks);
        benchmark::DoNotOptimize(p.data());
    }
}
BENCHMARK(BM_reference_first_fit_from_the_eye_line)->Arg(0)->Arg(40)->ArgName("yaw")->Unit(benchmark::kMillisecond);

// A tracked frame: the previous fit's latents, the face moved a little.
struct tracked {
    tracked() : set(bench_models()), previous(face_turned(20)), now(face_turned(21))
    {
        fit_head_model(set, fitting, previous, previous, start, all_landmarks);
    }
    head_model_set set;
    std::vector<float> previous, now;
    fitting_models fitting;
    std::vector<float> start;
};

void BM_tracked_fit(benchmark::State& state)
{
    tracked t;
    for (auto _ : state) {
        std::vector<float> latents = t.start;
        fit_head_model(t.set, t.fitting, t.now, t.previous, latents, all_landmarks);
        benchmark::DoNotOptimize(inner_landmark_error(*t.fitting.landmark, latents, t.now, all_landmarks) /
                                 inner_landmark_spread(t.now, all_landmarks));
    }
}
BENCHMARK(BM_tracked_fit)->Unit(benchmark::kMicrosecond);

// Reference: the fitting call alone.
void BM_reference_tracked_solve(benchmark::State& state)
{
    tracked t;
    for (auto _ : state) {
        std::vector<float> latents = t.start;
        benchmark::DoNotOptimize(solve_latents(*t.fitting.landmark, *t.fitting.vertex, *t.fitting.default_landmark,
                                               *t.set.topology, t.now, 0.001f, t.set.camera_size, t.previous, latents,
                                               10, all_landmarks));
    }
}
BENCHMARK(BM_reference_tracked_solve)->Unit(benchmark::kMicrosecond);

} // namespace
