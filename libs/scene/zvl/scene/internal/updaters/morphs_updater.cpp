/*
 * Rebuilds the warp mesh vertices of beauty and lips morphs from the tracked faces. For each
 * tracker with a face, the walk below it finds the morph components, fills a member buffer with
 * source and morphed positions taken from that face's vertices, and hands it to the morph's warp
 * mesh. The two buffers are reused from one morph to the next, so each upload directly follows its
 * fill.
 */
#include "zvl/scene/internal/updaters/updaters.hpp"

#include "zvl/scene/internal/assets/meshes/mesh.hpp"
#include "zvl/scene/internal/assets/morphing.hpp"
#include "zvl/scene/internal/components/face_morphing.hpp"
#include "zvl/scene/internal/components/face_tracker.hpp"
#include "zvl/scene/internal/components/transformation.hpp"
#include "zvl/scene/internal/entity/entity_walk.hpp"
#include "zvl/scene/internal/updaters/updater_support.hpp"
#include "zvl/scene/scene.hpp"

#include <zvl/interfaces/face.hpp>
#include <zvl/types/face_morph_tables.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/head_model_registry.hpp>
#include <zvl/types/zor_recognition_result.hpp>

#include <algorithm>
#include <cmath>
#include <span>

namespace zvl {

namespace {

using interfaces::component_type;

// Tracked faces carry one position per head-model vertex.
constexpr std::size_t k_face_floats = 3308 * 3;
// Per warp vertex: the source position, then the morphed one.
constexpr std::size_t k_vertex_floats = 6;
constexpr const char* k_bad_vertex_count = "face %u: %zu vertex floats instead of %zu; face morphs not updated";

// Beauty face morphs blend near (d1, d2) and far (d3, d4) shapes by the
// entity's distance: fully near at -613 and closer, fully far at -713 and
// beyond.
constexpr float k_near_z = -613.0f;
constexpr float k_blend_depth = 100.0f;

// The order matches the six displacements in a beauty record: near pair, far pair, eyes, nose.
struct beauty_weights {
    float w[6];
};

// A face weight of 0.5 gives only the first shape of each pair, 1 only the second and 0 neither.
// For weight 0.75 at z = -638, q = 0.5 and a = 0.25, so the four shape weights are 0.375, 0.375,
// 0.125 and 0.125. Eyes and nose weights do not depend on distance.
beauty_weights weights_of(const components::beauty_morphing& beauty, float z)
{
    const float q = 2.0f * beauty.get_face_weight() - 1.0f;
    const float a = std::clamp((k_near_z - z) / k_blend_depth, 0.0f, 1.0f);
    const float flat = 1.0f - std::abs(q);
    const float strong = std::max(q, 0.0f);
    return {{flat * (1.0f - a), strong * (1.0f - a), flat * a, strong * a, beauty.get_eyes_weight(),
             beauty.get_nose_weight()}};
}

// A record holds a base position in floats 0 to 2 and six displacements in floats 3 to 20. The
// face's offset from the rest model is added to the base: tracked 12, rest 10 and base 10.5 give a
// source of 12.5. With all weights 0 the source and morphed positions are equal.
void fill_beauty(std::span<float> out, std::span<const float> face, const beauty_weights& weights)
{
    const features::head_model_descriptor& model = features::builtin_head_model(0);
    for (std::size_t i = 0; i < features::beauty_vertex_count; ++i) {
        const std::size_t v = model.beauty_vertex_ids[i];
        const float* tracked = &face[v * 3];
        const float* rest = &model.vertices[v * 3];
        const float* record = &model.beauty_records[i * features::beauty_record_size];
        float* vertex = &out[i * k_vertex_floats];
        for (int c = 0; c < 3; ++c) {
            const float source = tracked[c] - rest[c] + record[c];
            float morphed = source;
            for (int d = 0; d < 6; ++d)
                morphed += weights.w[d] * record[3 + d * 3 + c];
            vertex[c] = source;
            vertex[3 + c] = morphed;
        }
    }
}

// Unlike beauty, the tracked position is itself the source, and one displacement per vertex is
// scaled by the weight. The face must be a whole head model, as the ids are not checked against
// its size.
void fill_lips(std::span<float> out, std::span<const float> face, float weight)
{
    for (std::size_t i = 0; i < features::lips_vertex_count; ++i) {
        const auto v = static_cast<std::size_t>(features::lips_vertex_ids[i]);
        float* vertex = &out[i * k_vertex_floats];
        for (std::size_t c = 0; c < 3; ++c) {
            vertex[c] = face[v * 3 + c];
            vertex[3 + c] = face[v * 3 + c] + weight * features::lips_displacements[i * 3 + c];
        }
    }
}

// Hands the vertices to the warp mesh's per-frame stream. A mesh whose
// stream has another size is not one of these warp meshes: the mesh
// refuses them, so the back end never reads past the buffer.
void upload(const interfaces::mesh& warp_mesh, std::span<const float> vertices)
{
    if (const auto* mesh = dynamic_cast<const assets::mesh*>(&warp_mesh))
        mesh->replace_dynamic_vertices(std::as_bytes(vertices));
}

} // namespace

morphs_updater::morphs_updater()
    : scene_updater("morphs_updater"), m_beauty(features::beauty_vertex_count * k_vertex_floats),
      m_lips(features::lips_vertex_count * k_vertex_floats)
{}

morphs_updater::~morphs_updater() = default;

void morphs_updater::update(scene& owner, frame_data& frame, std::int64_t, const quat&)
{
    const zor_recognition_result* result = frame.find_event<zor_recognition_result>();
    if (result == nullptr)
        return;
    // One bit per face index, so a face with several morphs logs once per update: index 3 sets the
    // value 8. An index of 64 or more has no bit and logs each time.
    std::uint64_t warned = 0;
    for_each_descendant(*owner.root(), [&](entity& tracked) {
        const auto* tracker = component_as<components::face_tracker>(tracked, component_type::face_tracker);
        // entities_visibility sets has_face after checking the index against its result. It has to
        // have run on this same frame, since faces.at throws std::out_of_range for an index past
        // the end.
        if (tracker == nullptr || !tracker->has_face())
            return;
        const auto face_asset = tracker->get_face();
        if (face_asset == nullptr)
            return;
        const auto index = static_cast<std::uint32_t>(face_asset->get_index());

        // Only a whole head model can be read at the tables' vertices.
        const auto face_vertices = [&]() -> std::span<const float> {
            const std::vector<float>& vertices = result->faces.at(index).vertices;
            // An empty list passes through silently, as the callers skip empty spans; another
            // wrong size gets the warning.
            if (vertices.empty() || vertices.size() == k_face_floats)
                return vertices;
            const std::uint64_t bit = index < 64 ? std::uint64_t{1} << index : 0;
            if ((warned & bit) == 0)
                log_warning(tag(), k_bad_vertex_count, index, vertices.size(), k_face_floats);
            warned |= bit;
            return {};
        };

        for_each_descendant(tracked, [&](entity& e) {
            const auto* component = component_as<components::face_morphing>(e, component_type::face_morphing);
            if (component == nullptr || component->get_morphing() == nullptr)
                return;
            const auto& morph = *component->get_morphing();
            const auto warp_mesh = morph.get_warp_mesh();
            switch (morph.get_type()) {
            case interfaces::morphing_type::beauty: {
                const auto* beauty = dynamic_cast<const components::beauty_morphing*>(component);
                const auto* placed = component_as<components::transformation>(e, component_type::transformation);
                if (beauty == nullptr || warp_mesh == nullptr)
                    return;
                const std::span<const float> face = face_vertices();
                if (face.empty())
                    return;
                // Without a transformation z is 0, which clamps to a = 0 and gives the fully near
                // shapes.
                const float z = placed != nullptr ? placed->get_world_matrix()[14] : 0.0f;
                fill_beauty(m_beauty, face, weights_of(*beauty, z));
                upload(*warp_mesh, m_beauty);
                return;
            }
            case interfaces::morphing_type::lips: {
                if (warp_mesh == nullptr)
                    return;
                const std::span<const float> face = face_vertices();
                if (face.empty())
                    return;
                fill_lips(m_lips, face, component->get_weight());
                upload(*warp_mesh, m_lips);
                return;
            }
            default:
                return;
            }
        });
    });
}

} // namespace zvl
