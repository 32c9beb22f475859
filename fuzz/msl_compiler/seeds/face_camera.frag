#version 450
// The composed camera picture, unchanged.
layout(location = 0) in vec2 var_uv;
layout(location = 0) out vec4 frag_color;
#ifdef VULKAN
layout(binding = 0) uniform texture2D tex_camera;
layout(binding = 1) uniform sampler tex_camera_sampler;
#define TEX_camera sampler2D(tex_camera, tex_camera_sampler)
#else
uniform sampler2D tex_camera;
#define TEX_camera tex_camera
#endif

void main()
{
    frag_color = texture(TEX_camera, var_uv);
}
