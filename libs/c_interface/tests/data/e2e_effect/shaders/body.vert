// The model's positions are clip coordinates already.
layout(location = 0) in vec3 attrib_pos;
layout(location = 3) in vec2 attrib_uv;
layout(location = 0) out vec2 var_uv;

void main()
{
    gl_Position = vec4(attrib_pos.xy, 0.0, 1.0);
    var_uv = attrib_uv;
}
