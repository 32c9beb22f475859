// Face auto-morph: every face vertex lands on the texel of its own texture
// coordinates and carries its tracked position there. Vertex layout of the
// generated face mesh: the tracked stream first, then the static one.
layout(location = 0) in vec3 attrib_pos;
layout(location = 1) in vec3 attrib_pos_static;
layout(location = 2) in vec2 attrib_uv;
layout(location = 0) out vec3 var_pos;

void main()
{
    gl_Position = vec4(2.0 * attrib_uv - 1.0, 0.0, 1.0);
    var_pos = attrib_pos;
}
