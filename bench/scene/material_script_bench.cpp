// A script reaching the materials of a mesh instance with 8 sub-geometries
// and setting one vector parameter of each, through the bound classes,
// against the same per-frame work through hand-written engine callbacks
// that make one object per result, in the same context. Items/s is frames.

#include <zvl/audio_player/audio_manager.hpp>
#include <zvl/audio_player/video_player.hpp>
#include <zvl/effect_player/scene_api_factories.hpp>
#include <zvl/interfaces/material.hpp>
#include <zvl/interfaces/mesh.hpp>
#include <zvl/interfaces/mesh_instance.hpp>
#include <zvl/interfaces/parameter.hpp>
#include <zvl/interfaces/value_records.hpp>
#include <zvl/js_engine/api/register_api.hpp>
#include <zvl/js_engine/js_binder.hpp>
#include <zvl/scene/asset_manager.hpp>
#include <zvl/scene/fxr_render_engine.hpp>
#include <zvl/utils/resource_manager.hpp>

#include "held_objects.hpp"

#include <JavaScriptCore/JavaScript.h>
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace zvl;
using bench::held;
using bench::make_held;
using bench::number_property;

// The constructor creates this many materials, and each frame script makes one findParameter and
// one setVector4 call for each of them.
constexpr int k_sub_geometries = 8;

// ---- the hand-written reference -------------------------------------------

JSClassRef material_class = nullptr;
JSClassRef parameter_class = nullptr;
JSClassRef mesh_instance_class = nullptr;

// Wraps each material in a new script object on every call. A missing material becomes null
// instead of being skipped, so array positions still match those of the native list.
JSValueRef get_materials(JSContextRef ctx, JSObjectRef, JSObjectRef self, size_t, const JSValueRef[], JSValueRef*)
{
    // The list is a local value, so each pointer can be moved into its wrapper without touching
    // the instance's own materials.
    auto materials = held<interfaces::mesh_instance>(self)->get_materials();
    std::vector<JSValueRef> items;
    items.reserve(materials.size());
    for (auto& m : materials)
        items.push_back(m ? static_cast<JSValueRef>(make_held(ctx, material_class, std::move(m)))
                          : JSValueMakeNull(ctx));
    return JSObjectMakeArray(ctx, items.size(), items.data(), nullptr);
}

// Converts the first argument to UTF-8, looks the parameter up on the wrapped material and returns
// a new wrapper, or null when there is no parameter of that name.
JSValueRef find_parameter(JSContextRef ctx, JSObjectRef, JSObjectRef self, size_t argc, const JSValueRef argv[],
                          JSValueRef*)
{
    // A call without arguments searches for "undefined", the text a missing script argument
    // converts to.
    std::string name = "undefined";
    if (argc > 0) {
        JSStringRef text = JSValueToStringCopy(ctx, argv[0], nullptr);
        // The first resize makes room for the longest possible encoding, terminator included; the
        // second trims to what was written. For "u_n" four bytes are written, and dropping the
        // terminator leaves a length of 3.
        name.resize(JSStringGetMaximumUTF8CStringSize(text));
        name.resize(JSStringGetUTF8CString(text, name.data(), name.size()) - 1);
        // The string came from a Copy function, so it is owned here and must be released.
        JSStringRelease(text);
    }
    auto found = held<interfaces::material>(self)->find_parameter(name);
    return found ? make_held(ctx, parameter_class, std::move(found)) : JSValueMakeNull(ctx);
}

JSValueRef set_vector4(JSContextRef ctx, JSObjectRef, JSObjectRef self, size_t argc, const JSValueRef argv[],
                       JSValueRef*)
{
    // A missing or non-object argument leaves the parameter unchanged, and the call still returns
    // undefined.
    if (argc > 0 && JSValueIsObject(ctx, argv[0])) {
        // The four components are looked up by name on every call, which is part of the cost being
        // compared.
        JSObjectRef v = JSValueToObject(ctx, argv[0], nullptr);
        held<interfaces::parameter>(self)->set_vector4({number_property(ctx, v, "x"), number_property(ctx, v, "y"),
                                                        number_property(ctx, v, "z"), number_property(ctx, v, "w")});
    }
    return JSValueMakeUndefined(ctx);
}

// The classes are kept in globals and made once, however often a benchmark function is run. One
// pointer is enough to test, because the three are set in the same call.
void make_reference_classes()
{
    if (material_class != nullptr)
        return;
    // JavaScriptCore finds the end of each function table by its entry with a null name, so that
    // entry must stay last.
    static const JSStaticFunction mesh_instance_functions[] = {
        {"getMaterials", get_materials, kJSPropertyAttributeReadOnly}, {nullptr, nullptr, 0}};
    static const JSStaticFunction material_functions[] = {
        {"findParameter", find_parameter, kJSPropertyAttributeReadOnly}, {nullptr, nullptr, 0}};
    static const JSStaticFunction parameter_functions[] = {{"setVector4", set_vector4, kJSPropertyAttributeReadOnly},
                                                           {nullptr, nullptr, 0}};
    mesh_instance_class = bench::make_held_class<interfaces::mesh_instance>("HMeshInstance", mesh_instance_functions);
    material_class = bench::make_held_class<interfaces::material>("HMaterial", material_functions);
    parameter_class = bench::make_held_class<interfaces::parameter>("HParameter", parameter_functions);
}

