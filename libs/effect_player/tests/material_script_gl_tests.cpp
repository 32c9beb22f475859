// A format-1 effect on Mesa whose scripts change materials: before the GPU
// build the entry script switches colour writes off for one material; at
// activation a script sets another material's colour parameter and binds a
// different image to its sampler, and the frame shows both.

#include "effect_gl_test.hpp"

#include <zvl/js_engine/scripting/script_engine.hpp>

#include <gtest/gtest.h>

#include <stb_image_write.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace zvl {
namespace {

// At a quarter of 64 each quad is 16 pixels wide. A translation of -0.5 puts the first one's
// centre at x = 16, so it covers 8 to 23; the second is centred at 48.
constexpr int k_side = 64;
using rgba = std::array<int, 4>;
constexpr rgba k_clear = {0, 0, 0, 255};
constexpr rgba k_a = {250, 40, 30, 255};
// Differs from the other image by far more than the comparison tolerance in red, green and blue,
// so a sample tells which image was bound.
constexpr rgba k_b = {60, 180, 90, 255};

// The built-in quad at a quarter of the output side, placed by the entity's
// world matrix.
const char* const k_vertex = R"(layout(location = 0) in vec2 attrib_pos;
layout(location = 0) out vec2 var_uv;
void main()
{
    gl_Position = vec4((zvl_MV * vec4(attrib_pos * 0.25, 0.0, 1.0)).xy, 0.0, 1.0);
    var_uv = attrib_pos * 0.5 + 0.5;
}
)";

// u_color is used without being declared here, so it has to keep the name of the material's
// parameter in the configuration. The two branches differ only in how the texture is declared:
// Vulkan GLSL takes texture and sampler as separate bindings, joined again by TEX.
const char* const k_tinted = R"(layout(location = 0) in vec2 var_uv;
layout(location = 0) out vec4 frag_color;
#ifdef VULKAN
layout(binding = 0) uniform texture2D s_tex;
layout(binding = 1) uniform sampler s_tex_sampler;
#define TEX sampler2D(s_tex, s_tex_sampler)
#else
uniform sampler2D s_tex;
#define TEX s_tex
#endif
void main() { frag_color = texture(TEX, var_uv) * u_color; }
)";

// The configuration sets u_plain to white and no script changes it, so this quad would show as
// white if its colour writes stayed on.
const char* const k_plain = R"(layout(location = 0) in vec2 var_uv;
layout(location = 0) out vec4 frag_color;
void main() { frag_color = u_plain; }
)";

// The starting state is chosen to differ from the expected one: image a with a white tint would
// give (250, 40, 30) at the first quad.
const char* const k_config = R"({
    "scene": "materials",
    "assets": {
        "attachments": {"main": {"type": "color", "clear": [0, 0, 0, 1]}},
        "images": {"a": {"type": "texture", "file_name": "a.png"}, "b": {"type": "texture", "file_name": "b.png"}},
        "materials": {
            "tinted": {"path": "shaders/tinted",
                       "state": {"blend": "off", "zwrite": false, "ztest": false, "colorwrite": true,
                                 "backfaces": true},
                       "samplers": [{"name": "s_tex", "image": "a"}],
                       "parameters": {"u_color": {"type": "vec4", "value": [1, 1, 1, 1]}}},
            "plain": {"path": "shaders/plain",
                      "state": {"blend": "off", "zwrite": false, "ztest": false, "colorwrite": true, "backfaces": true},
                      "parameters": {"u_plain": {"type": "vec4", "value": [1, 1, 1, 1]}}}
        }
    },
    "render_targets": {"main": ["main"]},
    "layers": {"l": {}},
    "entities": {
        "q1": {"layer": "l", "components": {
            "transformation_3d": {"rotation": [0, 0, 0], "scale": [1, 1, 1], "translation": [-0.5, 0, 0]},
            "mesh_instance": {"mesh": "$builtin$meshes/quad", "materials": ["tinted"]}}},
        "q2": {"layer": "l", "components": {
            "transformation_3d": {"rotation": [0, 0, 0], "scale": [1, 1, 1], "translation": [0.5, 0, 0]},
            "mesh_instance": {"mesh": "$builtin$meshes/quad", "materials": ["plain"]}}}
    },
    "hierarchy": {"root": ["q1", "q2"]},
    "render_list": {"main": [{"layer": "l", "render_target": "main"}]},
    "script": {"type": "scene", "entry_point": "main.js"}
})";

