/*
 * Finds the head's outline in the image and ties landmarks to it. The vertex model is projected
 * once at the given pose, each triangle is classed by its winding, and the ends of edges between
 * differently classed triangles become candidates. Each landmark of the "contour" region then has
 * its model row overwritten from the nearest candidate or from the default model.
 */
#include "zvl/recognizer/internal/features/zor/contour_rebinding.hpp"

#include "zvl/recognizer/internal/features/zor/landmark_regions.hpp"

#include <limits>

namespace zvl::features {

namespace {

// The sign is that of twice the triangle's signed area: (0,0), (1,0), (0,1) gives 1, and swapping
// two corners gives -1. NaN coordinates fail both comparisons and give 0.
std::int32_t facing_sign(const Eigen::Matrix3Xf& p, const index_triple& t)
{
    const float xa = p(0, t[0]), ya = p(1, t[0]);
    const float c = (p(0, t[1]) - xa) * (p(1, t[2]) - ya) - (p(0, t[2]) - xa) * (p(1, t[1]) - ya);
    return c > 0 ? 1 : (c < 0 ? -1 : 0);
}

} // namespace

std::vector<std::int32_t> find_silhouette_vertices(const Eigen::Matrix3Xf& projected, const mesh_topology& topology)
{
    // Signs live in the call: two recognizers may fit faces at once.
    std::vector<std::int32_t> signs(topology.local_triangles.size());
    for (std::size_t t = 0; t < signs.size(); ++t)
        signs[t] = facing_sign(projected, topology.local_triangles[t]);

    std::vector<std::int32_t> out;
    std::vector<bool> seen(static_cast<std::size_t>(projected.cols()), false);
    auto add = [&](std::int32_t v) {
        if (!seen[static_cast<std::size_t>(v)]) {
            seen[static_cast<std::size_t>(v)] = true;
            out.push_back(v);
        }
    };
    for (std::size_t e = 0; e < topology.local_edge_faces.size(); ++e) {
        const auto& faces = topology.local_edge_faces[e];
        // A sign of 0 differs from both 1 and -1, so an edge between an edge-on triangle and a
        // facing one counts too.
        if (signs[static_cast<std::size_t>(faces[0])] != signs[static_cast<std::size_t>(faces[1])]) {
            add(topology.local_edge_vertices[e][0]);
            add(topology.local_edge_vertices[e][1]);
        }
    }
    return out;
}

void rebind_contour_landmarks(projection_model& landmark_model, const projection_model& vertex_model,
                              const projection_model& default_landmark_model, const mesh_topology& topology,
                              const model_pose& pose, const Eigen::Matrix2Xf& targets, double threshold)
{
    const Eigen::Matrix3Xf q = project_vertices(vertex_model, pose);
    const std::vector<std::int32_t> silhouette = find_silhouette_vertices(q, topology);
    if (silhouette.empty())
        return;
    for (const std::int32_t i : landmark_region("contour")) {
        float best = std::numeric_limits<float>::infinity();
        std::int32_t nearest = -1;
        for (const std::int32_t v : silhouette) {
            const float d = (q.col(v).head<2>() - targets.col(i)).norm();
            // The first candidate is taken whatever its distance, even NaN, so nearest is a valid
            // row when it is copied.
            if (nearest < 0 || d < best) {
                best = d;
                nearest = v;
            }
        }
        // Copying the default row undoes a binding left by an earlier call.
        if (threshold > static_cast<double>(best))
            copy_model_row(landmark_model, vertex_model, i, nearest);
        else
            copy_model_row(landmark_model, default_landmark_model, i, i);
    }
}

} // namespace zvl::features
