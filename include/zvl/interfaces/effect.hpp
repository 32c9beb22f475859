#pragma once

#include <zvl/sdk_export.h>

#include <cstdint>
#include <memory>
#include <string>

namespace zvl::interfaces {

// Receives the result of one asynchronous script evaluation, on the render
// thread.
class ZVL_SDK_EXPORT js_callback {
public:
    virtual ~js_callback() = default;
    virtual void on_result(const std::string& result) = 0;
};

// One effect as the host sees it. Handles observe the running effect without
// owning it: once the effect is released, every call does nothing and
// answers a fixed default.
class ZVL_SDK_EXPORT effect {
public:
    virtual ~effect() = default;

    // The effect folder URL, with a trailing "/".
    virtual std::string url() = 0;
    // The scene's name, empty while there is no scene.
    virtual std::string scene_name() = 0;
    // Queued: calls a script function by its dotted name with one text
    // parameter at the next draw.
    virtual void call_js_method(const std::string& method, const std::string& param) = 0;
    // Queued: evaluates the script at the next draw and hands the result to
    // the callback (which may be empty).
    virtual void eval_js(const std::string& script, std::shared_ptr<js_callback> callback) = 0;
    // Render thread only.
    virtual std::string eval_js_sync(const std::string& script) = 0;
    virtual void reset() = 0;
    virtual void run_render_tasks() = 0;
    // Reads the configuration (`config` when not empty, otherwise the
    // folder's "config.json") and builds the scene.
    virtual void load(const std::string& url, const std::string& config) = 0;
    virtual void activate(std::int32_t effect_width, std::int32_t effect_height, std::int32_t surface_width,
                          std::int32_t surface_height) = 0;
    // 0 not started, 1 loading, 2 loaded, 3 failed; any thread.
    virtual std::int32_t state() = 0;
    // The GPU back end's native device, null when there is none.
    virtual void* native_device() = 0;
};

} // namespace zvl::interfaces
