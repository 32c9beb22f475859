// A format-1 effect on Mesa whose scripts edit its scene tree: an entity
// made by the entry script from a hidden entity's mesh instance, a quad
// moved and a layer switched off at activation, and a pixel read back
// through the render list's target.

#include "effect_gl_test.hpp"

#include <zvl/js_engine/scripting/script_engine.hpp>
#include <zvl/test_support/log_recorder.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>

namespace zvl {
namespace {

constexpr int k_side = 64;
// Pixel values as read back (0xAABBGGRR).
constexpr std::uint32_t k_black = 0xFF000000u;
constexpr std::uint32_t k_red = 0xFF0000FFu;
constexpr std::uint32_t k_green = 0xFF00FF00u;
constexpr std::uint32_t k_blue = 0xFFFF0000u;

// The built-in quad shrunk to a quarter of the output side, placed by the
// entity's world matrix, in the material's colour.
const char* k_vertex = "layout(location = 0) in vec2 attrib_pos;\n"
                       "void main()\n"
                       "{\n"
                       "    gl_Position = vec4((zvl_MV * vec4(attrib_pos * 0.25, 0.0, 1.0)).xy, 0.0, 1.0);\n"
                       "}\n";
std::string fragment(const std::string& colour)
{
    return "layout(location = 0) out vec4 frag_color;\nvoid main() { frag_color = u_" + colour + "; }\n";
}

// Each colour has a shader and a parameter of its own: parameters are
// uniforms named effect-wide.
std::string solid(const char* name, const char* rgba)
{
    return std::string(R"({"path": "shaders/)") + name +
           R"(", "state": {"blend": "off", "zwrite": false, "ztest": false, "colorwrite": true,)"
           R"( "backfaces": true}, "parameters": {"u_)" +
           name + R"(": {"type": "vec4", "value": )" + rgba + "}}}";
}

std::string quad(const char* layer, const char* material, const char* translation, const char* extra = "")
{
    return std::string(R"({)") + extra + R"("layer": ")" + layer +
           R"(", "components": {"transformation_3d": {"rotation": [0, 0, 0], "scale": [1, 1, 1], "translation": )" +
           translation + R"(}, "mesh_instance": {"mesh": "$builtin$meshes/quad", "materials": [")" + material +
           R"("]}}})";
}

std::string config()
{
    return R"({"scene": "tree", "assets": {"attachments": {"main": {"type": "color", "clear": [0, 0, 0, 1]}},)"
           R"( "materials": {"red": )" +
           solid("red", "[1, 0, 0, 1]") + R"(, "green": )" + solid("green", "[0, 1, 0, 1]") + R"(, "blue": )" +
           solid("blue", "[0, 0, 1, 1]") +
           R"(}}, "render_targets": {"main": ["main"]}, "layers": {"l1": {}, "l2": {}}, "entities": {"a": )" +
           quad("l1", "red", "[-0.5, 0.5, 0]") + R"(, "b": )" + quad("l2", "green", "[0.5, -0.5, 0]") +
           R"(, "hidden": )" + quad("l1", "blue", "[0.5, 0.5, 0]", R"("active": false, )") +
           R"(}, "hierarchy": {"root": ["a", "b", "hidden"]},)"
           R"( "render_list": {"main": [{"layer": "l1", "render_target": "main"},)"
           R"( {"layer": "l2", "render_target": "main"}]},)"
           R"( "script": {"type": "scene", "entry_point": "main.js"}})";
}

// The entry script makes an entity with the hidden entity's mesh instance
// at (-0.5, -0.5); activation moves a by (0.5, 0, 0), switches l2 off and
// asks for the pixel at the centre of a's new place.
const char* k_script = R"(
var root = zvl.scene.getRoot();
var made = zvl.scene.createEntity('made');
made.addComponent(root.findChildByName('hidden').getComponent(zvl.ComponentType.MESH_INSTANCE));
made.getComponent(zvl.ComponentType.TRANSFORMATION).asTransformation().setTranslation(new zvl.Vec3(-0.5, -0.5, 0));
root.addChild(made);
made.addIntoLayer(zvl.scene.getLayer('l1'));
var pixels = [];
zvl.eventListener.on('onReadPixel', function (p) { pixels.push(p); });
zvl.eventListener.on('onActivate', function () {
    var a = root.findChildByName('a').getComponent(zvl.ComponentType.TRANSFORMATION).asTransformation();
    var t = a.getTranslation();
    a.setTranslation(new zvl.Vec3(t.x + 0.5, t.y, t.z));
    zvl.scene.getLayer('l2').setActive(false);
    zvl.scene.getRenderList().getTaskTarget(0).requestReadPixel(32, 48);
});
function readAt(x, y) { zvl.scene.getRenderList().getTaskTarget(0).requestReadPixel(x, y); }
)";

