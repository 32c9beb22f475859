#include "zvl/js_engine/internal/api/content_classes.hpp"

#include <zvl/interfaces/component.hpp>
#include <zvl/interfaces/face_morphing.hpp>
#include <zvl/interfaces/mesh.hpp>
#include <zvl/interfaces/morphing.hpp>

namespace zvl {

using js::bind::fwrapper;

void register_morphing(js::bind::module& target)
{
    using interfaces::morphing;

    js::bind::class_registrar<morphing>(target, "Morphing")
        .method("getMorphingType", fwrapper<&morphing::get_type>{})
        .method("getName", fwrapper<&morphing::get_name>{})
        .method("setWarpMesh", fwrapper<&morphing::set_warp_mesh>{})
        .method("getWarpMesh", fwrapper<&morphing::get_warp_mesh>{});
}

// The face and eyes weights are scaled by the component's weight when set,
// the nose weight when read; the component keeps that split.
void register_beauty_morphing(js::bind::module& target)
{
    using interfaces::beauty_morphing;

    js::bind::class_registrar<beauty_morphing>(target, "BeautyMorphing")
        .method("setFaceWeight", fwrapper<&beauty_morphing::set_face_weight>{})
        .method("getFaceWeight", fwrapper<&beauty_morphing::get_face_weight>{})
        .method("setNoseWeight", fwrapper<&beauty_morphing::set_nose_weight>{})
        .method("getNoseWeight", fwrapper<&beauty_morphing::get_nose_weight>{})
        .method("setEyesWeight", fwrapper<&beauty_morphing::set_eyes_weight>{})
        .method("getEyesWeight", fwrapper<&beauty_morphing::get_eyes_weight>{});
}

// "create" gives a FaceMorphing object for every kind, the beauty one too;
// scripts reach the beauty weights through "asBeautyMorphing".
void register_face_morphing(js::bind::module& target, const api_factories& factories)
{
    using interfaces::face_morphing;

    js::bind::class_registrar<face_morphing>(target, "FaceMorphing")
        .method("create", js::bind::make_function_method(factories.make_face_morphing))
        .method("setMorphing", fwrapper<&face_morphing::set_morphing>{})
        .method("getMorphing", fwrapper<&face_morphing::get_morphing>{})
        .method("isVisible", fwrapper<&face_morphing::is_visible>{})
        .method("setVisible", fwrapper<&face_morphing::set_visible>{})
        .method("setWeight", fwrapper<&face_morphing::set_weight>{})
        .method("getWeight", fwrapper<&face_morphing::get_weight>{})
        .method("asComponent", fwrapper<&face_morphing::as_component>{})
        .method("asBeautyMorphing", fwrapper<&face_morphing::as_beauty_morphing>{});
}

} // namespace zvl
