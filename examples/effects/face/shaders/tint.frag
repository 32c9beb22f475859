// A see-through colour over the face.
#ifndef ZVL_HAS_PARAM_tint_color
const vec4 tint_color = vec4(0.1, 0.75, 1.0, 0.45);
#endif
layout(location = 0) in vec2 var_uv;
layout(location = 0) out vec4 frag_color;

void main()
{
    frag_color = tint_color;
}
