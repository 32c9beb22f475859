// The C pop of a photo processor's kept result (status 2): a frame holding a
// 1280 x 720 camera image and a 1280 x 720 background mask, handed to the
// host as its own copy. Against: a memcpy of the mask's bytes, the one
// copy a host needs to keep the result apart from the processor's.

#include "zvl/c_interface/internal/handles.hpp"
#include "zvl/c_interface/internal/player_handles.hpp"

#include <zvl/c_api.h>
#include <zvl/interfaces/feature.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_events.hpp>
#include <zvl/types/identified_class.hpp>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int k_width = 1280;
constexpr int k_height = 720;
// One byte per pixel, 921,600 in all. It is also the unit of both throughput figures below, so
// they can be compared directly.
constexpr std::size_t k_mask_bytes = static_cast<std::size_t>(k_width) * k_height;

// Adds a frame-sized background mask to every frame it processes.
class background_mask_feature final : public zvl::interfaces::feature {
public:
    // The type's own id serves as the feature id. The benchmark passes the same value to
    // set_features to switch this feature on.
    unsigned long get_id() const override
    {
        return zvl::identified_class<unsigned long, background_mask_feature>::static_type_id();
    }
    std::string get_name() const override { return "BackgroundMask"; }
    bool get_aux_flag() const override { return true; }
    void clean() override {}
    void process(const std::shared_ptr<zvl::interfaces::frame_data>& frame) override
    {
        // The nine numbers are an identity matrix: the mask has the camera picture's size, so no
        // scaling or shift is needed between them. Every call builds a new mask filled with 0x7f.
        frame->add_background_mask(
            {k_width, k_height, 0, false, {1, 0, 0, 0, 1, 0, 0, 0, 1}, std::vector<std::uint8_t>(k_mask_bytes, 0x7f)});
    }
    void postprocess(const std::shared_ptr<zvl::interfaces::frame_data>&,
                     const std::shared_ptr<zvl::interfaces::frame_data>&) override
    {}
};

void photo_processor_pop_of_a_kept_result(benchmark::State& state)
{
    const char* folders[] = {ZVL_BENCH_RESOURCES_DIR, nullptr};
    zvl_utility_manager* utility = zvl_utility_manager_init(folders, nullptr);
    zvl_effect_player_configuration_t player_configuration{};
    player_configuration.fx_width = k_width;
    player_configuration.fx_height = k_height;
    player_configuration.audio_off = true;
    zvl_effect_player* player = zvl_effect_player_create(&player_configuration, nullptr);
    auto mask_feature = std::make_shared<background_mask_feature>();
    // The C functions used here take no custom feature, so the benchmark goes through the handle
    // to the C++ engine. The feature is added first and then selected by its id.
    auto& engine = player->player->recognizer_engine();
    engine.add_feature(mask_feature, {});
    engine.set_features({mask_feature->get_id()});

    zvl_processor_configuration* configuration = zvl_processor_configuration_create(nullptr);
    zvl_processor_configuration_set_use_future_filter(configuration, false, nullptr);
    zvl_frame_processor* processor = zvl_frame_processor_create_photo_processor(configuration, nullptr);
    // The processor is attached before the photo is pushed, so the photo is handled by the player
    // whose engine holds the mask feature.
    zvl_effect_player_set_frame_processor(player, processor, nullptr);

    // The camera picture is RGBA, four bytes per pixel: 921,600 * 4 = 3,686,400 bytes.
    std::vector<std::uint8_t> pixels(k_mask_bytes * 4, 0x60);
    const zvl_bpc8_image_t image{
        pixels.data(), {k_width, k_height, zvl_camera_orientation_deg_0, false, 0}, zvl_pixel_format_rgba};
    zvl_frame_data* input = zvl_frame_data_init(nullptr);
    zvl_frame_data_set_bpc8_img(input, &image, nullptr);
    zvl_frame_processor_push(processor, input, nullptr);
    zvl_frame_data_release(input);
    // The first pop takes the newly processed photo, with status 0. Only after it do pops return
    // the kept result, with status 2, which is the case to be measured.
    zvl_processor_result_t first = zvl_frame_processor_pop(processor, nullptr);
    if (first.status != 0)
        state.SkipWithError("the photo was not processed");
    zvl_frame_data_release(first.frame_data);

    zvl_processor_result_t check = zvl_frame_processor_pop(processor, nullptr);
    // Checked once outside the timing: without a kept frame that really carries the mask, the loop
    // would measure a nearly empty call. After SkipWithError the loop body does not run, but the
    // clean-up below still does.
    if (check.status != 2 || check.frame_data == nullptr ||
        check.frame_data->data.find_event<zvl::background_mask_event>() == nullptr)
        state.SkipWithError("the kept result holds no background mask");
    zvl_frame_data_release(check.frame_data);

    for (auto _ : state) {
        zvl_processor_result_t kept = zvl_frame_processor_pop(processor, nullptr);
        benchmark::DoNotOptimize(kept.frame_data);
        // Each pop hands over a frame of its own, so each has to be released or memory would grow
        // with every iteration. The release is part of the measured time.
        zvl_frame_data_release(kept.frame_data);
    }
    // Only the mask's bytes are counted, although the popped frame also holds the camera image.
    // The time of handling that image therefore shows up as a lower rate than the reference's.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * k_mask_bytes));

    // Torn down in the reverse order of creation: processor, configuration, player and, last, the
    // utilities that the others were created under.
    zvl_frame_processor_destroy(processor);
    zvl_processor_configuration_destroy(configuration);
    zvl_effect_player_destroy(player);
    zvl_utility_manager_release(utility);
}
BENCHMARK(photo_processor_pop_of_a_kept_result)->Unit(benchmark::kMicrosecond);

void reference_memcpy_of_the_mask(benchmark::State& state)
{
    const std::vector<std::uint8_t> mask(k_mask_bytes, 0x7f);
    for (auto _ : state) {
        // Fresh storage each time, as the host's copy would be.
        auto copy = std::make_unique_for_overwrite<std::uint8_t[]>(k_mask_bytes);
        // The storage was left uninitialised, so the loop times an allocation, one copy and a
        // free, with no clearing pass.
        std::memcpy(copy.get(), mask.data(), k_mask_bytes);
        benchmark::DoNotOptimize(copy.get());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * k_mask_bytes));
}
BENCHMARK(reference_memcpy_of_the_mask)->Unit(benchmark::kMicrosecond);

} // namespace
