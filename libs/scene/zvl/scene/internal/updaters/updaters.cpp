/*
 * Creates one fresh instance of each updater; its position in the vector decides whose results it
 * can build on within a frame.
 */
#include "zvl/scene/internal/updaters/updaters.hpp"

namespace zvl {

std::vector<std::unique_ptr<scene_updater>> make_scene_updaters()
{
    std::vector<std::unique_ptr<scene_updater>> made;
    made.reserve(10);
    // Face entities are placed here, before xform_updater derives world matrices from the
    // placements; in reverse order they would lag a frame.
    made.push_back(std::make_unique<xform_extractor>());
    made.push_back(std::make_unique<hands_updater>());
    made.push_back(std::make_unique<body_updater>());
    made.push_back(std::make_unique<entities_visibility>());
    made.push_back(std::make_unique<xform_updater>());
    made.push_back(std::make_unique<mesh_updater>());
    made.push_back(std::make_unique<mesh_animation>());
    made.push_back(std::make_unique<action_units_updater>());
    made.push_back(std::make_unique<triggers_updater>());
    made.push_back(std::make_unique<morphs_updater>());
    return made;
}

} // namespace zvl
