// Full-screen triangle of the morph chain's passes.
layout(location = 0) in vec2 attrib_v;

void main()
{
    gl_Position = vec4(attrib_v, 0.0, 1.0);
}
