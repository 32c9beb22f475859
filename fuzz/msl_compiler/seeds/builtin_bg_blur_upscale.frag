#version 450
// Doubles the input with bilinear filtering.
layout(location = 0) in vec2 var_uv;
layout(location = 0) out vec4 frag_color;
#ifdef VULKAN
layout(binding = 0) uniform texture2D s_upscale_tex;
layout(binding = 1) uniform sampler s_upscale_tex_sampler;
#define TEX_s_upscale_tex sampler2D(s_upscale_tex, s_upscale_tex_sampler)
#else
uniform sampler2D s_upscale_tex;
#define TEX_s_upscale_tex s_upscale_tex
#endif

void main()
{
    frag_color = texture(TEX_s_upscale_tex, var_uv);
}
