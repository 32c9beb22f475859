/*
 * Puts landmark body trackers over the bodies found in the frame. Each such tracker entity is
 * matched to a pose by its body index, its transformation is set from that pose's basis and the
 * screen transformation, and the landmarks go to the pose simulators among its descendants.
 * Nothing changes when the frame lacks an image or a pose event, and a tracker without a matching
 * body keeps its last placement.
 */
#include "zvl/scene/internal/updaters/updaters.hpp"

#include "zvl/scene/internal/animation/physics_simulator.hpp"
#include "zvl/scene/internal/components/body_tracker.hpp"
#include "zvl/scene/internal/components/mesh_instance.hpp"
#include "zvl/scene/internal/components/transformation.hpp"
#include "zvl/scene/internal/entity/entity_walk.hpp"
#include "zvl/scene/internal/updaters/updater_support.hpp"
#include "zvl/scene/scene.hpp"

#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_results.hpp>
#include <zvl/types/full_image.hpp>

namespace zvl {

namespace {

using interfaces::component_type;

// The only body tracking type: landmarks.
constexpr std::int32_t k_landmarks = 0;
// Bodies are flat in depth next to the hands' factor 1.
constexpr float k_body_depth = 0.01f;

// Pose simulators below the body entity follow its landmarks.
void feed_pose_simulators(const entity& body, const pose_estimation_data_t& pose)
{
    // The landmark floats are viewed in place as points, which needs a point to be exactly three
    // packed floats.
    static_assert(sizeof(physics_simulator::point) == 3 * sizeof(float));
    const auto* points = reinterpret_cast<const physics_simulator::point*>(pose.landmarks.data());
    // Whole triples only: 99 floats give 33 points, and one or two floats left over are dropped.
    const std::size_t count = pose.landmarks.size() / 3;
    for_each_descendant(body, [&](entity& d) {
        auto* instance = component_as<components::mesh_instance>(d, component_type::mesh_instance);
        if (instance == nullptr)
            return;
        const auto& simulator = instance->simulator();
        if (simulator != nullptr && simulator->sim_type == physics_simulator::pose_type)
            simulator->set_pose_landmarks(points, count);
    });
}

} // namespace

void body_updater::update(scene& owner, frame_data& frame, std::int64_t, const quat&)
{
    const full_image_t* image = frame.find_event<full_image_t>();
    if (image == nullptr)
        return;
    const pose_estimation_event* poses = frame.find_event<pose_estimation_event>();
    if (poses == nullptr)
        return;
    const transformation screen = screen_transformation(owner, *image);

    for_each_descendant(*owner.root(), [&](entity& e) {
        auto* tracker = component_as<components::body_tracker>(e, component_type::body_tracker);
        if (tracker == nullptr || tracker->get_tracking_type() != k_landmarks)
            return;
        // As an unsigned value a negative body index becomes huge, so the one size check rejects
        // it too.
        const auto index = static_cast<std::uint32_t>(tracker->get_body_index());
        if (index >= poses->bodies.size())
            return;
        const pose_estimation_data_t& body = poses->bodies[index];
        if (auto* placed = component_as<components::transformation>(e, component_type::transformation))
            placed->set_from_matrix(lift(body.basis_transform.inverse() >> screen, k_body_depth));
        feed_pose_simulators(e, body);
    });
}

} // namespace zvl
