// Warp mesh of a beauty or lips morph. Each vertex carries a face point
// (attrib_original) and where the morph moves it (attrib_morph), both in
// the face's model space. It is drawn at the moved place and carries, in
// output texture coordinates, the way back to the original: the apply pass
// takes each pixel's colour from there. Instances 1-8 repeat the draw half
// a pass pixel aside and slightly behind, so the field reaches a pixel past
// the mesh's edge and thin triangles leave no holes.
layout(location = 0) in vec3 attrib_original;
layout(location = 1) in vec3 attrib_morph;
layout(location = 0) out vec2 var_offset;
#ifndef zvl_MVP
#define zvl_MVP mat4(1.0)
#endif
#ifdef VULKAN
#define MORPH_INSTANCE gl_InstanceIndex
#else
#define MORPH_INSTANCE gl_InstanceID
#endif
// The draw pass is 320 pixels high; half a pixel is 1/320 of clip space.
#define MORPH_HALF_PIXEL (1.0 / 320.0)

const vec2 k_morph_spread[9] = vec2[9](vec2(0.0, 0.0), vec2(-1.0, -1.0), vec2(0.0, -1.0), vec2(1.0, -1.0),
                                       vec2(-1.0, 0.0), vec2(1.0, 0.0), vec2(-1.0, 1.0), vec2(0.0, 1.0),
                                       vec2(1.0, 1.0));

void main()
{
    vec4 source = zvl_MVP * vec4(attrib_original, 1.0);
    vec4 morphed = zvl_MVP * vec4(attrib_morph, 1.0);
    var_offset = 0.5 * (source.xy / source.w - morphed.xy / morphed.w);
    int spread = clamp(MORPH_INSTANCE, 0, 8);
    gl_Position = morphed;
    gl_Position.xy += k_morph_spread[spread] * MORPH_HALF_PIXEL * morphed.w;
    if (spread != 0)
        gl_Position.z = min(gl_Position.z + 0.001 * morphed.w, morphed.w);
}