// The top level runs while the effect loads, so the new state is in place before the GPU build.
// Next to the configured state, what changes for 'plain' is the colour write flag. The handler
// waits for onActivate and so changes a material that has already been set up.
const char* const k_script = R"(
var am = zvl.scene.getAssetManager();
am.findMaterial('plain').setState(new zvl.State(zvl.BlendingMode.OFF, false, false, false, true, false));
zvl.eventListener.on('onActivate', function () {
    var tinted = am.findMaterial('tinted');
    tinted.findParameter('u_color').setVector4(new zvl.Vec4(0, 1, 0, 1));
    tinted.addImage('s_tex', am.findImage('b'));
});
)";

class material_script_gl : public test::effect_gl_test {
protected:
    material_script_gl() : effect_gl_test(k_side) {}

    void SetUp() override
    {
        test::effect_gl_test::SetUp();
        if (HasFatalFailure())
            return;
        // Both materials use the same vertex shader; the entities' translations alone set the
        // quads apart.
        for (const char* name : {"tinted", "plain"})
            write(std::string("shaders/") + name + ".vert", k_vertex);
        write("shaders/tinted.frag", k_tinted);
        write("shaders/plain.frag", k_plain);
        write("main.js", k_script);
        write_png("a.png", k_a);
        write_png("b.png", k_b);
        // Comes last, as the configuration refers to the shaders, script and images written above.
        // Activation is left to the test.
        load(k_config);
    }

    void write_png(const std::string& name, rgba colour) const
    {
        // A 4 x 4 image of a single colour, 64 bytes in rows of 16. Being uniform, it gives the
        // same sample whatever the filtering or the vertical direction.
        std::vector<std::uint8_t> pixels;
        for (int i = 0; i < 4 * 4; ++i)
            for (int c : colour)
                pixels.push_back(static_cast<std::uint8_t>(c));
        const auto path = effect() / name;
        ASSERT_NE(stbi_write_png(path.c_str(), 4, 4, 4, pixels.data(), 4 * 4), 0);
    }

    // The pixel at (x, y), top row first.
    rgba pixel(int x, int y) const
    {
        // Rows are tightly packed with 4 bytes per pixel, so (16, 32) starts at byte (32 * 64 +
        // 16) * 4 = 8256. No bounds check is made: x and y must be below k_side.
        const std::uint8_t* p = output.data + (static_cast<std::size_t>(y) * k_side + x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }

    // Allows 2 steps per channel for rounding, so a wanted 180 accepts 178 to 182.
    static bool near(rgba got, rgba want)
    {
        for (int c = 0; c < 4; ++c)
            if (std::abs(got[c] - want[c]) > 2)
                return false;
        return true;
    }
};

std::string text(const std::array<int, 4>& c)
{
    return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) + "," + std::to_string(c[3]);
}

TEST_F(material_script_gl, scripts_change_a_parameter_an_image_and_a_state)
{
    context->activate(k_side, k_side, k_side, k_side);
    draw();
    // Quad 1 at the left quarter's centre, quad 2 at the right one's.
    const rgba b_times_green = {0, k_b[1], 0, 255};
    EXPECT_TRUE(near(pixel(16, 32), b_times_green)) << text(pixel(16, 32));
    // The second quad covers this pixel, yet the clear colour shows through because its colour
    // writes are off.
    EXPECT_TRUE(near(pixel(48, 32), k_clear)) << text(pixel(48, 32));
    // Lies outside both quads, so it shows that the rest of the output was cleared and not painted
    // over.
    EXPECT_TRUE(near(pixel(2, 2), k_clear)) << text(pixel(2, 2));
    expect_no_gl_errors();
}

} // namespace
} // namespace zvl
