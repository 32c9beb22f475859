// Face rest positions: every vertex of the face mesh and of the ring around
// it lands on the texel of its own texture coordinates (the ring outside
// the texture square) and carries its rest position there.
layout(location = 0) in vec3 attrib_pos;
layout(location = 1) in vec2 attrib_uv;
layout(location = 0) out vec3 var_pos;

void main()
{
    gl_Position = vec4(2.0 * attrib_uv - 1.0, 0.0, 1.0);
    var_pos = attrib_pos;
}
