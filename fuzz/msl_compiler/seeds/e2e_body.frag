#version 450
// The model's base-colour texels, unlit.
layout(location = 0) in vec2 var_uv;
layout(location = 0) out vec4 frag_color;
#ifdef VULKAN
layout(binding = 0) uniform texture2D tex_base;
layout(binding = 1) uniform sampler tex_base_sampler;
#define TEX_base sampler2D(tex_base, tex_base_sampler)
#else
uniform sampler2D tex_base;
#define TEX_base tex_base
#endif

void main()
{
    frag_color = texture(TEX_base, var_uv);
}
