#pragma once

#include "zvl/js_engine/js_binder.hpp"
#include "zvl/js_engine/js_engine.hpp"
#include "zvl/js_engine/scripting/event_listener.hpp"
#include "zvl/js_engine/scripting/heap_watch.hpp"
#include "zvl/js_engine/scripting/scripting_objects.hpp"

#include <glm/fwd.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zvl {
class frame_data;
class touch_event;
class gesture_event;
class action_key_event;
} // namespace zvl

namespace zvl::scripting {

// A named event with its script arguments, ready to emit. The empty event
// (no name, no arguments) stands for nothing to emit. The arguments are not
// protected from the collector: emit or call with them before the script
// heap is used again.
struct script_event {
    std::string name;
    std::vector<js::value> args;

    bool empty() const noexcept { return name.empty(); }
};

// A recognised hand gesture, 1 to 5.
struct hand_gesture_event {
    std::uint32_t gesture = 0;
};

// The base of the effect script runtimes: one script context with its
// module object "zvl" (holding the global "require", the scripting classes,
// "log" and the instances eventListener, ruler, heartRateMonitor,
// pupillaryDistance and teethTone), the event listener through which
// scripts subscribe, the measurement records and the texts that describe
// the effect's script.
//
// Constructed on the thread that loads the effect; from activation on,
// every operation runs on the render thread. No lock.
class script_engine {
public:
    // `resources` is the effect's resource context: its folders are where
    // module names resolve. It must outlive the engine.
    explicit script_engine(resource_context& resources);
    virtual ~script_engine();
    script_engine(const script_engine&) = delete;
    script_engine& operator=(const script_engine&) = delete;

    virtual void activate() = 0;
    virtual void update(const frame_data& frame, glm::quat rotation, unsigned long long frame_time_ns) = 0;
    virtual void late_update(const frame_data& frame) = 0;
    virtual js::value eval(const std::string& script) = 0;

    // Input and recording notifications, emitted as named events.
    virtual void on_touches(const std::shared_ptr<touch_event>& event);
    virtual void on_gesture(const std::shared_ptr<gesture_event>& event);
    virtual void on_hand_gesture(hand_gesture_event& event);
    virtual void on_key(const std::shared_ptr<action_key_event>& event);
    virtual void on_video_record_start();
    virtual void on_video_record_finish();

    // "onTouchesBegan" ... "onTouchesCancelled" with one array of Touch.
    script_event make_touches_event(const std::shared_ptr<touch_event>& event);
    // By gesture kind; an event whose payload is not of the kind's form is
    // the empty event.
    script_event make_gesture_event(const std::shared_ptr<gesture_event>& event);
    // "onKeyDown" or "onKeyUp" with the key code.
    script_event make_key_event(const std::shared_ptr<action_key_event>& event);

    // Emits "onReadPixel" with the pixel read back on request.
    void on_read_pixel(std::uint32_t pixel);

    // Per-frame helpers of the derived runtimes. "onZORUpdate" with the first
    // face's landmarks and its latents from index 19 on (empty below 20
    // latents); the empty event without a valid first face.
    script_event make_zor_update_event(const frame_data& frame);
    // Refreshes each measurement record whose event the frame carries; the
    // others keep their values.
    void update_measurements(const frame_data& frame);

    void emit(const script_event& event);

    // Evaluates the preamble followed directly by the entry script, in one
    // evaluation; without an entry point, the preamble alone. The entry
    // point resolves like a module name, inside the effect's folders; its
    // folder becomes the first place `require` looks. Raises for a refused
    // name or a missing file; script errors give null (logged).
    js::value run_entry_script();

    js::context context;
    js::bind::module module;
    event_listener listener;
    ruler ruler_record;
    heart_rate_monitor heart_rate_record;
    pupillary_distance pupillary_distance_record;
    teeth_tone teeth_tone_record;
    // Against the process-wide heap limit of when the engine was made.
    heap_watch heap;
    std::string script_type;
    std::string entry_point;
    std::string preamble;
};

} // namespace zvl::scripting
