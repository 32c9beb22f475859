// Hostile effects and hostile calls through the C interface, each in its own
// child process under a time limit and a memory limit: every row must end
// with an error the host is told about, or with drawn frames, never with a
// crash, a hang or runaway memory. After the hostile step the player must
// still draw: an effect that cannot be loaded leaves the camera picture.
#include "child_process.hpp"
#include "effect_fixtures.hpp"
#include "player_session.hpp"

#include <zvl/test_support/sanitizer.hpp>
#include <zvl/test_support/temp_folder.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zvl::test::player_session;

// The limits every row runs under. Script rows rely on the library's
// default script time limit (2 s per call): a row draws few frames, so even
// a handler that runs out on every frame ends well within the row's time.
zvl::test::child_limits row_limits()
{
    zvl::test::child_limits limits;
    // A hang never ends, so the limit only has to sit well above the
    // slowest honest row: a sanitizer build runs about three times slower,
    // and a loaded machine stretches the 2 s of script time per frame.
    limits.time = zvl::test::under_sanitizer ? 90s : 60s;
    limits.memory = std::size_t{3} << 30;
    return limits;
}

enum class expect {
    drawn_without_error, // the effect is sound: frames drawn, nothing reported
    error,               // an error containing `needle` reached the host, and frames are drawn
    drawn,               // frames are drawn; an error may be reported or not
};

struct row {
    std::string name;
    expect outcome;
    std::string needle;
    // Frames drawn after the hostile step; with an error expected, drawing
    // stops two frames after the first error.
    int frames;
    std::function<void(player_session&, const fs::path& folder)> act;
    // After the frames: a complaint, empty when the row's own check holds.
    std::function<std::string(player_session&)> check = {};
};

void PrintTo(const row& r, std::ostream* out) { *out << r.name; }

constexpr int k_frames_after_error = 2;

std::string quoted_errors(const std::vector<std::string>& errors)
{
    std::string text;
    for (std::size_t i = 0; i < errors.size() && i < 5; ++i)
        text += "\n  \"" + errors[i].substr(0, 300) + (errors[i].size() > 300 ? "..." : "") + "\"";
    return text.empty() ? " none" : text;
}

std::string run_row(const row& r, const fs::path& folder)
{
    player_session session;
    r.act(session, folder);
    const int after_error = r.outcome == expect::error ? k_frames_after_error : r.frames;
    if (std::string complaint = session.draw_frames(r.frames, after_error); !complaint.empty())
        return complaint + "; errors:" + quoted_errors(session.errors());
    const std::vector<std::string> errors = session.errors();
    switch (r.outcome) {
    case expect::drawn_without_error:
        if (!errors.empty())
            return "errors reported:" + quoted_errors(errors);
        break;
    case expect::error: {
        bool found = false;
        for (const std::string& e : errors)
            found = found || e.find(r.needle) != std::string::npos;
        if (!found)
            return "no error containing \"" + r.needle + "\"; errors:" + quoted_errors(errors);
        break;
    }
    case expect::drawn:
        break;
    }
    return r.check ? r.check(session) : std::string();
}

class hostile_input : public ::testing::TestWithParam<row> {};

TEST_P(hostile_input, ends_with_a_clear_error_or_drawn_frames)
{
    const row& r = GetParam();
    zvl::test::temp_folder folder;
    const zvl::test::child_result result =
        zvl::test::run_in_child([&] { return run_row(r, folder.path()); }, row_limits(), folder.path() / "output.txt");
    EXPECT_EQ(result.end, zvl::test::child_end::passed) << result;
}

// --- Effect folders -------------------------------------------------------

// Loads a copy of the end-to-end effect after `change` made it hostile.
std::function<void(player_session&, const fs::path&)> load_changed(std::function<void(const fs::path&)> change)
{
    return [change](player_session& s, const fs::path& folder) {
        const fs::path effect = zvl::test::copy_effect(folder);
        change(effect);
        s.load(effect);
    };
}

void add_effect_rows(std::vector<row>& rows)
{
    rows.push_back(
        {"the_sound_effect_draws", expect::drawn_without_error, "", 3, load_changed([](const fs::path&) {})});
    rows.push_back({"a_missing_configuration", expect::error, "config.json", 3,
                    load_changed([](const fs::path& e) { fs::remove(e / "config.json"); })});
    rows.push_back({"configuration_linked_to_a_file_outside_the_effect", expect::error, "config.json", 3,
                    [](player_session& s, const fs::path& folder) {
                        const fs::path effect = zvl::test::copy_effect(folder);
                        fs::create_directory(folder / "outside");
                        fs::rename(effect / "config.json", folder / "outside" / "config.json");
                        fs::create_symlink(folder / "outside" / "config.json", effect / "config.json");
                        s.load(effect);
                    }});

    struct file {
        const char* what;
        const char* path;
    };
    const file files[] = {{"configuration", "config.json"},
                          {"entry_script", "main.js"},
                          {"texture", "images/checker.png"},
                          {"model", "models/quad.glb"}};
    for (const file& f : files) {
        const std::string leaf = fs::path(f.path).filename().string();
        const std::string path = f.path;
        rows.push_back({std::string("named_pipe_as_") + f.what, expect::error, leaf, 3,
                        load_changed([path](const fs::path& e) { zvl::test::make_fifo(e / path); })});
        rows.push_back({std::string("sparse_4_gib_file_as_") + f.what, expect::error, leaf, 3,
                        load_changed([path](const fs::path& e) { zvl::test::make_sparse(e / path, 4ull << 30); })});
    }
    rows.push_back(
        {"png_declaring_16384_by_16384_as_texture", expect::error, "checker.png", 3,
         load_changed([](const fs::path& e) { zvl::test::write_png_bomb(e / "images/checker.png", 16384); })});
}

