// Face auto-morph with more texels near the middle of the face: each axis
// p = 2u - 1 is placed at sign(p) * sqrt(|p|); a reader finds the texel of
// q through sign(q) * q * q. Vertex layout of the generated face mesh: the
// tracked stream first, then the static one.
layout(location = 0) in vec3 attrib_pos;
layout(location = 1) in vec3 attrib_pos_static;
layout(location = 2) in vec2 attrib_uv;
layout(location = 0) out vec3 var_pos;

void main()
{
    vec2 p = 2.0 * attrib_uv - 1.0;
    gl_Position = vec4(sign(p) * sqrt(abs(p)), 0.0, 1.0);
    var_pos = attrib_pos;
}
