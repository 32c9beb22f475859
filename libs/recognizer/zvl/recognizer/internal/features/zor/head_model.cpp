/*
 * Decodes the 16-bit model files and joins them with built-in tables into the head model and its
 * outline sub-mesh. Loading resolves the folder, reads the four files and hands their bytes to
 * build_head_model, which decodes them, checks them and only then constructs. The constructors
 * report no errors themselves, so that order must stay. The model comes before the topology, which
 * takes its triangles from it.
 */
#include "zvl/recognizer/internal/features/zor/head_model.hpp"

#include <zvl/types/head_model_tables.hpp>
#include <zvl/utils/errors.hpp>
#include <zvl/utils/resource_manager.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

namespace zvl::features {

namespace {

constexpr const char* domain = "head_model";
// Length of the means and of one blendshape: x, y and z for each of 3308 vertices make 9924.
constexpr std::size_t coordinate_count = head_vertex_count * 3;

[[noreturn]] void bad_file(const std::string& name, const std::string& message)
{
    throw resource_loading_error(domain, message, name);
}

// Puts the low byte first whatever the machine's own byte order: the bytes 0x34 0x12 give 0x1234.
// The caller keeps 2 * i + 1 inside the buffer.
std::uint16_t unit_at(std::span<const std::uint8_t> bytes, std::size_t i)
{
    return static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
}

void check_sizes_and_indices(const head_model_files& files, std::size_t means, std::size_t blendshapes,
                             const std::vector<std::int32_t>& faces, const std::vector<std::int32_t>& vertices)
{
    if (means != coordinate_count)
        bad_file(files.means_name,
                 format("The head model means hold %zu values instead of %zu", means, coordinate_count));
    // The division drops a remainder, so values after the 30th blendshape that don't fill another
    // are accepted: 297720 to 307643 values pass. The constructor divides the same way and leaves
    // them out.
    if (blendshapes / coordinate_count != head_blendshape_count)
        bad_file(files.blendshapes_name,
                 format("The head model blendshapes hold %zu values, not %zu blendshapes of %zu", blendshapes,
                        head_blendshape_count, coordinate_count));
    // Entry i of both files describes the same edge, so the counts of whole pairs must agree.
    if (faces.size() / 2 != vertices.size() / 2)
        bad_file(files.edge_vertices_name,
                 format("The edge files list %zu and %zu edges", faces.size() / 2, vertices.size() / 2));
    // Every index of every edge is used to index the model; a trailing
    // unit without its pair belongs to no edge.
    const std::size_t indices = faces.size() / 2 * 2;
    // -1 is allowed here because it stands for a missing triangle; the vertex check below has no
    // such exception.
    for (std::size_t i = 0; i < indices; ++i)
        if (faces[i] < -1 || faces[i] >= static_cast<std::int32_t>(head_triangle_count))
            bad_file(files.edge_faces_name,
                     format("Edge %zu names triangle %d of %zu", i / 2, faces[i], head_triangle_count));
    for (std::size_t i = 0; i < indices; ++i)
        if (vertices[i] < 0 || vertices[i] >= static_cast<std::int32_t>(head_vertex_count))
            bad_file(files.edge_vertices_name,
                     format("Edge %zu names vertex %d of %zu", i / 2, vertices[i], head_vertex_count));
}

std::vector<index_pair> pairs_of(const std::vector<std::int32_t>& values)
{
    std::vector<index_pair> pairs(values.size() / 2);
    for (std::size_t i = 0; i < pairs.size(); ++i)
        pairs[i] = {values[2 * i], values[2 * i + 1]};
    return pairs;
}

} // namespace

float half_to_float(std::uint16_t half)
{
    const std::uint32_t sign = (half >> 15) & 1u;
    const std::uint32_t exponent = (half >> 10) & 0x1Fu;
    const std::uint32_t mantissa = half & 0x3FFu;
    // These values have no implicit leading 1, so moving the exponent as below would give a wrong
    // number. 0x0001 becomes 2^-24, and negating a zero keeps its sign.
    if (exponent == 0) {
        // Zero or subnormal: mantissa * 2^-24, exact in single precision.
        float value = std::ldexp(static_cast<float>(mantissa), -24);
        return sign ? -value : value;
    }
    std::uint32_t bits = sign << 31;
    // Exponent 31 means infinity or NaN and maps to the all-ones exponent of a float. Other
    // exponents move from bias 15 to bias 127: 0x3C00 has exponent 15 and mantissa 0, which gives
    // 127 and so 1.0. The shift by 13 lines up the 10 mantissa bits with the top of the float's
    // 23.
    if (exponent == 31)
        bits |= 0xFFu << 23 | mantissa << 13;
    else
        bits |= (exponent - 15 + 127) << 23 | mantissa << 13;
    return std::bit_cast<float>(bits);
}

std::vector<float> halves_to_floats(std::span<const std::uint8_t> bytes)
{
    std::vector<float> values(bytes.size() / 2);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = half_to_float(unit_at(bytes, i));
    return values;
}

std::vector<std::int32_t> int16s_to_int32s(std::span<const std::uint8_t> bytes)
{
    std::vector<std::int32_t> values(bytes.size() / 2);
    // The cast to a signed 16-bit type must come before the widening: 0xFFFF becomes -1, the mark
    // for no triangle, and not 65535.
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<std::int16_t>(unit_at(bytes, i));
    return values;
}

head_model::head_model(std::span<const float> base_shape, const std::vector<float>& means,
                       const std::vector<float>& blendshape_values, const std::vector<std::int32_t>& triangle_indices,
                       const std::vector<float>& tex_coord_values)
{
    if (triangle_indices.size() >= 3) {
        triangles.resize(triangle_indices.size() / 3);
        for (std::size_t i = 0; i < triangles.size(); ++i)
            triangles[i] = {triangle_indices[3 * i], triangle_indices[3 * i + 1], triangle_indices[3 * i + 2]};
    }
    if (tex_coord_values.size() >= 2) {
        tex_coords.resize(tex_coord_values.size() / 2);
        for (std::size_t i = 0; i < tex_coords.size(); ++i)
            tex_coords[i] = {tex_coord_values[2 * i], tex_coord_values[2 * i + 1]};
    }
    // The shorter of the two inputs sets the length, so neither is read past its end.
    const std::size_t count = std::min(means.size(), base_shape.size());
    mean.resize(static_cast<Eigen::Index>(count));
    for (std::size_t i = 0; i < count; ++i)
        mean[static_cast<Eigen::Index>(i)] = base_shape[i] + means[i];

    const auto k = static_cast<Eigen::Index>(blendshape_values.size() / coordinate_count);
    // Eigen stores matrices by column, so value 9924 * k + c lands in row c of column k. The
    // assignment copies the values, and the input vector need not outlive the model.
    blendshapes = Eigen::Map<const Eigen::MatrixXf>(blendshape_values.data(), coordinate_count, k);
    landmark_vertices.assign(landmark_vertex_ids.begin(), landmark_vertex_ids.end());
    // Has to come last, as it reads the finished mean and blendshapes.
    split_axes();
}

// Copies the interleaved x, y, z rows into separate arrays: vertex 2 takes its values from rows 6,
// 7 and 8. The copies don't follow later changes to mean or blendshapes until this runs again. The
// z rows of the blendshapes get no copy of their own.
void head_model::split_axes()
{
    const Eigen::Index n = mean.size() / 3;
    mean_x.resize(n);
    mean_y.resize(n);
    mean_z.resize(n);
    blendshapes_x.resize(n, blendshapes.cols());
    blendshapes_y.resize(n, blendshapes.cols());
    for (Eigen::Index v = 0; v < n; ++v) {
        mean_x[v] = mean[3 * v];
        mean_y[v] = mean[3 * v + 1];
        mean_z[v] = mean[3 * v + 2];
        if (3 * v + 1 < blendshapes.rows()) {
            blendshapes_x.row(v) = blendshapes.row(3 * v);
            blendshapes_y.row(v) = blendshapes.row(3 * v + 1);
        }
    }
}

mesh_topology::mesh_topology(const std::vector<std::int32_t>& faces, const std::vector<std::int32_t>& vertices,
                             const std::vector<index_triple>& triangles)
    : edge_faces(pairs_of(faces)), edge_vertices(pairs_of(vertices))
{
    // Sets remove the repeats that arise where edges share vertices or triangles, and hand out
    // their indices in ascending order.
    std::set<std::int32_t> vertex_set;
    std::set<std::int32_t> triangle_set;
    const std::size_t edges = std::min(edge_faces.size(), edge_vertices.size());
    for (std::size_t i = 0; i < edges; ++i) {
        // Both end vertices are taken from border edges too, while an edge whose first triangle is
        // -1 adds no triangle at all.
        vertex_set.insert(edge_vertices[i][0]);
        vertex_set.insert(edge_vertices[i][1]);
        // A border edge lists -1 for its missing triangle; it adds none.
        if (edge_faces[i][0] >= 0)
            for (std::int32_t t : edge_faces[i])
                if (t >= 0 && static_cast<std::size_t>(t) < triangles.size())
                    triangle_set.insert(t);
    }
    local_vertices.assign(vertex_set.begin(), vertex_set.end());
    // The local index is the position in the sorted list: with vertices 4, 9 and 20, vertex 9
    // becomes 1. This holds only for listed vertices, which the corner check and the insertion of
    // both edge ends ensure.
    auto local_vertex = [this](std::int32_t v) {
        return static_cast<std::int32_t>(std::lower_bound(local_vertices.begin(), local_vertices.end(), v) -
                                         local_vertices.begin());
    };

    std::map<std::int32_t, std::int32_t> local_triangle;
    for (std::int32_t f : triangle_set) {
        const index_triple& tri = triangles[static_cast<std::size_t>(f)];
        // A corner outside the listed vertices has no local index, so the whole triangle is
        // dropped. Local numbers count only the kept triangles, which is why a map is needed to
        // get from mesh index to local index.
        if (vertex_set.empty() || !vertex_set.contains(tri[0]) || !vertex_set.contains(tri[1]) ||
            !vertex_set.contains(tri[2]))
            continue;
        local_triangle[f] = static_cast<std::int32_t>(local_triangles.size());
        local_triangles.push_back({local_vertex(tri[0]), local_vertex(tri[1]), local_vertex(tri[2])});
    }

    for (std::size_t j = 0; j < edges; ++j) {
        if (edge_faces[j][0] < 0 || local_triangle.empty())
            continue;
        auto first = local_triangle.find(edge_faces[j][0]);
        // A second entry of -1 is not found either, since the map holds no negative index. An edge
        // is therefore kept only when both of its triangles are.
        auto second = local_triangle.find(edge_faces[j][1]);
        if (first == local_triangle.end() || second == local_triangle.end())
            continue;
        // The two lists grow together, so one index names the same edge in both.
        local_edge_faces.push_back({first->second, second->second});
        local_edge_vertices.push_back({local_vertex(edge_vertices[j][0]), local_vertex(edge_vertices[j][1])});
    }
}

head_model_set build_head_model(const head_model_files& files)
{
    std::vector<float> means = halves_to_floats(files.means);
    std::vector<float> blendshapes = halves_to_floats(files.blendshapes);
    std::vector<std::int32_t> faces = int16s_to_int32s(files.edge_faces);
    std::vector<std::int32_t> vertices = int16s_to_int32s(files.edge_vertices);
    // Everything built below relies on this check, for instance on edge vertices lying within the
    // mesh.
    check_sizes_and_indices(files, means.size(), blendshapes.size(), faces, vertices);

    std::vector<std::int32_t> triangles(face_triangles.begin(), face_triangles.end());
    std::vector<float> tex_coords(face_tex_coords.size());
    // Scales the stored integers to 0..1: 0 stays 0 and 65535 becomes 1.
    std::transform(face_tex_coords.begin(), face_tex_coords.end(), tex_coords.begin(),
                   [](std::uint16_t t) { return static_cast<float>(t) / 65535.0f; });

    // The camera record stays null and the camera fields stay 0 here; only model and topology are
    // filled.
    head_model_set set;
    set.model = std::make_unique<head_model>(base_shape, means, blendshapes, triangles, tex_coords);
    set.topology = std::make_unique<mesh_topology>(faces, vertices, set.model->triangles);
    return set;
}

head_model_set load_head_model(const std::string& folder_path)
{
    resource_manager& resources = resource_manager::instance();
    head_model_files files;
    // The file constants begin with a slash, so folder_path needs none at its end. The full names
    // are kept because the checks report them.
    files.means_name = folder_path + means_file;
    files.blendshapes_name = folder_path + blendshapes_file;
    files.edge_faces_name = folder_path + edge_faces_file;
    files.edge_vertices_name = folder_path + edge_vertices_file;
    files.means = resources.read_resource(files.means_name, resource_context{});
    files.blendshapes = resources.read_resource(files.blendshapes_name, resource_context{});
    files.edge_faces = resources.read_resource(files.edge_faces_name, resource_context{});
    files.edge_vertices = resources.read_resource(files.edge_vertices_name, resource_context{});
    return build_head_model(files);
}

head_model_set load_head_model_from_resources()
{
    Url folder;
    // The lookup writes its result to folder, whose path is then the base for the four file names.
    resource_manager::instance().find_resource(head_model_folder, folder, true, resource_context{}, true);
    return load_head_model(folder.path);
}

} // namespace zvl::features
