#include "zvl/js_engine/api/register_api.hpp"

#include "zvl/js_engine/api/script_classes.hpp"
#include "zvl/js_engine/api/script_enums.hpp"
#include "zvl/js_engine/api/value_types.hpp"
#include "zvl/js_engine/enum_registrar.hpp"

namespace zvl::api {

namespace {

constexpr api_block enumeration(const enum_table& table)
{
    return {table.name, block_kind::enumeration, &table, nullptr};
}

constexpr api_block script_class(const char* name, void (*build)(js::bind::module&) = nullptr)
{
    return {name, block_kind::script_class, nullptr, build};
}

constexpr api_block value_type(const char* name, void (*build)(js::bind::module&) = nullptr)
{
    return {name, block_kind::value_type, nullptr, build};
}

void register_enum(js::bind::module& target, const enum_table& table)
{
    js::bind::enum_registrar registrar(target, table.name);
    for (const enum_member& member : table.members)
        registrar.value(member.name, member.value);
}

} // namespace

const std::array<api_block, api_block_count> api_blocks = {
    enumeration(pixel_format_type),
    enumeration(feature_id),
    enumeration(texture_filtering_mode),
    enumeration(animation_mode),
    enumeration(attachment_type),
    enumeration(blending_mode),
    enumeration(component_type),
    enumeration(morphing_type),
    enumeration(image_type),
    enumeration(procedural_algorithm_type),
    enumeration(projection_type),
    enumeration(camera_texture_format),
    enumeration(segmentation_mask_type),
    enumeration(trigger_type),
    enumeration(gesture_type),
    enumeration(trigger_status_type),
    enumeration(attachment_load_op),
    enumeration(attachment_store_op),
    // Assets, entities and media.
    script_class("Media"),
    script_class("AudioTrack"),
    script_class("Video"),
    script_class("AssetManager"),
    script_class("Resource"),
    script_class("Parameter", &register_parameter),
    script_class("Camera"),
    script_class("Attachment"),
    script_class("Face"),
    script_class("Hand"),
    script_class("Component"),
    script_class("Cubemap"),
    script_class("Entity"),
    script_class("Morphing"),
    script_class("BeautyMorphing"),
    script_class("FaceMorphing"),
    script_class("FaceTracker"),
    script_class("HandTracker"),
    script_class("Image"),
    script_class("ProceduralTexture"),
    script_class("CameraComposer"),
    script_class("TextTexture"),
    script_class("CameraTexture"),
    script_class("Mesh"),
    script_class("Texture"),
    script_class("Material"),
    // Scene and rendering.
    script_class("Layer"),
    script_class("PhysicsSimulator"),
    script_class("MeshInstance"),
    script_class("RenderList"),
    script_class("RenderTarget"),
    script_class("Scene", &register_scene),
    script_class("SegmentationMask"),
    script_class("Transformation3D"),
    script_class("WeightedLut"),
    script_class("RenderInfo", &register_render_info),
    // Value types, the last enum, the recognition results.
    value_type("State", &register_state),
    value_type("FeatureParameter", &register_feature_parameter),
    value_type("Vec3", &register_vec3),
    value_type("Vec4", &register_vec4),
    value_type("Mat2x4", &register_mat2x4),
    value_type("Mat3x4", &register_mat3x4),
    value_type("Mat4x4", &register_mat4x4),
    value_type("CameraParameters", &register_camera_parameters),
    value_type("EyesStatus", &register_eyes_status),
    value_type("AttachmentInfo", &register_attachment_info),
    value_type("Ear", &register_ear),
    enumeration(gender_type),
    value_type("EyesState", &register_eyes_state),
    value_type("PixelRect", &register_pixel_rect),
    value_type("AcneRegions", &register_acne_regions),
    value_type("ActionUnits", &register_action_units),
    value_type("ActionUnitsData", &register_action_units_data),
    value_type("TransformableEvent", &register_transformable_event),
    value_type("CameraPosition", &register_camera_position),
    script_class("FaceData", &register_face_data),
    script_class("ZorRecognitionResult", &register_zor_recognition_result),
    script_class("FrameData", &register_frame_data),
};

bool is_built(const api_block& block) noexcept { return block.enumeration != nullptr || block.build != nullptr; }

} // namespace zvl::api

namespace zvl {

void register_api(js::bind::module& target)
{
    if (!target.ctx.claim_api_registration())
        return;
    for (const api::api_block& block : api::api_blocks) {
        if (block.enumeration != nullptr)
            api::register_enum(target, *block.enumeration);
        else if (block.build != nullptr)
            block.build(target);
    }
}

} // namespace zvl
