// The face tracker's cost: one fitting call (microseconds and counted
// residual evaluations) against its floor of bare landmark projections and
// QR factorisations, and a whole frame (tracking plus post-processing) with
// 1 and 4 faces, in steady state and on a face's first frame.

#include "face_tracker_test_support.hpp"

#include "zvl/recognizer/internal/features/zor/landmark_fitting.hpp"
#include "zvl/recognizer/internal/features/zor/zor_meta.hpp"

#include <zvl/utils/utility_manager.hpp>

#include <Eigen/QR>
#include <benchmark/benchmark.h>

namespace {

using namespace face_tracker_test;

// Held only while a benchmark runs: the utilities own the process's one
// resource manager, which other benchmarks of this program make themselves.
std::unique_ptr<zvl::utility_manager> use_resources()
{
    return zvl::utility_manager::initialize({ZVL_SOURCE_RESOURCES_DIR}, zvl::severity_level::warning);
}

// A steady-state call: the previous frame's fit, targets moved a little.
void BM_solve_latents(benchmark::State& state)
{
    fit_models fit;
    const pose previous{0.1f, 0.2f, 0.0f, 0.05f, 0.0f, 1.0f, {}};
    const pose now{0.11f, 0.21f, 0.005f, 0.06f, 0.0f, 1.01f, {}};
    const auto references = landmarks_at(previous);
    const auto targets = landmarks_at(now);
    const std::vector<bool> mask(68, true);
    double evaluations = 0;
    for (auto _ : state) {
        auto p = previous.parameters();
        benchmark::DoNotOptimize(solve_latents(fit.landmarks, fit.vertices, fit.defaults, *shipped_model().topology,
                                               targets, 0.001f, 1280.0f, references, p, 10, mask));
        evaluations += last_solve_evaluations();
    }
    state.counters["evaluations"] = benchmark::Counter(evaluations, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_solve_latents)->Unit(benchmark::kMicrosecond);

// Reference: the residual work of a full budget (9 Jacobians of 28
// evaluations and 9 trials) as bare projections, and 9 QR factorisations of
// a 131 x 14 matrix.
void BM_reference_projections_and_qr(benchmark::State& state)
{
    fit_models fit;
    const auto p = pose{0.1f, 0.2f, 0.0f, 0.05f, 0.0f, 1.0f, {}}.parameters();
    const model_pose head = make_model_pose(p);
    Eigen::Matrix2Xf out;
    const Eigen::MatrixXf jacobian = Eigen::MatrixXf::Random(131, 14);
    for (auto _ : state) {
        for (int k = 0; k < 9 * 29; ++k) {
            project_landmarks(fit.landmarks, head, p.data() + 6, out);
            benchmark::DoNotOptimize(out.data());
        }
        for (int k = 0; k < 9; ++k) {
            Eigen::ColPivHouseholderQR<Eigen::MatrixXf> qr(jacobian);
            benchmark::DoNotOptimize(qr.matrixQR().data());
        }
    }
}
BENCHMARK(BM_reference_projections_and_qr)->Unit(benchmark::kMicrosecond);

std::vector<zvl::external_face> faces_at(int count, float t)
{
    std::vector<zvl::external_face> faces;
    for (int i = 0; i < count; ++i) {
        const float x = -0.9f + 0.6f * static_cast<float>(i);
        faces.push_back(external_face_at(landmarks_at({0.05f * t, 0.1f + 0.02f * t, 0.0f, x, 0.0f, 0.7f, {}})));
    }
    return faces;
}

// args: faces, first frame (1: every frame starts the faces over).
void BM_zor_frame(benchmark::State& state)
{
    const auto utilities = use_resources();
    const int count = static_cast<int>(state.range(0));
    const bool first = state.range(1) != 0;
    zvl::features::options_storage options;
    options.max_faces = count;
    zor_meta meta(options);
    const std::array<std::vector<zvl::external_face>, 2> frames = {faces_at(count, 0.0f), faces_at(count, 1.0f)};
    auto empty = std::make_shared<zvl::frame_data>();
    int n = 0;
    meta.process(frame_with_faces(frames[0]));
    for (auto _ : state) {
        state.PauseTiming();
        auto frame = frame_with_faces(frames[static_cast<std::size_t>(++n % 2)]);
        if (first)
            meta.clean();
        state.ResumeTiming();
        meta.process(frame);
        meta.postprocess(frame, empty);
    }
    state.counters["seconds_per_face"] = benchmark::Counter(
        static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_zor_frame)->ArgsProduct({{1, 4}, {0, 1}})->ArgNames({"faces", "first"})->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

// The fit of a photographed face (landmarks from an independent detector):
// its mean landmark error as a share of the eye distance, and its time.
void BM_photo_fit(benchmark::State& state)
{
    const auto utilities = use_resources();
    const photo_fixture photo = read_photo_fixture();
    zvl::features::options_storage options;
    float error = 0;
    for (auto _ : state)
        error = photo_fit_error(photo, options, zvl::platform::system_steady_clock());
    state.counters["error_percent_of_eye_distance"] = 100.0 * static_cast<double>(error);
}
BENCHMARK(BM_photo_fit)->Unit(benchmark::kMillisecond);

} // namespace