void add_structure_rows(std::vector<row>& rows)
{
    using config_edit = void (*)(nlohmann::ordered_json & config, const std::string& name);
    struct place {
        const char* what;
        config_edit give_name;
    };
    const place places[] = {
        {"scene", [](nlohmann::ordered_json& c, const std::string& name) { c["scene"] = name; }},
        {"entity",
         [](nlohmann::ordered_json& c, const std::string& name) {
             c["entities"][name] = c["entities"]["quad"];
             c["entities"].erase("quad");
             c["hierarchy"]["root"] = {"bg", name, "model"};
         }},
        {"global_parameter",
         [](nlohmann::ordered_json& c, const std::string& name) { c["global_params"].push_back(name); }},
    };
    struct size {
        const char* what;
        std::size_t bytes;
    };
    for (const size& s : {size{"64_kib", std::size_t{64} << 10}, size{"16_mib", std::size_t{16} << 20}}) {
        for (const place& p : places) {
            const std::size_t length = s.bytes;
            const config_edit give_name = p.give_name;
            rows.push_back({std::string(p.what) + "_name_of_" + s.what, expect::error, "", 3,
                            load_changed([length, give_name](const fs::path& e) {
                                auto config = zvl::test::read_config(e);
                                give_name(config, std::string(length, 'n'));
                                zvl::test::write_config(e, config);
                            })});
        }
    }
    rows.push_back({"hierarchy_chain_100000_deep", expect::error, "hierarchy deeper than 1000 in ", 3,
                    load_changed([](const fs::path& e) {
                        // Written as text: an ordered JSON object looks its
                        // keys up one by one, so 100,000 inserts (or a parse
                        // into one) would take most of the row's time.
                        auto config = zvl::test::read_config(e);
                        constexpr int k_depth = 100000;
                        std::string entities;
                        std::string hierarchy;
                        for (int i = 0; i < k_depth; ++i) {
                            const std::string name = "\"link" + std::to_string(i) + "\"";
                            entities += (i == 0 ? "" : ",") + name + ":{}";
                            if (i + 1 < k_depth)
                                hierarchy += (i == 0 ? "" : ",") + name + ":[\"link" + std::to_string(i + 1) + "\"]";
                        }
                        config["hierarchy"]["root"].push_back("link0");
                        config["entities"]["chain_placeholder"] = 0;
                        config["hierarchy"]["chain_placeholder"] = 0;
                        std::string text = config.dump();
                        text.replace(text.find("\"chain_placeholder\":0"), 21, entities);
                        text.replace(text.find("\"chain_placeholder\":0"), 21, hierarchy);
                        zvl::test::write_text(e / "config.json", text);
                    })});
    rows.push_back({"entities_array_with_100000_draw_slot_links", expect::drawn_without_error, "", 3,
                    load_changed([](const fs::path& e) {
                        // The section as an array names its elements "0",
                        // "1", ...: the effect's three entities come first,
                        // then a chain in which each element shares its
                        // successor's draw slot and the last shares quad's.
                        auto config = zvl::test::read_config(e);
                        constexpr int k_entities = 100000;
                        std::string entities = "[";
                        for (const char* name : {"bg", "quad", "model"})
                            entities += config["entities"][name].dump() + ",";
                        for (int i = 3; i < k_entities; ++i)
                            entities += std::string(i == 3 ? "" : ",") + R"({"reuse_draw_id":")" +
                                        std::to_string(i + 1 < k_entities ? i + 1 : 1) + "\"}";
                        entities += "]";
                        config["entities"] = "chain_placeholder";
                        config["hierarchy"]["root"] = {"0", "1", "2"};
                        std::string text = config.dump();
                        text.replace(text.find("\"chain_placeholder\""), 19, entities);
                        zvl::test::write_text(e / "config.json", text);
                    })});
}

// --- Scripts --------------------------------------------------------------

std::function<void(player_session&, const fs::path&)> with_script(std::string script, bool async = false)
{
    return [script, async](player_session& s, const fs::path& folder) {
        const fs::path effect = zvl::test::copy_effect(folder);
        zvl::test::write_text(effect / "main.js", script);
        if (async)
            s.load_async(effect);
        else
            s.load(effect);
    };
}

void ignore_result(const char*) {}

void add_script_rows(std::vector<row>& rows)
{
    const std::string sound_script = zvl::test::read_text(zvl::test::end_to_end_effect() / "main.js");
    // Up to 4 GiB kept over 64 frames, beyond the memory limit.
    rows.push_back({"script_keeping_64_mib_per_frame", expect::error, "", 64,
                    with_script("var kept = [];\n"
                                "zvl.eventListener.on('onUpdate', function () {\n"
                                "    kept.push(new Uint8Array(64 * 1024 * 1024).fill(1));\n"
                                "});\n")});
    rows.push_back({"script_growing_an_array_at_the_top", expect::error, "", 3,
                    with_script("var grown = [];\n"
                                "for (;;) grown.push(new Array(1024).fill(grown.length));\n")});

    const char* loop = "for (;;) {}";
    rows.push_back({"loop_at_the_top", expect::error, "", 3, with_script(std::string(loop) + "\n")});
    const std::string on_activate = "zvl.eventListener.on('onActivate', function () { " + std::string(loop) + " });\n";
    rows.push_back({"loop_in_on_activate", expect::error, "", 3, with_script(on_activate)});
    // The effect becomes active at some later draw: drawing goes on until the
    // error comes (and two frames more).
    rows.push_back(
        {"loop_in_on_activate_loaded_asynchronously", expect::error, "", 200, with_script(on_activate, true)});
    rows.push_back({"loop_in_on_update", expect::error, "", 3,
                    with_script("zvl.eventListener.on('onUpdate', function () { " + std::string(loop) + " });\n")});
    rows.push_back({"loop_in_a_promise_job", expect::error, "", 3,
                    with_script("Promise.resolve().then(function () { " + std::string(loop) + " });\n")});
    rows.push_back({"loop_in_a_host_evaluation", expect::error, "", 3, [](player_session& s, const fs::path& folder) {
                        s.load(zvl::test::copy_effect(folder));
                        zvl_effect_eval_js(s.effect(), "for (;;) {}", ignore_result, s.error());
                    }});
    rows.push_back({"loop_in_a_method_the_host_calls", expect::error, "", 3,
                    [sound_script](player_session& s, const fs::path& folder) {
                        const fs::path effect = zvl::test::copy_effect(folder);
                        zvl::test::write_text(effect / "main.js",
                                              sound_script + "function spin(text) { for (;;) {} }\n");
                        s.load(effect);
                        zvl_effect_call_js_method(s.effect(), "spin", "", s.error());
                    }});
    rows.push_back({"loop_in_a_thrown_value_to_string", expect::error, "", 3,
                    with_script("throw {toString: function () { " + std::string(loop) + " }};\n")});
    rows.push_back({"loop_in_a_getter_the_engine_reads", expect::error, "", 3,
                    with_script("zvl.eventListener.on('onUpdate', function () {\n"
                                "    zvl.scene.addEffectEvent('frame', {get n() { " +
                                std::string(loop) +
                                " }});\n"
                                "});\n")});
    rows.push_back({"one_million_event_handlers", expect::drawn, "", 3,
                    with_script("for (var i = 0; i < 1000000; ++i)\n"
                                "    zvl.eventListener.on('onUpdate', function () {});\n")});
}

