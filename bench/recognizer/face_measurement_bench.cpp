// The measuring face features on a camera frame with one face, at 720p and
// 1080p in NV12 and RGBA: pupillary distance, pulse, acne and light
// correction. They pair with BM_reference_nv12_to_rgb of the same run (one
// full-frame conversion); the pupillary distance also with the five
// full-frame float warps it would cost without cropping to the eyes.

#include "bench_camera.hpp"

#include <zvl/recognizer/internal/features/face/acne_detector.hpp>
#include <zvl/recognizer/internal/features/face/light_correction.hpp>
#include <zvl/recognizer/internal/features/face/pulse.hpp>
#include <zvl/recognizer/internal/features/face/pupillary_distance.hpp>
#include <zvl/types/event_pool.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_events.hpp>
#include <zvl/types/frame_results.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/types/head_model_tables.hpp>
#include <zvl/types/mat_ops.hpp>
#include <zvl/types/zor_recognition_result.hpp>

#include <opencv2/imgproc.hpp>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int eye_mask = 64;

// A face a third of the frame wide: eye masks of 64 x 64 over each eye (an
// iris disk inside an eye-white ring), a skin mask over the frame, the
// landmarks and the fitted head mesh projected onto the face.
class measured_frame {
public:
    measured_frame(int w, int h, bool nv12) : m_image(bench::camera_image(w, h, nv12))
    {
        const float fw = float(w), fh = float(h);
        const float eye = fw / 12.f;
        cv::Mat iris = cv::Mat::zeros(eye_mask, eye_mask, CV_8UC1), white = iris.clone();
        cv::circle(white, {32, 32}, 28, cv::Scalar(255), cv::FILLED);
        cv::circle(iris, {32, 32}, 12, cv::Scalar(255), cv::FILLED);
        cv::circle(white, {32, 32}, 11, cv::Scalar(0), cv::FILLED);
        for (int side = 0; side < 2; ++side) {
            const float x0 = fw * (side ? 0.54f : 0.38f), y0 = fh * 0.4f;
            const auto t = m_image.basis_transform >> zvl::transformation(eye_mask / eye, eye_mask / eye,
                                                                          -x0 * eye_mask / eye, -y0 * eye_mask / eye,
                                                                          zvl::transformation::deg_0, false, false);
            m_iris[side] = {
                std::uint32_t(eye_mask), std::uint32_t(eye_mask), 0, false, {iris.data, iris.data + iris.total()}, t};
            m_white[side] = {std::uint32_t(eye_mask),
                             std::uint32_t(eye_mask),
                             0,
                             false,
                             {white.data, white.data + white.total()},
                             t};
        }
        m_skin = {
            std::uint32_t(w),       std::uint32_t(h), 0, false, std::vector<std::uint8_t>(std::size_t(w) * h, 230),
            m_image.basis_transform};

        m_face.detected = 1;
        m_face.latents.assign(36, 0.f);
        m_face.landmarks.assign(136, 0.f);
        for (std::size_t k = 0; k < 68; ++k) {
            m_face.landmarks[2 * k] = fw * (0.33f + 0.34f * float(k % 9) / 8.f);
            m_face.landmarks[2 * k + 1] = fh * (0.25f + 0.6f * float(k / 9) / 7.f);
        }
        m_face.vertices.assign(zvl::features::base_shape.begin(), zvl::features::base_shape.end());
        // The head model's units onto normalised device coordinates.
        m_face.camera_position.model_view = {0.004f, 0, 0, 0, 0, 0.004f, 0, 0, 0, 0, 0.004f, 0, 0, 0, 0, 1};
        m_face.camera_position.projection = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    }

    std::shared_ptr<zvl::frame_data> make() const
    {
        auto frame = std::make_shared<zvl::frame_data>();
        frame->add_full_img(m_image);
        auto result = zvl::make_event<zvl::zor_recognition_result>();
        result->faces = {m_face};
        result->basis_transform = m_image.basis_transform;
        frame->add_event(std::move(result));
        auto iris = zvl::make_event<zvl::eyes_iris_mask>();
        iris->left = m_iris[0], iris->right = m_iris[1];
        frame->add_event(std::move(iris));
        auto white = zvl::make_event<zvl::eyes_corneosclera_mask>();
        white->left = m_white[0], white->right = m_white[1];
        frame->add_event(std::move(white));
        frame->add_event(zvl::make_event<zvl::skin_mask_event>(m_skin));
        return frame;
    }

    const zvl::full_image_t& image() const { return m_image; }
    const zvl::byte_mask& iris(int side) const { return m_iris[side]; }

private:
    zvl::full_image_t m_image;
    zvl::byte_mask m_iris[2], m_white[2], m_skin;
    zvl::face_data m_face;
};

template <class Feature, bool post>
void BM_measure(benchmark::State& state)
{
    const measured_frame source(int(state.range(0)), int(state.range(1)), state.range(2) != 0);
    bench::run_feature<Feature, post>(state, source);
}

// What the pupillary distance would cost resampling its five masks over
// the whole frame as floats instead of over the eyes alone.
void BM_pupillary_full_frame_warps(benchmark::State& state)
{
    const measured_frame source(int(state.range(0)), int(state.range(1)), true);
    const auto& image = source.image();
    const int w = int(state.range(0)), h = int(state.range(1));
    const auto& m = source.iris(0);
    const cv::Mat mask(int(m.height), int(m.width), CV_8UC1, const_cast<std::uint8_t*>(m.mask.data()));
    const auto t = m.transformation.inverse() >> image.basis_transform;
    cv::Mat bytes(h, w, CV_8UC1), values;
    for (auto _ : state) {
        for (int i = 0; i < 5; ++i) {
            bytes.setTo(0);
            zvl::apply_transformation_to_mat(mask, bytes, t, 0, 0);
            bytes.convertTo(values, CV_32F, 1.0 / 255.0);
            benchmark::DoNotOptimize(values.data);
        }
    }
}

void sizes(benchmark::internal::Benchmark* b)
{
    for (auto [w, h] : {std::pair{1280, 720}, std::pair{1920, 1080}})
        for (int nv12 : {1, 0})
            b->Args({w, h, nv12});
    b->ArgNames({"w", "h", "nv12"})->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_measure<zvl::features::pupillary_distance, false>)->Name("pupillary_distance")->Apply(sizes);
BENCHMARK(BM_pupillary_full_frame_warps)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_measure<zvl::features::pulse, true>)->Name("pulse")->Apply(sizes);
BENCHMARK(BM_measure<zvl::features::acne_detector, false>)->Name("acne_detector")->Apply(sizes);
BENCHMARK(BM_measure<zvl::features::light_correction, false>)->Name("light_correction")->Apply(sizes);

} // namespace
