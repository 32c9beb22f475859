#include "zvl/renderer_common/internal/gltf/tangents.hpp"

#include "zvl/renderer_common/internal/gltf/errors.hpp"
#include "zvl/renderer_common/internal/gltf/mikktspace.hpp"

#include <cstring>

namespace zvl::gltf {

namespace {

std::uint64_t float_bits(float f)
{
    if (f == 0.f)
        return 0;
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

tangent_context& user(const tangent_space_context* context)
{
    return *static_cast<tangent_context*>(context->user_data);
}

std::size_t corner(int face, int vertex)
{
    return static_cast<std::size_t>(face) * 3 + static_cast<std::size_t>(vertex);
}

std::uint32_t vertex_of(const tangent_space_context* context, int face, int vertex)
{
    return user(context).geometry.indices[corner(face, vertex)];
}

int get_num_faces(const tangent_space_context* context)
{
    return static_cast<int>(user(context).geometry.indices.size() / 3);
}

int get_num_vertices_of_face(const tangent_space_context*, int)
{
    return 3;
}

void get_position(const tangent_space_context* context, float out[3], int face, int vertex)
{
    const glm::vec3& p = user(context).geometry.positions[vertex_of(context, face, vertex)];
    out[0] = p.x;
    out[1] = p.y;
    out[2] = p.z;
}

void get_normal(const tangent_space_context* context, float out[3], int face, int vertex)
{
    const glm::vec3& n = user(context).geometry.normals[vertex_of(context, face, vertex)];
    out[0] = n.x;
    out[1] = n.y;
    out[2] = n.z;
}

void get_tex_coord(const tangent_space_context* context, float out[2], int face, int vertex)
{
    const glm::vec2& t = user(context).geometry.tex_coords[vertex_of(context, face, vertex)];
    out[0] = t.x;
    out[1] = t.y;
}

void set_tspace_basic(const tangent_space_context* context, const float tangent[3], float sign, int face, int vertex)
{
    tangent_context& tc = user(context);
    const tangent_frame frame{tc.geometry.normals[vertex_of(context, face, vertex)],
                              glm::vec3(tangent[0], tangent[1], tangent[2]), sign};
    const auto found = tc.frame_numbers.find(frame);
    if (found != tc.frame_numbers.end()) {
        tc.corners.push_back(found->second);
        return;
    }
    const auto number = static_cast<std::uint32_t>(tc.frames.size());
    tc.frames.push_back(frame);
    // A frame holding a NaN equals no frame, not even itself; it stays out
    // of the map and keeps its own number.
    if (frame == frame)
        tc.frame_numbers.emplace(frame, number);
    tc.corners.push_back(number);
}

constexpr tangent_space_interface callbacks{
    get_num_faces, get_num_vertices_of_face, get_position, get_normal, get_tex_coord, set_tspace_basic, nullptr,
};

// A file vertex with one of its frames.
struct split_key {
    std::uint32_t vertex;
    std::uint32_t frame;
    bool operator==(const split_key& other) const { return vertex == other.vertex && frame == other.frame; }
};

struct split_key_hash {
    std::size_t operator()(const split_key& k) const
    {
        return static_cast<std::size_t>(static_cast<std::uint64_t>(k.vertex) * 31 + k.frame);
    }
};

} // namespace

bool tangent_frame::operator==(const tangent_frame& other) const
{
    return normal.x == other.normal.x && normal.y == other.normal.y && normal.z == other.normal.z &&
           tangent.x == other.tangent.x && tangent.y == other.tangent.y && tangent.z == other.tangent.z &&
           sign == other.sign;
}

std::size_t tangent_frame_hash::operator()(const tangent_frame& frame) const
{
    std::uint64_t h = 0;
    for (float f : {frame.normal.x, frame.normal.y, frame.normal.z, frame.tangent.x, frame.tangent.y,
                    frame.tangent.z, frame.sign})
        h = 31 * h + float_bits(f);
    return static_cast<std::size_t>(h);
}

void generate_tangents(sub_geometry_data& geometry, const std::function<void(std::string)>& on_error)
{
    check_vertex_lists(geometry);
    if (geometry.normals.size() != geometry.positions.size())
        errors::raise(errors::attribute_count_mismatch);

    tangent_context tc{geometry, {}, {}, {}};
    tc.frame_numbers.max_load_factor(1.f);
    tc.corners.reserve(geometry.indices.size() / 3 * 3);
    const tangent_space_context context{&callbacks, &tc};
    if (!gen_tangent_space(context, 180.f)) {
        on_error(std::string(errors::tangents_failed.text));
        errors::raise(errors::tangents_failed);
    }

    sub_geometry_data out;
    out.material = geometry.material;
    out.morph_targets.resize(geometry.morph_targets.size());
    std::unordered_map<split_key, std::uint32_t, split_key_hash> numbers;
    numbers.max_load_factor(1.f);
    const std::size_t corners = tc.corners.size();
    out.indices.reserve(corners);
    for (std::size_t k = 0; k < corners; ++k) {
        const std::uint32_t v = geometry.indices[k];
        const std::uint32_t f = tc.corners[k];
        const auto [it, inserted] = numbers.emplace(split_key{v, f}, static_cast<std::uint32_t>(out.positions.size()));
        out.indices.push_back(it->second);
        if (!inserted)
            continue;
        const tangent_frame& frame = tc.frames[f];
        out.positions.push_back(geometry.positions[v]);
        out.tex_coords.push_back(geometry.tex_coords[v]);
        out.normals.push_back(frame.normal);
        out.tangents.emplace_back(frame.tangent, frame.sign);
        out.weights.push_back(geometry.weights[v]);
        out.joints.push_back(geometry.joints[v]);
        for (std::size_t t = 0; t < geometry.morph_targets.size(); ++t) {
            out.morph_targets[t].positions.push_back(geometry.morph_targets[t].positions[v]);
            out.morph_targets[t].normals.push_back(geometry.morph_targets[t].normals[v]);
        }
    }
    geometry = std::move(out);
}

} // namespace zvl::gltf
