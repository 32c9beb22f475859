// Script calls into the asset classes: the cast chain a script walks to
// reach its camera composer against three bare engine callbacks that each
// return a new object, and a 512x512 PNG loaded into a texture through the
// script row against the same load called from C++.

#include <zvl/js_engine/api/register_api.hpp>
#include <zvl/js_engine/js_binder.hpp>
#include <zvl/audio_player/audio_manager.hpp>
#include <zvl/audio_player/video_player.hpp>
#include <zvl/scene/asset_manager.hpp>
#include <zvl/scene/fxr_render_engine.hpp>
#include <zvl/interfaces/image.hpp>
#include <zvl/interfaces/texture.hpp>
#include <zvl/utils/resource_manager.hpp>

#include "image_kinds_support.hpp"

#include <JavaScriptCore/JavaScript.h>
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Each benchmark builds its own script_assets, whose constructor writes the PNG, wires the asset
// manager to an engine and leaves the script globals am, bare and tex behind. The script
// benchmarks hand an expression to run(), which repeats it in a JavaScript loop and counts items
// by calls. The native reference skips the script context and loads into the same texture object
// that tex names.
constexpr int k_calls = 1000;

JSValueRef new_object(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t, const JSValueRef[], JSValueRef*)
{
    return JSObjectMake(ctx, nullptr, nullptr);
}

struct fixed_surface final : zvl::asset_manager_delegate {
    std::pair<std::uint32_t, std::uint32_t> get_surface_size() override { return {512, 512}; }
};

std::vector<std::uint8_t> png_512()
{
    std::vector<std::uint8_t> pixels(512 * 512 * 4);
    // A row is 2048 bytes, and 31 * 2048 is a multiple of 256, so the first term alone would make
    // all rows identical. Adding i / 2048, the row number, shifts each one: byte 0 is 0 and byte
    // 2048, right below it, is 1.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<std::uint8_t>(i * 31 + i / 2048);
    return zvl::test::png_bytes(512, 512, 4, pixels);
}

// An effect folder with "pic.png", its asset manager over a do-nothing
// engine, and a script context with the API and the manager as "am".
class script_assets {
public:
    // The process id keeps concurrent runs in separate folders. Within one process the name
    // repeats, so two of these objects must not be alive together: the first destroyed would
    // delete the other's file.
    script_assets()
        : m_folder(std::filesystem::temp_directory_path() / ("zvl_bench_asset_scripts_" + std::to_string(::getpid()))),
          m_engine({512, 512}, {512, 512}, zvl::interfaces::render_backend_type::opengl, nullptr, true)
    {
        std::filesystem::create_directories(m_folder);
        const auto file = png_512();
        std::ofstream(m_folder / "pic.png", std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        m_resources.add_url_scheme_handler("file");
        m_resources.add_resource_path("file:///");
        m_resources.add_resource_path(std::string("file://") + ZVL_RESOURCES_DIR);
        m_resources.set_use_cache(false);
        m_context.prefixes.insert("file://" + m_folder.string());
        m_manager.set_render_engine(&m_engine);

        zvl::register_api(m_module, {});
        zvl::expose_instance_to_js<zvl::interfaces::asset_manager>(m_module, "AssetManager", &m_manager);
        JSContextRef js = m_ctx.js_context();
        // One callback under three names, to match the three calls of the cast chain.
        for (const char* name : {"a", "b", "c"}) {
            JSStringRef text = JSStringCreateWithUTF8CString(name);
            JSObjectSetProperty(js, JSContextGetGlobalObject(js), text,
                                JSObjectMakeFunctionWithCallback(js, text, new_object), kJSPropertyAttributeNone,
                                nullptr);
            JSStringRelease(text);
        }
        // The functions sit on an object so that bare.a() costs a property lookup and a call, as
        // am.findImage() does. These globals persist for the scripts that run() evaluates later.
        m_ctx.evaluate_script(
            "var am = zvl.assetManager; var bare = {a: a, b: b, c: c};"
            "am.createProceduralTexture('camera', 0); var tex = am.createImage('tex', 3).asTexture();");
    }
    ~script_assets() { std::filesystem::remove_all(m_folder); }

    // The call becomes the whole body of an unbraced for loop, so it must be a single statement:
    // commas keep all three bare calls inside, where semicolons would leave the last two outside.
    // The script text is evaluated anew on each timed iteration, and a large count spreads that
    // cost.
    void run(benchmark::State& state, const std::string& call, int calls)
    {
        const std::string script = "for (var i = 0; i < " + std::to_string(calls) + "; ++i) " + call + ";";
        for (auto _ : state)
            m_ctx.evaluate_script(script);
        state.SetItemsProcessed(state.iterations() * calls);
    }

    // Relies on the constructor's script having created "tex"; the result is dereferenced
    // unchecked.
    zvl::interfaces::texture& native_texture() { return *m_manager.find_image("tex")->as_texture(); }

private:
    std::filesystem::path m_folder;
    zvl::resource_manager m_resources;
    zvl::resource_context m_context;
    zvl::fxr_render_engine m_engine;
    fixed_surface m_surface;
    zvl::video_player m_videos;
    zvl::audio_manager m_audio{false};
    // Takes the surface, players and context declared above, so it must stay below them. The
    // script context and module come later and are thus destroyed before the manager they expose.
    zvl::asset_manager m_manager{m_surface, m_videos, m_audio, m_context};
    zvl::js::context m_ctx{m_context};
    zvl::js::bind::module m_module{m_ctx};
};

void composer_cast_chain_zvl(benchmark::State& state)
{
    script_assets assets;
    assets.run(state, "am.findImage('camera').asProceduralTexture().asCameraComposer()", k_calls);
}
BENCHMARK(composer_cast_chain_zvl);

void three_bare_callbacks_reference(benchmark::State& state)
{
    script_assets assets;
    // One item is all three calls, as one item of the cast chain is.
    assets.run(state, "bare.a(), bare.b(), bare.c()", k_calls);
}
BENCHMARK(three_bare_callbacks_reference);

void texture_load_row_zvl(benchmark::State& state)
{
    script_assets assets;
    assets.run(state, "tex.load('pic.png')", 1);
}
BENCHMARK(texture_load_row_zvl)->Unit(benchmark::kMillisecond);

void texture_load_native_reference(benchmark::State& state)
{
    script_assets assets;
    // Looked up before the loop, so that only the load is timed.
    zvl::interfaces::texture& texture = assets.native_texture();
    for (auto _ : state)
        texture.load("pic.png");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(texture_load_native_reference)->Unit(benchmark::kMillisecond);

} // namespace
