// A format-1 legacy effect on Mesa: its global "onUpdate" places a quad into
// a slot and colours it through the global parameter block, then removes
// it, raising an effect event every frame.

#include "effect_gl_test.hpp"

#include <zvl/test_support/log_recorder.hpp>
#include <zvl/types/shared_events.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zvl {
namespace {

// The vertex shader halves the quad, so on a side of 32 it covers pixels 8 to 23. The centre at 16
// lies inside it and the corner sample at 1 outside.
constexpr int k_side = 32;
// Pixel values as read back (0xAABBGGRR).
constexpr std::uint32_t k_black = 0xFF000000u;
// Matches the '0 1 0 1' that the script sends as the colour.
constexpr std::uint32_t k_green = 0xFF00FF00u;

// The quad over the middle of the output in the first global parameter's
// colour.
const char* k_vertex = "layout(location = 0) in vec2 attrib_pos;\n"
                       "void main() { gl_Position = vec4(attrib_pos * 0.5, 0.0, 1.0); }\n";
// The fallback is red, so if the global parameter does not reach the shader, the centre turns red
// and the test fails on a colour instead of on a shader error.
const char* k_fragment = "#ifndef ZVL_HAS_PARAM_u_colour\n"
                         "const vec4 u_colour = vec4(1.0, 0.0, 0.0, 1.0);\n"
                         "#endif\n"
                         "layout(location = 0) out vec4 frag_color;\n"
                         "void main() { frag_color = u_colour; }\n";

// The entity flagged for the legacy list is what the script addresses as slot 0, and u_colour,
// first in global_params, is what index 0 of shaderVec4 writes. The opaque black clear is the
// colour expected wherever the quad is absent.
const char* k_config = R"({"scene": "legacy_gl",
    "assets": {"attachments": {"main": {"type": "color", "clear": [0, 0, 0, 1]}},
               "materials": {"shaders/built_in_quad": {"path": "shaders/built_in_quad",
                   "state": {"blend": "off", "zwrite": false, "ztest": false, "colorwrite": true,
                             "backfaces": true}}},
               "meshes": {"quad": "$builtin$meshes/quad"}},
    "render_targets": {"main": ["main"]},
    "layers": {"l0": {}},
    "entities": {"slot0": {"layer": "l0", "add_to_legacy_entities_list": true}},
    "hierarchy": {"root": ["slot0"]},
    "render_list": {"main": [{"layer": "l0", "render_target": "main"}]},
    "global_params": ["u_colour"],
    "script": {"type": "legacy", "entry_point": "main.js"}})";

// The counter is raised before it is tested, so the first call is frame 1. The quad is spawned and
// coloured in frame 1 and deleted in frame 3; the test samples the frames after those, 2 and 4.
const char* k_script = R"(
var frame = 0;
function onUpdate() {
    frame += 1;
    if (frame === 1) {
        zvl.rigoApi.rigoMsg('spawn', 0, 0, 'quad');
        zvl.rigoApi.rigoMsg('shaderVec4', 0, 0, '0 1 0 1');
    }
    if (frame === 3)
        zvl.rigoApi.rigoMsg('del', 0, 0, '');
    zvl.rigoApi.effectEvent('frame', {n: frame});
}
)";

class legacy_effect_gl : public test::effect_gl_test {
protected:
    legacy_effect_gl() : effect_gl_test(k_side) {}

    void SetUp() override
    {
        test::effect_gl_test::SetUp();
        // A fatal failure in a called function returns from that function only, so it has to be
        // checked before going on. The same holds after load.
        if (HasFatalFailure())
            return;
        write("shaders/built_in_quad.vert", k_vertex);
        write("shaders/built_in_quad.frag", k_fragment);
        write("main.js", k_script);
        // Registered before the effect is loaded, so the very first frame event is caught.
        events.add_listener(effect_event::static_type_id(), [this](const shared_event& e) {
            // The effect's own events; the context raises others.
            const auto& raised = static_cast<const effect_event&>(*e);
            // The script passes n as a number, but parameters arrive as text, which gives
            // "frame:1".
            if (raised.name == "frame")
                raised_events.push_back(raised.name + ":" + raised.params.at("n"));
        });
        load(k_config);
        if (HasFatalFailure())
            return;
        context->activate(k_side, k_side, k_side, k_side);
    }

    std::vector<std::string> raised_events;
};

TEST_F(legacy_effect_gl, messages_spawn_colour_and_remove_the_quad)
{
    test::log_recorder logs;
    std::vector<std::uint32_t> centres, corners;
    for (int i = 0; i < 4; ++i) {
        draw();
        // Read back after each draw, before the next frame replaces the output. The vectors count
        // from 0, so index 1 is frame 2.
        centres.push_back(pixel(k_side / 2, k_side / 2));
        corners.push_back(pixel(1, 1));
    }
    EXPECT_EQ(centres[1], k_green) << "frame 2: the spawned quad in the global colour";
    EXPECT_EQ(corners[1], k_black) << "the quad covers the middle only";
    EXPECT_EQ(centres[3], k_black) << "frame 4: removed, the clear colour";
    // Four draws give exactly four events, so the update runs once per draw and activation adds no
    // extra run.
    EXPECT_EQ(raised_events, (std::vector<std::string>{"frame:1", "frame:2", "frame:3", "frame:4"}));
    for (const auto& r : logs.records())
        EXPECT_LT(r.level, severity_level::error) << r.tag << ": " << r.message;
    expect_no_gl_errors();
}

} // namespace
} // namespace zvl
