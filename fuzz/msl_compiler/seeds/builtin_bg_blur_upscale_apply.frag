#version 450
// Last blur level, at full size: the blurred picture where the mask shows
// background, the sharp source over the person.
layout(location = 0) in vec2 var_uv;
layout(location = 0) out vec4 frag_color;
#ifdef VULKAN
layout(binding = 0) uniform texture2D s_upscale_tex;
layout(binding = 1) uniform sampler s_upscale_tex_sampler;
layout(binding = 2) uniform texture2D s_src_tex;
layout(binding = 3) uniform sampler s_src_tex_sampler;
layout(binding = 4) uniform texture2D tex_bg_mask;
layout(binding = 5) uniform sampler tex_bg_mask_sampler;
#define TEX_s_upscale_tex sampler2D(s_upscale_tex, s_upscale_tex_sampler)
#define TEX_s_src_tex sampler2D(s_src_tex, s_src_tex_sampler)
#define TEX_tex_bg_mask sampler2D(tex_bg_mask, tex_bg_mask_sampler)
#else
uniform sampler2D s_upscale_tex;
uniform sampler2D s_src_tex;
uniform sampler2D tex_bg_mask;
#define TEX_s_upscale_tex s_upscale_tex
#define TEX_s_src_tex s_src_tex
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

void main()
{
    vec4 blurred = texture(TEX_s_upscale_tex, var_uv);
    vec4 source = texture(TEX_s_src_tex, var_uv);
    float person = texture(TEX_tex_bg_mask, mask_uv(var_uv)).r;
    frag_color = vec4(mix(blurred.rgb, source.rgb, person), 1.0);
}
