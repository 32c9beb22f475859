// Script contexts, values and objects over the engine's C interface.

#include "zvl/js_engine/internal/jsc.hpp"
#include "zvl/js_engine/internal/modules/modules.hpp"
#include "zvl/js_engine/internal/protect_scope.hpp"

#include "zvl/utils/log.hpp"
#include "zvl/utils/sdk_config.hpp"

#include <jsc/jsc.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace zvl::js {

const log_tag& jsc::engine_tag()
{
    static const log_tag tag(jsc::log_tag_name);
    return tag;
}

namespace {

using jsc::engine_tag;

// Identity of the hidden context object's record.
const char internal_ctx_type = 0;

JSValueRef raw_or_undefined(JSContextRef ctx, JSValueRef val) noexcept
{
    return val != nullptr ? val : JSValueMakeUndefined(ctx);
}

// Optimised code otherwise learns of the time limit through a signal, which
// some loops never see: they would run on past the limit for ever. Polling
// costs a check per loop iteration. The engine takes options only before
// its first use in the process.
void make_loops_poll_for_the_time_limit()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (!jsc_options_set_boolean("usePollingTraps", TRUE))
            log_warning(engine_tag(), "Script loops may not stop at the time limit: the engine is in use already");
    });
}

} // namespace

namespace jsc {

JSStringRef name_string() noexcept
{
    static JSStringRef str = JSStringCreateWithUTF8CString("name");
    return str;
}

JSStringRef length_string() noexcept
{
    static JSStringRef str = JSStringCreateWithUTF8CString("length");
    return str;
}

JSStringRef internal_ctx_string() noexcept
{
    static JSStringRef str = JSStringCreateWithUTF8CString("zvl.internal.ctx");
    return str;
}

JSValueRef make_type_error(JSContextRef ctx, std::string_view text) noexcept
{
    try {
        string_ref message{std::string(text)};
        JSValueRef arg = JSValueMakeString(ctx, message.get());
        JSObjectRef global = JSContextGetGlobalObject(ctx);
        string_ref type_error_name("TypeError");
        JSValueRef ctor = JSObjectGetProperty(ctx, global, type_error_name.get(), nullptr);
        if (JSValueIsObject(ctx, ctor)) {
            JSObjectRef ctor_obj = JSValueToObject(ctx, ctor, nullptr);
            if (ctor_obj != nullptr && JSObjectIsConstructor(ctx, ctor_obj)) {
                JSObjectRef err = JSObjectCallAsConstructor(ctx, ctor_obj, 1, &arg, nullptr);
                if (err != nullptr)
                    return err;
            }
        }
        return JSObjectMakeError(ctx, 1, &arg, nullptr);
    } catch (...) {
        return JSValueMakeUndefined(ctx);
    }
}

std::string current_exception_text()
{
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

} // namespace jsc

float to_float(double d) noexcept
{
    if (std::isfinite(d) && std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max()))
        return d > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}

std::string to_std_string(JSStringRef str, bool release)
{
    if (str == nullptr)
        return {};
    size_t size = JSStringGetMaximumUTF8CStringSize(str);
    std::unique_ptr<char[]> buffer(new char[size]());
    JSStringGetUTF8CString(str, buffer.get(), size);
    if (release)
        JSStringRelease(str);
    return std::string(buffer.get());
}

// ---- value ----------------------------------------------------------------

value::value(context& ctx, const std::string& text) : m_ctx(ctx.js_context())
{
    jsc::string_ref str(text);
    m_val = JSValueMakeString(m_ctx, str.get());
}

value value::null(context& ctx) noexcept { return {ctx.js_context(), JSValueMakeNull(ctx.js_context())}; }
value value::undefined(context& ctx) noexcept { return {ctx.js_context(), JSValueMakeUndefined(ctx.js_context())}; }
value value::boolean(context& ctx, bool b) noexcept
{
    return {ctx.js_context(), JSValueMakeBoolean(ctx.js_context(), b)};
}
value value::number(context& ctx, double d) noexcept
{
    return {ctx.js_context(), JSValueMakeNumber(ctx.js_context(), d)};
}

