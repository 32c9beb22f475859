// The C recognizer's costs against the engine under it, in one run:
// reading a mask record through the C getter against a bare lookup of the
// mask plus the same matrix products, and a synchronous push and pop of a
// 1280 x 720 frame (background feature, generated stand-in network) through
// the C functions against the engine's own push and pop.

#include <zvl/c_api.h>

#include "zvl/c_interface/internal/handles.hpp"

#include <zvl/recognizer/recognizer.hpp>
#include <zvl/types/event_pool.hpp>
#include <zvl/types/frame_events.hpp>
#include <zvl/types/image_factories.hpp>
#include <zvl/utils/resource_manager.hpp>

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t k_width = 1280;
constexpr std::uint32_t k_height = 720;

// Both push-and-pop benchmarks take their network from this folder. The C recognizer gets the
// plain path, the engine gets it as a file URL.
const std::string models = std::string(ZVL_BENCH_MODELS_DIR) + "/bg_constant_0.5";

// A frame with a camera image and a 256 x 144 background mask.
struct mask_frame {
    zvl_frame_data* handle = zvl_frame_data_init(nullptr);
    // Three bytes per pixel, for RGB. The destructor's body releases the handle before this member
    // is destroyed, so the pixels are valid for the handle's whole life.
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(std::size_t(k_width) * k_height * 3, 80);

    mask_frame()
    {
        zvl_bpc8_image_t image{
            pixels.data(), {k_width, k_height, zvl_camera_orientation_deg_0, false, 0}, zvl_pixel_format_rgb};
        zvl_frame_data_set_bpc8_img(handle, &image, nullptr);
        zvl::byte_mask mask;
        mask.width = 256;
        mask.height = 144;
        mask.mask.assign(256 * 144, 128);
        // Maps camera coordinates, with the origin at the picture's centre, onto the mask grid.
        // The scale is 256 / 1280 = 0.2, so (0, 0) lands on (128, 72) and the corner (-640, -360)
        // on (0, 0).
        mask.transformation =
            zvl::transformation({-640, -360, 1280, 720}, {0, 0, 256, 144}, zvl::transformation::deg_0, false, false);
        // The mask is put straight into the C++ frame behind the handle, so the getter can be
        // measured without running a recognizer.
        handle->data.add_event(zvl::make_event<zvl::background_mask_event>(std::move(mask)));
    }
    ~mask_frame() { zvl_frame_data_release(handle); }
};