class scene_tree_script_gl : public test::effect_gl_test {
protected:
    scene_tree_script_gl() : effect_gl_test(k_side) {}

    void SetUp() override
    {
        test::effect_gl_test::SetUp();
        if (HasFatalFailure())
            return;
        for (const char* colour : {"red", "green", "blue"}) {
            write(std::string("shaders/") + colour + ".vert", k_vertex);
            write(std::string("shaders/") + colour + ".frag", fragment(colour));
        }
        write("main.js", k_script);
        load(config());
        if (HasFatalFailure())
            return;
        context->activate(k_side, k_side, k_side, k_side);
    }

    // Columns and rows of the output (top row first) whose pixel is `colour`,
    // as [first, last]; nullopt when none is.
    std::optional<std::array<int, 4>> box_of(std::uint32_t colour) const
    {
        std::optional<std::array<int, 4>> box;
        for (int y = 0; y < k_side; ++y)
            for (int x = 0; x < k_side; ++x)
                if (pixel(x, y) == colour) {
                    if (!box)
                        box = std::array<int, 4>{x, x, y, y};
                    auto& b = *box;
                    b = {std::min(b[0], x), std::max(b[1], x), std::min(b[2], y), std::max(b[3], y)};
                }
        return box;
    }

    std::string script(const std::string& text)
    {
        return context->script_engine()->context.evaluate_script(text).try_to_string().value_or("<no text>");
    }
};

TEST_F(scene_tree_script_gl, scripts_move_switch_add_and_read_back)
{
    draw();
    // a moved from the left half by a quarter of the width: 16 pixels wide,
    // centred on the middle column, in the top half.
    EXPECT_EQ(box_of(k_red), (std::array<int, 4>{24, 39, 8, 23}));
    EXPECT_EQ(box_of(k_green), std::nullopt);
    // The new entity where the entry script put it: bottom left.
    EXPECT_EQ(box_of(k_blue), (std::array<int, 4>{8, 23, 40, 55}));
    EXPECT_EQ(pixel(56, 8), k_black);
    // The pixel read at (32, 48), counted from the bottom row.
    EXPECT_EQ(script("pixels.join()"), std::to_string(pixel(32, k_side - 1 - 48)));
    EXPECT_EQ(pixel(32, k_side - 1 - 48), k_red);
    expect_no_gl_errors();
}

// A pixel past the target is dropped at its draw with one warning; the
// draws go on and a later request is served.
TEST_F(scene_tree_script_gl, a_pixel_outside_the_target_is_dropped)
{
    draw();
    ASSERT_EQ(script("pixels.length"), "1");
    test::log_recorder logs;
    script("readAt(5000, 5000)");
    for (int i = 0; i < 3; ++i)
        draw();
    EXPECT_EQ(script("pixels.length"), "1");
    EXPECT_EQ(logs.count(severity_level::warning, "render_engine", "pixel read outside render target"), 1u);
    EXPECT_EQ(box_of(k_red), (std::array<int, 4>{24, 39, 8, 23}));

    script("readAt(3, 4)");
    draw();
    EXPECT_EQ(script("pixels.length + ':' + pixels[1]"), "2:" + std::to_string(pixel(3, k_side - 1 - 4)));
    for (const auto& r : logs.records())
        EXPECT_LT(r.level, severity_level::error) << r.tag << ": " << r.message;

    // b was there all along, in the layer switched off.
    script("zvl.scene.getLayer('l2').setActive(true)");
    draw();
    EXPECT_EQ(box_of(k_green), (std::array<int, 4>{40, 55, 40, 55}));
    expect_no_gl_errors();
}

} // namespace
} // namespace zvl
