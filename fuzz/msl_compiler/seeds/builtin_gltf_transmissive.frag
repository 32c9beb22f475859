#version 450
// Transmissive glTF surface: the metallic-roughness surface over the scene
// drawn behind it ("background", rendered before the model), mixed by the
// transmission in the red channel of the "transmissive" slot.
layout(location = 0) in vec2 var_uv;
layout(location = 1) in vec3 var_normal;
layout(location = 2) in vec4 var_tangent;
layout(location = 3) in vec3 var_view_position;
layout(location = 0) out vec4 frag_color;
#ifndef ZVL_HAS_PARAM_zvl_spec_aa_strength
const vec4 zvl_spec_aa_strength = vec4(0.5, 0.0, 0.0, 0.0);
#endif
#ifdef VULKAN
layout(binding = 0) uniform texture2D base_color;
layout(binding = 1) uniform sampler base_color_sampler;
layout(binding = 2) uniform texture2D metallic_roughness;
layout(binding = 3) uniform sampler metallic_roughness_sampler;
layout(binding = 4) uniform texture2D normal;
layout(binding = 5) uniform sampler normal_sampler;
layout(binding = 6) uniform textureCube tex_ibl_diff;
layout(binding = 7) uniform sampler tex_ibl_diff_sampler;
layout(binding = 8) uniform textureCube tex_ibl_spec;
layout(binding = 9) uniform sampler tex_ibl_spec_sampler;
layout(binding = 10) uniform texture2D zvl_BONES;
layout(binding = 11) uniform sampler zvl_BONES_sampler;
layout(binding = 12) uniform texture2D emissive;
layout(binding = 13) uniform sampler emissive_sampler;
layout(binding = 14) uniform texture2D transmissive;
layout(binding = 15) uniform sampler transmissive_sampler;
layout(binding = 16) uniform texture2D background;
layout(binding = 17) uniform sampler background_sampler;
#define TEX_base_color sampler2D(base_color, base_color_sampler)
#define TEX_metallic_roughness sampler2D(metallic_roughness, metallic_roughness_sampler)
#define TEX_normal sampler2D(normal, normal_sampler)
#define TEX_tex_ibl_diff samplerCube(tex_ibl_diff, tex_ibl_diff_sampler)
#define TEX_tex_ibl_spec samplerCube(tex_ibl_spec, tex_ibl_spec_sampler)
#define TEX_zvl_BONES sampler2D(zvl_BONES, zvl_BONES_sampler)
#define TEX_emissive sampler2D(emissive, emissive_sampler)
#define TEX_transmissive sampler2D(transmissive, transmissive_sampler)
#define TEX_background sampler2D(background, background_sampler)
#else
uniform sampler2D base_color;
uniform sampler2D metallic_roughness;
uniform sampler2D normal;
uniform samplerCube tex_ibl_diff;
uniform samplerCube tex_ibl_spec;
uniform sampler2D zvl_BONES;
uniform sampler2D emissive;
uniform sampler2D transmissive;
uniform sampler2D background;
#define TEX_base_color base_color
#define TEX_metallic_roughness metallic_roughness
#define TEX_normal normal
#define TEX_tex_ibl_diff tex_ibl_diff
#define TEX_tex_ibl_spec tex_ibl_spec
#define TEX_zvl_BONES zvl_BONES
#define TEX_emissive emissive
#define TEX_transmissive transmissive
#define TEX_background background
#endif

vec3 shading_normal()
{
    vec3 n = normalize(var_normal);
    vec3 t = normalize(var_tangent.xyz - n * dot(n, var_tangent.xyz));
    vec3 b = cross(n, t) * var_tangent.w;
    vec3 m = texture(TEX_normal, var_uv).xyz * 2.0 - 1.0;
    return normalize(mat3(t, b, n) * m);
}

// Roughness widened where the normal changes fast across the pixel, which
// keeps thin highlights from flickering.
float antialiased_roughness(vec3 n, float roughness)
{
    vec3 dx = dFdx(n);
    vec3 dy = dFdy(n);
    float variance = zvl_spec_aa_strength.x * (dot(dx, dx) + dot(dy, dy));
    return sqrt(clamp(roughness * roughness + min(variance, 0.18), 0.0, 1.0));
}

// Image-based light: the diffuse map by the normal, the specular map by
// the reflection at a level that grows with roughness.
vec3 image_light(vec3 n, vec3 diffuse, vec3 specular, float roughness)
{
    vec3 v = normalize(-var_view_position);
    vec3 r = reflect(-v, n);
    float levels = floor(log2(float(max(textureSize(TEX_tex_ibl_spec, 0).x, 1)))) + 1.0;
    vec3 irradiance = texture(TEX_tex_ibl_diff, n).rgb;
    vec3 radiance = textureLod(TEX_tex_ibl_spec, r, roughness * max(levels - 1.0, 0.0)).rgb;
    float fresnel = pow(1.0 - clamp(dot(n, v), 0.0, 1.0), 5.0);
    vec3 f = specular + (max(vec3(1.0 - roughness), specular) - specular) * fresnel;
    return diffuse * irradiance + f * radiance;
}

void main()
{
    vec4 base = texture(TEX_base_color, var_uv);
    vec3 mr = texture(TEX_metallic_roughness, var_uv).rgb;
    float metallic = mr.b;
    vec3 n = shading_normal();
    float roughness = antialiased_roughness(n, mr.g);
    vec3 diffuse = base.rgb * (1.0 - metallic) * (1.0 - 0.04);
    vec3 specular = mix(vec3(0.04), base.rgb, metallic);
    float transmission = texture(TEX_transmissive, var_uv).r * (1.0 - metallic);
    vec2 screen = gl_FragCoord.xy / vec2(textureSize(TEX_background, 0));
    float lod = roughness * floor(log2(float(max(textureSize(TEX_background, 0).x, 1))));
    vec3 behind = textureLod(TEX_background, screen, lod).rgb * base.rgb;
    vec3 surface = image_light(n, diffuse, specular, roughness);
    vec3 color = mix(surface, behind + surface * specular, transmission) + texture(TEX_emissive, var_uv).rgb;
    frag_color = vec4(color, base.a);
}
