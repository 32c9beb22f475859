// The per-frame road of the scene script runtime (face tracking, "onUpdate"
// and "onLateUpdate" with their frame objects, the measurements; one
// subscriber each for the two updates) against calling the two subscribed
// functions straight through the engine; and registering the script API
// into a new context against making the context alone.

#include "zvl/js_engine/api/register_api.hpp"
#include "zvl/js_engine/scripting/scene_js_binding.hpp"
#include "zvl/test_support/scene_double.hpp"
#include "zvl/types/event_pool.hpp"
#include "zvl/types/frame_data.hpp"
#include "zvl/types/frame_events.hpp"
#include "zvl/types/zor_recognition_result.hpp"
#include "zvl/utils/resource_manager.hpp"

#include <JavaScriptCore/JavaScript.h>
#include <benchmark/benchmark.h>
#include <glm/gtc/quaternion.hpp>

namespace {

constexpr const char* subscribers = "var frames = 0;"
                                    "function onUpdate() { ++frames; }"
                                    "function onLateUpdate() { ++frames; }";

// A tracked face of 136 landmarks (x, y each) and 50 latents, with a ruler.
void fill_frame(zvl::frame_data& frame)
{
    auto result = zvl::make_event<zvl::zor_recognition_result>();
    zvl::face_data face;
    face.detected = 1;
    face.landmarks.resize(136 * 2, 0.5f);
    face.latents.resize(50, 0.25f);
    result->faces = {face};
    frame.add_event(std::move(result));
    frame.add_event(zvl::make_event<zvl::ruler_event>(1.f));
}

void runtime_frame(benchmark::State& state)
{
    zvl::resource_context resources;
    zvl::test::scene_double scene;
    zvl::scripting::scene_js_binding engine(resources, scene, {});
    engine.eval(subscribers);
    engine.eval("zvl.eventListener.on('onUpdate', onUpdate); zvl.eventListener.on('onLateUpdate', onLateUpdate);");
    zvl::frame_data frame;
    fill_frame(frame);
    for (auto _ : state) {
        engine.update(frame, glm::quat(1, 0, 0, 0), 0);
        engine.late_update(frame);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(runtime_frame);

void direct_calls(benchmark::State& state)
{
    zvl::resource_context resources;
    zvl::js::context ctx(resources);
    ctx.evaluate_script(subscribers);
    JSContextRef c = ctx.js_context();
    JSObjectRef update = ctx.global_object().get_property("onUpdate").to_object().get();
    JSObjectRef late_update = ctx.global_object().get_property("onLateUpdate").to_object().get();
    for (auto _ : state) {
        benchmark::DoNotOptimize(JSObjectCallAsFunction(c, update, nullptr, 0, nullptr, nullptr));
        benchmark::DoNotOptimize(JSObjectCallAsFunction(c, late_update, nullptr, 0, nullptr, nullptr));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(direct_calls);

// A new context with its module, with or without the script API.
template <bool WithApi>
void new_context(benchmark::State& state)
{
    for (auto _ : state) {
        zvl::resource_context resources;
        zvl::js::context ctx(resources);
        zvl::js::bind::module module(ctx);
        if constexpr (WithApi)
            zvl::register_api(module, {});
    }
}
BENCHMARK(new_context<true>)->Name("register_api_per_context");
BENCHMARK(new_context<false>)->Name("context_alone");

} // namespace
