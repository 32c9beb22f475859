// Registered classes, their instances and the engine callbacks that route
// calls, constructions, property accesses and finalisation back to native
// callbacks. Every callback catches everything: a native exception never
// crosses the engine; it becomes a script TypeError or a log line.

#include "zvl/js_engine/internal/call_refusal.hpp"
#include "zvl/js_engine/internal/js_engine_errors.hpp"
#include "zvl/js_engine/internal/jsc.hpp"

#include "zvl/utils/errors.hpp"
#include "zvl/utils/log.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zvl::js {

namespace {

using jsc::engine_tag;

private_record* record_of(JSObjectRef obj) noexcept
{
    return obj != nullptr ? static_cast<private_record*>(JSObjectGetPrivate(obj)) : nullptr;
}

void report_slot(JSContextRef ctx, JSValueRef* exception)
{
    if (exception != nullptr && *exception != nullptr)
        context::check_exception(ctx, *exception);
}

// The context of a callback: the one recorded in the object when it has a
// record, else through the hidden global.
context* context_for(JSContextRef ctx, const private_record* record)
{
    if (record != nullptr && record->owner != nullptr)
        return record->owner;
    return context::from_js_context(ctx);
}

// The arguments of one native call. Calls nest (a callback may run scripts
// that call back in), so each depth of this thread keeps a vector of its
// own whose storage outlives the call: a call allocates nothing once its
// depth has seen as many arguments.
class call_arguments {
public:
    call_arguments(JSContextRef ctx, size_t argc, const JSValueRef argv[])
    {
        // Calls without arguments, the most frequent, touch no thread
        // storage.
        if (argc == 0)
            return;
        m_stack = &t_stack;
        if (m_stack->depth == m_stack->vectors.size())
            m_stack->vectors.push_back(std::make_unique<std::vector<value>>());
        m_args = m_stack->vectors[m_stack->depth++].get();
        m_args->reserve(argc);
        for (size_t i = 0; i < argc; ++i)
            m_args->emplace_back(ctx, argv[i]);
    }
    ~call_arguments()
    {
        if (m_args == nullptr)
            return;
        --m_stack->depth;
        // A rare call with very many arguments does not pin its storage.
        if (m_args->capacity() > kept_capacity)
            std::vector<value>().swap(*m_args);
        else
            m_args->clear();
    }
    call_arguments(const call_arguments&) = delete;
    call_arguments& operator=(const call_arguments&) = delete;

    const std::vector<value>& get() const noexcept { return m_args != nullptr ? *m_args : k_none; }

private:
    static constexpr std::size_t kept_capacity = 64;
    static const std::vector<value> k_none;
    // One vector per depth, each at a fixed address while the stack grows.
    struct stack {
        std::vector<std::unique_ptr<std::vector<value>>> vectors;
        std::size_t depth = 0;
    };
    static thread_local stack t_stack;
    stack* m_stack = nullptr;
    std::vector<value>* m_args = nullptr;
};

thread_local call_arguments::stack call_arguments::t_stack;
const std::vector<value> call_arguments::k_none;

// Method rows run in place, without a copy of their callback. A callback
// may replace its own class (registration runs on the context's thread),
// so the rows of a class replaced while calls of this thread are running
// stay until the outermost of them returns.
thread_local std::size_t t_running_calls = 0;
thread_local std::vector<std::vector<bind::method_descriptor>>* t_retired_rows = nullptr;

class running_call {
public:
    running_call() noexcept { ++t_running_calls; }
    ~running_call()
    {
        if (--t_running_calls == 0 && t_retired_rows != nullptr) {
            delete t_retired_rows;
            t_retired_rows = nullptr;
        }
    }
    running_call(const running_call&) = delete;
    running_call& operator=(const running_call&) = delete;
};

// Takes the rows out of a definition about to be replaced; they stay valid
// for the calls still running them.
void retire_rows(bind::class_definition& replaced)
{
    if (t_running_calls == 0)
        return;
    if (t_retired_rows == nullptr)
        t_retired_rows = new std::vector<std::vector<bind::method_descriptor>>();
    t_retired_rows->push_back(std::move(replaced.methods));
}

// The row of a method called through `name` (call slot `slot`).
const bind::method_descriptor* find_method(const context::class_entry& entry, std::string_view name,
                                           std::uint32_t slot) noexcept
{
    const auto& methods = entry.definition.methods;
    if (slot != jsc::no_slot) {
        // A name keeps its slot for the whole process, so a row of this name
        // has this slot.
        const auto& slots = entry.method_slots;
        auto it = std::lower_bound(slots.begin(), slots.end(), slot,
                                   [](const auto& row, std::uint32_t wanted) { return row.first < wanted; });
        return it != slots.end() && it->first == slot ? &methods[it->second] : nullptr;
    }
    for (const auto& method : methods)
        if (method.name == name)
            return &method;
    return nullptr;
}

// The function's "name" as UTF-8 in `buffer` (or `spill` when longer).
std::string_view function_name(JSContextRef ctx, JSObjectRef function, char (&buffer)[128], std::string& spill)
{
    JSValueRef exception = nullptr;
    JSValueRef name = JSObjectGetProperty(ctx, function, jsc::name_string(), &exception);
    context::check_exception(ctx, exception);
    exception = nullptr;
    JSStringRef str = JSValueToStringCopy(ctx, name != nullptr ? name : JSValueMakeUndefined(ctx), &exception);
    context::check_exception(ctx, exception);
    if (str == nullptr)
        return {};
    if (JSStringGetMaximumUTF8CStringSize(str) <= sizeof buffer) {
        JSStringGetUTF8CString(str, buffer, sizeof buffer);
        JSStringRelease(str);
        return buffer;
    }
    spill = to_std_string(str, true);
    return spill;
}

JSValueRef result_of(JSContextRef ctx, const value& result) noexcept
{
    return result.get() != nullptr ? result.get() : JSValueMakeUndefined(ctx);
}

// A refusal the bound call left is thrown on to the script (the callback's
// guard makes it a script error with the refusal's text).
void throw_call_refusal()
{
    if (std::optional<std::string> text = bind::take_call_refusal())
        throw std::runtime_error(*text);
}

} // namespace

