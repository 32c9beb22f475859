// Warp mesh of a mesh morph, over the face's texture coordinates: a point's
// tracked position comes from the fisheye auto-morph texture, its rest
// position from the static-position texture, and the morph moves it by the
// weighted offset of the mesh's own position from that rest. Drawn like the
// beauty warp: at the moved place, carrying the way back in output texture
// coordinates, with instances 1-8 half a pass pixel aside and behind.
layout(location = 0) in vec3 attrib_pos;
layout(location = 1) in vec2 attrib_uv;
layout(location = 0) out vec2 var_offset;
#ifdef VULKAN
layout(binding = 0) uniform texture2D zvl_UVMORPH;
layout(binding = 1) uniform sampler zvl_UVMORPH_sampler;
layout(binding = 2) uniform texture2D zvl_STATICPOS;
layout(binding = 3) uniform sampler zvl_STATICPOS_sampler;
#define TEX_zvl_UVMORPH sampler2D(zvl_UVMORPH, zvl_UVMORPH_sampler)
#define TEX_zvl_STATICPOS sampler2D(zvl_STATICPOS, zvl_STATICPOS_sampler)
#define MORPH_INSTANCE gl_InstanceIndex
#else
uniform sampler2D zvl_UVMORPH;
uniform sampler2D zvl_STATICPOS;
#define TEX_zvl_UVMORPH zvl_UVMORPH
#define TEX_zvl_STATICPOS zvl_STATICPOS
#define MORPH_INSTANCE gl_InstanceID
#endif
#ifndef zvl_MVP
#define zvl_MVP mat4(1.0)
#endif
#ifndef MORPH_WEIGHT
#define MORPH_WEIGHT 1.0
#endif
#define MORPH_HALF_PIXEL (1.0 / 320.0)

const vec2 k_morph_spread[9] = vec2[9](vec2(0.0, 0.0), vec2(-1.0, -1.0), vec2(0.0, -1.0), vec2(1.0, -1.0),
                                       vec2(-1.0, 0.0), vec2(1.0, 0.0), vec2(-1.0, 1.0), vec2(0.0, 1.0),
                                       vec2(1.0, 1.0));

// The fisheye pass places the point of p = 2uv - 1 at sign(p) * sqrt(|p|).
vec2 fisheye_uv(vec2 uv)
{
    vec2 p = 2.0 * uv - 1.0;
    return 0.5 * sign(p) * sqrt(abs(p)) + 0.5;
}

void main()
{
    vec3 tracked = textureLod(TEX_zvl_UVMORPH, fisheye_uv(attrib_uv), 0.0).xyz;
    vec3 rest = textureLod(TEX_zvl_STATICPOS, attrib_uv, 0.0).xyz;
    vec3 moved = tracked + float(MORPH_WEIGHT) * (attrib_pos - rest);
    vec4 source = zvl_MVP * vec4(tracked, 1.0);
    vec4 morphed = zvl_MVP * vec4(moved, 1.0);
    var_offset = 0.5 * (source.xy / source.w - morphed.xy / morphed.w);
    int spread = clamp(MORPH_INSTANCE, 0, 8);
    gl_Position = morphed;
    gl_Position.xy += k_morph_spread[spread] * MORPH_HALF_PIXEL * morphed.w;
    if (spread != 0)
        gl_Position.z = min(gl_Position.z + 0.001 * morphed.w, morphed.w);
}
