// Hand-written engine objects for the reference side of the script
// benchmarks: each object owns a heap shared pointer to its native object,
// as the bound objects do, and releases it when the engine collects it.
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <memory>
#include <utility>

namespace zvl::bench {

template <class T>
void finalize_held(JSObjectRef object)
{
    delete static_cast<std::shared_ptr<T>*>(JSObjectGetPrivate(object));
}

template <class T>
std::shared_ptr<T>& held(JSObjectRef object)
{
    return *static_cast<std::shared_ptr<T>*>(JSObjectGetPrivate(object));
}

template <class T>
JSObjectRef make_held(JSContextRef ctx, JSClassRef cls, std::shared_ptr<T> native)
{
    return JSObjectMake(ctx, cls, new std::shared_ptr<T>(std::move(native)));
}

// A class of objects holding a `T`, with `functions` (ended by a null row).
template <class T>
JSClassRef make_held_class(const char* name, const JSStaticFunction* functions)
{
    JSClassDefinition definition = kJSClassDefinitionEmpty;
    definition.className = name;
    definition.staticFunctions = functions;
    definition.finalize = &finalize_held<T>;
    return JSClassCreate(&definition);
}

// A script object's property `name` as the float the native calls take.
inline float number_property(JSContextRef ctx, JSObjectRef object, const char* name)
{
    JSStringRef key = JSStringCreateWithUTF8CString(name);
    const double value = JSValueToNumber(ctx, JSObjectGetProperty(ctx, object, key, nullptr), nullptr);
    JSStringRelease(key);
    return static_cast<float>(value);
}

} // namespace zvl::bench
