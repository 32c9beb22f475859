/*
 * Holds the table of everything the script API consists of and registers it into a module. Each
 * block has a name, a kind and either an enum table or a builder function; the small constexpr
 * helpers make blocks of each sort. register_api first claims the registration on the module's
 * context, then walks the table in order. An enum block is filled in from its table of members,
 * and other blocks call their builder with the module and the factories. To add a class, write its
 * builder and give it an entry in the table.
 */
#include "zvl/js_engine/api/register_api.hpp"

#include "zvl/js_engine/internal/api/asset_classes.hpp"
#include "zvl/js_engine/internal/api/content_classes.hpp"
#include "zvl/js_engine/internal/api/script_classes.hpp"
#include "zvl/js_engine/internal/api/script_enums.hpp"
#include "zvl/js_engine/internal/api/scene_tree_classes.hpp"
#include "zvl/js_engine/internal/api/value_types.hpp"
#include "zvl/js_engine/internal/enum_registrar.hpp"

namespace zvl::api {

namespace {

// Takes the block's name from the table itself, so the two cannot differ.
constexpr api_block enumeration(const enum_table& table)
{
    // The block keeps the table's address, not a copy, so the table must live as long as the
    // block. The builder is null because register_enum does the work for these blocks.
    return {table.name, block_kind::enumeration, &table, nullptr};
}

using block_builder = void (*)(js::bind::module& target, const api_factories& factories);

// A block whose classes make nothing through the factories.
template <void (*Build)(js::bind::module&)>
void plain(js::bind::module& target, const api_factories&)
{
    // The builder is a template argument, so plain<&register_media> is itself a function of the
    // block_builder type. This lets the table hold one pointer type for classes with and without
    // factories.
    Build(target);
}

// With the builder left out, the block has a name and nothing to run: is_built gives false for it
// and register_api passes over it.
constexpr api_block script_class(const char* name, block_builder build = nullptr)
{
    return {name, block_kind::script_class, nullptr, build};
}

// Differs from script_class only in the kind it records; registration looks at the pointers and
// treats both alike.
constexpr api_block value_type(const char* name, block_builder build = nullptr)
{
    return {name, block_kind::value_type, nullptr, build};
}

// The one path for all enum blocks: a new enum needs a table and an entry, not a function of its
// own.
void register_enum(js::bind::module& target, const enum_table& table)
{
    // The registrar is opened under the table's name and lives until the function ends, so all
    // members are added to the same enum.
    js::bind::enum_registrar registrar(target, table.name);
    // Members go in by name and value in the order of the table, and values are passed on
    // unchanged.
    for (const enum_member& member : table.members)
        registrar.value(member.name, member.value);
}

} // namespace

// The order of entries is the order of registration, which is why gender_type stands among the
// value types and not with the other enums. The array's size is fixed by api_block_count: too many
// entries do not compile, but too few do, leaving blocks at the end that no entry here describes.
// Change the count together with the table. Builders that take the factories are listed directly,
// the others through plain.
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
    script_class("Media", &plain<&register_media>),
    script_class("AudioTrack", &plain<&register_audio_track>),
    script_class("Video", &plain<&register_video>),
    script_class("AssetManager", &plain<&register_asset_manager>),
    script_class("Resource", &plain<&register_resource>),
    script_class("Parameter", &register_parameter),
    script_class("Camera", &plain<&register_camera>),
    script_class("Attachment", &plain<&register_attachment>),
    script_class("Face", &plain<&register_face>),
    script_class("Hand", &plain<&register_hand>),
    script_class("Component", &plain<&register_component>),
    script_class("Cubemap", &plain<&register_cubemap>),
    script_class("Entity", &plain<&register_entity>),
    script_class("Morphing", &plain<&register_morphing>),
    script_class("BeautyMorphing", &plain<&register_beauty_morphing>),
    script_class("FaceMorphing", &register_face_morphing),
    script_class("FaceTracker", &register_face_tracker),
    script_class("HandTracker", &register_hand_tracker),
    script_class("Image", &plain<&register_image>),
    script_class("ProceduralTexture", &plain<&register_procedural_texture>),
    script_class("CameraComposer", &plain<&register_camera_composer>),
    script_class("TextTexture", &plain<&register_text_texture>),
    script_class("CameraTexture", &plain<&register_camera_texture>),
    script_class("Mesh", &plain<&register_mesh>),
    script_class("Texture", &plain<&register_texture>),
    script_class("Material", &plain<&register_material>),
    // Scene and rendering.
    script_class("Layer", &register_layer),
    script_class("PhysicsSimulator", &plain<&register_physics_simulator>),
    script_class("MeshInstance", &register_mesh_instance),
    script_class("RenderList", &register_render_list),
    script_class("RenderTarget", &plain<&register_render_target>),
    script_class("Scene", &plain<&register_scene>),
    script_class("SegmentationMask", &plain<&register_segmentation_mask>),
    script_class("Transformation3D", &register_transformation_3d),
    script_class("WeightedLut", &plain<&register_weighted_lut>),
    script_class("RenderInfo", &plain<&register_render_info>),
    // Value types, the last enum, the recognition results.
    value_type("State", &plain<&register_state>),
    value_type("FeatureParameter", &plain<&register_feature_parameter>),
    value_type("Vec3", &plain<&register_vec3>),
    value_type("Vec4", &plain<&register_vec4>),
    value_type("Mat2x4", &plain<&register_mat2x4>),
    value_type("Mat3x4", &plain<&register_mat3x4>),
    value_type("Mat4x4", &plain<&register_mat4x4>),
    value_type("CameraParameters", &plain<&register_camera_parameters>),
    value_type("EyesStatus", &plain<&register_eyes_status>),
    value_type("AttachmentInfo", &plain<&register_attachment_info>),
    value_type("Ear", &plain<&register_ear>),
    enumeration(gender_type),
    value_type("EyesState", &plain<&register_eyes_state>),
    value_type("PixelRect", &plain<&register_pixel_rect>),
    value_type("AcneRegions", &plain<&register_acne_regions>),
    value_type("ActionUnits", &plain<&register_action_units>),
    value_type("ActionUnitsData", &plain<&register_action_units_data>),
    value_type("TransformableEvent", &plain<&register_transformable_event>),
    value_type("CameraPosition", &plain<&register_camera_position>),
    script_class("FaceData", &plain<&register_face_data>),
    script_class("ZorRecognitionResult", &plain<&register_zor_recognition_result>),
    script_class("FrameData", &plain<&register_frame_data>),
};

// True when the block has something to register. It tests the same two pointers as register_api,
// so a change to how blocks are dispatched must be made in both places.
bool is_built(const api_block& block) noexcept { return block.enumeration != nullptr || block.build != nullptr; }

} // namespace zvl::api

namespace zvl {

void register_api(js::bind::module& target, const api_factories& factories)
{
    // The claim is made on the context, not on the module, and comes before any block is touched.
    // When it is refused, the function returns quietly and this module receives nothing.
    if (!target.ctx.claim_api_registration())
        return;
    // The enum table is tested first, so a block that had both pointers would be registered as an
    // enum and its builder would not run. A block with neither is skipped without an error. The
    // same factories go to every builder called, and plain drops them for those that need none.
    for (const api::api_block& block : api::api_blocks) {
        if (block.enumeration != nullptr)
            api::register_enum(target, *block.enumeration);
        else if (block.build != nullptr)
            block.build(target, factories);
    }
}

} // namespace zvl