// --- Instanced draws ---------------------------------------------------------

// Entity "big" in layer "overlay" shows models/big.gltf: `vertices` vertices
// drawn without indices (an accessor without data reads as zeros), with
// material "Body" drawing `instances` instances (none: no count).
// A glTF model of one primitive of `vertices` positions without data,
// material "Body".
std::string large_model(int vertices)
{
    const nlohmann::ordered_json model = {
        {"asset", {{"version", "2.0"}}},
        {"scene", 0},
        {"scenes", {{{"nodes", {0}}}}},
        {"nodes", {{{"mesh", 0}}}},
        {"meshes", {{{"primitives", {{{"attributes", {{"POSITION", 0}}}, {"material", 0}}}}}}},
        {"materials", {{{"name", "Body"}}}},
        {"accessors",
         {{{"componentType", 5126}, {"count", vertices}, {"type", "VEC3"}, {"min", {0, 0, 0}}, {"max", {0, 0, 0}}}}}};
    return model.dump();
}

void add_large_model(const fs::path& effect, int vertices, int instances)
{
    zvl::test::write_text(effect / "models/big.gltf", large_model(vertices));
    auto config = zvl::test::read_config(effect);
    auto body = config["assets"]["materials"]["tinted"];
    if (instances > 0)
        body["instance_count"] = instances;
    config["assets"]["materials"]["Body"] = body;
    config["entities"]["big"] = {{"layer", "overlay"},
                                 {"components", {{"mesh_instance", {{"mesh", "models/big.gltf"}}}}}};
    config["hierarchy"]["root"].push_back("big");
    zvl::test::write_config(effect, config);
}

void add_instance_rows(std::vector<row>& rows)
{
    // Each draw of a material encodes its instance count: the configuration's
    // bound holds on every road that sets a count, and a frame's instances
    // are bounded with its commands.
    rows.push_back({"instance_count_past_the_bound_in_a_model_material_description", expect::error,
                    "instance_count out of range in Body", 3, load_changed([](const fs::path& e) {
                        auto config = zvl::test::read_config(e);
                        config["assets"]["materials"]["Body"]["instance_count"] = 2147483647;
                        zvl::test::write_config(e, config);
                    })});
    rows.push_back({"instance_count_past_the_bound_from_a_script", expect::error,
                    "instance_count out of range in big", 3,
                    with_script("zvl.scene.getAssetManager().createMaterialExt('big', 'shaders/tinted', "
                                "'shaders/tinted', 2147483647, []);\n")});
    rows.push_back({"sixteen_quads_at_the_largest_instance_count", expect::error, "mesh instances a frame", 3,
                    load_changed([](const fs::path& e) {
                        auto config = zvl::test::read_config(e);
                        config["assets"]["materials"]["tinted"]["instance_count"] = 65536;
                        for (int i = 1; i < 16; ++i) {
                            const std::string name = "q" + std::to_string(i);
                            config["entities"][name] = config["entities"]["quad"];
                            config["hierarchy"]["root"].push_back(name);
                        }
                        zvl::test::write_config(e, config);
                    })});
    // The second entity's material takes the drawn layer past the bound.
    rows.push_back({"instanced_entities_from_a_script_past_the_frame_bound", expect::error, "mesh instances a frame", 3,
                    with_script("var am = zvl.scene.getAssetManager();\n"
                                "var big = am.createMaterialExt('big', 'shaders/tinted', 'shaders/tinted', 65536, []);\n"
                                "var mesh = zvl.scene.getRoot().findChildByName('quad')"
                                ".getComponent(zvl.ComponentType.MESH_INSTANCE).asMeshInstance().getMesh();\n"
                                "for (var i = 0; i < 3; ++i) {\n"
                                "    var e = zvl.scene.createEntity('i' + i);\n"
                                "    var m = zvl.MeshInstance.create();\n"
                                "    e.addComponent(m.asComponent());\n"
                                "    e.addIntoLayer(zvl.scene.getLayer('overlay'));\n"
                                "    m.setMesh(mesh);\n"
                                "    m.setSubGeometryMaterial(mesh.getSubGeometries()[0], big);\n"
                                "}\n")});
    // A frame's vertices are bounded with its instances: a model of 30000
    // vertices at half the largest instance count (the effect's own model
    // draws "Body" as many times) would draw about a billion.
    rows.push_back({"large_model_at_half_the_largest_instance_count", expect::error, "vertices a frame", 3,
                    load_changed([](const fs::path& e) { add_large_model(e, 30000, 32768); })});
    // The same model drawn once loads; a script's material at the largest
    // instance count is refused when it is set on the model.
    rows.push_back({"large_model_instanced_from_a_script_past_the_frame_bound", expect::error, "vertices a frame", 3,
                    [](player_session& s, const fs::path& folder) {
                        const fs::path effect = zvl::test::copy_effect(folder);
                        add_large_model(effect, 30000, 0);
                        zvl::test::write_text(
                            effect / "main.js",
                            "var am = zvl.scene.getAssetManager();\n"
                            "var many = am.createMaterialExt('many', 'shaders/tinted', 'shaders/tinted', 65536, []);\n"
                            "var m = zvl.scene.getRoot().findChildByName('big')"
                            ".getComponent(zvl.ComponentType.MESH_INSTANCE).asMeshInstance();\n"
                            "m.setSubGeometryMaterial(m.getMesh().getSubGeometries()[0], many);\n");
                        s.load(effect);
                    }});
    // Entities without a mesh instance draw nothing: 30000 tasks over a
    // layer of 10000 of them encode a pass and nothing else, frame after
    // frame. Made in the updates: entities of the configuration's load each
    // take room in the per-draw shader arrays. 2500 calls an update keep
    // each update far below the script time limit under the sanitizers;
    // the last 8 frames draw the whole layer.
    rows.push_back({"many_tasks_over_a_layer_of_entities_without_meshes", expect::drawn_without_error, "", 24,
                    with_script("var x = null, made = 0, tasks = 0;\n"
                                "zvl.eventListener.on('onUpdate', function () {\n"
                                "    if (x === null) x = zvl.Layer.create('x');\n"
                                "    var calls = 2500;\n"
                                "    for (; made < 10000 && calls > 0; ++made, --calls)\n"
                                "        zvl.scene.createEntity('e' + made).addIntoLayer(x);\n"
                                "    var list = zvl.scene.getRenderList();\n"
                                "    var target = list.getTaskTarget(0);\n"
                                "    for (; tasks < 30000 && calls > 0; ++tasks, --calls)\n"
                                "        list.addTask(x, target);\n"
                                "});\n")});
}