val_type value::type() const noexcept
{
    if (m_val == nullptr)
        return val_type::undefined;
    switch (JSValueGetType(m_ctx, m_val)) {
    case kJSTypeUndefined:
        return val_type::undefined;
    case kJSTypeNull:
        return val_type::null;
    case kJSTypeBoolean:
        return val_type::boolean;
    case kJSTypeNumber:
        return val_type::number;
    case kJSTypeString:
        return val_type::string;
    case kJSTypeObject:
        return val_type::object;
    default:
        return val_type::other;
    }
}

bool value::is_array() const noexcept { return m_val != nullptr && JSValueIsArray(m_ctx, m_val); }

bool value::is_function() const noexcept
{
    if (m_val == nullptr || !JSValueIsObject(m_ctx, m_val))
        return false;
    return JSObjectIsFunction(m_ctx, JSValueToObject(m_ctx, m_val, nullptr));
}

bool value::to_bool() const noexcept { return m_val != nullptr && JSValueToBoolean(m_ctx, m_val); }

double value::to_number() const noexcept
{
    if (m_val == nullptr)
        return std::nan("");
    // No exception slot: a throwing valueOf is dropped and gives NaN.
    return JSValueToNumber(m_ctx, m_val, nullptr);
}

std::optional<std::string> value::try_to_string() const
{
    JSValueRef exception = nullptr;
    JSStringRef str = JSValueToStringCopy(m_ctx, raw_or_undefined(m_ctx, m_val), &exception);
    if (str == nullptr || exception != nullptr) {
        if (str != nullptr)
            JSStringRelease(str);
        return std::nullopt;
    }
    return to_std_string(str, true);
}

object value::to_object() const noexcept
{
    if (m_val == nullptr)
        return {m_ctx, nullptr};
    switch (JSValueGetType(m_ctx, m_val)) {
    case kJSTypeUndefined:
    case kJSTypeNull:
        return {m_ctx, nullptr};
    // An object value is its own object reference.
    case kJSTypeObject:
        return {m_ctx, const_cast<JSObjectRef>(m_val)};
    default:
        break;
    }
    JSValueRef exception = nullptr;
    JSObjectRef obj = JSValueToObject(m_ctx, m_val, &exception);
    if (exception != nullptr) {
        context::check_exception(m_ctx, exception);
        return {m_ctx, nullptr};
    }
    return {m_ctx, obj};
}

std::size_t value::array_length() const
{
    if (!is_array())
        log_error(engine_tag(), "Bad js::value cast to std::vector<value>");
    if (m_val == nullptr || !JSValueIsObject(m_ctx, m_val))
        return 0;
    JSObjectRef obj = JSValueToObject(m_ctx, m_val, nullptr);
    JSValueRef length = JSObjectGetProperty(m_ctx, obj, jsc::length_string(), nullptr);
    // A length that is no number (a missing one included) counts as the
    // most negative count, which no vector can have.
    double n = length != nullptr ? JSValueToNumber(m_ctx, length, nullptr) : std::nan("");
    n = std::trunc(n);
    if (std::isnan(n) || n < 0 || n > static_cast<double>(max_array_length))
        throw std::length_error("vector");
    return static_cast<std::size_t>(n);
}

value value::element(std::size_t index) const noexcept
{
    if (m_val == nullptr || !JSValueIsObject(m_ctx, m_val))
        return {m_ctx, JSValueMakeUndefined(m_ctx)};
    JSObjectRef obj = JSValueToObject(m_ctx, m_val, nullptr);
    JSValueRef exception = nullptr;
    JSValueRef element = JSObjectGetPropertyAtIndex(m_ctx, obj, static_cast<unsigned>(index), &exception);
    if (exception != nullptr)
        context::check_exception(m_ctx, exception);
    return {m_ctx, raw_or_undefined(m_ctx, element)};
}

std::vector<value> value::to_vector() const
{
    std::size_t n = array_length();
    std::vector<value> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        out.push_back(element(i));
    return out;
}

