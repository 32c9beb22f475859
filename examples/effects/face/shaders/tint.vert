// The tracked face mesh. Its second stream holds the face's fitted vertices
// in the head model's space, written every frame; the face's matrices
// place them over the face in the picture. The first stream holds the
// head's rest shape, whose height tells the brows from the forehead.
layout(location = 0) in vec3 attrib_pos;
layout(location = 1) in vec3 attrib_pos_static;
layout(location = 0) out float var_rest_height;

void main()
{
    gl_Position = zvl_MVP * vec4(attrib_pos, 1.0);
    var_rest_height = attrib_pos_static.y;
}
