#version 450
// Converts the camera planes to RGBA; the background gets the camera
// alpha, the person (mask 1) stays opaque.
#ifndef ZVL_HAS_PARAM_zvl_camera_scale_i420
const vec4 zvl_camera_scale_i420 = vec4(1.0, 0.0, 0.0, 0.0);
#endif
#ifndef ZVL_HAS_PARAM_zvl_rgba_camera
const vec4 zvl_rgba_camera = vec4(1.0, 0.0, 0.0, 0.0);
#endif

layout(location = 0) in vec2 var_camera_uv;
layout(location = 1) in vec2 var_screen_pos;
layout(location = 2) flat in vec4 var_conversion_r;
layout(location = 3) flat in vec4 var_conversion_g;
layout(location = 4) flat in vec4 var_conversion_b;
layout(location = 0) out vec4 frag_color;
#ifdef VULKAN
layout(binding = 0) uniform texture2D tex_y;
layout(binding = 1) uniform sampler tex_y_sampler;
layout(binding = 2) uniform texture2D tex_u;
layout(binding = 3) uniform sampler tex_u_sampler;
layout(binding = 4) uniform texture2D tex_v;
layout(binding = 5) uniform sampler tex_v_sampler;
layout(binding = 6) uniform texture2D tex_uv;
layout(binding = 7) uniform sampler tex_uv_sampler;
layout(binding = 8) uniform texture2D tex_rgb;
layout(binding = 9) uniform sampler tex_rgb_sampler;
layout(binding = 10) uniform texture2D tex_bg_mask;
layout(binding = 11) uniform sampler tex_bg_mask_sampler;
#define SAMPLE_tex_y(uv) texture(sampler2D(tex_y, tex_y_sampler), uv)
#define SAMPLE_tex_u(uv) texture(sampler2D(tex_u, tex_u_sampler), uv)
#define SAMPLE_tex_v(uv) texture(sampler2D(tex_v, tex_v_sampler), uv)
#define SAMPLE_tex_uv(uv) texture(sampler2D(tex_uv, tex_uv_sampler), uv)
#define SAMPLE_tex_rgb(uv) texture(sampler2D(tex_rgb, tex_rgb_sampler), uv)
#define SAMPLE_tex_bg_mask(uv) texture(sampler2D(tex_bg_mask, tex_bg_mask_sampler), uv)
#else
uniform sampler2D tex_y;
uniform sampler2D tex_u;
uniform sampler2D tex_v;
uniform sampler2D tex_uv;
uniform sampler2D tex_rgb;
uniform sampler2D tex_bg_mask;
#define SAMPLE_tex_y(uv) texture(tex_y, uv)
#define SAMPLE_tex_u(uv) texture(tex_u, uv)
#define SAMPLE_tex_v(uv) texture(tex_v, uv)
#define SAMPLE_tex_uv(uv) texture(tex_uv, uv)
#define SAMPLE_tex_rgb(uv) texture(tex_rgb, uv)
#define SAMPLE_tex_bg_mask(uv) texture(tex_bg_mask, uv)
#endif

// Interleaved pictures keep their stored channel order in the texture:
// (z, w) = (1, 0) for BGR(A), (0, 1) for ARGB.
vec3 interleaved_rgb(vec2 uv)
{
    vec4 c = SAMPLE_tex_rgb(uv);
    if (zvl_rgba_camera.z > 0.5)
        return c.bgr;
    if (zvl_rgba_camera.w > 0.5)
        return c.gba;
    return c.rgb;
}

// YUV pictures are converted with the row-major matrix of their standard
// and range ("zvl_conversion_matrix", its columns from the vertex stage).
vec3 yuv_rgb(float y, vec2 chroma)
{
    vec4 yuv = vec4(y, chroma, 1.0);
    return clamp(vec3(dot(yuv, var_conversion_r), dot(yuv, var_conversion_g), dot(yuv, var_conversion_b)), 0.0, 1.0);
}

// ZVL_CAMERA_PLANES builds the program for one plane layout: 1 interleaved,
// 2 Y and UV, 3 Y, U and V. Software rasterisers run both sides of every
// branch, so a program for any layout (0, chosen by the parameters) pays
// for the samples of all of them on each pixel.
#ifndef ZVL_CAMERA_PLANES
#define ZVL_CAMERA_PLANES 0
#endif
vec3 camera_rgb(vec2 uv)
{
#if ZVL_CAMERA_PLANES == 1
    return interleaved_rgb(uv);
#elif ZVL_CAMERA_PLANES == 2
    return yuv_rgb(SAMPLE_tex_y(uv).r, SAMPLE_tex_uv(uv).rg);
#elif ZVL_CAMERA_PLANES == 3
    return yuv_rgb(SAMPLE_tex_y(uv).r, vec2(SAMPLE_tex_u(uv).r, SAMPLE_tex_v(uv).r));
#else
    if (zvl_rgba_camera.x > 0.5)
        return interleaved_rgb(uv);
    float y = SAMPLE_tex_y(uv).r;
    vec2 chroma = zvl_camera_scale_i420.y > 0.5 ? vec2(SAMPLE_tex_u(uv).r, SAMPLE_tex_v(uv).r) : SAMPLE_tex_uv(uv).rg;
    return yuv_rgb(y, chroma);
#endif
}

// The background mask covers the person with 1. Its transformation takes a
// screen position (-1..1) to the mask's texture coordinates; without it the
// mask is read like the camera.
vec2 mask_uv(vec2 screen, vec2 camera_uv)
{
#ifdef ZVL_HAS_PARAM_background_nn_transform
    return (vec4(screen, 1.0, 0.0) * background_nn_transform).xy;
#else
    return camera_uv;
#endif
}

void main()
{
    float person = SAMPLE_tex_bg_mask(mask_uv(var_screen_pos, var_camera_uv)).r;
    frag_color = vec4(camera_rgb(var_camera_uv), mix(zvl_rgba_camera.y, 1.0, person));
}
