#pragma once

// A uniform camera image of the given size, NV12 or RGBA, for the feature
// benchmarks.

#include <zvl/types/frame_data.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/types/planar_image.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace bench {

inline zvl::full_image_t camera_image(int w, int h, bool nv12)
{
    const auto uw = static_cast<std::uint32_t>(w), uh = static_cast<std::uint32_t>(h);
    if (nv12) {
        auto y = zvl::make_color_plane(uw * uh);
        auto uv = zvl::make_color_plane(2 * zvl::chroma_width(uw) * zvl::chroma_height(uh));
        std::fill_n(y.get(), uw * uh, std::uint8_t{150});
        std::fill_n(uv.get(), 2 * zvl::chroma_width(uw) * zvl::chroma_height(uh), std::uint8_t{128});
        return zvl::full_image_t(zvl::yuv_image_t(std::move(y), std::move(uv), {}, zvl::image_format(uw, uh), {}));
    }
    auto pixels = zvl::make_color_plane(uw * uh * 4);
    std::fill_n(pixels.get(), uw * uh * 4, std::uint8_t{150});
    return zvl::full_image_t(
        zvl::bpc8_image_t(std::move(pixels), zvl::interfaces::pixel_format::rgba, zvl::image_format(uw, uh)));
}

// Times one feature over frames made by source.make(): its processing step,
// or with post its post-processing step towards an empty next frame.
template <class Feature, bool post, class Source>
void run_feature(benchmark::State& state, const Source& source)
{
    Feature feature;
    auto next = std::make_shared<zvl::frame_data>();
    for (auto _ : state) {
        auto frame = source.make();
        if constexpr (post)
            feature.postprocess(frame, next);
        else
            feature.process(frame);
        benchmark::DoNotOptimize(frame.get());
    }
}

} // namespace bench
