#pragma once

// Timing a configuration reader against the JSON library alone: each
// iteration reads the same text into a new scene of a 720 x 1280 surface
// (the scene, its asset manager and the reader are made and dropped outside
// the timing).

#include <zvl/scene/asset_manager.hpp>
#include <zvl/scene/scene.hpp>
#include <zvl/scene/internal/scene_json_deserializer_2/scene_json_deserializer_2.hpp>
#include <zvl/types/event_manager.hpp>

#include "bench_effect_folder.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace zvl::bench {

// `builtin_folder`, when given, is searched too: the library's own
// resource folder, for the kinds whose creation reads built-in shaders.
inline void time_config_reads(benchmark::State& state, const std::string& folder_prefix, const std::string& text,
                              std::int64_t items_per_read, const std::string& builtin_folder = {})
{
    struct surface final : asset_manager_delegate {
        std::pair<std::uint32_t, std::uint32_t> get_surface_size() override { return {720, 1280}; }
    };

    effect_folder effect(folder_prefix, std::string());
    if (!builtin_folder.empty())
        effect.resources.add_resource_path("file://" + builtin_folder);
    surface delegate;
    event_manager events;
    for (auto _ : state) {
        state.PauseTiming();
        auto manager =
            std::make_shared<asset_manager>(delegate, unused<video_player>(), unused<audio_manager>(), effect.context);
        auto scene = std::make_shared<zvl::scene>("bench", events, manager, effect.context, extent{720, 1280},
                                                  extent{720, 1280}, interfaces::render_backend_type::opengl, true);
        // The reader keeps the scene alive: it is dropped with it, untimed.
        std::optional<scene_json_deserializer_2> reader(std::in_place,
                                                        std::pair<std::int32_t, std::int32_t>{720, 1280});
        scene_json_deserializer::activation_queue queue;
        std::optional<script_description> script;
        state.ResumeTiming();
        reader->deserialize("file://" + effect.path.string() + "/", nlohmann::json::parse(text, nullptr, true, true),
                            scene, queue, script);
        state.PauseTiming();
        reader.reset();
        queue = {};
        script.reset();
        scene.reset();
        manager.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * items_per_read);
}

// The reference: parsing the same text with the JSON library.
inline void time_json_parses(benchmark::State& state, const std::string& text, std::int64_t items_per_read)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(nlohmann::json::parse(text, nullptr, true, true));
    state.SetItemsProcessed(state.iterations() * items_per_read);
}

} // namespace zvl::bench