// --- Device memory ----------------------------------------------------------

// A KTX 1.1 file of `layers` layers (0: a plain texture) of side x side
// pixels in ASTC 12x12 blocks of one colour: 0.89 bits a pixel in the file,
// four bytes a pixel once decoded for a context without ASTC.
std::string astc_ktx(std::uint32_t side, std::uint32_t layers)
{
    std::string file("\xABKTX 11\xBB\r\n\x1A\n", 12);
    const auto little = [&file](std::uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8)
            file.push_back(static_cast<char>((value >> shift) & 0xff));
    };
    // endianness, type, type size, format, internal format (ASTC 12x12),
    // base format, width, height, depth, array elements, faces, levels,
    // key/value bytes
    for (std::uint32_t value : {0x04030201u, 0u, 1u, 0u, 0x93BDu, 0x1908u, side, side, 0u, layers, 1u, 1u, 0u})
        little(value);
    const std::uint64_t blocks = std::uint64_t{(side + 11) / 12} * ((side + 11) / 12) * std::max(layers, 1u);
    // A void-extent block: every pixel (0x80, 0xC0, 0x40, 0xFF).
    static const char k_block[16] = {'\xFC', '\xFD', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF',
                                     '\x80', '\x80', '\xC0', '\xC0', '\x40', '\x40', '\xFF', '\xFF'};
    little(static_cast<std::uint32_t>(blocks * sizeof k_block));
    file.reserve(file.size() + blocks * sizeof k_block);
    for (std::uint64_t i = 0; i < blocks; ++i)
        file.append(k_block, sizeof k_block);
    return file;
}

void add_device_memory_rows(std::vector<row>& rows)
{
    // Every allocation the device makes for an effect is charged to one
    // account (two images of 8192 x 8192 RGBA, 512 MiB) before it is made:
    // these effects would take gigabytes, and are refused at load having
    // made none of it.
    rows.push_back({"render_target_attachments_past_the_account", expect::error,
                    "The effect's render targets would hold", 3, load_changed([](const fs::path& e) {
                        // Four targets of four 4096 x 4096 half-float
                        // attachments: 2 GiB.
                        auto config = zvl::test::read_config(e);
                        for (int t = 0; t < 4; ++t) {
                            nlohmann::ordered_json names = nlohmann::ordered_json::array();
                            for (int a = 0; a < 4; ++a) {
                                const std::string name = "t" + std::to_string(t) + "_" + std::to_string(a);
                                config["assets"]["attachments"][name] = {{"type", "color"},
                                                                         {"format", "rgba16f"},
                                                                         {"size", {{"width", 4096}, {"height", 4096}}}};
                                names.push_back(name);
                            }
                            config["render_targets"]["t" + std::to_string(t)] = {
                                {"attachments", names}, {"width", 4096}, {"height", 4096}};
                        }
                        zvl::test::write_config(e, config);
                    })});
    rows.push_back({"render_targets_made_by_the_script_past_the_account", expect::error,
                    "The effect's render targets would hold", 3,
                    with_script("var am = zvl.scene.getAssetManager();\n"
                                "for (var t = 0; t < 2; ++t) {\n"
                                "    var rt = am.createRenderTarget('jrt' + t);\n"
                                "    rt.setExtent(4096, 4096);\n"
                                "    for (var a = 0; a < 4; ++a) {\n"
                                "        var att = am.createImage('jrt' + t + '_' + a, zvl.ImageType.ATTACHMENT)"
                                ".asAttachment();\n"
                                "        att.setFormat(zvl.PixelFormatType.RGBA32F);\n"
                                "        rt.addAttachment(att.asImage());\n"
                                "    }\n"
                                "}\n")});
    // Compressed textures the context cannot take are held decoded: two
    // files of 7 MiB hold 256 MiB each.
    rows.push_back(
        {"compressed_textures_held_decoded_past_the_account", expect::error, "The effect's images would hold", 3,
         load_changed([](const fs::path& e) {
             auto config = zvl::test::read_config(e);
             const std::string file = astc_ktx(8192, 0);
             for (int i = 0; i < 2; ++i) {
                 const std::string name = "images/t" + std::to_string(i) + ".ktx";
                 zvl::test::write_text(e / name, file);
                 config["assets"]["images"]["t" + std::to_string(i)] = {{"type", "texture"}, {"file_name", name}};
             }
             zvl::test::write_config(e, config);
         })});
    // Each array layer counts against the per-image pixel budget: nine of
    // 4096 x 4096 are 2.25 images at 8192 x 8192, refused from the header.
    rows.push_back(
        {"array_layers_past_the_per_image_budget", expect::error, "The image declares 9 layers of 4096x4096 pixels", 3,
         load_changed([](const fs::path& e) {
             zvl::test::write_text(e / "images/layers.ktx", astc_ktx(4096, 9));
             auto config = zvl::test::read_config(e);
             config["assets"]["images"]["layers"] = {{"type", "texture"}, {"file_name", "images/layers.ktx"}};
             zvl::test::write_config(e, config);
         })});
    // Models listed and never drawn hold their buffers all the same:
    // geometry may take a quarter of the account, 128 MiB. A model of four
    // million vertices would take 136 MiB: refused from its accessors,
    // before it is decoded.
    rows.push_back({"model_past_the_geometry_share", expect::error, "The effect's geometry would hold", 3,
                    load_changed([](const fs::path& e) {
                        auto config = zvl::test::read_config(e);
                        config["assets"]["meshes"] = nlohmann::ordered_json::object();
                        zvl::test::write_text(e / "models/m.gltf", large_model(4000000));
                        config["assets"]["meshes"]["mesh"] = "models/m.gltf";
                        zvl::test::write_config(e, config);
                    })});
}

