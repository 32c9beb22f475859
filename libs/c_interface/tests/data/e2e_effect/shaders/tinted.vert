// The built-in quad (-1..1) shrunk into the lower-left quarter of the
// output; the checker's top row is at the top.
layout(location = 0) in vec2 attrib_pos;
layout(location = 0) out vec2 var_uv;

void main()
{
    gl_Position = vec4(attrib_pos * 0.5 - 0.5, 0.0, 1.0);
    var_uv = vec2(attrib_pos.x * 0.5 + 0.5, 0.5 - attrib_pos.y * 0.5);
}
