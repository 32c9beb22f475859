#version 450
layout(location = 0) out vec4 c;
layout(binding = 128) uniform texture2D far_tex;
layout(binding = 129) uniform sampler far_smp;
void main() { c = texture(sampler2D(far_tex, far_smp), vec2(0.5)); }
