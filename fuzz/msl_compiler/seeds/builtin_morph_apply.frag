#version 450
// Draws the frame warped by the blurred field: each pixel takes its colour
// from where the field points, in texture coordinates of the frame.
layout(location = 0) out vec4 frag_color;
#ifdef VULKAN
layout(binding = 0) uniform texture2D tex_warp;
layout(binding = 1) uniform sampler tex_warp_sampler;
layout(binding = 2) uniform texture2D tex_frame;
layout(binding = 3) uniform sampler tex_frame_sampler;
#define TEX_tex_warp sampler2D(tex_warp, tex_warp_sampler)
#define TEX_tex_frame sampler2D(tex_frame, tex_frame_sampler)
#else
uniform sampler2D tex_warp;
uniform sampler2D tex_frame;
#define TEX_tex_warp tex_warp
#define TEX_tex_frame tex_frame
#endif

void main()
{
    vec2 uv = gl_FragCoord.xy / vec2(textureSize(TEX_tex_frame, 0));
    vec2 offset = texture(TEX_tex_warp, uv).xy;
    frag_color = texture(TEX_tex_frame, uv + offset);
}
