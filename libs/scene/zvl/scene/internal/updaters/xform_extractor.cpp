/*
 * Fits the scene to the tracked faces: one camera projection shared by all of them, and a
 * placement for each entity with a face tracker. The detected faces are scanned first, the first
 * one giving the field of view and all of them together the depth range. The same surface
 * correction then goes into the projection and into every pose, so the two must stay in step. The
 * entity walk also passes on vertices, ears and gender, and the camera is written last.
 */
#include "zvl/scene/internal/updaters/updaters.hpp"

#include "zvl/scene/internal/assets/meshes/mesh.hpp"
#include "zvl/scene/internal/components/face_tracker.hpp"
#include "zvl/scene/internal/components/transformation.hpp"
#include "zvl/scene/internal/entity/entity_walk.hpp"
#include "zvl/scene/internal/scene/camera.hpp"
#include "zvl/scene/scene.hpp"
#include "zvl/scene/internal/updaters/updater_support.hpp"

#include <zvl/interfaces/face.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/types/zor_recognition_result.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include "zvl/scene/internal/render/fxr_renderer/builders/assets_builder.hpp"

namespace zvl {

namespace {

using interfaces::component_type;

constexpr float k_rad_to_deg = 57.29578f;
// The face stream of a face mesh: one position per head-model vertex.
constexpr std::size_t k_face_stream_floats = 3308 * 3;
constexpr const char* k_bad_vertex_count = "face %u: %zu vertex floats instead of %zu; face mesh not updated";

std::uint32_t face_index(const components::face_tracker& tracker)
{
    // A tracker without a face gets the largest 32-bit value, which fails the callers' bounds
    // check against the face count.
    const auto face = tracker.get_face();
    return face ? static_cast<std::uint32_t>(face->get_index()) : std::numeric_limits<std::uint32_t>::max();
}

// Hands the face's fitted vertices to its mesh's vertex stream. The stream
// has a fixed size, so only a complete array is uploaded; `warned` keeps
// one warning per face index and frame.
void upload_face_vertices(scene& owner, const interfaces::face& face, const face_data& tracked, std::uint32_t index,
                          std::uint64_t& warned, const log_tag& tag)
{
    auto* mesh = dynamic_cast<assets::mesh*>(face.get_face_mesh().get());
    if (mesh == nullptr || tracked.vertices.empty())
        return;
    if (tracked.vertices.size() != k_face_stream_floats) {
        // Shifting a 64-bit value by 64 or more is undefined, so indexes from 64 up take 0 instead
        // of a bit.
        const std::uint64_t bit = index < 64 ? std::uint64_t{1} << index : 0;
        if ((warned & bit) == 0)
            log_warning(tag, k_bad_vertex_count, index, tracked.vertices.size(), k_face_stream_floats);
        warned |= bit;
        return;
    }
    fxr_render_engine& engine = owner.render_engine();
    // A negative handle has no mesh resource behind it, and the unsigned cast below would turn it
    // into a huge key.
    if (engine.backend() == nullptr || mesh->render_handle() < 0)
        return;
    const mesh_view& view =
        engine.get_assets_builder().get_resources_manager().get_mesh(static_cast<std::uint64_t>(mesh->render_handle()));
    engine.backend_with_added_objects()->update_vertex_source(view.vertex_source, tracked.vertices.data());
}

// Both ears come from one triple, mirrored in x: latents (2, 1, 3) give (-2, 1, 3) for the first
// and (2, 1, 3) for the second. With fewer than three latents both are set to zero.
void set_ears(components::face_tracker& tracker, const face_data& tracked)
{
    interfaces::vec3 side{0.f, 0.f, 0.f};
    if (tracked.ears_latents.size() >= 3)
        side = {tracked.ears_latents[0], tracked.ears_latents[1], tracked.ears_latents[2]};
    tracker.set_ears({{-side.x, side.y, side.z}, true}, {side, true});
}

} // namespace

void xform_extractor::update(scene& owner, frame_data& frame, std::int64_t, const quat&)
{
    const full_image_t* image = frame.find_event<full_image_t>();
    const zor_recognition_result* result = frame.find_event<zor_recognition_result>();
    if (image == nullptr || result == nullptr)
        return;
    const std::vector<face_data>& faces = result->faces;

    const mat4* reference = nullptr;
    float near_plane = std::numeric_limits<float>::infinity();
    float far_plane = -std::numeric_limits<float>::infinity();
    for (const face_data& face : faces) {
        if (face.detected == 0)
            continue;
        const mat4& p = face.camera_position.projection;
        if (reference == nullptr)
            reference = &p;
        // Recovers the depth planes from the projection's third row. With p[10] = -2 and p[14] =
        // -3, near is -3 / -3 = 1 and far is -3 / -1 = 3. Taking the minimum and maximum makes one
        // range that covers every detected face.
        near_plane = std::min(near_plane, p[14] / (p[10] - 1.f));
        far_plane = std::max(far_plane, p[14] / (p[10] + 1.f));
    }

    // With no detected face there is no projection to follow, so the camera and all placements
    // keep their last values and only the gender is passed on.
    if (reference == nullptr) {
        for_each_descendant(*owner.root(), [&](entity& e) {
            auto* tracker = component_as<components::face_tracker>(e, component_type::face_tracker);
            if (tracker == nullptr)
                return;
            const std::uint32_t i = face_index(*tracker);
            if (i < faces.size())
                tracker->set_gender(static_cast<interfaces::gender_type>(faces[i].gender));
        });
        return;
    }

    zvl::camera& camera = owner.camera();
    const extent surface = owner.render_engine().surface_size();
    const auto width = static_cast<float>(surface.width);
    const auto height = static_cast<float>(surface.height);
    const mat4& pf = *reference;
    // Element 5 is the cotangent of half the vertical field of view, so a value of 1 gives 90
    // degrees, held in radians here.
    const float fov = 2.f * std::atan(1.f / pf[5]);
    // The near plane never drops below 1, whatever the adjustment: a near plane of 5 with an
    // adjustment of 10 would otherwise be -5, behind the camera.
    const float near_adjusted = std::max(near_plane - camera.get_z_near_adjustment(), 1.f);
    const float far_adjusted = far_plane + camera.get_z_far_adjustment();
    mat4 projection = perspective_projection(fov, near_adjusted, far_adjusted, width, height);

    // Result pixels into surface coordinates: K = T * inverse(R).
    const transformation to_surface = result->basis_transform.inverse() >> screen_transformation(owner, *image);
    const transformation face_to_surface = make_face_transformation(pf, projection, result->full_roi, to_surface);
    const screen_correction correction(face_to_surface);
    // apply() divides these column lengths out of the poses, so the projection has to take them
    // on; without this the faces would be drawn at the wrong size.
    projection[0] *= correction.s0;
    projection[5] *= correction.s1;

    std::uint64_t warned = 0;
    for_each_descendant(*owner.root(), [&](entity& e) {
        auto* tracker = component_as<components::face_tracker>(e, component_type::face_tracker);
        if (tracker == nullptr)
            return;
        const std::uint32_t i = face_index(*tracker);
        // Covers both a tracker without a face and an index beyond the faces in this result.
        if (i >= faces.size())
            return;
        const face_data& face = faces[i];
        // An untracked face places its entities with a zero matrix, which
        // does not decompose: they keep their placement.
        const mat4 pose = face.detected != 0 ? face.camera_position.model_view : mat4{};
        if (auto* placed = component_as<components::transformation>(e, component_type::transformation))
            placed->set_from_matrix(correction.apply(pose));
        // No null test is needed: an index that passed the check above can only come from a
        // tracker that has a face.
        const auto asset = tracker->get_face();
        // A face without a mesh has its entity placed above, but gets no vertices, ears or gender
        // in this branch.
        if (!asset->get_face_mesh())
            return;
        upload_face_vertices(owner, *asset, face, i, warned, tag());
        set_ears(*tracker, face);
        tracker->set_gender(static_cast<interfaces::gender_type>(face.gender));
    });

    camera.set_projection(projection);
    camera.set_frame_size(surface.width, surface.height);
    camera.set_fov(fov * k_rad_to_deg);
    camera.set_aspect(width / height);
    // Has to follow set_projection, because it reads the projection back from the camera and
    // converts it there; called earlier, its result would be overwritten.
    adjust_depth_range(owner);
}

} // namespace zvl
