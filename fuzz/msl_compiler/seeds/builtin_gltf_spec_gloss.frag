#version 450
// Specular-glossiness glTF surface: factors are already multiplied into the
// slot textures; light comes from the effect's image-based-lighting maps.
layout(location = 0) in vec2 var_uv;
layout(location = 1) in vec3 var_normal;
layout(location = 2) in vec4 var_tangent;
layout(location = 3) in vec3 var_view_position;
layout(location = 0) out vec4 frag_color;
#ifndef ZVL_HAS_PARAM_zvl_spec_aa_strength
const vec4 zvl_spec_aa_strength = vec4(0.5, 0.0, 0.0, 0.0);
#endif
#ifdef VULKAN
layout(binding = 0) uniform texture2D diffuse;
layout(binding = 1) uniform sampler diffuse_sampler;
layout(binding = 2) uniform texture2D spec_gloss;
layout(binding = 3) uniform sampler spec_gloss_sampler;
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
#define TEX_diffuse sampler2D(diffuse, diffuse_sampler)
#define TEX_spec_gloss sampler2D(spec_gloss, spec_gloss_sampler)
#define TEX_normal sampler2D(normal, normal_sampler)
#define TEX_tex_ibl_diff samplerCube(tex_ibl_diff, tex_ibl_diff_sampler)
#define TEX_tex_ibl_spec samplerCube(tex_ibl_spec, tex_ibl_spec_sampler)
#define TEX_zvl_BONES sampler2D(zvl_BONES, zvl_BONES_sampler)
#define TEX_emissive sampler2D(emissive, emissive_sampler)
#else
uniform sampler2D diffuse;
uniform sampler2D spec_gloss;
uniform sampler2D normal;
uniform samplerCube tex_ibl_diff;
uniform samplerCube tex_ibl_spec;
uniform sampler2D zvl_BONES;
uniform sampler2D emissive;
#define TEX_diffuse diffuse
#define TEX_spec_gloss spec_gloss
#define TEX_normal normal
#define TEX_tex_ibl_diff tex_ibl_diff
#define TEX_tex_ibl_spec tex_ibl_spec
#define TEX_zvl_BONES zvl_BONES
#define TEX_emissive emissive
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
    vec4 diffuse = texture(TEX_diffuse, var_uv);
    vec4 spec_gloss = texture(TEX_spec_gloss, var_uv);
    vec3 n = shading_normal();
    float roughness = antialiased_roughness(n, 1.0 - spec_gloss.a);
    vec3 specular = spec_gloss.rgb;
    vec3 albedo = diffuse.rgb * (1.0 - max(specular.r, max(specular.g, specular.b)));
    vec3 color = image_light(n, albedo, specular, roughness) + texture(TEX_emissive, var_uv).rgb;
    frag_color = vec4(color, diffuse.a);
}
