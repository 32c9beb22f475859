// Skinned glTF vertex of a model loaded with physics: its simulator
// publishes world-space bones (one texel row), so the skinned position is
// already placed by the entity's matrix and only the camera's matrices
// remain; zvl_MV would place it a second time.
layout(location = 0) in vec3 attrib_pos;
layout(location = 1) in vec4 attrib_n;
layout(location = 2) in vec4 attrib_t;
layout(location = 3) in vec2 attrib_uv;
layout(location = 4) in uvec4 attrib_bones;
layout(location = 5) in vec4 attrib_weights;
layout(location = 0) out vec2 var_uv;
layout(location = 1) out vec3 var_normal;
layout(location = 2) out vec4 var_tangent;
layout(location = 3) out vec3 var_view_position;
#ifdef VULKAN
// zvl_BONES is the sixth sampler of every glTF material.
layout(binding = 10) uniform texture2D zvl_BONES;
layout(binding = 11) uniform sampler zvl_BONES_sampler;
#define TEX_zvl_BONES sampler2D(zvl_BONES, zvl_BONES_sampler)
#else
uniform sampler2D zvl_BONES;
#define TEX_zvl_BONES zvl_BONES
#endif
#ifndef zvl_MVP
#define zvl_MVP mat4(1.0)
#define WORLD_TO_CLIP mat4(1.0)
#else
#define WORLD_TO_CLIP (zvl_PTR * zvl_PROJ)
#endif
#ifndef zvl_MV
#define zvl_MV mat4(1.0)
#endif
#ifndef zvl_ANIMKEY
#define zvl_ANIMKEY 0.0
#endif

mat4 joint_matrix(uint joint, int frame)
{
    int x = int(joint) * 3;
    vec4 row0 = texelFetch(TEX_zvl_BONES, ivec2(x, frame), 0);
    vec4 row1 = texelFetch(TEX_zvl_BONES, ivec2(x + 1, frame), 0);
    vec4 row2 = texelFetch(TEX_zvl_BONES, ivec2(x + 2, frame), 0);
    return transpose(mat4(row0, row1, row2, vec4(0.0, 0.0, 0.0, 1.0)));
}

void main()
{
    int frames = textureSize(TEX_zvl_BONES, 0).y;
    int frame = clamp(int(zvl_ANIMKEY), 0, max(frames - 1, 0));
    mat4 skin = attrib_weights.x * joint_matrix(attrib_bones.x, frame) +
                attrib_weights.y * joint_matrix(attrib_bones.y, frame) +
                attrib_weights.z * joint_matrix(attrib_bones.z, frame) +
                attrib_weights.w * joint_matrix(attrib_bones.w, frame);
    vec4 position = skin * vec4(attrib_pos, 1.0);
    mat3 normal_matrix = mat3(skin);
    var_uv = attrib_uv;
    var_normal = normalize(normal_matrix * attrib_n.xyz);
    var_tangent = vec4(normalize(normal_matrix * attrib_t.xyz), attrib_t.w < 0.0 ? -1.0 : 1.0);
    var_view_position = position.xyz;
    gl_Position = WORLD_TO_CLIP * position;
}
