/*
 * Exposes the native face and hand interfaces to scripts as "Face" and "Hand", each through its
 * own function and registrar. Every row is a plain wrapper over a native member function, so these
 * rows add no argument checks of their own.
 */
#include "zvl/js_engine/internal/api/content_classes.hpp"

#include <zvl/interfaces/face.hpp>
#include <zvl/interfaces/hand.hpp>
#include <zvl/interfaces/mesh.hpp>

namespace zvl {

using js::bind::fwrapper;

void register_face(js::bind::module& target)
{
    using interfaces::face;

    // The index and the mesh are rows with both a setter and a getter; the name can only be read.
    js::bind::class_registrar<face>(target, "Face")
        .method("getName", fwrapper<&face::get_name>{})
        .method("setIndex", fwrapper<&face::set_index>{})
        .method("getIndex", fwrapper<&face::get_index>{})
        .method("setFaceMesh", fwrapper<&face::set_face_mesh>{})
        .method("getFaceMesh", fwrapper<&face::get_face_mesh>{});
}

void register_hand(js::bind::module& target)
{
    using interfaces::hand;

    js::bind::class_registrar<hand>(target, "Hand")
        .method("getName", fwrapper<&hand::get_name>{})
        .method("setMesh", fwrapper<&hand::set_mesh>{})
        .method("getMesh", fwrapper<&hand::get_mesh>{})
        .method("getGesture", fwrapper<&hand::get_gesture>{});
}

} // namespace zvl