std::unordered_map<std::string, value> value::to_map() const
{
    std::unordered_map<std::string, value> out;
    visit_properties([&out](std::string name, const value& v) { out.emplace(std::move(name), v); });
    return out;
}

void value::visit_properties(const std::function<void(std::string name, const value& v)>& visit) const
{
    if (m_val == nullptr || !JSValueIsObject(m_ctx, m_val))
        log_error(engine_tag(), "Bad js::value cast to std::unordered_map<std::string, value>");
    object obj = to_object();
    if (obj.empty())
        return;
    JSPropertyNameArrayRef names = JSObjectCopyPropertyNames(m_ctx, obj.get());
    size_t count = JSPropertyNameArrayGetCount(names);
    try {
        for (size_t i = 0; i < count; ++i) {
            JSStringRef name = JSPropertyNameArrayGetNameAtIndex(names, i);
            JSValueRef exception = nullptr;
            JSValueRef property = JSObjectGetProperty(m_ctx, obj.get(), name, &exception);
            if (exception != nullptr)
                context::check_exception(m_ctx, exception);
            visit(to_std_string(name, false), value{m_ctx, raw_or_undefined(m_ctx, property)});
        }
    } catch (...) {
        JSPropertyNameArrayRelease(names);
        throw;
    }
    JSPropertyNameArrayRelease(names);
}

value value::make_array(context& ctx, const std::vector<value>& elements)
{
    JSContextRef c = ctx.js_context();
    std::vector<JSValueRef> raw;
    raw.reserve(elements.size());
    // Values of this context are used as they are; an empty value becomes
    // undefined.
    for (const value& e : elements)
        raw.push_back(raw_or_undefined(c, e.get()));
    JSValueRef exception = nullptr;
    JSObjectRef array = JSObjectMakeArray(c, raw.size(), raw.data(), &exception);
    if (context::check_exception(c, exception) || array == nullptr)
        return {};
    return {c, array};
}

bool value::operator==(const value& other) const noexcept
{
    val_type t = type();
    if (t != other.type())
        return false;
    switch (t) {
    case val_type::undefined:
    case val_type::null:
        return true;
    case val_type::boolean:
        return to_bool() == other.to_bool();
    case val_type::number:
        return to_float(to_number()) == to_float(other.to_number());
    case val_type::string:
        try {
            return try_to_string() == other.try_to_string();
        } catch (...) {
            return false;
        }
    case val_type::object:
    case val_type::other:
        return JSValueIsStrictEqual(m_ctx, m_val, other.m_val);
    }
    return false;
}

void value::protect() const noexcept
{
    if (m_val != nullptr)
        JSValueProtect(m_ctx, m_val);
}

void value::unprotect() const noexcept
{
    if (m_val != nullptr)
        JSValueUnprotect(m_ctx, m_val);
}

// ---- object ---------------------------------------------------------------

value object::as_value() const noexcept { return {m_ctx, m_obj}; }

object object::make_plain(context& ctx) noexcept
{
    return {ctx.js_context(), JSObjectMake(ctx.js_context(), nullptr, nullptr)};
}

bool object::set_property(const std::string& name, const value& v) const
{
    jsc::string_ref str(name);
    JSValueRef exception = nullptr;
    JSObjectSetProperty(m_ctx, m_obj, str.get(), raw_or_undefined(m_ctx, v.get()),
                        kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete, &exception);
    return context::check_exception(m_ctx, exception);
}

value object::get_property(const std::string& name) const
{
    jsc::string_ref str(name);
    JSValueRef exception = nullptr;
    JSValueRef result = JSObjectGetProperty(m_ctx, m_obj, str.get(), &exception);
    context::check_exception(m_ctx, exception);
    return {m_ctx, raw_or_undefined(m_ctx, result)};
}

void object::set_element(std::size_t index, const value& v) const
{
    JSValueRef exception = nullptr;
    JSObjectSetPropertyAtIndex(m_ctx, m_obj, static_cast<unsigned>(index), raw_or_undefined(m_ctx, v.get()),
                               &exception);
    context::check_exception(m_ctx, exception);
}

