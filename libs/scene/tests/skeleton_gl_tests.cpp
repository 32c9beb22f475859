// A ".zskm" strip whose skeleton swings under the physics simulator, drawn
// on Mesa by a material that skins with "zvl_BONES".
#include "config_objects_support.hpp"
#include "gl_engine_test.hpp"

#include <zvl/platform/steady_clock.hpp>
#include <zvl/test_support/gl_context.hpp>
#include <zvl/test_support/skinned_mesh_file.hpp>
#include <zvl/types/frame_data.hpp>

#include <zvl/fxr/gl/gl_loader.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace zvl;

// The host framebuffer has the effect's surface size, so the last pass
// fills it one to one.
constexpr int k_width = 640;
constexpr int k_height = 480;
// Model units are 1/32 of the half framebuffer: the strip hangs
// from a pivot left of and above the centre, one bone length long, a
// little over it so the bone's end lies inside the strip.
constexpr float k_pivot_x = -8.f;
constexpr float k_pivot_y = 20.f;
constexpr float k_length = 24.f;
constexpr float k_half_width = 6.f;
// Pixel values as the host target reads them (0xAABBGGRR).
constexpr std::uint32_t k_clear = 0xFFFF0000u;
constexpr std::uint32_t k_strip = 0xFF0000FFu;

// Two bones pointing right from the pivot, the strip skinned to the first;
// one track of one frame holds their local bind transforms.
std::vector<std::uint8_t> strip_file()
{
    skinned_mesh_data data;
    const float x0 = k_pivot_x;
    const float x1 = k_pivot_x + 1.2f * k_length;
    const float corners[4][2] = {{x0, k_pivot_y - k_half_width},
                                 {x1, k_pivot_y - k_half_width},
                                 {x1, k_pivot_y + k_half_width},
                                 {x0, k_pivot_y + k_half_width}};
    for (const auto& c : corners) {
        skinned_vertex v{};
        v.position[0] = c[0];
        v.position[1] = c[1];
        v.weights[0] = 255;
        data.vertices.push_back(v);
    }
    data.indices16 = {0, 1, 2, 0, 2, 3};
    data.sub_geometries = {{0, 6, 0}};
    data.sub_geometry_names = {"strip"};
    data.bone_count = 2;
    skinned_mesh_animation bind{"bind", 0, 1, {}, 1};
    bind.frames = {{1, 0, 0, k_pivot_x, 0, 1, 0, k_pivot_y, 0, 0, 1, 0}, {1, 0, 0, k_length, 0, 1, 0, 0, 0, 0, 1, 0}};
    data.animations.push_back(bind);
    data.bone_parents = {0, 0};
    // Inverse bind: back from each bone's bind position.
    data.bone_matrices = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -k_pivot_x, -k_pivot_y, 0, 1},
                          {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -k_pivot_x - k_length, -k_pivot_y, 0, 1}};
    data.bone_names = {"upper", "lower"};
    return test::skinned_mesh_file(data);
}

