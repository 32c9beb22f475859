#version 450
// Copies the source texture pixel for pixel.
layout(location = 0) in vec2 var_uv;
layout(location = 0) out vec4 frag_color;
#ifdef VULKAN
layout(binding = 0) uniform texture2D tex_src;
layout(binding = 1) uniform sampler tex_src_sampler;
#define TEX_tex_src sampler2D(tex_src, tex_src_sampler)
#else
uniform sampler2D tex_src;
#define TEX_tex_src tex_src
#endif

void main()
{
    frag_color = texelFetch(TEX_tex_src, ivec2(gl_FragCoord.xy), 0);
}
