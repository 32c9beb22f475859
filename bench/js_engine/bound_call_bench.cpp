// Cost of one script call through the binding framework, against a bare
// engine callback in the same context, and of a getter that returns a new
// object against the engine's own cost of making such an object in a bare
// callback (an object of a class holding a native record, and a plain
// object with the same three numbers set). Each benchmark iteration
// evaluates a script loop of `calls` calls; items/s is calls per second.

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

        add_bare("bare", bare_callback);
        add_bare("bareClassObject", bare_class_object);
        add_bare("barePlainObject", bare_plain_object);
        ctx.evaluate_script("var holder = { bare: bare, bareClassObject: bareClassObject, "
                            "barePlainObject: barePlainObject }; var v = new zvl.Vec3(1, 2, 3);");
    }

    // A bare engine function on the global object.
    void add_bare(const char* script_name, JSObjectCallAsFunctionCallback callback)
    {
        JSContextRef c = ctx.js_context();
        JSStringRef name = JSStringCreateWithUTF8CString(script_name);
        JSObjectRef fn = JSObjectMakeFunctionWithCallback(c, name, callback);
        JSObjectSetProperty(c, JSContextGetGlobalObject(c), name, fn, kJSPropertyAttributeNone, nullptr);
        JSStringRelease(name);
    }

    void run(benchmark::State& state, const std::string& call)
    {
        std::string script = "for (var i = 0; i < " + std::to_string(calls) + "; ++i) " + call + ";";
        for (auto _ : state)
            ctx.evaluate_script(script);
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

BENCHMARK(bare_engine_callback);
BENCHMARK(bound_no_argument_method);
BENCHMARK(bound_setter_taking_value_record);
BENCHMARK(bound_getter_returning_value_object);
BENCHMARK(bound_getter_returning_class_object);
BENCHMARK(engine_object_of_class);
BENCHMARK(engine_plain_object);

} // namespace
