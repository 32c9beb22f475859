// Cost of one script call through the binding framework, against a bare
// engine callback in the same context, and of a getter that returns a new
// object against the engine's own cost of making such an object in a bare
// callback (an object of a class holding a native record, and a plain
// object with the same three numbers set). Each benchmark iteration calls
// a script function looping over `calls` calls; items/s is calls per second.
//
// The bare callbacks are called three ways: from a plain object, whose
// property lookups the engine caches; from an object of a bare engine class
// with private data that carries them as own read-only functions set on it;
// and as static functions of a bare engine class, the engine's own way to
// give every object of a class its read-only functions without making them
// per object, which is how the binding installs methods. The engine caches
// no lookup on objects made from a class, and a static function is found
// through the class's function table on every call, so the third set is the
// floor of any call on a bound instance, and the distance of a bound call
// to it is what the binding itself costs.

#include "zvl/js_engine/js_binder.hpp"
#include "zvl/utils/resource_manager.hpp"

#include <JavaScriptCore/JavaScript.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

struct vec3 {
    float x = 0;
    float y = 0;
    float z = 0;
};

class target : public std::enable_shared_from_this<target> {
public:
    void noop() {}
    void set_position(vec3 v) { m_position = v; }
    vec3 get_position() const { return m_position; }
    std::shared_ptr<target> get_self() { return shared_from_this(); }
    int get_count() const { return m_count; }

private:
    vec3 m_position{1, 2, 3};
    int m_count = 0;
};

JSValueRef bare_callback(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t, const JSValueRef[], JSValueRef*)
{
    return JSValueMakeUndefined(ctx);
}

void finalize_vec3(JSObjectRef obj) { delete static_cast<vec3*>(JSObjectGetPrivate(obj)); }

// The engine class of the bare objects: a native record freed with the
// object, nothing else. Made once per process.
JSClassRef bare_class()
{
    static const JSClassRef made = [] {
        JSClassDefinition d = kJSClassDefinitionEmpty;
        d.className = "BareVec3";
        d.finalize = finalize_vec3;
        return JSClassCreate(&d);
    }();
    return made;
}

// The engine class of the bare instances: like a bound class, no automatic
// prototype and a native record freed with the object; its functions are
// set on each instance.
JSClassRef bare_instance_class()
{
    static const JSClassRef made = [] {
        JSClassDefinition d = kJSClassDefinitionEmpty;
        d.className = "BareTarget";
        d.attributes = kJSClassAttributeNoAutomaticPrototype;
        d.finalize = finalize_vec3;
        return JSClassCreate(&d);
    }();
    return made;
}

// An object of an engine class that owns a native record, as the engine's
// C interface makes it without any binding around it.
JSValueRef bare_class_object(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t, const JSValueRef[], JSValueRef*)
{
    return JSObjectMake(ctx, bare_class(), new vec3{1, 2, 3});
}

// A plain object with the record's three numbers as properties.
JSValueRef bare_plain_object(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t, const JSValueRef[], JSValueRef*)
{
    static JSStringRef names[] = {JSStringCreateWithUTF8CString("x"), JSStringCreateWithUTF8CString("y"),
                                  JSStringCreateWithUTF8CString("z")};
    JSObjectRef made = JSObjectMake(ctx, nullptr, nullptr);
    const double values[] = {1, 2, 3};
    for (int i = 0; i < 3; ++i)
        JSObjectSetProperty(ctx, made, names[i], JSValueMakeNumber(ctx, values[i]), kJSPropertyAttributeNone, nullptr);
    return made;
}

// The engine class of the bare instances whose functions are the class's
// static functions; made once per process.
JSClassRef bare_static_class()
{
    static const JSPropertyAttributes method = kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete;
    static const JSStaticFunction functions[] = {{"bare", bare_callback, method},
                                                 {"bareClassObject", bare_class_object, method},
                                                 {"barePlainObject", bare_plain_object, method},
                                                 {nullptr, nullptr, 0}};
    static const JSClassRef made = [] {
        JSClassDefinition d = kJSClassDefinitionEmpty;
        d.className = "BareStaticTarget";
        d.attributes = kJSClassAttributeNoAutomaticPrototype;
        d.staticFunctions = functions;
        d.finalize = finalize_vec3;
        return JSClassCreate(&d);
    }();
    return made;
}

constexpr int calls = 10000;