// --- pixels a frame's pass begins and copies touch ---------------------------

// Targets f0 and f1 of side x side (0: sized from the output) with a colour
// attachment each, and `tasks` tasks over an empty layer before the
// effect's own, cycling over `targets` of them; each copies into f1 when
// `copies` is set.
void add_cycling_tasks(const fs::path& effect, int tasks, int side, int targets, bool copies,
                       bool loaded_mipmaps = false)
{
    auto config = zvl::test::read_config(effect);
    for (const char* name : {"f0", "f1"}) {
        config["assets"]["attachments"][name] = {{"type", "color"}};
        if (loaded_mipmaps) {
            config["assets"]["attachments"][name]["load_state"] = "load";
            config["assets"]["attachments"][name]["generate_mipmaps"] = true;
        }
        nlohmann::ordered_json target = {{"attachments", {name}}};
        if (side != 0) {
            target["width"] = side;
            target["height"] = side;
        }
        config["render_targets"][name] = target;
    }
    config["layers"]["empty"] = nlohmann::ordered_json::object();
    auto list = nlohmann::ordered_json::array();
    for (int i = 0; i < tasks; ++i) {
        nlohmann::ordered_json task = {{"layer", "empty"}, {"render_target", i % targets == 0 ? "f0" : "f1"}};
        if (copies)
            task["blit"] = "f1";
        list.push_back(task);
    }
    for (const auto& own : config["render_list"]["main"])
        list.push_back(own);
    config["render_list"]["main"] = list;
    zvl::test::write_config(effect, config);
}

void add_frame_pixel_rows(std::vector<row>& rows)
{
    // Each task's target differs from the one before: every task begins
    // and clears a 4096-pixel square, 40 of them a frame.
    rows.push_back({"pass_begins_alternating_two_4096_pixel_squares", expect::error, "pixels a frame", 3,
                    load_changed([](const fs::path& e) { add_cycling_tasks(e, 40, 4096, 2, false); })});
    // Loaded, not cleared: each pass's end makes the mip chain again.
    rows.push_back({"mipmaps_made_at_each_end_of_two_alternating_4096_pixel_squares", expect::error,
                    "pixels a frame", 3,
                    load_changed([](const fs::path& e) { add_cycling_tasks(e, 40, 4096, 2, false, true); })});
    rows.push_back({"a_copy_into_a_4096_pixel_square_per_task", expect::error, "pixels a frame", 3,
                    load_changed([](const fs::path& e) { add_cycling_tasks(e, 40, 4096, 1, true); })});
    // The same tasks on one target begin its pass once a frame.
    rows.push_back({"tasks_on_one_4096_pixel_square", expect::drawn_without_error, "", 3,
                    load_changed([](const fs::path& e) { add_cycling_tasks(e, 600, 4096, 1, false); })});
    rows.push_back({"script_tasks_alternating_two_4096_pixel_squares", expect::error, "pixels a frame", 3,
                    [](player_session& s, const fs::path& folder) {
                        const fs::path effect = zvl::test::copy_effect(folder);
                        add_cycling_tasks(effect, 0, 4096, 2, false);
                        zvl::test::write_text(effect / "main.js",
                                              "var am = zvl.scene.getAssetManager();\n"
                                              "var f = [am.findRenderTarget('f0'), am.findRenderTarget('f1')];\n"
                                              "var list = zvl.scene.getRenderList();\n"
                                              "var x = zvl.Layer.create('x');\n"
                                              "for (var i = 0; i < 40; ++i) list.addTask(x, f[i % 2]);\n");
                        s.load(effect);
                    }});
    // Admitted at the 64-pixel output, the tasks' output-sized passes pass
    // the bound once the output is 4096 pixels square: the frame ends its
    // tasks at the bound and says so.
    rows.push_back({"output_sized_passes_after_a_larger_output", expect::error, "pixels in a frame of 4096x4096", 3,
                    [](player_session& s, const fs::path& folder) {
                        const fs::path effect = zvl::test::copy_effect(folder);
                        add_cycling_tasks(effect, 200, 0, 2, false);
                        s.load(effect);
                        zvl_effect_manager_set_effect_size(s.manager(), 4096, 4096, s.error());
                    }});
}

// --- GPU objects made late, broken texture containers, effect records -------

