// The tracked face mesh. Its second stream holds the face's fitted vertices
// in the head model's space, written every frame; the face's matrices
// place them over the face in the picture.
layout(location = 0) in vec3 attrib_pos;
layout(location = 1) in vec3 attrib_pos_static;
layout(location = 2) in vec2 attrib_uv;
layout(location = 0) out vec2 var_uv;

void main()
{
    gl_Position = zvl_MVP * vec4(attrib_pos, 1.0);
    var_uv = attrib_uv;
}