void object::add_object(const std::string& name) const
{
    jsc::string_ref str(name);
    JSObjectSetProperty(m_ctx, m_obj, str.get(), JSObjectMake(m_ctx, nullptr, nullptr), kJSPropertyAttributeNone,
                        nullptr);
}

void object::set_private(void* data, bind::finaliser_callback finaliser, const void* type_id) const
{
    auto record = std::make_unique<private_record>();
    record->data = data;
    record->finaliser = std::move(finaliser);
    record->type_id = type_id;
    if (!JSObjectSetPrivate(m_obj, record.get())) {
        log_error(engine_tag(), "can't set private data to the object instance");
        return;
    }
    record.release();
}

private_record* object::get_private() const noexcept
{
    if (m_record != nullptr)
        return m_record;
    return m_obj != nullptr ? static_cast<private_record*>(JSObjectGetPrivate(m_obj)) : nullptr;
}

value object::call(context& ctx, const value& fn, const std::vector<value>& args)
{
    JSContextRef c = ctx.js_context();
    std::vector<JSValueRef> raw;
    raw.reserve(args.size());
    for (const value& a : args)
        raw.push_back(raw_or_undefined(c, a.get()));
    object target = fn.to_object();
    if (target.empty())
        return {};
    const context::call_scope calling(ctx);
    ctx.settle();
    JSValueRef exception = nullptr;
    JSValueRef result = JSObjectCallAsFunction(c, target.get(), nullptr, raw.size(), raw.data(), &exception);
    ctx.settle();
    if (context::check_exception(c, exception))
        return {};
    return {c, result};
}

value object::call_if_exists(context& ctx, const std::string& name, const std::vector<value>& args)
{
    JSContextRef c = ctx.js_context();
    // Reading the property may run script (a getter, a proxy) and with it
    // the collector, while the arguments live only in native memory.
    protect_scope protect;
    for (const value& a : args)
        protect.add(a);
    JSObjectRef global = JSContextGetGlobalObject(c);
    jsc::string_ref str(name);
    const context::call_scope calling(ctx);
    ctx.settle();
    if (!JSObjectHasProperty(c, global, str.get()))
        return value::null(ctx);
    JSValueRef exception = nullptr;
    JSValueRef fn = JSObjectGetProperty(c, global, str.get(), &exception);
    if (context::check_exception(c, exception))
        return {};
    object target = value{c, fn}.to_object();
    if (target.empty())
        return {};
    std::vector<JSValueRef> raw;
    raw.reserve(args.size());
    for (const value& a : args)
        raw.push_back(raw_or_undefined(c, a.get()));
    ctx.settle();
    JSValueRef result = JSObjectCallAsFunction(c, target.get(), global, raw.size(), raw.data(), &exception);
    ctx.settle();
    if (context::check_exception(c, exception))
        return {};
    return {c, result};
}

// ---- context --------------------------------------------------------------

context::context(resource_context& resources)
    : m_resources(resources), m_modules(std::make_unique<module_state>()),
      m_time_limit(current_script_limits().call_time)
{
    make_loops_poll_for_the_time_limit();
    m_group = JSContextGroupCreate();
    // A script can allocate gigabytes within one call's time: the process's
    // growth is looked at every tenth of a second of it.
    m_periods_per_call = static_cast<int>(std::max<std::int64_t>(1, m_time_limit.count() / 100));
    m_heap_limit = current_script_limits().heap_bytes;
    m_growth_limit = m_heap_limit * 2;
    // The engine measures each outermost entry on its own, so the bound is
    // per call: native code calling in again gets a fresh allowance.
    m_period_seconds = std::chrono::duration<double>(m_time_limit).count() / m_periods_per_call;
    JSContextGroupSetExecutionTimeLimit(m_group, m_period_seconds, &context::stop_at_time_limit, this);
    m_ctx = JSGlobalContextCreateInGroup(m_group, nullptr);
    m_global = JSContextGetGlobalObject(m_ctx);

    JSClassDefinition definition = kJSClassDefinitionEmpty;
    definition.className = "zvl.internal.ctx";
    definition.finalize = jsc::finalize_object;
    m_internal_class = JSClassCreate(&definition);
    object hidden{m_ctx, JSObjectMake(m_ctx, m_internal_class, nullptr)};
    hidden.set_private(this, nullptr, &internal_ctx_type);
    global_object().set_property("zvl.internal.ctx", hidden.as_value());
}

