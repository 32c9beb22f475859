// The face analysis features on a camera frame with one face, at 720p and
// 1080p in NV12 and RGBA, against one full-frame NV12 to RGB conversion and
// one full-frame affine warp; and the action units of one face.

#include "bench_camera.hpp"

#include <zvl/recognizer/internal/features/face/action_units.hpp>
#include <zvl/recognizer/internal/features/face/frown_detector.hpp>
#include <zvl/recognizer/internal/features/face/lips_glare.hpp>
#include <zvl/recognizer/internal/features/face/lips_shine.hpp>
#include <zvl/recognizer/internal/features/face/teeth_tone.hpp>
#include <zvl/types/event_pool.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_events.hpp>
#include <zvl/types/frame_results.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/types/head_model_tables.hpp>
#include <zvl/types/zor_recognition_result.hpp>

#include <opencv2/imgproc.hpp>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

// Side of the square masks in pixels. The ellipse centre and axes in the constructor are written
// for 128 and must change with it.
constexpr int mask_size = 128;

// A frame with the camera image, lips and teeth masks over the mouth, one
// face whose mouth landmarks outline them, action units and parameters.
class face_frame {
public:
    // Does the drawing and landmark work once, so that make() only has to assemble events from the
    // members.
    face_frame(int w, int h, bool nv12) : m_image(bench::camera_image(w, h, nv12))
    {
        // The mouth box in camera pixels scales with the frame: at 1280 x 720 it is 256 x 86.4
        // with its corner at (512, 396).
        const float mouth_w = 0.2f * static_cast<float>(w), mouth_h = 0.12f * static_cast<float>(h);
        const float x0 = 0.4f * static_cast<float>(w), y0 = 0.55f * static_cast<float>(h);
        // Continues the image's basis transform with a scale and shift from the mouth box to mask
        // pixels. At 1280 wide the x scale is 128 / 256 = 0.5 and the shift -256, so x = 512 lands
        // on 0 and x = 768 on 128.
        m_mask_transform = m_image.basis_transform >>
                           zvl::transformation(mask_size / mouth_w, mask_size / mouth_h, -x0 * mask_size / mouth_w,
                                               -y0 * mask_size / mouth_h, zvl::transformation::deg_0, false, false);
        cv::Mat mask = cv::Mat::zeros(mask_size, mask_size, CV_8UC1);
        // A filled ellipse with a smaller one cut out leaves a ring of 255 around an empty centre.
        cv::ellipse(mask, {64, 64}, {56, 40}, 0, 0, 360, cv::Scalar(255), cv::FILLED);
        cv::ellipse(mask, {64, 64}, {30, 8}, 0, 0, 360, cv::Scalar(0), cv::FILLED);
        // Copies the pixels out because the cv::Mat dies with the constructor; a freshly allocated
        // Mat is continuous, so total() covers all 16384 bytes.
        m_mask.assign(mask.data, mask.data + mask.total());

        m_face.detected = 1;
        m_face.vertices.assign(zvl::features::base_shape.begin(), zvl::features::base_shape.end());
        m_face.latents.assign(36, 0.f);
        m_face.latents[5] = 1.f;
        // 68 points as x, y pairs. Those outside the mouth stay at (0, 0).
        m_face.landmarks.assign(136, 0.f);
        // Twenty points, 18 degrees apart, follow the outer edge of the mask ring: 0.44 * 128 is
        // about 56 and 0.31 * 128 about 40, the ellipse's half axes. At 1280 x 720, k = 53 has an
        // angle of 90 degrees and falls on about (640, 466).
        for (std::size_t k = 48; k < 68; ++k) {
            const float a = 2.f * 3.14159265f * static_cast<float>(k - 48) / 20.f;
            m_face.landmarks[2 * k] = x0 + mouth_w * (0.5f + 0.44f * std::cos(a));
            m_face.landmarks[2 * k + 1] = y0 + mouth_h * (0.5f + 0.31f * std::sin(a));
        }
        m_face.landmarks[97] = y0 + 0.5f * mouth_h;
    }

    // Returns a new frame on each call, so results added to one frame do not reach the next.
    // bench::run_feature calls this inside its timed loop, so the cost of assembling the frame is
    // part of each feature's figure.
    std::shared_ptr<zvl::frame_data> make() const
    {
        auto frame = std::make_shared<zvl::frame_data>();
        frame->add_full_img(m_image);
        add_mask<454>(*frame);
        add_mask<455>(*frame);
        auto result = zvl::make_event<zvl::zor_recognition_result>();
        result->faces = {m_face};
        result->basis_transform = m_image.basis_transform;
        frame->add_event(std::move(result));
        zvl::interfaces::action_units units;
        units.units.assign(51, 0.f);
        frame->add_event(zvl::make_event<zvl::action_units_data>(std::vector{units}));
        zvl::feature_parameter_map params;
        params[zvl::interfaces::feature_id::teeth_tone] = {{230.f, 128.f, 128.f, 0.f}};
        frame->add_event(zvl::make_event<zvl::feature_parameters>(params));
        return frame;
    }

