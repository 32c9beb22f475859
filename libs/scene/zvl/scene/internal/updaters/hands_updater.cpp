/*
 * Places hand tracker entities from the frame's skeleton, ring, nail and watch results and sets
 * the tracked hand's gesture. A tracker's type picks the path, and each path brings its result to
 * the surface through the inverse of the result's basis transform. The ring, nail and watch paths
 * also rewrite the scene camera, so when several of them run in one update the last entity visited
 * decides the projection. No entity is touched without an image event.
 */
#include "zvl/scene/internal/updaters/updaters.hpp"

#include "zvl/scene/internal/assets/hand.hpp"
#include "zvl/scene/internal/assets/meshes/mesh.hpp"
#include "zvl/scene/internal/assets/meshes/tracked_meshes.hpp"
#include "zvl/scene/internal/components/hand_tracker.hpp"
#include "zvl/scene/internal/components/mesh_instance.hpp"
#include "zvl/scene/internal/components/transformation.hpp"
#include "zvl/scene/internal/entity/entity_walk.hpp"
#include "zvl/scene/internal/parameter.hpp"
#include "zvl/scene/internal/scene/camera.hpp"
#include "zvl/scene/internal/updaters/updater_support.hpp"
#include "zvl/scene/scene.hpp"

#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_events.hpp>
#include <zvl/types/frame_results.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/types/rect_fitting.hpp>

#include <algorithm>
#include <cmath>
#include <span>

