#version 450
// Face retouch over the camera picture. Without face masks every strength
// acts on nothing and the picture passes unchanged.
#ifndef ZVL_HAS_PARAM_teeth_whitening
const vec4 teeth_whitening = vec4(1.0, 0.0, 0.0, 1.0);
#endif
#ifndef ZVL_HAS_PARAM_eyes_whitening
const vec4 eyes_whitening = vec4(0.5, 0.0, 0.0, 1.0);
#endif
#ifndef ZVL_HAS_PARAM_skin_soft
const vec4 skin_soft = vec4(0.7, 0.0, 0.0, 1.0);
#endif
#ifndef ZVL_HAS_PARAM_teeth_sharpen
const vec4 teeth_sharpen = vec4(0.2, 0.0, 0.0, 1.0);
#endif
#ifndef ZVL_HAS_PARAM_eyes_sharpen
const vec4 eyes_sharpen = vec4(0.3, 0.0, 0.0, 1.0);
#endif
#ifndef ZVL_HAS_PARAM_psi
const vec4 psi = vec4(0.1, 0.0, 0.0, 1.0);
#endif
layout(location = 0) in vec2 var_uv;
layout(location = 0) out vec4 frag_color;
#ifdef VULKAN
layout(binding = 0) uniform texture2D tex_camera;
layout(binding = 1) uniform sampler tex_camera_sampler;
layout(binding = 2) uniform texture2D tex_face_mask;
layout(binding = 3) uniform sampler tex_face_mask_sampler;
#define TEX_tex_camera sampler2D(tex_camera, tex_camera_sampler)
#define TEX_tex_face_mask sampler2D(tex_face_mask, tex_face_mask_sampler)
#else
uniform sampler2D tex_camera;
uniform sampler2D tex_face_mask;
#define TEX_tex_camera tex_camera
#define TEX_tex_face_mask tex_face_mask
#endif

void main()
{
    vec2 texel = 1.0 / vec2(textureSize(TEX_tex_camera, 0));
    vec4 color = texture(TEX_tex_camera, var_uv);
    // Mask channels: r skin, g teeth, b eye whites.
    vec3 mask = texture(TEX_tex_face_mask, var_uv).rgb;
    vec3 blurred = (texture(TEX_tex_camera, var_uv + vec2(texel.x, 0.0)).rgb +
                    texture(TEX_tex_camera, var_uv - vec2(texel.x, 0.0)).rgb +
                    texture(TEX_tex_camera, var_uv + vec2(0.0, texel.y)).rgb +
                    texture(TEX_tex_camera, var_uv - vec2(0.0, texel.y)).rgb) * 0.25;
    vec3 detail = color.rgb - blurred;
    float soft = mask.r * skin_soft.x * smoothstep(0.0, psi.x + 1e-4, 1.0 - length(detail));
    vec3 rgb = mix(color.rgb, blurred, soft);
    rgb += detail * (mask.g * teeth_sharpen.x + mask.b * eyes_sharpen.x);
    rgb = mix(rgb, vec3(1.0), 0.25 * (mask.g * teeth_whitening.x + mask.b * eyes_whitening.x));
    frag_color = vec4(clamp(rgb, 0.0, 1.0), color.a);
}