void add_gpu_and_record_rows(std::vector<row>& rows)
{
    // Every update from the third on makes more textures, filled black, and
    // meshes, uploaded twice: none of them is drawn, so the picture must
    // stay what the first two frames left. A late object that took the
    // handler of one of the effect's own would show on it.
    auto before = std::make_shared<std::vector<std::uint8_t>>();
    rows.push_back({"late_textures_and_meshes_from_a_script_overwrite_nothing", expect::drawn_without_error, "", 4,
                    [before](player_session& s, const fs::path& folder) {
                        const fs::path effect = zvl::test::copy_effect(folder);
                        zvl::test::write_png_bomb(effect / "images/black.png", 2);
                        zvl::test::write_text(effect / "main.js",
                                              zvl::test::read_text(effect / "main.js") +
                                                  "var updates = 0;\n"
                                                  "zvl.eventListener.on('onUpdate', function () {\n"
                                                  "    if (++updates <= 2) return;\n"
                                                  "    var am = zvl.scene.getAssetManager();\n"
                                                  "    for (var i = 0; i < 16; ++i) {\n"
                                                  "        var name = 'late' + updates + '_' + i;\n"
                                                  "        am.createImage(name, zvl.ImageType.TEXTURE).asTexture()"
                                                  ".load('images/black.png');\n"
                                                  "        var mesh = am.createStaticMesh(name);\n"
                                                  "        am.uploadMeshData(mesh, '$builtin$meshes/quad');\n"
                                                  "        am.uploadMeshData(mesh, '$builtin$meshes/quad.again');\n"
                                                  "    }\n"
                                                  "});\n");
                        s.load(effect);
                        if (const std::string complaint = s.draw_frames(2, 2); !complaint.empty())
                            throw std::runtime_error(complaint);
                        *before = s.picture();
                    },
                    [before](player_session& s) {
                        return s.picture() == *before ? std::string()
                                                      : std::string("the picture changed after late objects");
                    }});

    // What draws with pipelines or passes of its own cannot be made after
    // the build; the script is told. Every update tries once more.
    const std::pair<const char*, const char*> late[] = {
        {"material", "am.createMaterial(name, 'shaders/tinted')"},  {"render_target", "am.createRenderTarget(name)"},
        {"morph", "am.createMorph(name, zvl.MorphingType.BEAUTY)"}, {"face", "am.createFace(name)"},
        {"camera_composer", "am.createProceduralTexture(name, 0)"},
    };
    for (const auto& [what, call] : late)
        rows.push_back({std::string("late_") + what + "_from_a_script", expect::error,
                        "cannot be created after the build", 5,
                        with_script(std::string("var made = 0;\n"
                                                "zvl.eventListener.on('onUpdate', function () {\n"
                                                "    var am = zvl.scene.getAssetManager();\n"
                                                "    var name = 'late' + made++;\n    ") +
                                    call + ";\n});\n")});

    // A procedural texture holding itself through its source would keep the
    // effect's composer, its materials and passes alive after the effect.
    rows.push_back({"procedural_texture_that_is_its_own_source", expect::error, "the sources would form a cycle", 3,
                    load_changed([](const fs::path& e) {
                        auto config = zvl::test::read_config(e);
                        config["assets"]["images"]["camera"]["src_image"] = "camera";
                        zvl::test::write_config(e, config);
                    })});
    rows.push_back({"procedural_texture_made_its_own_source_by_a_script", expect::error,
                    "the sources would form a cycle", 3,
                    with_script("var camera = zvl.scene.getAssetManager().findImage('camera');\n"
                                "camera.asProceduralTexture().setSrcImage(camera);\n")});

    const std::pair<const char*, std::string> containers[] = {
        {"zero_byte", ""},
        {"truncated", zvl::test::ktx_2x2(0x8058, 76)},
        {"unknown_internal_format", zvl::test::ktx_2x2(0x1234)},
        // GL_RGBA pixels of GL_UNSIGNED_BYTE without any internal format, and
        // GL_RED pixels over GL_RGBA8 storage, four bytes a pixel.
        {"uncompressed_ktx_without_an_internal_format", zvl::test::ktx_2x2(0x1401, 0x1908, 0x1234, 4)},
        {"red_ktx_over_rgba8", zvl::test::ktx_2x2(0x1401, 0x1903, 0x8058, 4)},
    };
    for (const auto& [what, bytes] : containers)
        rows.push_back(
            {std::string(what) + "_ktx_as_texture", expect::error, "KTX", 3, load_changed([bytes](const fs::path& e) {
                 zvl::test::write_text(e / "images/checker.ktx", bytes);
                 auto config = zvl::test::read_config(e);
                 config["assets"]["images"]["checker"]["file_name"] = "images/checker.ktx";
                 zvl::test::write_config(e, config);
             })});

    // With no surface of the host's, a Metal player loads nothing and the
    // load throws: the record handed out before must stay usable.
    rows.push_back({"effect_record_after_a_load_that_throws", expect::error, "failed to load empty effect", 3,
                    [](player_session& s, const fs::path& folder) {
                        s.load(zvl::test::copy_effect(folder));
                        zvl_effect_player_set_render_backend(zvl_render_backend_type_metal, s.error());
                        zvl_effect_player_configuration_t configuration{};
                        configuration.fx_width = configuration.fx_height = player_session::k_size;
                        configuration.audio_off = true;
                        zvl_effect_player* metal = zvl_effect_player_create(&configuration, s.error());
                        zvl_effect_player_set_render_backend(zvl_render_backend_type_opengl, s.error());
                        zvl_effect_manager* em = zvl_effect_player_get_effect_manager(metal, s.error());
                        zvl_effect_manager_load_effect(em, folder.c_str(), s.error());
                        zvl_effect* record = zvl_effect_manager_get_current_effect(em, s.error());
                        zvl_memory_free(zvl_effect_get_url(record, s.error()));
                        zvl_effect_call_js_method(record, "f", "", s.error());
                        zvl_effect_eval_js(record, "1", nullptr, s.error());
                        zvl_effect_reset(record, s.error());
                        zvl_effect_player_destroy(metal);
                    }});
}

// --- Host images and frame data -------------------------------------------

// Pixels far fewer than the absurd sizes declare: reading past them is the
// fault the rows look for. Enough for one 64 x 64 RGBA image, which the
// NULL-argument rows make.
const std::vector<std::uint8_t>& small_buffer()
{
    static const std::vector<std::uint8_t> pixels(64 * 64 * 4, 128);
    return pixels;
}

// An image the factory should have refused is pushed, so what it does with
// the sizes it accepted shows.
void push_if_made(player_session& s, zvl_full_image* image)
{
    if (image == nullptr)
        return;
    zvl_effect_player_push_frame(s.player(), image, s.error());
    zvl_full_image_release(image);
}

void no_release(void*) {}

std::function<void(player_session&, const fs::path&)>
make_image(std::function<zvl_full_image*(player_session&, const std::uint8_t* pixels)> factory)
{
    return [factory](player_session& s, const fs::path&) { push_if_made(s, factory(s, small_buffer().data())); };
}