// ---- the two set-ups in one context ----------------------------------------

struct fixed_surface final : asset_manager_delegate {
    std::pair<std::uint32_t, std::uint32_t> get_surface_size() override { return {64, 64}; }
};

// A mesh instance whose 8 sub-geometries each have a material of their own
// with the vector parameter "u_n", as "mi" (bound) and "hmi" (reference).
struct bench_materials {
    bench_materials()
    {
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "m.vert") << "void main() { gl_Position = vec4(0.0); }\n";
        std::ofstream(folder / "m.frag") << "layout(location = 0) out vec4 c;\nvoid main() { c = u_n; }\n";
        files.add_url_scheme_handler("file");
        files.add_resource_path("file:///");
        files.set_use_cache(false);
        resources.prefixes.insert("file://" + folder.string());
        // The engine is attached before the mesh and the materials are created through the
        // manager.
        manager.set_render_engine(&engine);
        instance->set_mesh(manager.create_static_mesh("mesh"));
        // Sub-geometries "g0" to "g7" get materials "m0" to "m7". All eight name the shader "m",
        // the stem of the two files written above, but each has its own "u_n" to set.
        for (int i = 0; i < k_sub_geometries; ++i) {
            auto m = manager.create_material("m" + std::to_string(i), "m");
            m->add_parameter(interfaces::parameter::create("u_n"));
            instance->set_sub_geometry_material("g" + std::to_string(i), m);
        }

        // The API must be registered before the script further down can construct a zvl.Vec4.
        js::bind::module module(ctx);
        register_api(module, scene_api_factories());
        // "mi" and "hmi" wrap the same native instance, so both scripts act on the same eight
        // materials, and one check in run() serves either.
        ctx.global_object().set_property(
            "mi", js::bind::js_traits<std::shared_ptr<interfaces::mesh_instance>>::to_js(ctx, instance));
        make_reference_classes();
        JSContextRef raw = ctx.js_context();
        JSStringRef key = JSStringCreateWithUTF8CString("hmi");
        JSObjectSetProperty(raw, JSContextGetGlobalObject(raw), key,
                            make_held<interfaces::mesh_instance>(raw, mesh_instance_class, instance),
                            kJSPropertyAttributeNone, nullptr);
        JSStringRelease(key);
        // Both argument objects are made once here with equal values, so a frame script spends
        // nothing on creating them.
        ctx.evaluate_script("var v = new zvl.Vec4(1, 2, 3, 4); var plain = {x: 1, y: 2, z: 3, w: 4};");
    }

    ~bench_materials() { std::filesystem::remove_all(folder); }

    // Evaluates the given frame script once per iteration, then checks natively that all the
    // parameters hold 1, 2, 3, 4, the values of both v and plain.
    void run(benchmark::State& state, const std::string& frame)
    {
        for (auto _ : state)
            ctx.evaluate_script(frame);
        state.SetItemsProcessed(state.iterations());
        // A frame that failed part-way would be measured as a cheap one.
        for (const auto& m : instance->get_materials())
            if (!(m->find_parameter("u_n")->get_vector4() == interfaces::vec4{1, 2, 3, 4}))
                state.SkipWithError("a parameter was not set");
    }

    // Declaration order matters from here on: the manager refers to the surface, players and
    // context declared above it. The script context comes last, so it is destroyed first, while
    // the native objects its wrappers were made from still exist.
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("zvl_bench_material_scripts_" + std::to_string(::getpid()));
    resource_manager files;
    resource_context resources;
    fxr_render_engine engine{{64, 64}, {64, 64}, interfaces::render_backend_type::opengl, nullptr, true};
    fixed_surface surface;
    video_player videos;
    audio_manager audio{false};
    asset_manager manager{surface, videos, audio, resources};
    std::shared_ptr<interfaces::mesh_instance> instance = interfaces::mesh_instance::create();
    js::context ctx{resources};
};

// Passes v, a bound Vec4, whereas the hand-written version passes a plain object, because its
// callback reads x, y, z and w as properties.
void material_parameters_per_frame_bound(benchmark::State& state)
{
    bench_materials b;
    b.run(state, "var ms = mi.getMaterials(); for (var i = 0; i < ms.length; ++i) "
                 "ms[i].findParameter('u_n').setVector4(v);");
}
BENCHMARK(material_parameters_per_frame_bound);

void material_parameters_per_frame_hand_written(benchmark::State& state)
{
    bench_materials b;
    b.run(state, "var ms = hmi.getMaterials(); for (var i = 0; i < ms.length; ++i) "
                 "ms[i].findParameter('u_n').setVector4(plain);");
}
BENCHMARK(material_parameters_per_frame_hand_written);

} // namespace
