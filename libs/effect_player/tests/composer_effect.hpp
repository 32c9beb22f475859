/*
 * Holds a scene configuration and the one shader pair it draws with as raw strings, to be written
 * into an effect folder as config.json and the shaders/bg files beside a script. The image camera
 * reaches the shader through the sampler name tex_camera, so the configuration and the fragment
 * shader have to be renamed together.
 */
#pragma once

// An effect drawing the camera composer's picture.

namespace zvl::test {

// The composer "camera" drawn over the whole output by a full-screen
// triangle; the script (main.js) is the test's.
inline constexpr const char* k_composer_config = R"({
    "scene": "composer",
    "assets": {
        "attachments": {"main": {"type": "color", "clear": [0, 0, 0, 0]}},
        "images": {"camera": {"type": "procedural_texture", "algorithm": "camera_composer"}},
        "materials": {
            "bg": {
                "path": "shaders/bg",
                "state": {"blend": "off", "zwrite": false, "ztest": false, "colorwrite": true, "backfaces": true},
                "samplers": [{"name": "tex_camera", "image": "camera"}]
            }
        }
    },
    "render_targets": {"main": ["main"]},
    "layers": {"background": {}},
    "entities": {
        "bg": {"layer": "background",
               "components": {"mesh_instance": {"mesh": "$builtin$meshes/fs_tri", "materials": ["bg"]}}}
    },
    "hierarchy": {"root": ["bg"]},
    "render_list": {"main": [{"layer": "background", "render_target": "main"}]},
    "script": {"type": "scene", "entry_point": "main.js"}
})";

// Positions from -1 to 1 become coordinates from 0 to 1: -1 gives 0, 0 gives 0.5 and 1 gives 1.
inline constexpr const char* k_composer_vertex = R"(layout(location = 0) in vec2 attrib_pos;
layout(location = 0) out vec2 var_uv;

void main()
{
    gl_Position = vec4(attrib_pos, 0.0, 1.0);
    var_uv = attrib_pos * 0.5 + 0.5;
}
)";

// Under VULKAN the texture and its sampler are separate bindings that the macro joins; elsewhere
// they are one uniform, so main reads the same for both.
inline constexpr const char* k_composer_fragment = R"(layout(location = 0) in vec2 var_uv;
layout(location = 0) out vec4 frag_color;
#ifdef VULKAN
layout(binding = 0) uniform texture2D tex_camera;
layout(binding = 1) uniform sampler tex_camera_sampler;
#define TEX_camera sampler2D(tex_camera, tex_camera_sampler)
#else
uniform sampler2D tex_camera;
#define TEX_camera tex_camera
#endif

void main()
{
    frag_color = texture(TEX_camera, var_uv);
}
)";

} // namespace zvl::test
