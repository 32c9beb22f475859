#pragma once

// Engine headers and helpers shared by the engine implementation units; not
// for other libraries.

#include "zvl/js_engine/js_engine.hpp"

#include <JavaScriptCore/JavaScript.h>

#include <cstdint>
#include <string_view>

// The engine's run-time bound and heap statistics. The library exports
// these, but the header that declares them is not installed with it; the
// declarations follow the engine's own.
extern "C" {
typedef bool (*JSShouldTerminateCallback)(JSContextRef ctx, void* context);
JS_EXPORT void JSContextGroupSetExecutionTimeLimit(JSContextGroupRef group, double limit,
                                                   JSShouldTerminateCallback callback, void* context);
JS_EXPORT void JSContextGroupClearExecutionTimeLimit(JSContextGroupRef group);
// An object with, among others, the number "heapSize": the bytes the
// collector holds, buffers reported to it included. Collects first, so it
// is slow.
JS_EXPORT JSObjectRef JSGetMemoryUsageStatistics(JSContextRef ctx);
// A full collection, finalisers run, before it returns.
JS_EXPORT void JSSynchronousGarbageCollectForDebugging(JSContextRef ctx);
}

namespace zvl {
class log_tag;
}

namespace zvl::js::jsc {

inline constexpr const char* log_tag_name = "java script";

// The one log tag of the engine's units.
const log_tag& engine_tag();

// Engine strings made once per process for the names read on hot paths.
JSStringRef name_string() noexcept;         // "name"
JSStringRef length_string() noexcept;       // "length"
JSStringRef internal_ctx_string() noexcept; // "zvl.internal.ctx"

// An engine string of a UTF-8 text, released at scope end.
class string_ref {
public:
    explicit string_ref(const char* text) : m_str(JSStringCreateWithUTF8CString(text)) {}
    explicit string_ref(const std::string& text) : string_ref(text.c_str()) {}
    ~string_ref() { JSStringRelease(m_str); }
    string_ref(const string_ref&) = delete;
    string_ref& operator=(const string_ref&) = delete;
    JSStringRef get() const noexcept { return m_str; }

private:
    JSStringRef m_str;
};

// A new TypeError of the given text, for failures a callback hands back to
// the script instead of letting a native exception cross the engine.
JSValueRef make_type_error(JSContextRef ctx, std::string_view text) noexcept;

// The text of the exception being handled, for the same purpose.
std::string current_exception_text();

// The slot of a call whose name has none (past the slot table).
inline constexpr std::uint32_t no_slot = 0xFFFFFFFFu;

// The call callback of native functions named `name` and its slot: one per
// distinct name, falling back to dispatch_call (which reads the function's
// "name") and no_slot once the slots run out.
struct call_slot {
    JSObjectCallAsFunctionCallback callback;
    std::uint32_t slot;
};
call_slot call_slot_for(const std::string& name);
inline JSObjectCallAsFunctionCallback call_callback_for(const std::string& name)
{
    return call_slot_for(name).callback;
}

// Routes a call of the native function `name` (call slot `slot`) by its
// receiver's class.
JSValueRef dispatch_named_call(std::string_view name, std::uint32_t slot, JSContextRef ctx, JSObjectRef function,
                               JSObjectRef self, size_t argc, const JSValueRef argv[], JSValueRef* exception);

// Engine callbacks shared by every registered class and native function.
JSValueRef dispatch_call(JSContextRef ctx, JSObjectRef function, JSObjectRef self, size_t argc, const JSValueRef argv[],
                         JSValueRef* exception);
JSObjectRef dispatch_construct(JSContextRef ctx, JSObjectRef constructor, size_t argc, const JSValueRef argv[],
                               JSValueRef* exception);
JSValueRef dispatch_get_property(JSContextRef ctx, JSObjectRef obj, JSStringRef name, JSValueRef* exception);
bool dispatch_set_property(JSContextRef ctx, JSObjectRef obj, JSStringRef name, JSValueRef val, JSValueRef* exception);
void finalize_object(JSObjectRef obj);
// Lists a registered class's methods and accessor properties, in
// declaration order, for enumeration.
void list_property_names(JSContextRef ctx, JSObjectRef obj, JSPropertyNameAccumulatorRef names);

} // namespace zvl::js::jsc
