// The built-in quad (-1..1) made a 4:1 panel in the lower-left corner of
// the output; the text's top row is at the top.
layout(location = 0) in vec2 attrib_pos;
layout(location = 0) out vec2 var_uv;

void main()
{
    gl_Position = vec4(attrib_pos.x * 0.3 - 0.62, attrib_pos.y * 0.075 - 0.87, 0.0, 1.0);
    var_uv = vec2(attrib_pos.x * 0.5 + 0.5, 0.5 - attrib_pos.y * 0.5);
}
