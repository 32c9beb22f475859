/*
 * Fills a table with the create functions of the scene interfaces, so that code holding the table
 * can make these objects without naming their types.
 */
#include "zvl/effect_player/scene_api_factories.hpp"

#include <zvl/interfaces/face_morphing.hpp>
#include <zvl/interfaces/face_tracker.hpp>
#include <zvl/interfaces/hand_tracker.hpp>
#include <zvl/interfaces/layer.hpp>
#include <zvl/interfaces/mesh_instance.hpp>
#include <zvl/interfaces/parameter.hpp>
#include <zvl/interfaces/render_list.hpp>
#include <zvl/interfaces/transformation_3d.hpp>

namespace zvl {

api_factories scene_api_factories()
{
    // Only addresses are stored and no object is made here. A factory this function does not
    // assign keeps the state api_factories gives it by default.
    api_factories factories;
    factories.make_parameter = &interfaces::parameter::create;
    factories.make_layer = &interfaces::layer::create;
    factories.make_render_list = &interfaces::render_list::create;
    factories.make_mesh_instance = &interfaces::mesh_instance::create;
    factories.make_transformation_3d = &interfaces::transformation_3d::create;
    factories.make_face_tracker = &interfaces::face_tracker::create;
    factories.make_hand_tracker = &interfaces::hand_tracker::create;
    factories.make_face_morphing = &interfaces::face_morphing::create;
    return factories;
}

} // namespace zvl