std::string strip_effect(const std::string& physics)
{
    return R"({"scene": "strip",
    "assets": {"attachments": {"c": {"type": "color", "clear": [0, 0, 1, 1]}},
               "materials": {"skin": {"path": "shaders/skin",
                                      "state": {"blend": "off", "zwrite": false, "ztest": false,
                                                "colorwrite": true, "backfaces": true}}}},
    "render_targets": {"rt": ["c"]},
    "render_list": {"main": [{"layer": "l0", "render_target": "rt"}]},
    "entities": {"strip": {"layer": "l0", "components": {"mesh_instance": {"mesh": "strip.zskm",
                                                                           "materials": ["skin"],
                                                                           "physics": )" +
           physics + R"(}}}},
    "hierarchy": {"root": ["strip"]}})";
}

class skeleton_gl : public test::gl_engine_test {
protected:
    skeleton_gl() : gl_engine_test(k_width, k_height) {}

    // The host pixel of a model point (the shader divides by 32 into
    // normalised device coordinates).
    std::uint32_t at(float x, float y)
    {
        return m_host->pixel(static_cast<int>((x / 32.f * 0.5f + 0.5f) * k_width),
                             static_cast<int>((y / 32.f * 0.5f + 0.5f) * k_height));
    }

    void read(test::config_objects_case& effect, const std::string& physics)
    {
        const std::vector<std::uint8_t> bytes = strip_file();
        effect.write(effect.effect_folder() / "strip.zskm", std::string(bytes.begin(), bytes.end()));
        effect.write(effect.effect_folder() / "shaders/skin.vert",
                     "layout(location = 0) in vec3 attrib_pos;\n"
                     "layout(location = 4) in uvec4 attrib_bones;\n"
                     "layout(location = 5) in vec4 attrib_weights;\n"
                     "uniform sampler2D zvl_BONES;\n"
                     "void main() {\n"
                     "    int x = int(attrib_bones.x) * 3;\n"
                     "    mat4 skin = transpose(mat4(texelFetch(zvl_BONES, ivec2(x, 0), 0),\n"
                     "                               texelFetch(zvl_BONES, ivec2(x + 1, 0), 0),\n"
                     "                               texelFetch(zvl_BONES, ivec2(x + 2, 0), 0),\n"
                     "                               vec4(0.0, 0.0, 0.0, 1.0)));\n"
                     "    vec4 p = attrib_weights.x * skin * vec4(attrib_pos, 1.0);\n"
                     "    gl_Position = vec4(p.xy / 32.0, 0.0, 1.0);\n"
                     "}\n");
        effect.write(effect.effect_folder() / "shaders/skin.frag",
                     "layout(location = 0) out vec4 frag_color;\n"
                     "void main() { frag_color = vec4(1.0, 0.0, 0.0, 1.0); }\n");
        effect.read(strip_effect(physics));
        effect.engine().build(render_surface{}, *effect.scene);
        ASSERT_TRUE(effect.engine().is_built());
    }

    // Frames 1/60 s apart from now on.
    void frames(test::config_objects_case& effect, int count)
    {
        for (int k = 0; k < count; ++k) {
            frame_data data;
            m_time += 16'666'667;
            effect.scene->update(data, m_time, {0.f, 0.f, 0.f, 1.f});
            effect.scene->draw();
        }
        EXPECT_EQ(context().take_errors(), std::vector<std::string>{});
    }

    std::int64_t m_time = platform::steady_now_ns();
};

TEST_F(skeleton_gl, gravity_swings_the_strip_down_from_its_pivot)
{
    test::config_objects_case effect;
    read(effect, R"({"gravity": [0, -400, 0]})");
    if (HasFatalFailure())
        return;
    frames(effect, 1);
    EXPECT_EQ(at(k_pivot_x + 2, k_pivot_y), k_strip);
    EXPECT_EQ(at(k_pivot_x + k_length, k_pivot_y), k_strip) << "frame 1 shows the rest pose";
    EXPECT_EQ(at(k_pivot_x, k_pivot_y - k_length), k_clear);
    frames(effect, 299);
    EXPECT_EQ(at(k_pivot_x + k_length, k_pivot_y), k_clear) << "the rest tip is left";
    EXPECT_EQ(at(k_pivot_x, k_pivot_y - k_length), k_strip) << "the strip hangs below the pivot";
}

TEST_F(skeleton_gl, a_pose_simulator_keeps_the_strip_at_rest)
{
    test::config_objects_case effect;
    read(effect, R"({"gravity": [0, -400, 0], "sim_type": "pose"})");
    if (HasFatalFailure())
        return;
    frames(effect, 300);
    EXPECT_EQ(at(k_pivot_x + k_length, k_pivot_y), k_strip);
    EXPECT_EQ(at(k_pivot_x, k_pivot_y - k_length), k_clear);
}

} // namespace