context::~context()
{
    m_life.reset();
    unregister_module_directories();
    for (auto& [key, fn] : m_pending_callbacks)
        fn.unprotect();
    m_pending_callbacks.clear();
    for (auto& [function, js_class] : m_function_classes)
        JSValueUnprotect(m_ctx, function);
    m_function_classes.clear();

    // Objects still alive are finalised while the group is released; their
    // records carry their own finalisers, so the class table may go first.
    for (auto& [name, entry] : m_classes)
        JSClassRelease(entry.js_class);
    for (JSClassRef retired : m_retired_classes)
        JSClassRelease(retired);
    m_class_by_ref.clear();
    m_class_by_type.clear();
    m_classes.clear();

    JSGlobalContextRelease(m_ctx);
    JSContextGroupRelease(m_group);
    JSClassRelease(m_internal_class);
    m_global_functions.clear();
}

object context::global_object() const noexcept { return {m_ctx, m_global}; }

value context::evaluate_script(const std::string& script, const std::string& source_url, int starting_line)
{
    jsc::string_ref text(script);
    std::unique_ptr<jsc::string_ref> url;
    if (!source_url.empty())
        url = std::make_unique<jsc::string_ref>(source_url);
    const call_scope calling(*this);
    settle();
    JSValueRef exception = nullptr;
    JSValueRef result =
        JSEvaluateScript(m_ctx, text.get(), nullptr, url ? url->get() : nullptr, starting_line, &exception);
    settle();
    if (check_exception(m_ctx, exception) || result == nullptr || JSValueIsUndefined(m_ctx, result))
        return value::null(*this);
    return {m_ctx, result};
}

bool context::check_exception(JSContextRef ctx, JSValueRef exception)
{
    if (exception == nullptr)
        return false;
    std::string text = to_std_string(JSValueToStringCopy(ctx, exception, nullptr), true);
    if (text.empty())
        text = "Unrecoverable JS engine error.";
    log_error(engine_tag(), "JavaScriptCore fatal error: %s", text.c_str());
    return true;
}

context* context::from_js_context(JSContextRef ctx)
{
    JSObjectRef global = JSContextGetGlobalObject(ctx);
    JSValueRef exception = nullptr;
    JSValueRef hidden = JSObjectGetProperty(ctx, global, jsc::internal_ctx_string(), &exception);
    if (hidden == nullptr || JSValueIsUndefined(ctx, hidden) || JSValueIsNull(ctx, hidden)) {
        log_error(engine_tag(), "ctx has no internal ctx");
        return nullptr;
    }
    check_exception(ctx, exception);
    JSObjectRef obj = JSValueToObject(ctx, hidden, nullptr);
    auto* record = obj != nullptr ? static_cast<private_record*>(JSObjectGetPrivate(obj)) : nullptr;
    if (record == nullptr || record->type_id != &internal_ctx_type || record->data == nullptr) {
        log_error(engine_tag(), "bad try to get internal ctx");
        return nullptr;
    }
    return static_cast<context*>(record->data);
}

