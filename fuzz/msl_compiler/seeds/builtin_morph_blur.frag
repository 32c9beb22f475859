#version 450
// One direction of a separable Gaussian over the warp field (sigma 2 pass
// pixels, nine taps): horizontal for draw id 0, vertical for draw id 1.
// Taps past the edge repeat the edge, so a constant field stays constant.
layout(location = 0) out vec4 frag_color;
#ifdef VULKAN
layout(binding = 0) uniform texture2D s_color_source;
layout(binding = 1) uniform sampler s_color_source_sampler;
#define TEX_s_color_source sampler2D(s_color_source, s_color_source_sampler)
#else
uniform sampler2D s_color_source;
#define TEX_s_color_source s_color_source
#endif
#ifdef FXR
#define MORPH_BLUR_DIRECTION fxr_DrawID
#else
#define MORPH_BLUR_DIRECTION 0u
#endif

// exp(-i * i / 8) for i = 0..4, divided by their sum over -4..4.
const float k_weights[5] = float[5](0.2041637, 0.1801738, 0.1238315, 0.0662822, 0.0276306);

void main()
{
    ivec2 size = textureSize(TEX_s_color_source, 0);
    ivec2 direction = MORPH_BLUR_DIRECTION == 1u ? ivec2(0, 1) : ivec2(1, 0);
    ivec2 at = ivec2(gl_FragCoord.xy);
    vec2 sum = k_weights[0] * texelFetch(TEX_s_color_source, at, 0).xy;
    for (int i = 1; i < 5; ++i) {
        vec2 before = texelFetch(TEX_s_color_source, clamp(at - i * direction, ivec2(0), size - 1), 0).xy;
        vec2 after = texelFetch(TEX_s_color_source, clamp(at + i * direction, ivec2(0), size - 1), 0).xy;
        sum += k_weights[i] * (before + after);
    }
    frag_color = vec4(sum, 0.0, 1.0);
}
