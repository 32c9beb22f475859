#version 450
// The camera picture under the face, mixed with a colour from the chin to
// just above the brows, which rest 45 to 51 units up in the head model;
// the forehead above fades out. Mixed here rather than blended, so that
// where the mesh folds over itself (along the jaw) the layers give the same
// colour instead of a darker seam.
#ifndef ZVL_HAS_PARAM_tint_color
const vec4 tint_color = vec4(0.1, 0.75, 1.0, 0.45);
#endif
layout(location = 0) in float var_rest_height;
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
    // zvl_SCREEN holds the output's size and its inverse.
    vec3 under = texture(TEX_camera, gl_FragCoord.xy * zvl_SCREEN.zw).rgb;
    float amount = tint_color.a * (1.0 - smoothstep(52.0, 60.0, var_rest_height));
    frag_color = vec4(mix(under, tint_color.rgb, amount), 1.0);
}
