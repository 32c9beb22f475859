#version 450
// Puts the background picture behind the person. The picture is placed
// about the centre: content mode 0 stretches it over the output, 1 fills
// the output keeping its aspect, 2 fits it inside; then it is scaled and
// rotated (degrees). Where it does not reach, the clear colour is shown
// when asked for, else nothing. The transparency factor scales its alpha.
#ifndef ZVL_HAS_PARAM_vbg_tex_size_a
const vec4 vbg_tex_size_a = vec4(0.0, 0.0, 0.0, 1.0);
#endif
#ifndef ZVL_HAS_PARAM_vbg_scale_rot_mode
const vec4 vbg_scale_rot_mode = vec4(1.0, 1.0, 0.0, 1.0);
#endif
#ifndef ZVL_HAS_PARAM_vbg_clear_color
const vec4 vbg_clear_color = vec4(0.0, 0.0, 0.0, 1.0);
#endif
#ifndef ZVL_HAS_PARAM_vbg_use_clear_color_and_guided
const vec4 vbg_use_clear_color_and_guided = vec4(0.0, 1.0, 0.0, 0.0);
#endif
layout(location = 0) in vec2 var_uv;
layout(location = 0) out vec4 frag_color;
#ifdef VULKAN
layout(binding = 0) uniform texture2D s_bg_texture;
layout(binding = 1) uniform sampler s_bg_texture_sampler;
layout(binding = 2) uniform texture2D s_src_texture;
layout(binding = 3) uniform sampler s_src_texture_sampler;
layout(binding = 4) uniform texture2D tex_bg_mask;
layout(binding = 5) uniform sampler tex_bg_mask_sampler;
#define TEX_s_bg_texture sampler2D(s_bg_texture, s_bg_texture_sampler)
#define TEX_s_src_texture sampler2D(s_src_texture, s_src_texture_sampler)
#define TEX_tex_bg_mask sampler2D(tex_bg_mask, tex_bg_mask_sampler)
#else
uniform sampler2D s_bg_texture;
uniform sampler2D s_src_texture;
uniform sampler2D tex_bg_mask;
#define TEX_s_bg_texture s_bg_texture
#define TEX_s_src_texture s_src_texture
#define TEX_tex_bg_mask tex_bg_mask
#endif

// The background mask covers the person with 1. Its transformation takes a
// screen position (-1..1) to the mask's texture coordinates.
vec2 mask_uv(vec2 uv)
{
#ifdef ZVL_HAS_PARAM_background_nn_transform
    return (vec4(uv * 2.0 - 1.0, 1.0, 0.0) * background_nn_transform).xy;
#else
    return uv;
#endif
}

vec2 background_uv(vec2 uv)
{
    vec2 out_size = vec2(textureSize(TEX_s_src_texture, 0));
    vec2 bg_size = max(vbg_tex_size_a.xy, vec2(1.0));
    vec2 extent = vec2(1.0);
    float mode = vbg_scale_rot_mode.w;
    if (mode > 0.5) {
        float out_aspect = out_size.x / max(out_size.y, 1.0);
        float bg_aspect = bg_size.x / bg_size.y;
        float ratio = out_aspect / bg_aspect;
        bool fill = mode < 1.5;
        if ((ratio > 1.0) == fill)
            extent = vec2(1.0, 1.0 / ratio);
        else
            extent = vec2(ratio, 1.0);
    }
    float angle = radians(vbg_scale_rot_mode.z);
    vec2 p = uv * 2.0 - 1.0;
    p = vec2(cos(angle) * p.x + sin(angle) * p.y, -sin(angle) * p.x + cos(angle) * p.y);
    p = p * extent / max(abs(vbg_scale_rot_mode.xy), vec2(1e-4));
    // Pictures are stored top row first.
    return vec2(p.x, -p.y) * 0.5 + 0.5;
}

void main()
{
    vec4 source = texture(TEX_s_src_texture, var_uv);
    vec2 bg_uv = background_uv(var_uv);
    vec4 background;
    if (any(lessThan(bg_uv, vec2(0.0))) || any(greaterThan(bg_uv, vec2(1.0))))
        background = vbg_clear_color * vbg_use_clear_color_and_guided.x;
    else
        background = texture(TEX_s_bg_texture, bg_uv);
    background.a *= vbg_tex_size_a.w;
    float person = texture(TEX_tex_bg_mask, mask_uv(var_uv)).r;
    frag_color = mix(background, vec4(source.rgb, 1.0), person);
}
