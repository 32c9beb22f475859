#include "zvl/renderer_common/internal/gltf/meshes.hpp"

#include "zvl/renderer_common/internal/renderer_common_errors.hpp"
#include "zvl/renderer_common/internal/gltf/limits.hpp"
#include "zvl/renderer_common/internal/gltf/tangents.hpp"

#include <zvl/utils/errors.hpp>

#include <glm/geometric.hpp>

#include <algorithm>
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

// Where a primitive lies in the model, for the reports that name it.
struct primitive_place {
    std::size_t mesh = 0;
    std::size_t primitive = 0;
};

// The accessor of an attribute every morph target must give.
int target_attribute(const std::map<std::string, int>& target, const char* name, const primitive_place& place,
                     std::size_t target_index)
{
    int index = -1;
    if (!has(target, name, index))
        raise<std::runtime_error>(
            errors::source, errors::target_attribute_missing_line,
            format(errors::target_attribute_missing, place.mesh, place.primitive, target_index, name));
    return index;
}

// Appends the elements of one per-vertex list of a primitive or of one of
// its morph targets, reading at most one element past the primitive's
// `vertices`: only the positions are charged to the model's vertex limit,
// and an accessor may declare any count (one without data needs no bytes
// for it), so a longer one costs no more than the vertices it was charged
// for; the surplus element is what check_vertex_lists refuses it for. The
// whole accessor is still checked as a full read checks it, so a list is
// refused for the same faults, in the same order, as when read whole.
template <class E, class... Normalization>
void read_vertex_list(const tinygltf::Model& model, int accessor, std::size_t vertices, std::vector<E>& out,
                      import_tally& tally, Normalization... n)
{
    const std::size_t before = out.size();
    read_accessor_prefix(make_accessor_view(model, accessor), vertices + 1, out, n...);
    tally.vertex_elements += out.size() - before;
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

// The elements of a named attribute's accessor (0 without it), at most one
// past the model's vertex limit so that sums of them cannot wrap.
std::size_t attribute_elements(const tinygltf::Model& model, const std::map<std::string, int>& attributes,
                               const char* name)
{
    const auto it = attributes.find(name);
    return it == attributes.end() ? 0 : std::min(element_count(model, it->second), limits::model_vertices + 1);
}

// Charges the vertices and indices of every primitive the nodes show to the
// model's limits before any is decoded, as their accessors declare them (the
// counts the decoding reads): a mesh that many nodes show, or primitives
// that name the same accessors, are decoded once per use, so the total is
// bounded, not each mesh, and a model past it is refused before the work.
// Primitives the decoding refuses for other reasons are charged what their
// readable accessors hold. A primitive's vertices and each of its morph
// targets are charged once, by their POSITION accessors: the other lists of
// a vertex (normal, texture coordinates, joints, weights, a target's normal)
// are read no further than the primitive's vertex count (read_vertex_list),
// so these charges bound every element the decoding reads.
void charge_primitives(const tinygltf::Model& model, import_tally& tally)
{
    for (const auto& node : model.nodes) {
        if (node.mesh < 0 || static_cast<std::size_t>(node.mesh) >= model.meshes.size())
            continue;
        for (const auto& primitive : model.meshes[static_cast<std::size_t>(node.mesh)].primitives) {
            std::size_t vertices = attribute_elements(model, primitive.attributes, "POSITION");
            const std::size_t indices = primitive.indices < 0 ? vertices : element_count(model, primitive.indices);
            for (const auto& target : primitive.targets)
                vertices += attribute_elements(model, target, "POSITION");
            if (vertices > limits::model_vertices - tally.mesh_vertices ||
                indices > limits::model_indices - tally.mesh_indices)
                errors::raise(errors::mesh_too_large);
            tally.mesh_vertices += vertices;
            tally.mesh_indices += indices;
        }
    }
}

sub_geometry_data decode_primitive(const tinygltf::Model& model, const tinygltf::Primitive& primitive,
                                   const primitive_place& place, const std::function<void(std::string)>& on_error,
                                   tangent_workspace& tangent_work, import_tally& tally)
{
    ++tally.primitives_decoded;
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
    tally.vertex_elements += count;

    int index = -1;
    if (has(attributes, "NORMAL", index) && index >= 0)
        read_vertex_list(model, index, count, g.normals, tally);
    if (has(attributes, "TEXCOORD_0", index) && index >= 0)
        read_vertex_list(model, index, count, g.tex_coords, tally, normalization::honour);
    else
        g.tex_coords.assign(count, glm::vec2(0.f));
    if (has(attributes, "JOINTS_0", index))
        read_vertex_list(model, index, count, g.joints, tally);
    else
        g.joints.assign(count, joint_set(0));
    if (has(attributes, "WEIGHTS_0", index))
        read_vertex_list(model, index, count, g.weights, tally, normalization::honour);
    else
        g.weights.assign(count, glm::vec4(1.f, 0.f, 0.f, 0.f));

    if (primitive.indices < 0) {
        g.indices.resize(count);
        for (std::size_t i = 0; i < count; ++i)
            g.indices[i] = static_cast<std::uint32_t>(i);
    } else {
        read_accessor(make_accessor_view(model, primitive.indices), g.indices);
    }
    check_vertex_lists(g);

    if (g.normals.empty())
        generate_normals(g);

    g.morph_targets.reserve(primitive.targets.size());
    for (std::size_t t = 0; t < primitive.targets.size(); ++t) {
        const auto& target = primitive.targets[t];
        morph_target_data m;
        const int p = target_attribute(target, "POSITION", place, t);
        const int n = target_attribute(target, "NORMAL", place, t);
        read_vertex_list(model, p, count, m.positions, tally);
        read_vertex_list(model, n, count, m.normals, tally);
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

std::uint64_t least_packed_bytes(const tinygltf::Model& model, std::uint64_t vertex_bytes)
{
    // Each count is at most one past the model's limits, so the sum of a
    // model's primitives stays far inside 64 bits.
    std::uint64_t bytes = 0;
    for (const auto& node : model.nodes) {
        if (node.mesh < 0 || static_cast<std::size_t>(node.mesh) >= model.meshes.size())
            continue;
        for (const auto& primitive : model.meshes[static_cast<std::size_t>(node.mesh)].primitives) {
            // Whole triangles only: the corners of a last, incomplete one
            // are dropped with the vertices only they name.
            if (primitive.indices >= 0) {
                const std::uint64_t indices =
                    std::min(element_count(model, primitive.indices), limits::model_indices + 1);
                bytes += 2 * (indices / 3 * 3);
                continue;
            }
            const std::uint64_t vertices = attribute_elements(model, primitive.attributes, "POSITION");
            bytes += vertices / 3 * 3 * (vertex_bytes + 2);
        }
    }
    return bytes;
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
    import_tally tally;
    return load_meshes(model, skins, on_error, tangent_work, tally);
}

std::vector<mesh_data> load_meshes(const tinygltf::Model& model, const std::vector<skin>& skins,
                                   const std::function<void(std::string)>& on_error, tangent_workspace& tangent_work,
                                   import_tally& tally)
{
    charge_primitives(model, tally);
    std::vector<mesh_data> result;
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
        for (std::size_t p = 0; p < mesh.primitives.size(); ++p)
            md.sub_geometries.push_back(decode_primitive(
                model, mesh.primitives[p], {static_cast<std::size_t>(node.mesh), p}, on_error, tangent_work, tally));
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