void add_image_rows(std::vector<row>& rows)
{
    const zvl_image_format_t huge{65536, 65536, zvl_camera_orientation_deg_0, false, 0};
    const zvl_image_format_t wide{2147483648u, 64, zvl_camera_orientation_deg_0, false, 0};
    const zvl_image_format_t tall{64, 2147483648u, zvl_camera_orientation_deg_0, false, 0};
    const zvl_image_format_t small{64, 64, zvl_camera_orientation_deg_0, false, 0};
    rows.push_back({"rgba_image_65536_square", expect::error, "65536", 3,
                    make_image([huge](player_session& s, const std::uint8_t* p) {
                        return zvl_full_image_from_bpc8_img(huge, zvl_pixel_format_rgba, p, 65536 * 4, s.error());
                    })});
    rows.push_back({"rgba_image_65536_square_without_copy", expect::error, "65536", 3,
                    make_image([huge](player_session& s, const std::uint8_t* p) {
                        return zvl_full_image_from_bpc8_img_no_copy(huge, zvl_pixel_format_rgba, p, 65536 * 4,
                                                                    no_release, nullptr, s.error());
                    })});
    rows.push_back({"nv12_image_65536_square", expect::error, "65536", 3,
                    make_image([huge](player_session& s, const std::uint8_t* p) {
                        return zvl_full_image_from_yuv_nv12_img(huge, p, 65536, p, 65536, s.error());
                    })});
    rows.push_back({"i420_image_65536_square", expect::error, "65536", 3,
                    make_image([huge](player_session& s, const std::uint8_t* p) {
                        return zvl_full_image_from_yuv_i420_img(huge, p, 65536, 1, p, 32768, 1, p, 32768, 1, s.error());
                    })});
    rows.push_back({"rgba_image_2_pow_31_wide_with_stride_int32_max", expect::error, "2147483648", 3,
                    make_image([wide](player_session& s, const std::uint8_t* p) {
                        return zvl_full_image_from_bpc8_img(wide, zvl_pixel_format_rgba, p, INT32_MAX, s.error());
                    })});
    rows.push_back({"rgba_image_2_pow_31_tall", expect::error, "2147483648", 3,
                    make_image([tall](player_session& s, const std::uint8_t* p) {
                        return zvl_full_image_from_bpc8_img(tall, zvl_pixel_format_rgba, p, 64 * 4, s.error());
                    })});
    rows.push_back({"rgba_image_with_a_negative_stride", expect::error, "", 3,
                    make_image([small](player_session& s, const std::uint8_t* p) {
                        return zvl_full_image_from_bpc8_img(small, zvl_pixel_format_rgba, p, -64 * 4, s.error());
                    })});
    rows.push_back({"image_of_an_unknown_pixel_format", expect::error, "", 3,
                    make_image([small](player_session& s, const std::uint8_t* p) {
                        return zvl_full_image_from_bpc8_img(small, 9, p, 64 * 4, s.error());
                    })});
    rows.push_back({"i420_image_with_a_zero_pixel_stride", expect::error, "", 3,
                    make_image([small](player_session& s, const std::uint8_t* p) {
                        return zvl_full_image_from_yuv_i420_img(small, p, 64, 1, p, 32, 0, p, 32, 1, s.error());
                    })});
    rows.push_back({"nv12_image_with_a_short_chroma_stride", expect::error, "", 3,
                    make_image([small](player_session& s, const std::uint8_t* p) {
                        return zvl_full_image_from_yuv_nv12_img(small, p, 64, p, 10, s.error());
                    })});

    // Orientations outside the four quarter turns, on the roads a C host
    // has for making an image; a wrapped image's planes go back once.
    struct turned_road {
        const char* what;
        std::function<zvl_full_image*(player_session&, const zvl_image_format_t&, const std::uint8_t*)> make;
        int releases;
    };
    static int released = 0;
    auto count_release = [](void*) { ++released; };
    const turned_road turned_roads[] = {
        {"rgba",
         [](player_session& s, const zvl_image_format_t& f, const std::uint8_t* p) {
             return zvl_full_image_from_bpc8_img(f, zvl_pixel_format_rgba, p, 64 * 4, s.error());
         },
         0},
        {"rgba_without_copy",
         [count_release](player_session& s, const zvl_image_format_t& f, const std::uint8_t* p) {
             return zvl_full_image_from_bpc8_img_no_copy(f, zvl_pixel_format_rgba, p, 64 * 4, count_release, nullptr,
                                                         s.error());
         },
         1},
        {"nv12",
         [](player_session& s, const zvl_image_format_t& f, const std::uint8_t* p) {
             return zvl_full_image_from_yuv_nv12_img(f, p, 64, p, 64, s.error());
         },
         0},
        {"nv12_without_copy",
         [count_release](player_session& s, const zvl_image_format_t& f, const std::uint8_t* p) {
             return zvl_full_image_from_yuv_nv12_img_no_copy_ex(&f, zvl_color_range_full, zvl_color_std_bt601, p, 64, p,
                                                                64, count_release, nullptr, s.error());
         },
         1},
        {"i420",
         [](player_session& s, const zvl_image_format_t& f, const std::uint8_t* p) {
             return zvl_full_image_from_yuv_i420_img(f, p, 64, 1, p, 32, 1, p, 32, 1, s.error());
         },
         0},
        {"i420_without_copy",
         [count_release](player_session& s, const zvl_image_format_t& f, const std::uint8_t* p) {
             return zvl_full_image_from_yuv_i420_img_no_copy_ex(&f, zvl_color_range_full, zvl_color_std_bt601, p, 64, 1,
                                                                p, 32, 1, p, 32, 1, count_release, nullptr, s.error());
         },
         1},
    };
    for (const std::int32_t orientation : {INT32_MAX, 4, -1}) {
        const zvl_image_format_t turned{64, 64, orientation, false, 0};
        const std::string value =
            orientation < 0 ? "minus_" + std::to_string(-orientation) : std::to_string(orientation);
        for (const turned_road& road : turned_roads) {
            // The library's own tests take every value on every road; here
            // the largest goes down every road and the others down one.
            if (orientation != INT32_MAX && std::string(road.what) != "rgba")
                continue;
            auto make = road.make;
            const int releases = road.releases;
            rows.push_back(
                {std::string(road.what) + "_image_turned_by_" + value, expect::error,
                 "Invalid image orientation: " + std::to_string(orientation), 3,
                 make_image([make, turned](player_session& s, const std::uint8_t* p) { return make(s, turned, p); }),
                 [releases](player_session&) {
                     return released == releases ? std::string() : "released " + std::to_string(released) + " times";
                 }});
        }
    }
    rows.push_back(
        {"frame_data_rgba_image_turned_by_2147483647", expect::error, "Invalid image orientation", 3,
         [](player_session& s, const fs::path&) {
             zvl_frame_data* data = zvl_frame_data_init(s.error());
             const zvl_bpc8_image_t image{small_buffer().data(), {64, 64, INT32_MAX, false, 0}, zvl_pixel_format_rgba};
             zvl_frame_data_set_bpc8_img(data, &image, s.error());
             zvl_frame_data_release(data);
         }});

    // Rectangles whose fit leaves 32 bits: refused, the host's unchanged.
    rows.push_back({"rectangles_fitted_beyond_32_bits", expect::error, "does not fit 32 bits", 3,
                    [](player_session& s, const fs::path&) {
                        const zvl_pixel_rect_t first{0, 0, INT32_MIN, 64}, second{1 << 30, 0, INT32_MAX, 64};
                        zvl_pixel_rect_t a = first, b = second;
                        zvl_fit_rects_aspect_ratio(&a, &b, 99, s.error());
                        const auto same = [](const zvl_pixel_rect_t& x, const zvl_pixel_rect_t& y) {
                            return x.x == y.x && x.y == y.y && x.width == y.width && x.height == y.height;
                        };
                        if (!same(a, first) || !same(b, second))
                            throw std::runtime_error("the host's rectangles changed");
                    }});

    // Frame data the host fills and draws with.
    auto frame_data_row = [](zvl_image_format_t format, bool yuv) {
        return [format, yuv](player_session& s, const fs::path&) {
            zvl_frame_data* data = zvl_frame_data_init(s.error());
            const std::size_t before = s.errors().size();
            if (yuv) {
                const zvl_yuv_image_t image{small_buffer().data(), small_buffer().data(), format};
                zvl_frame_data_set_yuv_img(data, &image, s.error());
            } else {
                const zvl_bpc8_image_t image{small_buffer().data(), format, zvl_pixel_format_rgba};
                zvl_frame_data_set_bpc8_img(data, &image, s.error());
            }
            if (s.errors().size() == before)
                zvl_effect_player_draw_with_external_frame_data(s.player(), data, s.error());
            zvl_frame_data_release(data);
        };
    };
    rows.push_back({"frame_data_rgba_image_65536_square", expect::error, "65536", 3, frame_data_row(huge, false)});
    rows.push_back({"frame_data_nv12_image_65536_square", expect::error, "65536", 3, frame_data_row(huge, true)});
    rows.push_back(
        {"frame_data_rgba_image_2_pow_31_wide", expect::error, "2147483648", 3, frame_data_row(wide, false)});
}

