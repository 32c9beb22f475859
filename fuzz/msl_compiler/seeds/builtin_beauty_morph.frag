#version 450
// The offset from this pixel to where its colour comes from, in output
// texture coordinates.
layout(location = 0) in vec2 var_offset;
layout(location = 0) out vec4 frag_color;

void main()
{
    frag_color = vec4(var_offset, 0.0, 1.0);
}
