#version 450
// Writes the rest position of the face point, in model units.
layout(location = 0) in vec3 var_pos;
layout(location = 0) out vec4 frag_color;

void main()
{
    frag_color = vec4(var_pos, 1.0);
}
