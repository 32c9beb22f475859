#include "config_objects_support.hpp"
#include "gl_engine_test.hpp"

#include <zvl/test_support/gl_context.hpp>
#include <zvl/types/frame_data.hpp>

#include <zvl/fxr/gl/gl_loader.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace zvl;

// Pixel values as the host target reads them (0xAABBGGRR).
constexpr std::uint32_t k_red = 0xFF0000FFu;
constexpr std::uint32_t k_blue = 0xFFFF0000u;

// An effect with one material that writes red and a target cleared to blue
// that layer "l0" is drawn into; `objects` says what the layer holds.
std::string solid_effect(const std::string& objects)
{
    return R"({"scene": "solid",
    "assets": {"attachments": {"c": {"type": "color", "clear": [0, 0, 1, 1]}},
               "materials": {"solid": {"path": "shaders/solid",
                                       "state": {"blend": "off", "zwrite": false, "ztest": false,
                                                 "colorwrite": true, "backfaces": true}}}},
    "render_targets": {"rt": ["c"]},
    "render_list": {"main": [{"layer": "l0", "render_target": "rt"}]}, )" +
           objects + "}";
}

// A triangle with one built-in mesh and the red material.
const std::string k_drawn = solid_effect(R"(
    "entities": {"tri": {"layer": "l0", "components": {"mesh_instance": {"mesh": "$builtin$meshes/fs_tri",
                                                                         "materials": ["solid"]}}}},
    "hierarchy": {"root": ["tri"]})");

// The same effect without the entity: only the cleared target shows.
const std::string k_empty = solid_effect(R"("layers": {"l0": {}})");

// A configured scene drawn with the OpenGL back end into a framebuffer of
// the test's own, which stands for the host's.
class config_drawing_gl : public test::gl_engine_test {
protected:
    config_drawing_gl() : gl_engine_test(k_width, k_height) {}

    // The pixels of one frame of the configuration, sampled on a grid.
    std::vector<std::uint32_t> draw(const std::string& configuration)
    {
        test::config_objects_case effect;
        effect.write(effect.effect_folder() / "shaders/solid.vert",
                     "layout(location = 0) in vec2 attrib_pos;\n"
                     "void main() { gl_Position = vec4(attrib_pos, 0.0, 1.0); }\n");
        effect.write(effect.effect_folder() / "shaders/solid.frag",
                     "layout(location = 0) out vec4 frag_color;\n"
                     "void main() { frag_color = vec4(1.0, 0.0, 0.0, 1.0); }\n");
        effect.read(configuration);
        effect.engine().build(render_surface{}, *effect.scene);
        EXPECT_TRUE(effect.engine().is_built());
        frame_data data;
        effect.scene->update(data, 0, {0.f, 0.f, 0.f, 1.f});
        effect.scene->draw();
        EXPECT_EQ(context().take_errors(), std::vector<std::string>{});

        std::vector<std::uint32_t> pixels;
        for (int y = 0; y < k_height; y += k_height / 8)
            for (int x = 0; x < k_width; x += k_width / 8)
                pixels.push_back(m_host->pixel(x, y));
        pixels.push_back(m_host->pixel(k_width - 1, k_height - 1));
        return pixels;
    }

    static constexpr int k_width = 640;
    static constexpr int k_height = 480;
};

TEST_F(config_drawing_gl, a_configured_entity_draws_its_material_over_the_cleared_target)
{
    const struct {
        std::string configuration;
        std::uint32_t expected;
    } cases[] = {{k_drawn, k_red}, {k_empty, k_blue}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.configuration);
        const auto pixels = draw(c.configuration);
        EXPECT_EQ(pixels, std::vector<std::uint32_t>(pixels.size(), c.expected))
            << std::hex << pixels.front() << " " << pixels.back();
    }
}

} // namespace
