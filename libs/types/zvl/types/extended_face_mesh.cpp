/*
 * Builds a triangle mesh from built-in head model 0 by copying its vertices and triangles and
 * adding a strip around the border. Edges left unpaired by a neighbouring triangle are gathered as
 * packed 32-bit keys, chained into a loop, and the loop's vertices are duplicated with shifted
 * texture coordinates. The duplicates follow the head vertices, so the copied indices stay valid.
 */
#include "zvl/types/extended_face_mesh.hpp"

#include "zvl/types/head_model_registry.hpp"

#include <set>
#include <span>

namespace zvl::static_pos {

namespace {

constexpr float tex_scale = 1.f / 65535.f;

// The start vertex fills the high 16 bits, so a set sorts edges by start: 2 to 5 gives 131077.
std::uint32_t key(std::uint32_t from, std::uint32_t to) { return from * 65536u + to; }

// Directed edges that belong to one triangle only: an edge whose reverse
// was offered by a neighbouring triangle cancels out.
std::set<std::uint32_t> border_edges(std::span<const std::uint16_t> face_triangles)
{
    std::set<std::uint32_t> edges;
    for (std::size_t t = 0; t < face_triangles.size(); t += 3) {
        const std::uint32_t corner[3] = {face_triangles[t], face_triangles[t + 1], face_triangles[t + 2]};
        for (int e = 0; e < 3; ++e) {
            std::uint32_t from = corner[e], to = corner[(e + 1) % 3];
            // Triangles of the same winding walk a shared edge in opposite directions: (0,1,2) and
            // (2,1,3) cancel 1-2 and keep 0-1, 2-0, 1-3 and 3-2.
            if (!edges.erase(key(to, from)))
                edges.insert(key(from, to));
        }
    }
    return edges;
}

// The loop through the smallest border edge, first vertex repeated at its
// end when it closes.
std::vector<std::uint16_t> first_border_loop(std::set<std::uint32_t> edges)
{
    std::vector<std::uint16_t> loop;
    if (edges.empty())
        return loop;
    std::uint32_t first = *edges.begin();
    edges.erase(edges.begin());
    std::uint32_t start = first >> 16, current = first & 0xffffu;
    loop.push_back(std::uint16_t(start));
    loop.push_back(std::uint16_t(current));
    while (current != start) {
        // Finds the first remaining edge that leaves current; the test of the high half rejects
        // one that starts at a later vertex. Erasing each edge used guarantees that the walk ends.
        auto next = edges.lower_bound(current * 65536u);
        if (next == edges.end() || (*next >> 16) != current)
            break;
        current = *next & 0xffffu;
        edges.erase(next);
        loop.push_back(std::uint16_t(current));
    }
    return loop;
}

std::array<float, 2> tex_coords(const std::uint16_t* face_tex_coords, std::size_t vertex)
{
    return {face_tex_coords[2 * vertex] * tex_scale, face_tex_coords[2 * vertex + 1] * tex_scale};
}

} // namespace

extended_data build_extended_data()
{
    const features::head_model_descriptor& model = features::builtin_head_model(0);
    const std::size_t head_vertex_count = model.vertices_bytes / (3 * sizeof(float));
    const std::span<const std::uint16_t> face_triangles(model.triangles, model.triangle_index_count);
    extended_data data;
    std::vector<std::uint16_t> loop = first_border_loop(border_edges(face_triangles));
    // A closed loop repeats its first vertex, so {4,7,9,4} gives a ring of 3.
    std::size_t ring = loop.empty() ? 0 : loop.size() - 1;

    data.vertices.reserve(head_vertex_count + ring);
    for (std::size_t v = 0; v < head_vertex_count; ++v) {
        const float* p = &model.vertices[3 * v];
        data.vertices.push_back({{p[0], p[1], p[2]}, tex_coords(model.tex_coords, v)});
    }
    for (std::size_t j = 0; j < ring; ++j) {
        extended_data::vertex border = data.vertices[loop[j]];
        // Doubles the distance from 0.5: 0 becomes -0.5, 1 becomes 1.5 and 0.5 stays.
        border.uv = {2.f * border.uv[0] - 0.5f, 2.f * border.uv[1] - 0.5f};
        data.vertices.push_back(border);
    }

    data.indices.assign(face_triangles.begin(), face_triangles.end());
    data.indices.reserve(face_triangles.size() + 6 * ring);
    for (std::size_t k = 0; k < ring; ++k) {
        auto ring_k = std::uint16_t(head_vertex_count + k);
        // The modulo joins the last quad to the first ring vertex; loop[k + 1] needs none because
        // the loop holds ring + 1 entries. Indices are 16-bit, so head and ring vertices together
        // must not exceed 65536.
        auto ring_next = std::uint16_t(head_vertex_count + (k + 1) % ring);
        data.indices.insert(data.indices.end(), {loop[k], loop[k + 1], ring_k, ring_k, loop[k + 1], ring_next});
    }
    return data;
}

} // namespace zvl::static_pos
