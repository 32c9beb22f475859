/*
 * Exposes the native component and entity interfaces to scripts as the classes "Component" and
 * "Entity". Each function builds a registrar for one interface on the module it is given, then
 * chains one row per script method. A row pairs the name scripts use with a wrapper chosen at
 * compile time from a native member function. Nothing is stored here, so the two functions do not
 * depend on each other's work.
 */
#include "zvl/js_engine/internal/api/scene_tree_classes.hpp"

#include <zvl/interfaces/component.hpp>
#include <zvl/interfaces/entity.hpp>

namespace zvl {

// Every cast gives the same native component as an object of its kind's
// class; a cast to another kind throws inside the component and reaches the
// script as a logged failure.
void register_component(js::bind::module& target)
{
    using interfaces::component;
    using js::bind::fwrapper;

    // The strings are what scripts call. Renaming a native member leaves scripts as they are,
    // while changing a string breaks scripts that use it.
    js::bind::class_registrar<component>(target, "Component")
        .method("getComponentType", fwrapper<&component::get_component_type>{})
        .method("asFaceTracker", fwrapper<&component::as_face_tracker>{})
        .method("asMeshInstance", fwrapper<&component::as_mesh_instance>{})
        .method("asFaceMorphing", fwrapper<&component::as_face_morphing>{})
        .method("asTransformation", fwrapper<&component::as_transformation>{});
}

void register_entity(js::bind::module& target)
{
    using interfaces::entity;
    using js::bind::fwrapper;

    // The rows form one chained expression, so a new method goes in before the closing semicolon.
    js::bind::class_registrar<entity>(target, "Entity")
        .method("setName", fwrapper<&entity::set_name>{})
        .method("getName", fwrapper<&entity::get_name>{})
        .method("addChild", fwrapper<&entity::add_child>{})
        .method("removeChild", fwrapper<&entity::remove_child>{})
        .method("getChildren", fwrapper<&entity::get_children>{})
        .method("clearChildren", fwrapper<&entity::clear_children>{})
        .method("findChildByName", fwrapper<&entity::find_child_by_name>{})
        .method("getParent", fwrapper<&entity::get_parent>{})
        .method("setActive", fwrapper<&entity::set_active>{})
        .method("addIntoLayer", fwrapper<&entity::add_into_layer>{})
        .method("removeFromLayer", fwrapper<&entity::remove_from_layer>{})
        .method("getLayers", fwrapper<&entity::get_layers>{})
        .method("addComponent", fwrapper<&entity::add_component>{})
        .method("getComponent", fwrapper<&entity::get_component>{})
        .method("removeComponent", fwrapper<&entity::remove_component>{});
}

} // namespace zvl
