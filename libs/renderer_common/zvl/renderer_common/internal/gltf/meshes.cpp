#include "zvl/renderer_common/internal/gltf/meshes.hpp"

#include "zvl/renderer_common/internal/renderer_common_errors.hpp"
#include "zvl/renderer_common/internal/gltf/limits.hpp"
#include "zvl/renderer_common/internal/gltf/tangents.hpp"

#include <glm/geometric.hpp>

#include <cmath>
#include <map>
#include <stdexcept>
#include <unordered_map>

namespace zvl::gltf {

namespace {

int attribute(const std::map<std::string, int>& attributes, const char* name)
{
    const auto it = attributes.find(name);
    if (it == attributes.end())
        throw std::out_of_range("map::at:  key not found");
    return it->second;
}

bool has(const std::map<std::string, int>& attributes, const char* name, int& index)
{
    const auto it = attributes.find(name);
    if (it == attributes.end())
        return false;
    index = it->second;
    return true;
}

// Unit face normals summed per vertex, every triangle with the same weight.
// A zero-area triangle adds nothing, and a vertex without a usable triangle
// keeps (0, 0, 0) instead of a non-finite normal.
void generate_normals(sub_geometry_data& g)
{
    g.normals.assign(g.positions.size(), glm::vec3(0.f));
    for (std::size_t t = 0; t + 2 < g.indices.size(); t += 3) {
        const std::uint32_t i0 = g.indices[t], i1 = g.indices[t + 1], i2 = g.indices[t + 2];
        const glm::vec3 n = glm::cross(g.positions[i1] - g.positions[i0], g.positions[i2] - g.positions[i0]);
        const float len2 = glm::dot(n, n);
        if (!(len2 > 0.f) || !std::isfinite(len2))
            continue;
        const glm::vec3 face = n * (1.f / std::sqrt(len2));
        g.normals[i0] += face;
        g.normals[i1] += face;
        g.normals[i2] += face;
    }
    for (auto& n : g.normals) {
        const float len2 = glm::dot(n, n);
        if (len2 > 0.f && std::isfinite(len2))
            n *= 1.f / std::sqrt(len2);
    }
}

// Vertices and indices decoded so far for one model; a mesh that many nodes
// share is decoded once per node, so the total is bounded, not each mesh.
struct budget {
    std::size_t vertices = 0;
    std::size_t indices = 0;

    void charge(std::size_t more_vertices, std::size_t more_indices)
    {
        vertices += more_vertices;
        indices += more_indices;
        if (vertices > limits::model_vertices || indices > limits::model_indices)
            errors::raise(errors::mesh_too_large);
    }
};

sub_geometry_data decode_primitive(const tinygltf::Model& model, const tinygltf::Primitive& primitive,
                                   const std::function<void(std::string)>& on_error, budget& spent,
                                   tangent_workspace& tangent_work)
{
    sub_geometry_data g;
    g.material = primitive.material;
    const auto& attributes = primitive.attributes;

    const int positions = attribute(attributes, "POSITION");
    if (positions < 0) {
        on_error(std::string(errors::missing_positions.text));
        errors::raise(errors::missing_positions);
    }
    read_accessor(make_accessor_view(model, positions), g.positions);
    const std::size_t count = g.positions.size();
    if (count > limits::model_vertices)
        errors::raise(errors::mesh_too_large);

    int index = -1;
    if (has(attributes, "NORMAL", index) && index >= 0)
        read_accessor(make_accessor_view(model, index), g.normals);
    if (has(attributes, "TEXCOORD_0", index) && index >= 0)
        read_accessor(make_accessor_view(model, index), g.tex_coords, normalization::honour);
    else
        g.tex_coords.assign(count, glm::vec2(0.f));
    if (has(attributes, "JOINTS_0", index))
        read_accessor(make_accessor_view(model, index), g.joints);
    else
        g.joints.assign(count, joint_set(0));
    if (has(attributes, "WEIGHTS_0", index))
        read_accessor(make_accessor_view(model, index), g.weights, normalization::honour);
    else
        g.weights.assign(count, glm::vec4(1.f, 0.f, 0.f, 0.f));

    if (primitive.indices < 0) {
        g.indices.resize(count);
        for (std::size_t i = 0; i < count; ++i)
            g.indices[i] = static_cast<std::uint32_t>(i);
    } else {
        read_accessor(make_accessor_view(model, primitive.indices), g.indices);
    }
    spent.charge(count, g.indices.size());
    check_vertex_lists(g);

    if (g.normals.empty())
        generate_normals(g);

    g.morph_targets.reserve(primitive.targets.size());
    for (const auto& target : primitive.targets) {
        morph_target_data m;
        const int p = attribute(target, "POSITION");
        const int n = attribute(target, "NORMAL");
        read_accessor(make_accessor_view(model, p), m.positions);
        read_accessor(make_accessor_view(model, n), m.normals);
        spent.charge(m.positions.size(), 0);
        g.morph_targets.push_back(std::move(m));
    }
    check_vertex_lists(g);

    generate_tangents(g, on_error, tangent_work);
    return g;
}

} // namespace

void check_vertex_lists(const sub_geometry_data& g)
{
    const std::size_t n = g.positions.size();
    bool same = g.tex_coords.size() == n && g.weights.size() == n && g.joints.size() == n &&
                (g.normals.empty() || g.normals.size() == n);
    for (const auto& m : g.morph_targets)
        same = same && m.positions.size() == n && m.normals.size() == n;
    if (!same)
        errors::raise(errors::attribute_count_mismatch);
    for (std::uint32_t i : g.indices)
        if (i >= n)
            errors::raise(errors::index_out_of_range);
}

std::vector<mesh_data> load_meshes(const tinygltf::Model& model, const std::vector<skin>& skins,
                                   const std::function<void(std::string)>& on_error)
{
    tangent_workspace tangent_work;
    return load_meshes(model, skins, on_error, tangent_work);
}

std::vector<mesh_data> load_meshes(const tinygltf::Model& model, const std::vector<skin>& skins,
                                   const std::function<void(std::string)>& on_error, tangent_workspace& tangent_work)
{
    std::vector<mesh_data> result;
    budget spent;
    // Position of the first rigid skin made for each node.
    std::unordered_map<std::int32_t, std::size_t> rigid;
    for (std::size_t s = skins.size(); s-- > 0;)
        if (skins[s].node_index >= 0)
            rigid[skins[s].node_index] = s;
    for (std::size_t i = 0; i < model.nodes.size(); ++i) {
        const auto& node = model.nodes[i];
        if (node.mesh < 0)
            continue;
        result.emplace_back();
        mesh_data& md = result.back();
        const auto& mesh = model.meshes.at(static_cast<std::size_t>(node.mesh));
        md.sub_geometries.reserve(mesh.primitives.size());
        for (const auto& primitive : mesh.primitives)
            md.sub_geometries.push_back(decode_primitive(model, primitive, on_error, spent, tangent_work));
        if (node.skin >= 0) {
            md.skin = node.skin;
        } else {
            const auto it = rigid.find(static_cast<std::int32_t>(i));
            md.skin = static_cast<std::int32_t>(it != rigid.end() ? it->second : skins.size());
        }
    }
    return result;
}

} // namespace zvl::gltf
