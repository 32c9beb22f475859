// An effect's "config.json" read into a scene as an effect load reads it:
// parsed with comments allowed, then handed to the configuration reader,
// which creates the scene's entities, components and assets. Everything it
// does before the render thread's GPU build runs without a context. The
// effect folder is a copy of a small project effect (shaders, an image, a
// model, a script), so names in the configuration can resolve; the built-in
// resources serve the prefabs and built-in shaders. Bytes after a NUL (which
// no JSON text holds) become the effect's prefab "fuzz", and each further
// NUL starts the next prefab, "fuzz1" to "fuzz3", so format-2
// configurations reach prefab texts of the fuzzer's own that depend on one
// another. Whatever the load throws fails the effect with its text, as the
// effect context reports it.

#include <zvl/audio_player/audio_manager.hpp>
#include <zvl/audio_player/video_player.hpp>
#include <zvl/scene/asset_manager.hpp>
#include <zvl/scene/asset_manager_delegate.hpp>
#include <zvl/scene/scene.hpp>
#include <zvl/scene/scene_json_deserializer.hpp>
#include <zvl/test_support/resource_files.hpp>
#include <zvl/test_support/temp_folder.hpp>
#include <zvl/types/event_manager.hpp>
#include <zvl/utils/gcd_scheduler.hpp>
#include <zvl/utils/resource_manager.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace {

namespace fs = std::filesystem;

constexpr std::int32_t k_width = 720;
constexpr std::int32_t k_height = 1280;

struct surface final : zvl::asset_manager_delegate {
    std::pair<std::uint32_t, std::uint32_t> get_surface_size() override { return {k_width, k_height}; }
};

// What outlives every load: the host's players and resource manager.
struct environment {
    explicit environment(fs::path folder) : root(std::move(folder)) {}

    fs::path root;
    zvl::resource_manager resources;
    zvl::event_manager events;
    zvl::video_player videos;
    zvl::audio_manager sounds{false};
    surface host_surface;

    fs::path effect() const { return root / "effect"; }
};

environment* g_environment = nullptr;

// Removed with everything in it when the process exits.
const fs::path& temporary_root()
{
    static const zvl::test::temp_folder folder;
    return folder.path();
}

void load(const std::string& text)
{
    environment& env = *g_environment;
    const std::string folder_url = "file://" + env.effect().string();
    zvl::resource_context context;
    context.prefixes = {folder_url};
    const zvl::extent size{static_cast<std::uint32_t>(k_width), static_cast<std::uint32_t>(k_height)};
    auto scene = std::make_shared<zvl::scene>(
        folder_url + "/", env.events,
        std::make_shared<zvl::asset_manager>(env.host_surface, env.videos, env.sounds, context), context, size, size,
        zvl::interfaces::render_backend_type::opengl, true);
    const auto reader = zvl::make_effect_deserializer({k_width, k_height});
    zvl::scene_json_deserializer::activation_queue queue;
    std::optional<zvl::script_description> script;
    try {
        const nlohmann::json document = nlohmann::json::parse(text, nullptr, true, true);
        reader->deserialize(folder_url + "/", document, scene, queue, script);
    } catch (const std::exception&) {
    }
    // Images decode on the process-wide queue and reach into the scene's
    // assets: they finish before the scene goes.
    zvl::gcd_scheduler::instance().wait_idle();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    g_environment = new environment(temporary_root());
    // A copy: nothing a configuration does can reach the source tree.
    fs::copy(ZVL_FUZZ_EFFECT_DIR, g_environment->effect(), fs::copy_options::recursive);
    // As the utility manager sets it up, with the built-in resources.
    zvl::resource_manager& resources = g_environment->resources;
    resources.add_url_scheme_handler("file");
    resources.add_resource_path("file:///");
    resources.add_resource_path(std::string("file://") + ZVL_BUILTIN_RESOURCES_DIR);
    resources.set_use_cache(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto* text = reinterpret_cast<const char*>(data);
    const auto* end = text + size;
    const auto* split = std::find(text, end, '\0');
    const auto* from = split;
    // The last prefab takes the rest, NULs included.
    constexpr const char* k_prefabs[] = {"fuzz", "fuzz1", "fuzz2", "fuzz3"};
    for (std::size_t i = 0; i < std::size(k_prefabs); ++i) {
        const fs::path prefab = g_environment->effect() / "zvl_prefabs" / k_prefabs[i] / "config.json";
        if (from == end) {
            fs::remove(prefab);
            continue;
        }
        const auto* next = i + 1 < std::size(k_prefabs) ? std::find(from + 1, end, '\0') : end;
        zvl::test::write_file(prefab, std::string_view(from + 1, static_cast<std::size_t>(next - from - 1)));
        from = next;
    }
    load(std::string(text, split));
    return 0;
}
