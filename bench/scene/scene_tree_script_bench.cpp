// A script walking the scene tree through the bound classes, against the
// same walk through hand-written engine callbacks that make one object per
// result, in the same context. Items/s is entities (or calls) per second.

#include "zvl/scene/internal/entity/entity.hpp"

#include <zvl/effect_player/scene_api_factories.hpp>
#include <zvl/interfaces/component.hpp>
#include <zvl/interfaces/face_tracker.hpp>
#include <zvl/interfaces/hand_tracker.hpp>
#include <zvl/interfaces/layer.hpp>
#include <zvl/interfaces/mesh_instance.hpp>
#include <zvl/interfaces/parameter.hpp>
#include <zvl/interfaces/render_list.hpp>
#include <zvl/interfaces/transformation_3d.hpp>
#include <zvl/js_engine/api/register_api.hpp>
#include <zvl/js_engine/js_binder.hpp>
#include <zvl/utils/resource_manager.hpp>

#include "held_objects.hpp"

#include <JavaScriptCore/JavaScript.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace zvl;
using bench::held;
using bench::make_held;
using bench::number_property;

constexpr int entity_count = 200;
// Many calls per script spread the fixed cost of evaluating the script over 10,000 items.
constexpr int parent_calls = 10000;

// ---- the hand-written reference -------------------------------------------

JSClassRef entity_class = nullptr;
// The three class references stay null until make_reference_classes runs, and every later context
// in the process then shares them.
JSClassRef component_class = nullptr;
JSClassRef transformation_class = nullptr;

// Wraps each child in a new script object that holds its handle, then copies the values into a
// script array. Like the other callbacks, it needs self to be an object made by make_held for the
// type that held names.
JSValueRef get_children(JSContextRef ctx, JSObjectRef, JSObjectRef self, size_t, const JSValueRef[], JSValueRef*)
{
    auto children = held<interfaces::entity>(self)->get_children();
    std::vector<JSValueRef> items;
    items.reserve(children.size());
    for (auto& child : children)
        items.push_back(make_held(ctx, entity_class, std::move(child)));
    return JSObjectMakeArray(ctx, items.size(), items.data(), nullptr);
}

// Takes the component type as a plain number; a call without an argument looks up type 0. An
// entity without such a component gives script null instead of an object around an empty pointer.
JSValueRef get_component(JSContextRef ctx, JSObjectRef, JSObjectRef self, size_t argc, const JSValueRef argv[],
                         JSValueRef*)
{
    const double kind = argc > 0 ? JSValueToNumber(ctx, argv[0], nullptr) : 0;
    auto found = held<interfaces::entity>(self)->get_component(static_cast<interfaces::component_type>(kind));
    return found ? make_held(ctx, component_class, std::move(found)) : JSValueMakeNull(ctx);
}

// An entity without a parent gives null. Otherwise every call wraps the parent anew, so the parent
// benchmark measures object creation as well as the call.
JSValueRef get_parent(JSContextRef ctx, JSObjectRef, JSObjectRef self, size_t, const JSValueRef[], JSValueRef*)
{
    auto parent = held<interfaces::entity>(self)->get_parent();
    return parent ? make_held(ctx, entity_class, std::move(parent)) : JSValueMakeNull(ctx);
}

// The returned object is of another class than self, because setTranslation exists only on
// transformation_class.
JSValueRef as_transformation(JSContextRef ctx, JSObjectRef, JSObjectRef self, size_t, const JSValueRef[], JSValueRef*)
{
    return make_held(ctx, transformation_class, held<interfaces::component>(self)->as_transformation());
}

// Reads x, y and z by name from whatever object it is given, so each call costs three property
// lookups. An argument that is missing or not an object leaves the translation as it was, and the
// result is undefined either way.
JSValueRef set_translation(JSContextRef ctx, JSObjectRef, JSObjectRef self, size_t argc, const JSValueRef argv[],
                           JSValueRef*)
{
    if (argc > 0 && JSValueIsObject(ctx, argv[0])) {
        JSObjectRef v = JSValueToObject(ctx, argv[0], nullptr);
        held<interfaces::transformation_3d>(self)->set_translation(
            {number_property(ctx, v, "x"), number_property(ctx, v, "y"), number_property(ctx, v, "z")});
    }
    return JSValueMakeUndefined(ctx);
}

// A bare callback returning a new plain object.
JSValueRef new_object(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t, const JSValueRef[], JSValueRef*)
{
    // A null class selects the default object class, so no native data is attached.
    return JSObjectMake(ctx, nullptr, nullptr);
}

void make_reference_classes()
{
    // The classes are created once per process; entity_class stands for all three, since they are
    // set together below.
    if (entity_class != nullptr)
        return;
    // The entry of null pointers ends the table, as JavaScriptCore takes no length for it.
    static const JSStaticFunction entity_functions[] = {{"getChildren", get_children, kJSPropertyAttributeReadOnly},
                                                        {"getComponent", get_component, kJSPropertyAttributeReadOnly},
                                                        {"getParent", get_parent, kJSPropertyAttributeReadOnly},
                                                        {nullptr, nullptr, 0}};
    static const JSStaticFunction component_functions[] = {
        {"asTransformation", as_transformation, kJSPropertyAttributeReadOnly}, {nullptr, nullptr, 0}};
    static const JSStaticFunction transformation_functions[] = {
        {"setTranslation", set_translation, kJSPropertyAttributeReadOnly}, {nullptr, nullptr, 0}};
    entity_class = bench::make_held_class<interfaces::entity>("HEntity", entity_functions);
    component_class = bench::make_held_class<interfaces::component>("HComponent", component_functions);
    transformation_class =
        bench::make_held_class<interfaces::transformation_3d>("HTransformation", transformation_functions);
}