// ---- classes and instances ------------------------------------------------

namespace {

JSObjectRef define_function(JSContextRef ctx, JSObjectRef target, const std::string& name)
{
    jsc::string_ref str(name);
    JSObjectRef function = JSObjectMakeFunctionWithCallback(ctx, str.get(), jsc::call_callback_for(name));
    JSObjectSetProperty(ctx, target, str.get(), function, kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete,
                        nullptr);
    return function;
}

// Placeholders of declared properties: on class objects for all of them, on
// instances for those without a getter (the getter answers for the others).
// Runs before the object has its record, so that no accessor intercepts.
void define_placeholders(const object& target, const bind::class_definition& definition, bool class_object)
{
    for (const auto& property : definition.properties)
        if (class_object || !property.getter)
            target.add_object(property.name);
}

} // namespace

class_t context::register_class(const bind::class_definition& definition)
{
    // Methods are the engine's static functions of the class: every class
    // object and instance gets its own read-only, permanent function object
    // for a method when the method is first read, so making an instance
    // costs the same whatever the number of methods.
    std::vector<JSStaticFunction> functions;
    functions.reserve(definition.methods.size() + 1);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> method_slots;
    method_slots.reserve(definition.methods.size());
    for (std::size_t i = 0; i < definition.methods.size(); ++i) {
        const auto& method = definition.methods[i];
        const jsc::call_slot slot = jsc::call_slot_for(method.name);
        functions.push_back(
            {method.name.c_str(), slot.callback, kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete});
        if (slot.slot != jsc::no_slot)
            method_slots.emplace_back(slot.slot, static_cast<std::uint32_t>(i));
    }
    functions.push_back({nullptr, nullptr, 0});
    // Stable, so that of two rows of one name the first stays first.
    std::stable_sort(method_slots.begin(), method_slots.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    method_slots.erase(std::unique(method_slots.begin(), method_slots.end(),
                                   [](const auto& a, const auto& b) { return a.first == b.first; }),
                       method_slots.end());

    JSClassDefinition d = kJSClassDefinitionEmpty;
    d.className = definition.name.c_str();
    d.attributes = kJSClassAttributeNoAutomaticPrototype;
    d.staticFunctions = functions.data();
    d.getPropertyNames = jsc::list_property_names;
    d.finalize = jsc::finalize_object;
    // The engine consults property callbacks on every property access of
    // every object of the class; classes without declared properties go
    // without them.
    if (!definition.properties.empty()) {
        d.getProperty = jsc::dispatch_get_property;
        d.setProperty = jsc::dispatch_set_property;
    }
    if (definition.constructor)
        d.callAsConstructor = jsc::dispatch_construct;
    JSClassRef js_class = JSClassCreate(&d);

    auto [it, inserted] = m_classes.try_emplace(definition.name);
    class_entry& entry = it->second;
    if (!inserted) {
        // Objects of the replaced class may live on; the engine class is
        // released with the context.
        m_class_by_ref.erase(entry.js_class);
        m_retired_classes.push_back(entry.js_class);
        retire_rows(entry.definition);
    }
    entry.js_class = js_class;
    entry.definition = definition;
    entry.method_slots = std::move(method_slots);
    m_class_by_ref[js_class] = &entry;
    m_class_by_type.clear();

    object class_object{m_ctx, JSObjectMake(m_ctx, js_class, nullptr)};
    define_placeholders(class_object, entry.definition, true);
    class_object.set_private(nullptr, nullptr, definition.type_id);
    if (private_record* record = class_object.get_private()) {
        record->owner = this;
        record->js_class = js_class;
        record->entry = &entry;
        record->is_class_object = true;
    }
    // The class object's functions are made now rather than on first read,
    // so each is known as belonging to this class wherever it is called from.
    for (const auto& method : entry.definition.methods) {
        value function = class_object.get_property(method.name);
        if (function.type() != val_type::object)
            continue;
        JSObjectRef function_ref = function.to_object().get();
        if (m_function_classes.try_emplace(function_ref, js_class).second)
            JSValueProtect(m_ctx, function_ref);
    }
    return class_t{class_object};
}

const context::class_entry* context::find_class(const std::string& name) const noexcept
{
    auto it = m_classes.find(name);
    return it != m_classes.end() ? &it->second : nullptr;
}

const context::class_entry* context::find_class_of_type(const char* name, const void* type_id)
{
    if (auto it = m_class_by_type.find(type_id); it != m_class_by_type.end())
        return it->second;
    std::string key(name);
    if (!key.empty() && key.back() == '*')
        key.pop_back();
    const class_entry* entry = find_class(key);
    if (entry != nullptr && entry->definition.type_id == type_id)
        m_class_by_type.emplace(type_id, entry);
    return entry;
}

class_t context::instantiate(const class_entry& entry, void* data)
{
    auto record = std::make_unique<private_record>();
    record->data = data;
    record->finaliser = entry.definition.finaliser;
    return instantiate(entry, std::move(record));
}

class_t context::instantiate(const class_entry& entry, std::unique_ptr<private_record> record)
{
    record->type_id = entry.definition.type_id;
    record->owner = this;
    record->js_class = entry.js_class;
    record->entry = &entry;
    const bool needs_placeholders =
        std::any_of(entry.definition.properties.begin(), entry.definition.properties.end(),
                    [](const bind::property_descriptor& property) { return !property.getter; });
    if (!needs_placeholders) {
        // Nothing to define first: the record goes in with the object, which
        // saves the engine a second entry per instance.
        object instance{m_ctx, JSObjectMake(m_ctx, entry.js_class, record.release())};
        return class_t{instance};
    }
    object instance{m_ctx, JSObjectMake(m_ctx, entry.js_class, nullptr)};
    define_placeholders(instance, entry.definition, false);
    if (!JSObjectSetPrivate(instance.get(), record.get()))
        log_error(engine_tag(), "can't set private data to the object instance");
    else
        record.release();
    return class_t{instance};
}

const context::class_entry* context::class_of(JSObjectRef obj) const noexcept
{
    return class_of_record(record_of(obj));
}

const context::class_entry* context::class_of_record(const private_record* record) const noexcept
{
    if (record == nullptr || record->owner != this)
        return nullptr;
    if (record->entry != nullptr)
        return record->entry->js_class == record->js_class ? record->entry : nullptr;
    auto it = m_class_by_ref.find(record->js_class);
    return it != m_class_by_ref.end() ? it->second : nullptr;
}

const context::class_entry* context::class_of_function(JSObjectRef function) const noexcept
{
    auto it = m_function_classes.find(function);
    if (it == m_function_classes.end())
        return nullptr;
    auto entry = m_class_by_ref.find(it->second);
    return entry != m_class_by_ref.end() ? entry->second : nullptr;
}

const bind::method_descriptor* context::find_global_function(std::string_view name) const noexcept
{
    auto it = m_global_functions.find(name);
    return it != m_global_functions.end() ? &it->second : nullptr;
}

void context::set_global_function(const bind::method_descriptor& method) { m_global_functions[method.name] = method; }

bool context::is_of_registered_class(JSObjectRef obj) const noexcept
{
    if (class_of(obj) != nullptr)
        return true;
    for (const auto& [name, entry] : m_classes)
        if (JSValueIsObjectOfClass(m_ctx, obj, entry.js_class))
            return true;
    return false;
}

void object::add_function(context& ctx, const bind::method_descriptor& method) const
{
    define_function(m_ctx, m_obj, method.name);
    // Objects of a class find their functions through the class at call time.
    if (!ctx.is_of_registered_class(m_obj))
        ctx.set_global_function(method);
}

namespace bind {

class_t make_instance(context& ctx, std::string class_name, void* data)
{
    if (!class_name.empty() && class_name.back() == '*')
        class_name.pop_back();
    const context::class_entry* entry = ctx.find_class(class_name);
    if (entry == nullptr)
        raise<std::logic_error>(js_engine_errors::engine_impl_unit, js_engine_errors::engine_no_class_line,
                                js_engine_errors::no_class + class_name);
    return ctx.instantiate(*entry, data);
}

} // namespace bind

// ---- engine callbacks -----------------------------------------------------

namespace jsc {

namespace {

// Runs one callback body; whatever it throws becomes a script TypeError in
// the engine's exception slot and the callback answers `failed`.
template <class R, class Body>
R guarded(JSContextRef ctx, JSValueRef* exception, R failed, Body&& body) noexcept
{
    try {
        report_slot(ctx, exception);
        return body();
    } catch (...) {
        if (exception != nullptr)
            *exception = make_type_error(ctx, current_exception_text());
        return failed;
    }
}

} // namespace

JSValueRef dispatch_named_call(std::string_view name, std::uint32_t slot, JSContextRef ctx, JSObjectRef function,
                               JSObjectRef self, size_t argc, const JSValueRef argv[], JSValueRef* exception)
{
    return guarded(ctx, exception, JSValueRef{}, [&]() -> JSValueRef {
        private_record* record = record_of(self);
        context* c = context_for(ctx, record);
        if (c == nullptr)
            return JSValueMakeUndefined(ctx);

        call_arguments arguments(ctx, argc, argv);
        const std::vector<value>& args = arguments.get();
        object callee{ctx, function};
        // The receiver carries the record read above, so the call routine
        // finds its native object without asking the engine again.
        object receiver{ctx, self, record};

        // A function of a class object answers for its own class whatever
        // it is called on; other functions route by their receiver.
        const context::class_entry* entry = c->class_of_function(function);
        if (entry == nullptr)
            entry = c->class_of_record(record);
        if (entry != nullptr) {
            if (const bind::method_descriptor* method = find_method(*entry, name, slot)) {
                running_call running;
                const value result = method->callback(*c, callee, receiver, args);
                throw_call_refusal();
                return result_of(ctx, result);
            }
            log_error(engine_tag(), "JavaScriptCore fatal error: no implementation found for function `%.*s`",
                      static_cast<int>(name.size()), name.data());
            return JSValueMakeUndefined(ctx);
        }
        if (const bind::method_descriptor* method = c->find_global_function(name)) {
            bind::method_callback callback = method->callback;
            const value result = callback(*c, callee, receiver, args);
            throw_call_refusal();
            return result_of(ctx, result);
        }
        log_error(engine_tag(), "JavaScriptCore fatal error: no implementation found for globa function `%.*s`",
                  static_cast<int>(name.size()), name.data());
        return JSValueMakeUndefined(ctx);
    });
}

JSValueRef dispatch_call(JSContextRef ctx, JSObjectRef function, JSObjectRef self, size_t argc, const JSValueRef argv[],
                         JSValueRef* exception)
{
    return guarded(ctx, exception, JSValueRef{}, [&]() -> JSValueRef {
        char buffer[128];
        std::string spill;
        std::string_view name = function_name(ctx, function, buffer, spill);
        return dispatch_named_call(name, no_slot, ctx, function, self, argc, argv, exception);
    });
}

JSObjectRef dispatch_construct(JSContextRef ctx, JSObjectRef constructor, size_t argc, const JSValueRef argv[],
                               JSValueRef* exception)
{
    return guarded(ctx, exception, JSObjectRef{}, [&]() -> JSObjectRef {
        private_record* record = record_of(constructor);
        if (record != nullptr && !record->is_class_object)
            return constructor;
        context* c = context_for(ctx, record);
        if (c == nullptr)
            throw std::logic_error("can't call a constructor of the object");
        const context::class_entry* entry = c->class_of(constructor);
        if (entry == nullptr || !entry->definition.constructor) {
            log_error(engine_tag(), "%s", "can't call a constructor of the object");
            return constructor;
        }
        bind::constructor_callback callback = entry->definition.constructor;
        call_arguments arguments(ctx, argc, argv);
        object instance = c->instantiate(*entry, nullptr).get();
        callback(*c, instance, arguments.get());
        throw_call_refusal();
        private_record* made = instance.get_private();
        // A script never receives an instance without its native object.
        if (made == nullptr || made->data == nullptr)
            throw std::logic_error("constructor of " + entry->definition.name + " made no object");
        return instance.get();
    });
}

namespace {

// The property descriptor that handles `name` on `obj`, or null when the
// engine's ordinary lookup applies.
const bind::property_descriptor* find_property(JSObjectRef obj, JSStringRef name, context*& c, private_record*& record)
{
    record = record_of(obj);
    if (record == nullptr || record->is_class_object || record->owner == nullptr)
        return nullptr;
    c = record->owner;
    const context::class_entry* entry = c->class_of_record(record);
    if (entry == nullptr)
        return nullptr;
    for (const auto& property : entry->definition.properties)
        if (JSStringIsEqualToUTF8CString(name, property.name.c_str()))
            return &property;
    return nullptr;
}

} // namespace

JSValueRef dispatch_get_property(JSContextRef ctx, JSObjectRef obj, JSStringRef name, JSValueRef* exception)
{
    return guarded(ctx, exception, JSValueRef{}, [&]() -> JSValueRef {
        context* c = nullptr;
        private_record* record = nullptr;
        const bind::property_descriptor* property = find_property(obj, name, c, record);
        if (property == nullptr || !property->getter)
            return nullptr;
        bind::getter_callback getter = property->getter;
        const value result = getter(*c, object{ctx, obj, record}, property->name);
        throw_call_refusal();
        return result_of(ctx, result);
    });
}

bool dispatch_set_property(JSContextRef ctx, JSObjectRef obj, JSStringRef name, JSValueRef val, JSValueRef* exception)
{
    // A failed write is consumed: the exception reports it.
    return guarded(ctx, exception, true, [&]() -> bool {
        context* c = nullptr;
        private_record* record = nullptr;
        const bind::property_descriptor* property = find_property(obj, name, c, record);
        if (property == nullptr || !property->setter)
            return false;
        bind::setter_callback setter = property->setter;
        const bool handled = setter(*c, object{ctx, obj, record}, property->name, value{ctx, val});
        throw_call_refusal();
        return handled;
    });
}

void list_property_names(JSContextRef, JSObjectRef obj, JSPropertyNameAccumulatorRef names)
{
    try {
        const private_record* record = record_of(obj);
        if (record == nullptr || record->owner == nullptr)
            return;
        const context::class_entry* entry = record->owner->class_of_record(record);
        if (entry == nullptr)
            return;
        for (const auto& method : entry->definition.methods) {
            string_ref name(method.name);
            JSPropertyNameAccumulatorAddName(names, name.get());
        }
        if (record->is_class_object)
            return;
        for (const auto& property : entry->definition.properties) {
            if (!property.getter)
                continue;
            string_ref name(property.name);
            JSPropertyNameAccumulatorAddName(names, name.get());
        }
    } catch (...) {
        // Enumeration then lists what the engine itself knows.
    }
}

void finalize_object(JSObjectRef obj)
{
    std::unique_ptr<private_record> record(record_of(obj));
    if (!record)
        return;
    try {
        if (record->finaliser) {
            object dying{nullptr, obj};
            record->finaliser(dying);
        }
    } catch (...) {
        log_error(engine_tag(), "finaliser failed: %s", current_exception_text().c_str());
    }
    JSObjectSetPrivate(obj, nullptr);
}

} // namespace jsc

} // namespace zvl::js
