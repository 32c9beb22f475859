#include "config_objects_support.hpp"
#include "gl_engine_test.hpp"

#include <zvl/test_support/gl_context.hpp>
#include <zvl/types/event_pool.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/zor_recognition_result.hpp>

#include <zvl/fxr/gl/gl_loader.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace zvl;

// Pixel values as the host target reads them (0xAABBGGRR).
constexpr std::uint32_t k_red = 0xFF0000FFu;
constexpr std::uint32_t k_blue = 0xFFFF0000u;
constexpr std::uint32_t k_green = 0xFF00FF00u;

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

// Face slots 0 and 1 followed by entities a and b, whose child quads
// draw red on the left half (a) and green on the right half (b).
const std::string k_two_faces = R"({"scene": "faces",
    "assets": {"attachments": {"c": {"type": "color", "clear": [0, 0, 1, 1]}},
               "materials": {"left": {"path": "shaders/left",
                                      "state": {"blend": "off", "zwrite": false, "ztest": false,
                                                "colorwrite": true, "backfaces": true}},
                             "right": {"path": "shaders/right",
                                       "state": {"blend": "off", "zwrite": false, "ztest": false,
                                                 "colorwrite": true, "backfaces": true}}},
               "faces": {"f0": {"index": 0}, "f1": {"index": 1}}},
    "render_targets": {"rt": ["c"]},
    "render_list": {"main": [{"layer": "l0", "render_target": "rt"}]},
    "entities": {
        "a": {"components": {"face_tracker": {"face": "f0"}}},
        "b": {"components": {"face_tracker": {"face": "f1"}}},
        "qa": {"layer": "l0", "components": {"mesh_instance": {"mesh": "$builtin$meshes/fs_tri",
                                                               "materials": ["left"]}}},
        "qb": {"layer": "l0", "components": {"mesh_instance": {"mesh": "$builtin$meshes/fs_tri",
                                                               "materials": ["right"]}}}},
    "hierarchy": {"root": ["a", "b"], "a": ["qa"], "b": ["qb"]}})";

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
        frame_data data;
        return draw(configuration, data);
    }
    // The same with the frame's results.
    std::vector<std::uint32_t> draw(const std::string& configuration, frame_data& data)
    {
        test::config_objects_case effect;
        // "solid" writes red everywhere, "left" red on the left half only,
        // "right" green on the right half only (halves of the target, by the
        // triangle's clip-space x).
        const std::pair<const char*, const char*> fragments[] = {
            {"solid", "frag_color = vec4(1.0, 0.0, 0.0, 1.0);"},
            {"left", "if (var_x >= 0.0) discard; frag_color = vec4(1.0, 0.0, 0.0, 1.0);"},
            {"right", "if (var_x < 0.0) discard; frag_color = vec4(0.0, 1.0, 0.0, 1.0);"}};
        for (const auto& [name, body] : fragments) {
            effect.write(effect.effect_folder() / (std::string("shaders/") + name + ".vert"),
                         "layout(location = 0) in vec2 attrib_pos;\n"
                         "layout(location = 0) out float var_x;\n"
                         "void main() { var_x = attrib_pos.x; gl_Position = vec4(attrib_pos, 0.0, 1.0); }\n");
            effect.write(effect.effect_folder() / (std::string("shaders/") + name + ".frag"),
                         std::string("layout(location = 0) in float var_x;\n"
                                     "layout(location = 0) out vec4 frag_color;\nvoid main() { ") +
                             body + " }\n");
        }
        effect.read(configuration);
        effect.engine().build(render_surface{}, *effect.scene);
        EXPECT_TRUE(effect.engine().is_built());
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

// The red triangle, depth-tested and depth-written, into a target with a
// depth attachment whose item is `depth`. The triangle lies at depth 0.5.
std::string depth_tested_effect(const std::string& depth)
{
    return R"({"scene": "depth",
    "assets": {"attachments": {"c": {"type": "color", "clear": [0, 0, 1, 1]}, "d": )" +
           depth + R"(},
               "materials": {"solid": {"path": "shaders/solid",
                                       "state": {"blend": "off", "zwrite": true, "ztest": true,
                                                 "colorwrite": true, "backfaces": true}}}},
    "render_targets": {"rt": ["c", "d"]},
    "render_list": {"main": [{"layer": "l0", "render_target": "rt"}]},
    "entities": {"tri": {"layer": "l0", "components": {"mesh_instance": {"mesh": "$builtin$meshes/fs_tri",
                                                                         "materials": ["solid"]}}}},
    "hierarchy": {"root": ["tri"]}})";
}

TEST_F(config_drawing_gl, a_depth_attachment_clears_to_the_far_plane_unless_told_otherwise)
{
    const struct {
        const char* depth;
        std::uint32_t expected;
    } cases[] = {
        {R"({"type": "depth"})", k_red},
        {R"({"type": "depth", "clear": [1]})", k_red},
        {R"({"type": "depth", "clear": [0]})", k_blue},
        {R"({"type": "depth", "clear": [0.25]})", k_blue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.depth);
        const auto pixels = draw(depth_tested_effect(c.depth));
        EXPECT_EQ(pixels, std::vector<std::uint32_t>(pixels.size(), c.expected))
            << std::hex << pixels.front() << " " << pixels.back();
    }
}

TEST_F(config_drawing_gl, face_tracked_entities_draw_only_while_their_face_is_detected)
{
    // A face-tracking result of `count` detected faces.
    const auto add_faces = [](frame_data& frame, std::size_t count) {
        auto result = make_event<zor_recognition_result>();
        result->faces.clear();
        face_data detected;
        detected.detected = 1;
        result->faces.assign(count, detected);
        frame.add_event(std::move(result));
    };
    frame_data one_face;
    add_faces(one_face, 1);
    frame_data two_faces;
    add_faces(two_faces, 2);
    frame_data no_result;

    const struct {
        const char* name;
        frame_data* frame;
        std::uint32_t left;
        std::uint32_t right;
    } cases[] = {{"one face", &one_face, k_red, k_blue},
                 {"two faces", &two_faces, k_red, k_green},
                 {"no result", &no_result, k_blue, k_blue}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pixels = draw(k_two_faces, *c.frame);
        // The samples of the grid, less the column on the halves' border,
        // which the target's scaling to the host blends.
        std::vector<std::uint32_t> shown;
        std::vector<std::uint32_t> expected;
        std::size_t sample = 0;
        for (int y = 0; y < k_height; y += k_height / 8)
            for (int x = 0; x < k_width; x += k_width / 8, ++sample)
                if (x != k_width / 2) {
                    shown.push_back(pixels.at(sample));
                    expected.push_back(x < k_width / 2 ? c.left : c.right);
                }
        shown.push_back(pixels.back());
        expected.push_back(c.right);
        EXPECT_EQ(shown, expected);
    }
}

} // namespace