namespace zvl {

namespace {

using interfaces::component_type;

constexpr float k_rad_to_deg = 57.29578f;
// Tracking types of the hand tracker component.
constexpr std::int32_t k_skeleton = 0;
constexpr std::int32_t k_ring = 1;
constexpr std::int32_t k_nails = 2;
constexpr std::int32_t k_watch = 3;
// The 21 joints, (x, y) each, that a hand mesh's dynamic stream takes.
constexpr std::size_t k_joint_bytes = 42 * sizeof(float);
// The watch camera's fixed depth adjustments.
constexpr float k_watch_near_adjustment = 1.f;
constexpr float k_watch_far_adjustment = 1000.f;
constexpr const char* k_joints_not_uploaded =
    "hand `%s`: its mesh's dynamic stream holds %zu bytes, the joints take %zu; joints not uploaded";

void place(entity& e, const mat4& matrix)
{
    if (auto* placed = component_as<components::transformation>(e, component_type::transformation))
        placed->set_from_matrix(matrix);
}

// Sends the first 42 floats, 168 bytes, to the hand mesh's dynamic stream. The skeleton's joints
// must hold at least that many, because taking the first bytes of a shorter span is undefined. The
// warning flag is queried only after the mesh refuses the data, not on successful uploads.
void upload_joints(assets::hand& hand, const hand_skelet_result& skeleton, const log_tag& tag)
{
    auto* mesh = dynamic_cast<assets::mesh*>(hand.get_mesh().get());
    if (mesh == nullptr)
        return;
    const auto joints = std::as_bytes(std::span(skeleton.joints)).first(k_joint_bytes);
    if (!mesh->replace_dynamic_vertices(joints) && hand.first_joints_warning())
        log_warning(tag, k_joints_not_uploaded, hand.get_name().c_str(), mesh->dynamic_stream_size(), k_joint_bytes);
}

// The watch camera is orthographic over the surface; the watch pose's
// pixels are taken to the surface centred on its middle, y up.
void place_watch(scene& owner, entity& e, const watch_result& watch)
{
    const extent surface = owner.render_engine().surface_size();
    const auto width = static_cast<std::int32_t>(surface.width);
    const auto height = static_cast<std::int32_t>(surface.height);
    interfaces::camera_parameters parameters;
    parameters.type = interfaces::projection_type::orthographic;
    parameters.z_near = k_watch_near_adjustment;
    parameters.z_far = k_watch_far_adjustment;
    parameters.fov = 0.f;
    parameters.frame_width = width;
    parameters.frame_height = height;
    owner.camera().set_parameters(parameters);

    pixel_rect watch_rect = watch.full_roi;
    // A 1080 by 1920 surface gives a rectangle from (-540, -960) with the full size, which puts
    // the origin in the middle. The transformations below must be built after the fit, since they
    // use the rectangles it leaves.
    pixel_rect centred{-width / 2, -height / 2, width, height};
    fit_rects_aspect_ratio(watch_rect, centred, fit_mode::fit_height);
    const transformation onto_centred(watch_rect, centred, transformation::deg_0, false, false);
    const transformation flip(centred, centred, transformation::deg_0, false, true);
    const transformation k = watch.basis_transform.inverse() >> onto_centred >> flip;
    const transformation::mat_t& m = k.get_mat();
    mat4 pose{};
    for (int c = 0; c < 4; ++c) {
        const float x = watch.pose[c * 4], y = watch.pose[c * 4 + 1], z = watch.pose[c * 4 + 2],
                    w = watch.pose[c * 4 + 3];
        // k is a 3x3 row-major matrix acting on x, y and w of each pose column. When k is affine
        // (m[6] = m[7] = 0, m[8] = 1), z and w pass through: a shift of 10 in x takes the column
        // (0, 0, -5, 1) to (10, 0, -5, 1).
        pose[c * 4] = m[0] * x + m[1] * y + m[2] * w;
        pose[c * 4 + 1] = m[3] * x + m[4] * y + m[5] * w;
        pose[c * 4 + 2] = z + m[6] * x + m[7] * y;
        pose[c * 4 + 3] = m[8] * w;
    }
    place(e, pose);
}

// The ring's own perspective, refitted to the surface, becomes the scene
// camera's.
void place_ring(scene& owner, entity& e, const ring_result& ring, const transformation& screen)
{
    const mat4& p = ring.projection;
    // Inverts the usual perspective terms: p[10] = -2 and p[14] = -3 give near -3 / -3 = 1 and far
    // -3 / -1 = 3, and p[5] = 1 gives a field of view of 90 degrees. p[10] must be neither 1 nor
    // -1, or a divisor is zero.
    const float near_plane = p[14] / (p[10] - 1.f);
    const float far_plane = p[14] / (p[10] + 1.f);
    const float fov = 2.f * std::atan(1.f / p[5]);
    const extent surface = owner.render_engine().surface_size();
    mat4 projection = perspective_projection(fov, near_plane, far_plane, static_cast<float>(surface.width),
                                             static_cast<float>(surface.height));
    const transformation to_surface = ring.basis_transform.inverse() >> screen;
    // The correction takes in both the ring's own projection and the unscaled new one, so it has
    // to be built before s0 and s1 are multiplied in. Its scales go into the projection, while
    // apply adjusts the model-view.
    const screen_correction correction(make_face_transformation(p, projection, ring.full_roi, to_surface));
    projection[0] *= correction.s0;
    projection[5] *= correction.s1;
    place(e, correction.apply(ring.model_view));

    zvl::camera& camera = owner.camera();
    camera.set_projection(projection);
    // atan works in radians, while the camera is given degrees here.
    camera.set_fov(fov * k_rad_to_deg);
    adjust_depth_range(owner);
}

void switch_off_descendants(const entity& e)
{
    for_each_descendant(e, [](entity& d) { d.set_active(false); });
}

// Child i of the tracker entity shows nail i; the camera draws them with
// the result's orthographic projection.
void place_nails(scene& owner, const entity& e, const textured_nails_result& nails, const transformation& screen)
{
    const transformation to_surface = nails.basis_transform.inverse() >> screen;
    const transformation from_ndc =
        make_ndc_transformation(nails.full_roi, nails.full_roi, fit_mode::fit_height).inverse();
    const screen_correction correction(from_ndc >> to_surface);

    const auto& children = e.children();
    // Surplus nails have no entity, and surplus children stay off from the caller's
    // switch_off_descendants. Only the child itself is turned on again, not the entities below it.
    const std::size_t count = std::min(nails.nails.size(), children.size());
    for (std::size_t i = 0; i < count; ++i) {
        entity& child = *children[i];
        child.set_active(true);
        auto* instance = component_as<components::mesh_instance>(child, component_type::mesh_instance);
        auto* mesh = instance ? dynamic_cast<assets::nail_mesh*>(instance->get_mesh().get()) : nullptr;
        // Lists shorter than the nails leave the missing nails' parameter as
        // it was rather than read past their end.
        if (mesh != nullptr && i < nails.tex_s.size() && i < nails.tex_t.size())
            mesh->tex_st()->set_vector4({nails.tex_s[i], nails.tex_t[i], 0.f, 0.f});
        place(child, correction.apply(nails.nails[i]));
    }

    mat4 projection = nails.projection;
    // Scales all of columns 0 and 1, which is the projection multiplied on the right by diag(s0,
    // s1, 1, 1), so x and y are scaled before projecting.
    for (int row = 0; row < 4; ++row) {
        projection[row] *= correction.s0;
        projection[4 + row] *= correction.s1;
    }
    zvl::camera& camera = owner.camera();
    camera.set_projection(projection);
    camera.set_fov(0.f);
    camera.set_projection_type(interfaces::projection_type::orthographic);
    adjust_depth_range(owner);
}

} // namespace

void hands_updater::update(scene& owner, frame_data& frame, std::int64_t, const quat&)
{
    const full_image_t* image = frame.find_event<full_image_t>();
    if (image == nullptr)
        return;
    const hand_skelet_result* skeleton = frame.find_event<hand_skelet_result>();
    const hand_gestures_event* gestures = frame.find_event<hand_gestures_event>();
    // Without a gestures event the hand goes back to gesture 0 instead of keeping the last one.
    const std::int32_t gesture = gestures != nullptr ? static_cast<std::int32_t>(gestures->value) : 0;
    const transformation screen = screen_transformation(owner, *image);

    for_each_descendant(*owner.root(), [&](entity& e) {
        auto* tracker = component_as<components::hand_tracker>(e, component_type::hand_tracker);
        if (tracker == nullptr)
            return;
        // A tracker without a hand is still placed; it has no gesture or
        // mesh to update.
        const auto tracked = tracker->get_hand();
        auto* hand = dynamic_cast<assets::hand*>(tracked.get());
        if (hand != nullptr)
            hand->set_gesture(gesture);

        const std::int32_t type = tracker->get_type();
        // Checked before the skeleton, because a watch result needs no hand skeleton to be placed.
        if (type == k_watch) {
            if (const auto* watch = frame.find_event<watch_result>())
                place_watch(owner, e, *watch);
        }
        if (skeleton == nullptr)
            return;
        switch (type) {
        case k_skeleton:
            if (hand != nullptr)
                upload_joints(*hand, *skeleton, tag());
            place(e, lift(skeleton->basis_transform.inverse() >> screen, 1.f));
            break;
        case k_ring:
            if (const auto* ring = frame.find_event<ring_result>())
                place_ring(owner, e, *ring, screen);
            break;
        case k_nails: {
            // Off first, so nails shown earlier disappear when this frame has fewer of them or no
            // nail result.
            switch_off_descendants(e);
            const auto* nails = frame.find_event<textured_nails_result>();
            if (nails != nullptr && !nails->nails.empty())
                place_nails(owner, e, *nails, screen);
            break;
        }
        default:
            break;
        }
    });
}

} // namespace zvl
