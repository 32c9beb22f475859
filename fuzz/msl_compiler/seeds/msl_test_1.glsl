#version 450
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_color;
layout(std140, binding = 0) uniform u_global_data { vec4 tint; };
layout(std140, binding = 1) uniform u_draw_id { int draw_id; };
layout(binding = 4) uniform texture2D tex;
layout(binding = 5) uniform sampler smp;
void main() { o_color = texture(sampler2D(tex, smp), v_uv) * tint * float(draw_id); }
