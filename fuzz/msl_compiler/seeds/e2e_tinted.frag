#version 450
// The checker times the effect-wide tint, which the script sets; until it
// does, the tint is zero and the quarter stays black.
#ifndef ZVL_HAS_PARAM_u_tint
const vec4 u_tint = vec4(0.0);
#endif
layout(location = 0) in vec2 var_uv;
layout(location = 0) out vec4 frag_color;
#ifdef VULKAN
layout(binding = 0) uniform texture2D tex_checker;
layout(binding = 1) uniform sampler tex_checker_sampler;
#define TEX_checker sampler2D(tex_checker, tex_checker_sampler)
#else
uniform sampler2D tex_checker;
#define TEX_checker tex_checker
#endif

void main()
{
    vec4 tinted = texture(TEX_checker, var_uv) * u_tint;
    frag_color = vec4(tinted.rgb, 1.0);
}