// ---- the two set-ups in one context ----------------------------------------

struct bench_context {
    bench_context()
    {
        for (int i = 0; i < entity_count; ++i)
            root->add_child(make_entity("e" + std::to_string(i)));

        // The API has to be registered before the set-up script below, which already uses
        // zvl.Vec3.
        js::bind::module module(ctx);
        register_api(module, scene_api_factories());
        ctx.global_object().set_property("root",
                                         js::bind::js_traits<std::shared_ptr<interfaces::entity>>::to_js(ctx, root));

        // Must run before the first make_held, which needs entity_class to exist.
        make_reference_classes();
        JSContextRef raw = ctx.js_context();
        JSObjectRef global = JSContextGetGlobalObject(raw);
        auto define = [&](const char* name, JSValueRef value) {
            // The created string carries a reference of its own, which is released once the
            // property is set.
            JSStringRef key = JSStringCreateWithUTF8CString(name);
            JSObjectSetProperty(raw, global, key, value, kJSPropertyAttributeNone, nullptr);
            JSStringRelease(key);
        };
        // Holds the same root as the bound one, so both walks visit the same 200 entities.
        define("hroot", make_held<interfaces::entity>(raw, entity_class, root));
        JSStringRef name = JSStringCreateWithUTF8CString("newObject");
        define("newObject", JSObjectMakeFunctionWithCallback(raw, name, new_object));
        JSStringRelease(name);
        // Creates everything the timed scripts reuse. v and plain hold the same numbers, and child
        // and hchild are the same first entity. holder makes newObject a method call on an object,
        // the same call form as child.getParent().
        ctx.evaluate_script("var v = new zvl.Vec3(1, 2, 3); var plain = {x: 1, y: 2, z: 3};"
                            "var child = root.getChildren()[0]; var hchild = hroot.getChildren()[0];"
                            "var holder = {newObject: newObject};");
    }

    // Evaluates the whole script text on every iteration, so that cost is part of both sides. The
    // scripts share the global scope with the set-up script and declare their variables with var,
    // since a repeated top-level let of the same name would be an error.
    void run(benchmark::State& state, const std::string& script, int items)
    {
        for (auto _ : state)
            ctx.evaluate_script(script);
        state.SetItemsProcessed(state.iterations() * items);
    }

    // Declared first because ctx is built with a reference to it; members are destroyed in reverse
    // order, so it also outlives the context.
    resource_context resources;
    js::context ctx{resources};
    std::shared_ptr<entity> root = make_entity("root");
};

// The context is built outside the timed loop. Every step makes three bound calls and looks the
// component type up by name through zvl.ComponentType.
void scene_tree_walk_bound(benchmark::State& state)
{
    bench_context b;
    b.run(state,
          "var kids = root.getChildren(); for (var i = 0; i < kids.length; ++i) "
          "kids[i].getComponent(zvl.ComponentType.TRANSFORMATION).asTransformation().setTranslation(v);",
          entity_count);
}
BENCHMARK(scene_tree_walk_bound);

// The same three calls per entity, but with the literal 1 as the component type and a plain object
// as the vector. The literal has to match the transformation's value in
// interfaces::component_type, as the callback casts it directly.
void scene_tree_walk_hand_written(benchmark::State& state)
{
    bench_context b;
    b.run(state,
          "var kids = hroot.getChildren(); for (var i = 0; i < kids.length; ++i) "
          "kids[i].getComponent(1).asTransformation().setTranslation(plain);",
          entity_count);
}
BENCHMARK(scene_tree_walk_hand_written);

// The child sits directly under root, so each call returns an object and the null path is not
// measured.
void scene_tree_get_parent_bound(benchmark::State& state)
{
    bench_context b;
    b.run(state, "for (var i = 0; i < " + std::to_string(parent_calls) + "; ++i) child.getParent();", parent_calls);
}
BENCHMARK(scene_tree_get_parent_bound);

// Takes the non-null branch of get_parent each time, so one item is one native lookup and one new
// object.
void scene_tree_get_parent_hand_written(benchmark::State& state)
{
    bench_context b;
    b.run(state, "for (var i = 0; i < " + std::to_string(parent_calls) + "; ++i) hchild.getParent();", parent_calls);
}
BENCHMARK(scene_tree_get_parent_hand_written);

// Gives the floor for the two getParent benchmarks: the same loop and call count, with a callback
// that creates an object but reads no entity.
void scene_tree_bare_new_object(benchmark::State& state)
{
    bench_context b;
    b.run(state, "for (var i = 0; i < " + std::to_string(parent_calls) + "; ++i) holder.newObject();", parent_calls);
}
BENCHMARK(scene_tree_bare_new_object);

} // namespace
