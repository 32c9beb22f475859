#version 450
// Halves the input: the mean of the 2x2 input pixels under each output pixel.
layout(location = 0) in vec2 var_uv;
layout(location = 0) out vec4 frag_color;
#ifdef VULKAN
layout(binding = 0) uniform texture2D s_downscale_tex;
layout(binding = 1) uniform sampler s_downscale_tex_sampler;
#define TEX_s_downscale_tex sampler2D(s_downscale_tex, s_downscale_tex_sampler)
#else
uniform sampler2D s_downscale_tex;
#define TEX_s_downscale_tex s_downscale_tex
#endif

void main()
{
    vec2 texel = 1.0 / vec2(textureSize(TEX_s_downscale_tex, 0));
    vec4 sum = texture(TEX_s_downscale_tex, var_uv + vec2(-0.5, -0.5) * texel);
    sum += texture(TEX_s_downscale_tex, var_uv + vec2(0.5, -0.5) * texel);
    sum += texture(TEX_s_downscale_tex, var_uv + vec2(-0.5, 0.5) * texel);
    sum += texture(TEX_s_downscale_tex, var_uv + vec2(0.5, 0.5) * texel);
    frag_color = sum * 0.25;
}