    const zvl::full_image_t& image() const { return m_image; }

private:
    // The ID is part of the event type, so the same mask pixels can be stored under 454 and 455 as
    // two distinct events. The member mask is copied, and only the local copy is moved away.
    template <int ID>
    void add_mask(zvl::frame_data& frame) const
    {
        zvl::byte_mask m;
        m.width = m.height = mask_size;
        m.mask = m_mask;
        m.transformation = m_mask_transform;
        frame.add_event(zvl::make_event<zvl::byte_mask_event<ID>>(std::move(m)));
    }

    zvl::full_image_t m_image;
    zvl::transformation m_mask_transform;
    std::vector<std::uint8_t> m_mask;
    zvl::face_data m_face;
};

// Reads width, height and the NV12 flag in the order frame_sizes passes them. The source is built
// before timing starts; post selects postprocess() over process().
template <class Feature, bool post>
void BM_feature(benchmark::State& state)
{
    const face_frame source(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), state.range(2) != 0);
    bench::run_feature<Feature, post>(state, source);
}

// Reference: the whole camera frame converted once from NV12.
void BM_reference_nv12_to_rgb(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    // NV12 stores a full luma plane followed by half as many rows of chroma, so 720 lines become
    // 1080 rows of one channel. The output is allocated by the first conversion and reused
    // afterwards.
    cv::Mat nv12(h * 3 / 2, w, CV_8UC1, cv::Scalar(128)), rgb;
    for (auto _ : state) {
        cv::cvtColor(nv12, rgb, cv::COLOR_YUV2RGB_NV12);
        benchmark::DoNotOptimize(rgb.data);
    }
}

// Reference: the whole camera frame warped once.
void BM_reference_warp_affine(benchmark::State& state)
{
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    cv::Mat src(h, w, CV_8UC4, cv::Scalar(150, 150, 150, 255)), dst;
    // A turn of about 3 degrees with a slight shrink puts samples between source pixels, so the
    // bilinear interpolation has real work to do.
    const cv::Matx23f m(0.98f, 0.05f, 3.f, -0.05f, 0.98f, 7.f);
    for (auto _ : state) {
        cv::warpAffine(src, dst, m, src.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, 0);
        benchmark::DoNotOptimize(dst.data);
    }
}

// One tracked face per frame, after calibration.
void BM_action_units_per_face(benchmark::State& state)
{
    zvl::features::actionunits feature;
    zvl::face_data face;
    face.detected = 1;
    face.vertices.assign(zvl::features::base_shape.begin(), zvl::features::base_shape.end());
    face.latents.assign(36, 0.f);
    auto next = std::make_shared<zvl::frame_data>();
    // Captures the face by reference and wraps a copy of it in a new frame. It is also called in
    // the timed loop, so its cost is included there.
    auto frame_with_face = [&] {
        auto frame = std::make_shared<zvl::frame_data>();
        auto result = zvl::make_event<zvl::zor_recognition_result>();
        result->faces = {face};
        frame->add_event(std::move(result));
        return frame;
    };
    // Sixty untimed frames go through the same feature object that is timed below, so the state it
    // builds up from them is in place before measurement.
    for (int i = 0; i < 60; ++i)
        feature.postprocess(frame_with_face(), next);
    for (auto _ : state) {
        auto frame = frame_with_face();
        feature.postprocess(frame, next);
        benchmark::DoNotOptimize(frame.get());
    }
}

// Registers four runs, NV12 before RGBA at each size. The argument order must match the
// state.range() indices read in BM_feature.
void frame_sizes(benchmark::internal::Benchmark* b)
{
    for (auto [w, h] : {std::pair{1280, 720}, std::pair{1920, 1080}})
        for (int nv12 : {1, 0})
            b->Args({w, h, nv12});
    b->ArgNames({"w", "h", "nv12"})->Unit(benchmark::kMicrosecond);
}

// Has no format argument, since the reference benchmarks read only width and height.
void reference_sizes(benchmark::internal::Benchmark* b)
{
    b->Args({1280, 720})->Args({1920, 1080})->ArgNames({"w", "h"})->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_reference_nv12_to_rgb)->Apply(reference_sizes);
BENCHMARK(BM_reference_warp_affine)->Apply(reference_sizes);
// The frown detector is timed through its post-processing step; the three features after it are
// timed through process().
BENCHMARK(BM_feature<zvl::features::frown_detector, true>)->Name("frown_detector")->Apply(frame_sizes);
BENCHMARK(BM_feature<zvl::features::lips_glare, false>)->Name("lips_glare")->Apply(frame_sizes);
BENCHMARK(BM_feature<zvl::features::teeth_tone, false>)->Name("teeth_tone")->Apply(frame_sizes);
BENCHMARK(BM_feature<zvl::features::lips_shine, false>)->Name("lips_shine")->Apply(frame_sizes);
// Takes no sizes because its frames carry a face but no camera image.
BENCHMARK(BM_action_units_per_face)->Unit(benchmark::kMicrosecond);

} // namespace
