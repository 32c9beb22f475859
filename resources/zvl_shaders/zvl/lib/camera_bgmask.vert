// Full-screen pass over the camera planes. The output is the effect's
// picture; every output position is taken back to the stored camera
// picture: camera transformation (translation, scale), aspect crop of the
// oriented picture, then the orientation entry (a 2x2 matrix, row by row).
#ifndef ZVL_HAS_PARAM_zvl_camera_orientation
const vec4 zvl_camera_orientation = vec4(1.0, 0.0, 0.0, -1.0);
#endif
#ifndef ZVL_HAS_PARAM_zvl_camera_scale_i420
const vec4 zvl_camera_scale_i420 = vec4(1.0, 0.0, 0.0, 0.0);
#endif
#ifndef ZVL_HAS_PARAM_zvl_camera_origin_scale
const vec4 zvl_camera_origin_scale = vec4(0.0, 0.0, 1.0, 1.0);
#endif
#ifndef ZVL_HAS_PARAM_zvl_conversion_matrix
const mat4 zvl_conversion_matrix = mat4(1.0);
#endif

layout(location = 0) in vec2 attrib_pos;
layout(location = 0) out vec2 var_camera_uv;
layout(location = 1) out vec2 var_screen_pos;
// The YUV conversion's first three matrix columns, the same for every
// pixel: read here once per vertex, since software rasterisers pay for each
// uniform read on every pixel.
layout(location = 2) flat out vec4 var_conversion_r;
layout(location = 3) flat out vec4 var_conversion_g;
layout(location = 4) flat out vec4 var_conversion_b;

void main()
{
    gl_Position = vec4(attrib_pos, 0.0, 1.0);
    var_screen_pos = attrib_pos;
    var_conversion_r = zvl_conversion_matrix[0];
    var_conversion_g = zvl_conversion_matrix[1];
    var_conversion_b = zvl_conversion_matrix[2];
    vec2 p = attrib_pos * zvl_camera_origin_scale.zw + zvl_camera_origin_scale.xy;
    p.x *= zvl_camera_scale_i420.x;
    vec4 o = zvl_camera_orientation;
    vec2 t = vec2(o.x * p.x + o.y * p.y, o.z * p.x + o.w * p.y);
    var_camera_uv = t * 0.5 + 0.5;
}
