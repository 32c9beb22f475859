#version 450
// White text on a dark see-through panel; the text texture holds the
// glyphs' coverage in its red channel.
layout(location = 0) in vec2 var_uv;
layout(location = 0) out vec4 frag_color;
#ifdef VULKAN
layout(binding = 0) uniform texture2D tex_label;
layout(binding = 1) uniform sampler tex_label_sampler;
#define TEX_label sampler2D(tex_label, tex_label_sampler)
#else
uniform sampler2D tex_label;
#define TEX_label tex_label
#endif

void main()
{
    float coverage = texture(TEX_label, var_uv).r;
    frag_color = vec4(vec3(coverage), mix(0.6, 1.0, coverage));
}