struct bench_context {
    bench_context()
    {
        using namespace zvl::js::bind;
        module m{ctx};
        class_registrar<vec3>(m, "Vec3")
            .constructor<float, float, float>()
            .property("x", &vec3::x)
            .property("y", &vec3::y)
            .property("z", &vec3::z);
        class_registrar<target>(m, "Target")
            .method("noop", fwrapper<&target::noop>{})
            .method("setPosition", fwrapper<&target::set_position>{})
            .method("getPosition", fwrapper<&target::get_position>{})
            .method("getSelf", fwrapper<&target::get_self>{})
            .method("getCount", fwrapper<&target::get_count>{});
        ctx.global_object().set_property("t", js_traits<std::shared_ptr<target>>::to_js(ctx, native));

        JSContextRef c = ctx.js_context();
        JSObjectRef global = JSContextGetGlobalObject(c);
        JSObjectRef instance = JSObjectMake(c, bare_instance_class(), new vec3{1, 2, 3});
        add_bare(global, "bare", bare_callback, kJSPropertyAttributeNone);
        add_bare(global, "bareClassObject", bare_class_object, kJSPropertyAttributeNone);
        add_bare(global, "barePlainObject", bare_plain_object, kJSPropertyAttributeNone);
        const JSPropertyAttributes method = kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete;
        add_bare(instance, "bare", bare_callback, method);
        add_bare(instance, "bareClassObject", bare_class_object, method);
        add_bare(instance, "barePlainObject", bare_plain_object, method);
        set_global("instance", instance);
        set_global("staticInstance", JSObjectMake(c, bare_static_class(), new vec3{1, 2, 3}));
        ctx.evaluate_script("var holder = { bare: bare, bareClassObject: bareClassObject, "
                            "barePlainObject: barePlainObject }; var v = new zvl.Vec3(1, 2, 3);");
    }

    void set_global(const char* script_name, JSObjectRef object)
    {
        JSContextRef c = ctx.js_context();
        JSStringRef name = JSStringCreateWithUTF8CString(script_name);
        JSObjectSetProperty(c, JSContextGetGlobalObject(c), name, object, kJSPropertyAttributeNone, nullptr);
        JSStringRelease(name);
    }

    // A bare engine function as a property of `target`.
    void add_bare(JSObjectRef target, const char* script_name, JSObjectCallAsFunctionCallback callback,
                  JSPropertyAttributes attributes)
    {
        JSContextRef c = ctx.js_context();
        JSStringRef name = JSStringCreateWithUTF8CString(script_name);
        JSObjectRef fn = JSObjectMakeFunctionWithCallback(c, name, callback);
        JSObjectSetProperty(c, target, name, fn, attributes, nullptr);
        JSStringRelease(name);
    }

    // The loop is one script function, compiled once and called by every
    // iteration, so the engine optimises it once and an iteration times the
    // calls rather than parsing the loop again. A global holds it, so the
    // collector keeps it.
    void run(benchmark::State& state, const std::string& call)
    {
        const zvl::js::value loop = ctx.evaluate_script("var loop = function () { for (var i = 0; i < " +
                                                        std::to_string(calls) + "; ++i) " + call + "; }; loop");
        for (auto _ : state)
            zvl::js::object::call(ctx, loop, {});
        state.SetItemsProcessed(state.iterations() * calls);
    }

    zvl::resource_context resources;
    zvl::js::context ctx{resources};
    std::shared_ptr<target> native = std::make_shared<target>();
};

void bare_engine_callback(benchmark::State& state) { bench_context().run(state, "holder.bare()"); }
void bound_no_argument_method(benchmark::State& state) { bench_context().run(state, "t.noop()"); }
void bound_setter_taking_value_record(benchmark::State& state) { bench_context().run(state, "t.setPosition(v)"); }
void bound_getter_returning_value_object(benchmark::State& state) { bench_context().run(state, "t.getPosition()"); }
void bound_getter_returning_class_object(benchmark::State& state) { bench_context().run(state, "t.getSelf()"); }
void engine_object_of_class(benchmark::State& state) { bench_context().run(state, "holder.bareClassObject()"); }
void engine_plain_object(benchmark::State& state) { bench_context().run(state, "holder.barePlainObject()"); }
void bare_engine_callback_on_class_instance(benchmark::State& state) { bench_context().run(state, "instance.bare()"); }
void engine_object_of_class_on_class_instance(benchmark::State& state)
{
    bench_context().run(state, "instance.bareClassObject()");
}
void engine_plain_object_on_class_instance(benchmark::State& state)
{
    bench_context().run(state, "instance.barePlainObject()");
}
void bare_engine_callback_as_static_function(benchmark::State& state)
{
    bench_context().run(state, "staticInstance.bare()");
}
void engine_object_of_class_from_static_function(benchmark::State& state)
{
    bench_context().run(state, "staticInstance.bareClassObject()");
}
void engine_plain_object_from_static_function(benchmark::State& state)
{
    bench_context().run(state, "staticInstance.barePlainObject()");
}

BENCHMARK(bare_engine_callback);
BENCHMARK(bound_no_argument_method);
BENCHMARK(bound_setter_taking_value_record);
BENCHMARK(bound_getter_returning_value_object);
BENCHMARK(bound_getter_returning_class_object);
BENCHMARK(engine_object_of_class);
BENCHMARK(engine_plain_object);
BENCHMARK(bare_engine_callback_on_class_instance);
BENCHMARK(engine_object_of_class_on_class_instance);
BENCHMARK(engine_plain_object_on_class_instance);
BENCHMARK(bare_engine_callback_as_static_function);
BENCHMARK(engine_object_of_class_from_static_function);
BENCHMARK(engine_plain_object_from_static_function);

} // namespace
