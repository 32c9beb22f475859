// One update of the legacy script runtime with a tracked 68-landmark face
// (the triggers, the global "onZORUpdate" with both arrays, the mirroring,
// the rotation, the animation scheduling) against building the same two
// arrays with the engine's C interface and calling the global directly.

#include "zvl/js_engine/scripting/rigo_binding.hpp"
#include "zvl/test_support/scene_double.hpp"
#include "zvl/types/event_pool.hpp"
#include "zvl/types/frame_data.hpp"
#include "zvl/types/zor_recognition_result.hpp"
#include "zvl/utils/resource_manager.hpp"

#include <JavaScriptCore/JavaScript.h>
#include <benchmark/benchmark.h>
#include <glm/gtc/quaternion.hpp>

#include <memory>
#include <vector>

namespace {

// Measures what the script runtime adds to a bare JavaScriptCore call. Both benchmarks install the
// same handler once, before the loop, and feed it the same constant face: one through a frame
// holding a recognition event, the other through arrays it builds itself. The handler only adds up
// lengths, so little of the time is the script's own work.
constexpr const char* handler =
    "var seen = 0;"
    "function onZORUpdate(landmarks, latents) { seen += landmarks.length + latents.length; }";

constexpr std::size_t k_landmark_floats = 68 * 2;
constexpr std::size_t k_latents = 50;
// The direct call passes the latents from this index on, 50 - 19 = 31 values, so with the 136
// landmark floats each call adds 167 to seen.
constexpr std::size_t k_first_shape_latent = 19;

// Scene access with nothing in it: the lists are empty and no entity has a world matrix, so an
// update finds no parameters or images here to work on.
class no_extras final : public zvl::scripting::legacy_scene_access {
public:
    std::pair<std::uint32_t, std::uint32_t> drawing_area() const override { return {720, 1280}; }
    std::vector<std::shared_ptr<zvl::interfaces::parameter>> global_parameters() const override { return {}; }
    std::optional<zvl::interfaces::mat4x4> world_matrix(const std::shared_ptr<zvl::interfaces::entity>&) const override
    {
        return std::nullopt;
    }
    std::vector<std::shared_ptr<zvl::interfaces::image>> images() const override { return {}; }
};

zvl::face_data tracked_face()
{
    zvl::face_data face;
    face.detected = 1;
    face.landmarks.assign(k_landmark_floats, 0.5f);
    face.latents.assign(k_latents, 0.25f);
    return face;
}

void legacy_update(benchmark::State& state)
{
    zvl::resource_context resources;
    zvl::test::scene_double scene;
    zvl::scripting::rigo_binding engine(resources, scene, {}, std::make_shared<no_extras>());
    engine.context.evaluate_script(handler);
    zvl::frame_data frame;
    auto result = zvl::make_event<zvl::zor_recognition_result>();
    result->faces = {tracked_face()};
    // The event is added once and the same frame goes into every update, so making the result is
    // not timed.
    frame.add_event(std::move(result));
    for (auto _ : state)
        engine.update(frame, glm::quat(1, 0, 0, 0), 0);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(legacy_update);

// Builds a script array from values[first] to the end. first must not exceed values.size(), as the
// unsigned subtraction would wrap to a huge reserve.
JSValueRef numbers(JSContextRef c, const std::vector<float>& values, std::size_t first)
{
    std::vector<JSValueRef> items;
    items.reserve(values.size() - first);
    for (std::size_t i = first; i < values.size(); ++i)
        items.push_back(JSValueMakeNumber(c, values[i]));
    return JSObjectMakeArray(c, items.size(), items.data(), nullptr);
}

void direct_call(benchmark::State& state)
{
    zvl::resource_context resources;
    zvl::js::context ctx(resources);
    ctx.evaluate_script(handler);
    JSContextRef c = ctx.js_context();
    // Looked up once, outside the timing; the global property keeps the function alive for the
    // collector.
    JSObjectRef on_zor = ctx.global_object().get_property("onZORUpdate").to_object().get();
    const zvl::face_data face = tracked_face();
    for (auto _ : state) {
        JSValueRef landmarks = numbers(c, face.landmarks, 0);
        // Building the second array allocates and may start a collection, so the first is
        // protected until the call returns. Each protect needs its unprotect, or every iteration
        // would leave an array behind.
        JSValueProtect(c, landmarks);
        JSValueRef args[2] = {landmarks, numbers(c, face.latents, k_first_shape_latent)};
        benchmark::DoNotOptimize(JSObjectCallAsFunction(c, on_zor, nullptr, 2, args, nullptr));
        JSValueUnprotect(c, landmarks);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(direct_call);

} // namespace