// --- NULL arguments -------------------------------------------------------

void add_null_rows(std::vector<row>& rows)
{
    using call = std::function<void(player_session&)>;
    struct null_call {
        const char* name;
        call run;
    };
    const zvl_image_format_t small{64, 64, zvl_camera_orientation_deg_0, false, 0};
    const null_call calls[] = {
        {"render_surface",
         [](player_session& s) { zvl_effect_manager_set_render_surface(s.manager(), nullptr, s.error()); }},
        {"effect_path", [](player_session& s) { zvl_effect_manager_load_effect(s.manager(), nullptr, s.error()); }},
        {"image_format_out",
         [small](player_session& s) {
             zvl_full_image* image =
                 zvl_full_image_from_bpc8_img(small, zvl_pixel_format_rgba, small_buffer().data(), 64 * 4, s.error());
             zvl_full_image_get_format(image, nullptr, s.error());
             zvl_full_image_release(image);
         }},
        {"image_pixels",
         [small](player_session& s) {
             push_if_made(s, zvl_full_image_from_bpc8_img(small, zvl_pixel_format_rgba, nullptr, 64 * 4, s.error()));
         }},
        {"nv12_image_format",
         [](player_session& s) {
             push_if_made(s, zvl_full_image_from_yuv_nv12_img_ex(nullptr, zvl_color_range_full, zvl_color_std_bt601,
                                                                 small_buffer().data(), 64, small_buffer().data(), 64,
                                                                 s.error()));
         }},
        {"i420_image_planes",
         [small](player_session& s) {
             push_if_made(
                 s, zvl_full_image_from_yuv_i420_img(small, nullptr, 64, 1, nullptr, 32, 1, nullptr, 32, 1, s.error()));
         }},
        {"frame_data_image",
         [](player_session& s) {
             zvl_frame_data* data = zvl_frame_data_init(s.error());
             zvl_frame_data_add_full_img(data, nullptr, s.error());
             zvl_frame_data_release(data);
         }},
        {"version_string_out", [](player_session& s) { zvl_get_zuvelo_sdk_version_string(nullptr, s.error()); }},
    };
    for (const null_call& c : calls) {
        call run = c.run;
        rows.push_back({std::string("null_") + c.name, expect::error, " is NULL", 3,
                        [run](player_session& s, const fs::path& folder) {
                            s.load(zvl::test::copy_effect(folder));
                            run(s);
                        }});
    }
}

// --- Mutations of the end-to-end effect's configuration ---------------------

constexpr std::uint32_t k_mutations = 200;

void add_mutation_rows(std::vector<row>& rows)
{
    for (std::uint32_t seed = 0; seed < k_mutations; ++seed) {
        const std::string number = std::to_string(1000 + seed).substr(1);
        rows.push_back(
            {"configuration_mutation_" + number, expect::drawn, "", 3, load_changed([seed](const fs::path& e) {
                 const std::string text = zvl::test::read_text(e / "config.json");
                 zvl::test::write_text(e / "config.json", zvl::test::mutate_config(text, seed));
             })});
    }
}

std::vector<row> all_rows()
{
    std::vector<row> rows;
    add_effect_rows(rows);
    add_structure_rows(rows);
    add_script_rows(rows);
    add_instance_rows(rows);
    add_device_memory_rows(rows);
    add_frame_pixel_rows(rows);
    add_gpu_and_record_rows(rows);
    add_image_rows(rows);
    add_null_rows(rows);
    add_mutation_rows(rows);
    return rows;
}

INSTANTIATE_TEST_SUITE_P(rows, hostile_input, ::testing::ValuesIn(all_rows()),
                         [](const ::testing::TestParamInfo<row>& info) { return info.param.name; });

} // namespace