void c_mask_record(benchmark::State& state)
{
    mask_frame frame;
    for (auto _ : state) {
        zvl_segmentation_mask_data_t m =
            zvl_frame_data_get_segmentation_mask_data(frame.handle, zvl_segmentation_mask_background, nullptr);
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(c_mask_record);

void reference_mask_lookup_and_products(benchmark::State& state)
{
    mask_frame frame;
    const zvl::frame_data& data = frame.handle->data;
    for (auto _ : state) {
        // Both lookups are used without a null check: mask_frame puts the image and the mask into
        // every frame it makes.
        const auto* mask = data.find_event<zvl::background_mask_event>();
        const auto* image = data.find_event<zvl::full_image_t>();
        const zvl::pixel_rect grid{0, 0, std::int32_t(mask->width), std::int32_t(mask->height)};
        // The steps apply from left to right: from the -1..1 square to the mask grid, back through
        // the inverse to camera coordinates, then to the -1..1 square over the camera picture. The
        // centre (0, 0) becomes (128, 72) on the grid and (0, 0) in camera coordinates.
        const zvl::transformation n =
            zvl::transformation({-1, -1, 2, 2}, grid, zvl::transformation::deg_0, false, true) >>
            mask->transformation.inverse() >>
            zvl::transformation(image->full_roi, {-1, -1, 2, 2}, zvl::transformation::deg_0, false, true);
        // Handing over the matrix keeps the compiler from dropping the products, whose result is
        // not used otherwise.
        benchmark::DoNotOptimize(n.get_mat());
        benchmark::DoNotOptimize(mask->mask.data());
    }
}
BENCHMARK(reference_mask_lookup_and_products);

// The environment both push-and-pop benchmarks run in.
struct environment {
    environment() { zvl_recognizer_env_init(nullptr); }
    ~environment() { zvl_recognizer_env_release(); }
};

environment& shared_environment()
{
    // Set up by whichever benchmark asks first and released at program exit, after the recognizers
    // local to the benchmarks are gone. The set-up falls outside both timed loops.
    static environment env;
    return env;
}

std::vector<std::uint8_t> camera_pixels()
{
    std::vector<std::uint8_t> pixels(std::size_t(k_width) * k_height * 3);
    // A fixed pattern, so both benchmarks get identical pictures. The cast keeps the low eight
    // bits: i = 100 gives 3100 / 7 = 442, stored as 186.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(i * 31 / 7);
    return pixels;
}

void c_push_pop_background(benchmark::State& state)
{
    shared_environment();
    zvl_recognizer* recognizer = zvl_recognizer_init(models.c_str(), 0, nullptr);
    if (recognizer == nullptr) {
        state.SkipWithError("no recognizer");
        return;
    }
    const zvl_features_id_t ids = zvl_recognizer_get_features_id();
    zvl_recognizer_set_features(recognizer, &ids.background, 1, nullptr);
    const std::vector<std::uint8_t> pixels = camera_pixels();
    const zvl_bpc8_image_t image{
        pixels.data(), {k_width, k_height, zvl_camera_orientation_deg_0, false, 0}, zvl_pixel_format_rgb};
    zvl_frame_data* frame = zvl_frame_data_init(nullptr);
    for (auto _ : state) {
        // One frame handle serves as both input and output: the pop writes into the frame that was
        // pushed, so the camera image is set again before each push.
        zvl_frame_data_set_bpc8_img(frame, &image, nullptr);
        zvl_recognizer_push_frame_data(recognizer, frame);
        // The pop directly follows the push, so a missing frame is an error. The break still
        // reaches the two releases below.
        if (!zvl_recognizer_pop_frame_data(recognizer, frame)) {
            state.SkipWithError("no frame popped");
            break;
        }
    }
    zvl_frame_data_release(frame);
    zvl_recognizer_release(recognizer);
}
// Wall-clock time is used because the default, the main thread's CPU time, would leave out work
// done on other threads.
BENCHMARK(c_push_pop_background)->Unit(benchmark::kMillisecond)->UseRealTime();

void reference_engine_push_pop_background(benchmark::State& state)
{
    shared_environment();
    zvl::recognizer recognizer(zvl::interfaces::recognizer_mode::synchronous);
    zvl::recognizer::impl& engine = recognizer.engine();
    // The same resource folder, found through the environment's manager.
    zvl::scoped_singleton<zvl::resource_manager>::instance().add_resource_path("file://" + models);
    // Features are chosen after the model folder has been added, so that the resources can be
    // found there.
    engine.set_features({zvl::interfaces::recognizer::get_feature_id(zvl::interfaces::feature_id::background)});
    const std::vector<std::uint8_t> pixels = camera_pixels();
    const zvl::image_format format(k_width, k_height, zvl::camera_orientation::deg_0, false, 0);
    zvl::frame_data frame;
    for (auto _ : state) {
        // The engine's caller also hands it a picture it may keep.
        zvl::color_plane copy = zvl::make_color_plane_for_overwrite(pixels.size());
        // The image made next uses these bytes without copying them. Its release callback does
        // nothing itself, but it captures copy and so keeps the plane alive for as long as the
        // image needs it. The row stride is 1280 * 3 = 3840 bytes.
        std::memcpy(copy.get(), pixels.data(), pixels.size());
        frame.add_event(zvl::make_event<zvl::full_image_t>(zvl::make_full_image_from_nonplanar_bpc8_no_copy(
            format, zvl::interfaces::pixel_format::rgb, copy.get(), k_width * 3, [copy] {})));
        engine.push_frame_data(frame);
        if (!engine.pop_frame_data(frame)) {
            state.SkipWithError("no frame popped");
            break;
        }
    }
}
BENCHMARK(reference_engine_push_pop_background)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
