// Full-screen triangle; the camera picture fills the output.
layout(location = 0) in vec2 attrib_pos;
layout(location = 0) out vec2 var_uv;

void main()
{
    gl_Position = vec4(attrib_pos, 0.0, 1.0);
    var_uv = attrib_pos * 0.5 + 0.5;
}
