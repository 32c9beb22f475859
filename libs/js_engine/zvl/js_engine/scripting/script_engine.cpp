/*
 * Sets up a script context with its module, and turns native input and per-frame recognition
 * results into named script events. Each `make_*` method builds an event or gives back the empty
 * one, and `emit` drops the empty one, so the `on_*` handlers just chain the two. Measurements
 * take another path: they are stored in records that scripts read when they like, and no event is
 * sent. Event arguments live on the script heap, which shapes the order of steps wherever more
 * than one object is made.
 */
#include "zvl/js_engine/scripting/script_engine.hpp"

#include "zvl/js_engine/internal/modules/modules.hpp"
#include "zvl/types/frame_data.hpp"
#include "zvl/types/frame_events.hpp"
#include "zvl/types/shared_events.hpp"
#include "zvl/types/zor_recognition_result.hpp"
#include "zvl/utils/resource_manager.hpp"
#include "zvl/utils/scoped_singleton.hpp"
#include "zvl/utils/sdk_config.hpp"

#include <array>
#include <string_view>
#include <utility>
#include <variant>

namespace zvl::scripting {

namespace {

// Latents before this index describe the head pose, not the face shape.
constexpr std::size_t first_shape_latent = 19;

// Indexed by phase - 1, so the order must follow the phase numbers 1 to 4.
constexpr std::array<std::string_view, 4> touch_event_names = {"onTouchesBegan", "onTouchesMoved", "onTouchesEnded",
                                                               "onTouchesCancelled"};

// Copies the values from index `first` to the end into a script array; `first` at or past the size
// gives an empty array.
js::value numbers(js::context& ctx, const std::vector<float>& values, std::size_t first)
{
    std::vector<js::value> items;
    for (std::size_t i = first; i < values.size(); ++i)
        items.push_back(js::value::number(ctx, values[i]));
    return js::value::make_array(ctx, items);
}

// The payload of the expected form, or nothing.
template <class T>
const T* payload_as(const gesture_event& event)
{
    // Null when the variant holds another type, which the callers take as an event to drop.
    return std::get_if<T>(&event.payload);
}

} // namespace

// `module` and `listener` are built on `context`, so `context` must stay declared before them in
// the class.
script_engine::script_engine(resource_context& resources)
    : context(resources), module(context), listener(context), heap(current_script_limits().heap_bytes)
{
    register_js_require(context);
    // The classes come first, because the instances below are exposed under these class names.
    register_scripting_classes(module);
    // From here on the module is given addresses of this engine's own members, so they are good
    // only while the engine lives.
    expose_instance_to_js(module, "EventListener", &listener);
    expose_instance_to_js(module, "Ruler", &ruler_record);
    expose_instance_to_js(module, "HeartRateMonitor", &heart_rate_record);
    expose_instance_to_js(module, "PupillaryDistance", &pupillary_distance_record);
    expose_instance_to_js(module, "TeethTone", &teeth_tone_record);
}

// Members go in reverse order of declaration: the records and the listener before the module, and
// the context last.
script_engine::~script_engine() = default;

void script_engine::emit(const script_event& event)
{
    // Lets a maker answer `{}` for unusable input without each caller having to test for it.
    if (!event.empty())
        listener.emit(event.name, event.args);
}

// Calls the virtual `eval`, which is pure in this class, so it must not run from this constructor.
js::value script_engine::run_entry_script()
{
    if (entry_point.empty())
        return eval(preamble);
    js::engine::resolved_module entry = js::engine::resolve_module_path(context, entry_point);
    auto& resources = scoped_singleton<resource_manager>::instance();
    // Nothing is put between the two texts, so a preamble must end in a way that lets the script's
    // first token follow. The path is already resolved, hence the default resource context.
    return eval(preamble + resources.read_resource_text("file://" + entry.path, resource_context{}));
}

script_event script_engine::make_touches_event(const std::shared_ptr<touch_event>& event)
{
    // The range check guards the name lookup at the end: phase 2 gives index 1, "onTouchesMoved",
    // while 0 and 5 give the empty event.
    if (!event || event->phase < 1 || event->phase > touch_event_names.size())
        return {};
    std::vector<js::value> touches;
    touches.reserve(event->touches.size());
    // Each element goes into a protected list as it is made, so that the
    // collector keeps it until the array holds it.
    for (const auto& [id, point] : event->touches) {
        // Scripts get a fresh copy of the point, so changing it leaves the native event as it was.
        js::value item = js::bind::js_traits<std::shared_ptr<touch>>::to_js(
            context, std::make_shared<touch>(touch{point.x, point.y, static_cast<long long>(point.id)}));
        item.protect();
        touches.push_back(item);
    }
    js::value array = js::value::make_array(context, touches);
    // Undoes the one `protect` made per item; the array now refers to the items, but is itself
    // unprotected.
    for (const js::value& item : touches)
        item.unprotect();
    return {std::string(touch_event_names[event->phase - 1]), {array}};
}

script_event script_engine::make_gesture_event(const std::shared_ptr<gesture_event>& event)
{
    if (!event)
        return {};
    auto number = [this](double d) { return js::value::number(context, d); };
    // The kind picks the event name and the payload type it needs: a swipe takes a pair of
    // integers, a scale a float. Both must agree for an event to result.
    switch (event->kind) {
    case gesture_event::long_tap:
    case gesture_event::double_tap:
        if (const auto* position = payload_as<point2d>(*event)) {
            const char* name = event->kind == gesture_event::long_tap ? "onLongTapGesture" : "onDoubleTapGesture";
            return {name, {number(position->x), number(position->y)}};
        }
        return {};
    case gesture_event::swipe:
        if (const auto* direction = payload_as<std::pair<std::int64_t, std::int64_t>>(*event))
            return {"onSwipeGesture",
                    {number(static_cast<double>(direction->first)), number(static_cast<double>(direction->second))}};
        return {};
    case gesture_event::scale:
    case gesture_event::rotation:
        if (const auto* amount = payload_as<float>(*event)) {
            const char* name = event->kind == gesture_event::scale ? "onScaleGesture" : "onRotationGesture";
            return {name, {number(*amount)}};
        }
        return {};
    case gesture_event::ended:
        if (const auto* text = payload_as<std::string>(*event))
            return {"onGestureEnded", {js::value(context, *text)}};
        return {};
    }
    // Reached only by a kind value that has no case above.
    return {};
}

script_event script_engine::make_key_event(const std::shared_ptr<action_key_event>& event)
{
    if (!event)
        return {};
    switch (event->action) {
    case action_key_event::key_down:
        return {"onKeyDown", {js::value::number(context, event->key_code)}};
    case action_key_event::key_up:
        return {"onKeyUp", {js::value::number(context, event->key_code)}};
    }
    return {};
}

// Building and emitting in one expression leaves no other script heap use between them, as the
// unprotected arguments require.
void script_engine::on_touches(const std::shared_ptr<touch_event>& event) { emit(make_touches_event(event)); }

void script_engine::on_gesture(const std::shared_ptr<gesture_event>& event) { emit(make_gesture_event(event)); }

void script_engine::on_hand_gesture(hand_gesture_event& event)
{
    // The default value 0 means no gesture and is dropped here, as is anything above 5.
    if (event.gesture >= 1 && event.gesture <= 5)
        emit({"onHandGesture", {js::value::number(context, event.gesture)}});
}

void script_engine::on_key(const std::shared_ptr<action_key_event>& event) { emit(make_key_event(event)); }

// An event without arguments still goes out, since `empty()` looks at the name alone.
void script_engine::on_video_record_start() { emit({"onVideoRecordStart", {}}); }

void script_engine::on_video_record_finish() { emit({"onVideoRecordFinish", {}}); }

void script_engine::on_read_pixel(std::uint32_t pixel) { emit({"onReadPixel", {js::value::number(context, pixel)}}); }

script_event script_engine::make_zor_update_event(const frame_data& frame)
{
    const auto* result = frame.find_event<zor_recognition_result>();
    // The order of the tests matters: `front()` may only be called once the list is known to have
    // a face.
    if (result == nullptr || result->faces.empty() || result->faces.front().detected == 0)
        return {};
    const face_data& face = result->faces.front();
    // The first array stays reachable through the protected second call's
    // arguments only once both exist; protect it meanwhile.
    js::value landmarks = numbers(context, face.landmarks, 0);
    landmarks.protect();
    // With 25 latents this passes indices 19 to 24, six numbers; with 19 or fewer the start equals
    // the size and the array is empty.
    js::value latents = numbers(context, face.latents,
                                face.latents.size() > first_shape_latent ? first_shape_latent : face.latents.size());
    // Both arrays are unprotected from here on, so the caller has to emit the event right away.
    landmarks.unprotect();
    return {"onZORUpdate", {landmarks, latents}};
}

// Each event type is looked up on its own, so a frame may refresh several records or none.
void script_engine::update_measurements(const frame_data& frame)
{
    if (const auto* ruler = frame.find_event<ruler_event>())
        ruler_record.set_value(ruler->value);
    if (const auto* pulse = frame.find_event<pulse_event>())
        heart_rate_record.set(static_cast<std::int32_t>(pulse->value.progress), pulse->value.value);
    if (const auto* distance = frame.find_event<pupillary_distance_event>())
        pupillary_distance_record.set_value(distance->value);
    if (const auto* teeth = frame.find_event<teeth_color_data>())
        teeth_tone_record.set(static_cast<float>(teeth->color[0]), static_cast<float>(teeth->color[1]),
                              static_cast<float>(teeth->color[2]));
}

} // namespace zvl::scripting