// Runs on the thread running the script, inside the engine, after each
// period of the call's processor time. It reads the process's size; only
// when the process has grown by the growth bound since the call's first
// period (or since the last measurement) is the heap measured, and the call
// is stopped only when the scripts hold more than the heap limit: growth of
// the collector's slack or of other threads lets the call go on. Returning
// false lets the call go on for another period.
bool context::stop_at_time_limit(JSContextRef, void* self) noexcept
{
    auto* ctx = static_cast<context*>(self);
    if (++ctx->m_periods >= ctx->m_periods_per_call) {
        ctx->m_time_limit_hit = true;
        ctx->m_stop_pending = true;
        return true;
    }
    const std::size_t resident = ctx->m_process.read().resident_bytes;
    if (resident != 0 && ctx->m_resident_at_first_period == 0)
        ctx->m_resident_at_first_period = resident;
    else if (resident > ctx->m_resident_at_first_period + ctx->m_growth_limit) {
        const std::size_t held = ctx->heap_size();
        if (held > ctx->m_heap_limit) {
            log_error(engine_tag(), "A script call was stopped holding %zu MiB, past the script heap limit of %zu MiB",
                      held >> 20, ctx->m_heap_limit >> 20);
            ctx->m_growth_stop = true;
            ctx->m_stop_pending = true;
            return true;
        }
        // Growth that is not the scripts' own counts anew from here.
        const std::size_t measured = ctx->m_process.read().resident_bytes;
        ctx->m_resident_at_first_period = measured != 0 ? measured : resident;
    }
    // The engine asks once per setting: the next period is set anew.
    JSContextGroupSetExecutionTimeLimit(ctx->m_group, ctx->m_period_seconds, &context::stop_at_time_limit, ctx);
    return false;
}

void context::restart_call_allowance() noexcept
{
    m_periods = 0;
    m_resident_at_first_period = 0;
}

context::call_scope::call_scope(context& ctx) noexcept : m_ctx(ctx)
{
    if (m_ctx.m_call_depth++ == 0)
        m_ctx.restart_call_allowance();
}

context::call_scope::~call_scope()
{
    // An entry the engine makes for native code outside these scopes (a
    // conversion, a getter) counts from here.
    if (--m_ctx.m_call_depth == 0)
        m_ctx.restart_call_allowance();
}

void context::settle() noexcept
{
    if (!std::exchange(m_stop_pending, false))
        return;
    // A stop that lands in a promise job, which the engine runs as the call
    // returns, stays pending for the next call, and calling a function with
    // it pending aborts the process: an empty evaluation takes it.
    JSStringRef nothing = JSStringCreateWithUTF8CString("");
    JSValueRef ignored = nullptr;
    JSEvaluateScript(m_ctx, nothing, nullptr, nullptr, 1, &ignored);
    JSStringRelease(nothing);
}

bool context::take_time_limit_hit()
{
    settle();
    return std::exchange(m_time_limit_hit, false);
}

void context::collect_garbage() { JSSynchronousGarbageCollectForDebugging(m_ctx); }

std::size_t context::heap_size()
{
    JSObjectRef statistics = JSGetMemoryUsageStatistics(m_ctx);
    if (statistics == nullptr)
        return 0;
    // Array buffers and strings keep their bytes outside the cells the
    // collector counts as its heap: both together are what a script holds.
    double total = 0;
    for (const char* name : {"heapSize", "extraMemorySize"}) {
        jsc::string_ref key(name);
        JSValueRef size = JSObjectGetProperty(m_ctx, statistics, key.get(), nullptr);
        const double bytes = size != nullptr ? JSValueToNumber(m_ctx, size, nullptr) : 0.0;
        if (std::isfinite(bytes) && bytes > 0)
            total += bytes;
    }
    return static_cast<std::size_t>(total);
}

std::uint64_t context::add_pending_callback(const value& fn)
{
    std::uint64_t key = m_next_callback_key++;
    auto [it, inserted] = m_pending_callbacks.emplace(key, fn);
    it->second.protect();
    return key;
}

bool context::call_pending_callback(std::uint64_t key, const std::vector<value>& args)
{
    auto it = m_pending_callbacks.find(key);
    if (it == m_pending_callbacks.end())
        return false;
    // Leave the table first so that a callback firing the same key again
    // finds nothing; the local copy stays protected until the call returns.
    value fn = it->second;
    m_pending_callbacks.erase(it);
    object::call(*this, fn, args);
    fn.unprotect();
    return true;
}

void context::drop_pending_callback(std::uint64_t key) noexcept
{
    auto it = m_pending_callbacks.find(key);
    if (it == m_pending_callbacks.end())
        return;
    it->second.unprotect();
    m_pending_callbacks.erase(it);
}

} // namespace zvl::js
