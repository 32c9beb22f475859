/*
 * Supplies the words, unit names and report lines from which the scene library's errors are put
 * together, so that a report stays the same when the code raising it moves. A report joins a unit,
 * a line and a text, as scene::get_components() shows in its call of raise(). Names with
 * "condition" hold the quoted check that must be true, not a sentence. Some texts are complete,
 * some are printf formats and some end in a blank after which a value is appended, so a text and
 * the code using it have to change together.
 */
#pragma once

// These texts and their line numbers are the system's published messages, not source positions.

#include <string_view>

namespace zvl::scene_errors {

// The unit every report of the format-1 reader names.
inline constexpr const char* deserializer_unit = "libs/scene/zvl/scene/internal/scene_json_deserializer_1";

} // namespace zvl::scene_errors

// The glTF load.
namespace zvl::gltf_errors {

// The constants of this namespace are string_view, where the others use const char*. A
// printf-style call needs data(), which is terminated here because each view covers a whole
// literal.
inline constexpr std::string_view source = "libs/scene/zvl/scene/internal/assets/load_gltf";

inline constexpr int parse_failed_line = 75;
// The first string is the reason and follows the colon directly, without a blank; the second is
// the file.
inline constexpr std::string_view parse_failed = "gltf loading error:%s on file %s";
inline constexpr int no_scene_line = 77;
inline constexpr std::string_view no_scene = "model doesn't have any scene";
// Quoted conditions state what has to hold, so this one is reported when the model's list of
// scenes is empty.
inline constexpr std::string_view no_scene_condition = "!model.scenes.empty()";

inline constexpr int bad_components_line = 204;
// Takes the texture first and the file second. Three components are left out of the permitted
// counts, so a source with 3 is reported as well.
inline constexpr std::string_view bad_components =
    "gltf loading error: image.components must be 1, 2 or 4, texture %s on file %s";
inline constexpr int unknown_material_type_line = 342;
inline constexpr std::string_view unknown_material_type = "Unknown GLTF material type";

inline constexpr int no_state_line = 243;
// Has no sentence beside it: the quoted check is the whole text. It fails when the search in the
// material's JSON ends without finding the member. The samplers below are handled alike.
inline constexpr std::string_view no_state = "state_iter != json_material.end()";
inline constexpr int no_samplers_line = 281;
inline constexpr std::string_view no_samplers = "samplers_it != json_material.end()";
inline constexpr int unknown_parameter_type_line = 306;
// Takes the parameter's name and then the type as read. The permitted types are spelled out in the
// text, so a new type has to be added here and in the format-1 materials text, which has the same
// words.
inline constexpr std::string_view unknown_parameter_type =
    "'%s': unknow parameter type: '%s'. Valid types are: 'vec4', 'mat4x4'.";
inline constexpr int incomplete_parameter_line = 296;
inline constexpr std::string_view incomplete_parameter = "'%s': parameter description needs \"type\" and \"value\".";
inline constexpr int short_parameter_line = 300;
// The counts are %zu and need size_t arguments. A vec4 named tint with three numbers gives
// "'tint': parameter of type 'vec4' needs 4 numbers, has 3."
inline constexpr std::string_view short_parameter = "'%s': parameter of type '%s' needs %zu numbers, has %zu.";
inline constexpr int instance_count_line = 318;
inline constexpr std::string_view instance_count = "instance_count out of range in %s";

} // namespace zvl::gltf_errors

// The format-1 reader: render target attachments.
namespace zvl::scene_errors::attachments {

// The matching text is not here but in json_reading::k_assets_condition, which the asset sections
// share; the line tells which section was no JSON object.
inline constexpr int k_assets_line = 107;
inline constexpr int k_invalid_type_line = 242;
// Not a format: the type as read is appended after the blank.
inline constexpr const char* k_invalid_type = "invalid attachment type: ";

} // namespace zvl::scene_errors::attachments

// The format-1 reader: components.
namespace zvl::scene_errors::components {

inline constexpr int k_invalid_type_line = 1371;
// A format with a placeholder, unlike attachments::k_invalid_type, although both constants have
// the same name. The two cannot be exchanged without changing the call.
inline constexpr const char* k_invalid_type = "invalid component type: %s";
inline constexpr int k_no_face_line = 1287;
inline constexpr const char* k_no_face = "Unspecified face in face tracker %s";
// Belongs to the same report as k_no_face: that text names the tracker, this one quotes the check
// that failed.
inline constexpr const char* k_no_face_condition = "face_it != component.value().end()";
inline constexpr int k_face_without_entity_line = 1293;
// Takes the tracker's name. The text also tells the outcome, that the face goes by the entity's
// name, so it has to change if that naming rule does.
inline constexpr const char* k_face_without_entity =
    "face tracker %s declares its face outside an entity: the face takes the entity's name";
inline constexpr int k_no_hand_type_line = 1332;
inline constexpr const char* k_no_hand_type = "Unspecified tracking_type in hand_tracker %s";
inline constexpr int k_no_hand_line = 1345;
inline constexpr const char* k_no_hand = "Unspecified hand in hand_tracker %s";
inline constexpr const char* k_no_hand_condition = "hand_it != component.value().end()";
inline constexpr int k_no_body_type_line = 1357;
inline constexpr const char* k_no_body_type = "Unspecified tracking_type in body_tracker %s";
inline constexpr int k_no_body_index_line = 1359;
inline constexpr const char* k_no_body_index = "Unspecified index in body_tracker %s";
inline constexpr const char* k_no_body_index_condition = "index_it != component.value().end()";
// Shared by the hand and the body tracker, which have separate sentences and lines for a missing
// tracking_type but no condition of their own for it.
inline constexpr const char* k_tracker_type_condition = "tracker_type != component.value().end()";
inline constexpr int k_short_vector_line = 1388;
// Arguments are the field, the component's name and the count as size_t, such as "scale of
// transformation_3d head needs three numbers, it has 2". The required three is fixed in the words.
inline constexpr const char* k_short_vector = "%s of transformation_3d %s needs three numbers, it has %zu";
inline constexpr int k_no_morph_line = 1289;
inline constexpr const char* k_no_morph = "Unspecified morph in face morphing %s";
// Goes with k_no_morph and follows the pattern of the face and hand checks: the search must not
// end at end().
inline constexpr const char* k_no_morph_condition = "morph_it != component.value().end()";
// Nothing follows the blank: a nested morph has no name of its own yet.
inline constexpr int k_nested_morph_kind_line = 968;
inline constexpr const char* k_nested_morph_kind = "invalid morph type in morph ";
inline constexpr int k_morphing_without_entity_line = 1297;
inline constexpr const char* k_morphing_without_entity =
    "face tracker %s declares its face morphing outside an entity: the morph takes the entity's name";

} // namespace zvl::scene_errors::components

// The format-1 reader: entities.
namespace zvl::scene_errors::entities {

inline constexpr int k_draw_id_cycle_line = 1462;
// The second string spells out the chain. If entity a reuses the draw id of b and b that of a,
// neither has an id of its own to give, so the search would go round without end.
inline constexpr const char* k_draw_id_cycle = "reuse_draw_id of entity %s runs in a cycle: %s";
inline constexpr int k_no_draw_id_line = 1468;
inline constexpr const char* k_no_draw_id = "entity %s has no draw id to share";

} // namespace zvl::scene_errors::entities

// The format-1 reader: faces.
namespace zvl::scene_errors::faces {

// Line for a faces section that is no JSON object; the text is the shared
// json_reading::k_assets_condition.
inline constexpr int k_assets_line = 1473;
inline constexpr int k_no_index_line = 1479;
inline constexpr const char* k_no_index = "Unspecified index in face %s";
inline constexpr const char* k_no_index_condition = "index_it != face.value().end()";

} // namespace zvl::scene_errors::faces

// The format-1 reader: hands.
namespace zvl::scene_errors::hands {

// Line only, as for faces: the text comes from json_reading.
inline constexpr int k_assets_line = 1486;
inline constexpr int k_no_mesh_line = 1496;
inline constexpr const char* k_no_mesh = "Unspecified mesh in hand %s";
inline constexpr const char* k_no_mesh_condition = "mesh_it != hand.value().end()";

} // namespace zvl::scene_errors::hands

// The format-1 reader: morphs.
namespace zvl::scene_errors::morphs {

inline constexpr int k_assets_line = 1511;
inline constexpr int k_no_type_line = 1521;
// A type that is absent and a type that is not known are two reports. This one goes with the
// condition below, while k_invalid_type needs none.
inline constexpr const char* k_no_type = "Unspecified type in morph %s";
inline constexpr const char* k_no_type_condition = "type_it != morph.value().end()";
inline constexpr int k_invalid_type_line = 1533;
inline constexpr const char* k_invalid_type = "invalid morph type in morph %s";

} // namespace zvl::scene_errors::morphs

// The format-1 reader: images.
namespace zvl::scene_errors::images {

inline constexpr int k_assets_line = 404;
inline constexpr int k_no_type_line = 420;
// Images have no sentence for a missing type, as media and morphs do, so this quoted check is the
// only text for it here.
inline constexpr const char* k_no_type_condition = "type_it != image.value().end()";
inline constexpr int k_no_file_line = 456;
// The sentences of this namespace contain no placeholders. Each ends in a blank, and the value
// that identifies the image is appended; a trimmed text would run into it.
inline constexpr const char* k_no_file = "Unspecified file name in texture ";
inline constexpr int k_no_format_line = 468;
inline constexpr const char* k_no_format = "cannot find format field in camera image ";
inline constexpr int k_bad_format_line = 487;
inline constexpr const char* k_bad_format = "invalid camera texture format in image ";
inline constexpr int k_no_ktx_file_line = 534;
inline constexpr const char* k_no_ktx_file = "Uspecified ktx file name in cubemap ";
inline constexpr int k_no_mask_name_line = 552;
inline constexpr const char* k_no_mask_name = "Unspecified recognizer_feature_name in segmentation mask ";
inline constexpr int k_no_algorithm_line = 571;
inline constexpr const char* k_no_algorithm = "Unspecified algorithm in procedural texture ";
inline constexpr int k_bad_type_line = 597;
// Here the appended value is the type that was read, where the texts above ask for the image.
inline constexpr const char* k_bad_type = "not supported image type: ";

} // namespace zvl::scene_errors::images

// The format-1 reader: shared checks.
namespace zvl::scene_errors::json_reading {

// %.*s takes an int length and then a pointer, so a field name held as a string_view can be
// printed without a terminator. The size has to be converted to int for the call. The last string
// names the object the field belongs to.
inline constexpr const char* k_out_of_range = "%.*s out of range in %s";
// One text for every asset section; each section's namespace adds its own k_assets_line.
inline constexpr const char* k_assets_condition = "assets_iter->second.is_object()";
inline constexpr int k_out_of_range_line = 66;

} // namespace zvl::scene_errors::json_reading

// The format-1 reader: materials.
namespace zvl::scene_errors::materials {

inline constexpr int k_assets_line = 728;
inline constexpr int k_no_state_line = 778;
// The only text for a material without a state, as in the glTF load.
inline constexpr const char* k_no_state_condition = "state_iter != material.value().end()";
inline constexpr int k_incomplete_parameter_line = 874;
inline constexpr const char* k_incomplete_parameter = "'%s': a parameter needs a \"type\" and a \"value\"";
inline constexpr int k_short_value_line = 884;
// Arguments are name, type, needed count and actual count, the same order as in
// gltf_errors::short_parameter. A mat4x4 with 12 numbers reads "a mat4x4 parameter needs 16
// numbers, the value has 12".
inline constexpr const char* k_short_value = "'%s': a %s parameter needs %zu numbers, the value has %zu";
inline constexpr int k_unknown_parameter_type_line = 890;
// Word for word the text of the glTF load, so only the unit and the line tell which reader refused
// the type.
inline constexpr const char* k_unknown_parameter_type =
    "'%s': unknow parameter type: '%s'. Valid types are: 'vec4', 'mat4x4'.";

} // namespace zvl::scene_errors::materials

// The format-1 reader: media.
namespace zvl::scene_errors::media {

inline constexpr int k_assets_line = 616;
inline constexpr int k_no_type_line = 627;
// Ends in a blank for the name of the medium, whereas k_bad_type below is followed by the type.
inline constexpr const char* k_no_type = "Unspecified type in media ";
inline constexpr int k_bad_type_line = 689;
inline constexpr const char* k_bad_type = "Invalid media type: ";

} // namespace zvl::scene_errors::media

// The format-1 reader: mesh instances.
namespace zvl::scene_errors::mesh_instance_components {

inline constexpr int k_no_entity_line = 1100;
inline constexpr const char* k_no_entity = "No entity for mesh `%s`";
inline constexpr int k_not_imported_line = 1087;
// Takes the mesh instance, the entity and the model, in that order. The words hold a rule of the
// format: a component that merely refers to a model does not bring it in, only an inline
// "mesh_instance" member does.
inline constexpr const char* k_not_imported =
    "mesh instance %s of entity %s names the model `%s`, which only an inline \"mesh_instance\" member imports";
inline constexpr int k_invalid_mode_line = 1152;
inline constexpr const char* k_invalid_mode = "invalid animation mode: %s";

} // namespace zvl::scene_errors::mesh_instance_components

// The format-1 reader: meshes.
namespace zvl::scene_errors::meshes {

// All that this namespace needs, since the text is json_reading::k_assets_condition.
inline constexpr int k_assets_line = 745;

} // namespace zvl::scene_errors::meshes

// The format-1 reader: render lists.
namespace zvl::scene_errors::render_lists {

inline constexpr int k_no_list_line = 391;
// Stands without a sentence: an effect in which no render list was read fails this check.
inline constexpr const char* k_no_list_condition = "!m_render_lists.empty()";

} // namespace zvl::scene_errors::render_lists

// The format-1 reader: render targets.
namespace zvl::scene_errors::render_targets {

inline constexpr int k_samples_line = 126;
// The wording of json_reading::k_out_of_range with the field name already filled in, so a single
// argument is left, the render target.
inline constexpr const char* k_samples_out_of_range = "samples_count out of range in %s";
inline constexpr int k_scale_line = 118;
inline constexpr const char* k_scale_out_of_range = "scale out of range in %s";

} // namespace zvl::scene_errors::render_targets

// The format-1 reader: the configuration as a whole.
namespace zvl::scene_errors::deserializer {

// Adjacent literals are joined into one, so the blank after "SDK" at the end of the first piece is
// part of the sentence.
inline constexpr const char* k_malformed =
    "Malformed config.json: missing the required property 'scene'. You may be trying to load an effect for SDK "
    "v0.x which is not compatible with the SDK v1.x";
inline constexpr const char* k_malformed_condition = "scene_name_iter != config_json.end()";
inline constexpr int k_malformed_line = 58;
// Differs from k_malformed: there the property is missing from the configuration, here the scene
// object itself is still null.
inline constexpr const char* k_no_scene = "scene is undefined.";
inline constexpr const char* k_no_scene_condition = "m_scene != nullptr";
inline constexpr int k_no_scene_line = 61;
// Takes the missing key and names no file or section, so the key is the only hint a reader of the
// report gets.
inline constexpr const char* k_missing_key = "cannot find value with key `%s`";
inline constexpr int k_missing_key_line = 78;

} // namespace zvl::scene_errors::deserializer

// The format-1 reader: scripts.
namespace zvl::scene_errors::scripts {

// A complete sentence that names no script, while k_invalid_type below ends in a blank for the
// type found.
inline constexpr const char* k_no_type = "Unspecified type in script.";
inline constexpr const char* k_no_type_condition = "type != script->second.end()";
inline constexpr int k_no_type_line = 1678;
inline constexpr const char* k_invalid_type = "invalid script type: ";
inline constexpr int k_invalid_type_line = 1711;

} // namespace zvl::scene_errors::scripts

// Components.
namespace zvl::scene_errors::component_base {

// Named unit here and in several namespaces below, k_source in the others. Both are the path
// without extension that a report gives as its origin.
inline constexpr const char* unit = "libs/scene/zvl/scene/internal/components/component_base";
inline constexpr int bad_cast_line = 12;
inline constexpr const char* bad_cast_text = "Bad component cast";

} // namespace zvl::scene_errors::component_base

// Face morphing components.
namespace zvl::scene_errors::face_morphing {

inline constexpr const char* k_source = "libs/scene/zvl/scene/internal/components/face_morphing";
inline constexpr int k_bad_cast_line = 41;
// The same words as component_base::bad_cast_text, so the unit and the line are what tells the two
// apart.
inline constexpr const char* k_bad_cast = "Bad component cast";

} // namespace zvl::scene_errors::face_morphing

// Animation clocks of mesh instances.
namespace zvl::scene_errors::animation_clock {

// The clock reports under the unit of the mesh instances it drives and has none of its own.
inline constexpr const char* unit = "libs/scene/zvl/scene/internal/components/mesh_instance";
inline constexpr int unsupported_mode_line = 176;
inline constexpr const char* unsupported_mode = "Unsupported animation mode";

} // namespace zvl::scene_errors::animation_clock

// Mesh instances.
namespace zvl::scene_errors::mesh_instance {

// The braces animation lives in one effect's render engine.
inline constexpr const char* no_scene = "braces animation needs the effect's scene";

} // namespace zvl::scene_errors::mesh_instance

// Vertex attribute types.
namespace zvl::scene_errors::attribute_type {

// A unit of its own, so a report on an attribute type does not name the mesh that used it.
inline constexpr const char* unit = "libs/scene/zvl/scene/internal/types";
inline constexpr int unsupported_line = 22;
inline constexpr const char* unsupported = "Unsupported vertex attribute type";

} // namespace zvl::scene_errors::attribute_type

// Render lists.
namespace zvl::scene_errors::render_list {

inline constexpr const char* unit = "libs/scene/zvl/scene/internal/render_list";
inline constexpr int task_index_line = 46;
// Indices count from zero: in a list of three tasks 0 to 2 pass and 3 is reported.
inline constexpr const char* task_index_condition = "task_index < m_tasks.size()";
inline constexpr int null_task_line = 28;
// One text for either missing part, so the report does not tell whether the layer or the render
// target was null.
inline constexpr const char* null_task = "A render task needs a layer and a render target";
inline constexpr int frame_draws_line = 87;
// The four frame texts take the list's name and the limit. %llu needs an unsigned long long, so a
// 64-bit limit of another type has to be converted first; on some platforms std::uint64_t is
// unsigned long.
inline constexpr const char* frame_draws = "Render list %s would encode more than %llu draw commands a frame";
inline constexpr int frame_instances_line = 88;
inline constexpr const char* frame_instances = "Render list %s would draw more than %llu mesh instances a frame";
inline constexpr int frame_vertices_line = 89;
inline constexpr const char* frame_vertices = "Render list %s would draw more than %llu vertices a frame";
inline constexpr int frame_pixels_line = 90;
// Concerns a list as it was sized when checked. A frame that turns out larger later is covered by
// main_render_commands::k_frame_pixels, which leaves tasks out.
inline constexpr const char* frame_pixels = "Render list %s would touch more than %llu pixels a frame";

} // namespace zvl::scene_errors::render_list

// Entities.
namespace zvl::scene_errors::entity {

inline constexpr const char* unit = "libs/scene/zvl/scene/internal/entity";
// The three add checks keep the entities a tree: none is its own child, none has two parents, and
// none holds an ancestor. Without them a walk such as the one in scene::get_components() could
// meet an entity twice or go round in a loop.
inline constexpr int add_self_line = 61;
inline constexpr const char* add_self = "Attempting to add self as a child entity";
inline constexpr int add_attached_line = 64;
inline constexpr const char* add_attached = "Attempting to add already attached entity as a child";
inline constexpr int add_ancestor_line = 67;
// If a holds b and b holds c, adding a to c would close the loop. The self check does not see
// this, as a and c are different entities.
inline constexpr const char* add_ancestor = "Attempting to add ancestor as a child entity";
inline constexpr int remove_self_line = 88;
inline constexpr const char* remove_self = "Attempting to remove self as a child";
inline constexpr int remove_missing_line = 94;
// Removing an entity that is not a child is an error here, whereas scene::remove_layer() passes
// over an unlisted layer in silence.
inline constexpr const char* remove_missing = "Attempting to remove non-existing child";
inline constexpr int null_component_line = 161;
inline constexpr const char* null_component = "Invalid component pointer passed";

} // namespace zvl::scene_errors::entity

// The scene.
namespace zvl::scene_errors::scene {

inline constexpr const char* k_source = "libs/scene/zvl/scene/internal/scene";
// Raised by scene::get_components() as a std::logic_error for a number below zero or not below
// entity::component_kinds.
inline constexpr const char* k_unsupported_component = "Unsupported component type";
inline constexpr int k_unsupported_component_line = 238;

} // namespace zvl::scene_errors::scene

// Scene factories.
namespace zvl::scene_errors::scene_factories {

// The unit differs from the name of the file that raises it, face_morphing::create() in the
// factories. A search for the origin of a report has to start from the text or this constant.
inline constexpr const char* k_source = "libs/scene/zvl/scene/internal/scene_djinni";
inline constexpr const char* k_invalid_morph = "invalid morph time.";
inline constexpr int k_invalid_morph_line = 37;

} // namespace zvl::scene_errors::scene_factories

// Resources.
namespace zvl::scene_errors::resource {

inline constexpr const char* k_source = "libs/scene/zvl/scene/internal/assets/resource";
inline constexpr const char* k_no_path = "the resource has no path: nothing was loaded";
inline constexpr int k_no_path_line = 125;
// Arguments are the name, the bytes needed and the bytes held. The buffer is sized from the
// header, so a file swapped before its pixels are read may not fit: at four bytes a pixel, 64x64
// needs 16384 bytes where 32x32 got 4096.
inline constexpr const char* k_grown =
    "%s has changed since its header was read: its pixels would take %llu bytes, beyond the %llu held for them";
inline constexpr int k_grown_line = 48;

} // namespace zvl::scene_errors::resource

// Materials.
namespace zvl::scene_errors::material {

inline constexpr const char* k_source = "libs/scene/zvl/scene/internal/assets/materials/material";
inline constexpr const char* k_foreign_image = "the image was not created by the asset manager.";
// Materials work with the class behind parameter::create(), which goes through make_parameter().
// Another implementation of the interface is refused, much as scene::set_render_list() refuses a
// foreign list.
inline constexpr const char* k_foreign_parameter = "the parameter was not created by parameter::create.";
inline constexpr int k_foreign_image_line = 70;
inline constexpr int k_foreign_parameter_line = 120;

} // namespace zvl::scene_errors::material

// The camera material.
namespace zvl::scene_errors::camera_material {

inline constexpr const char* k_source = "libs/scene/zvl/scene/internal/assets/materials/camera_material";
// Names neither the format nor the image, so a report alone does not show which format arrived.
inline constexpr const char* k_unexpected_pixel_format = "Unexpected pixel format";
inline constexpr int k_unexpected_pixel_format_line = 96;

} // namespace zvl::scene_errors::camera_material

// Making procedural textures.
namespace zvl::scene_errors::procedural_textures {

inline constexpr const char* k_source =
    "libs/scene/zvl/scene/internal/assets/images/procedural_textures/procedural_textures_ctor";
inline constexpr const char* k_bad_algorithm = "Bad procedural texture algorithm type.";
inline constexpr int k_bad_algorithm_line = 17;
// The 16 is part of the words, so a new limit in the code needs a new text as well. A value is
// appended after the blank.
inline constexpr const char* k_too_many_composers = "More than 16 camera composers in the effect: ";
inline constexpr int k_too_many_composers_line = 24;

} // namespace zvl::scene_errors::procedural_textures

// Procedural textures.
namespace zvl::scene_errors::procedural_texture {

inline constexpr const char* k_source =
    "libs/scene/zvl/scene/internal/assets/images/procedural_textures/procedural_texture";
// Has its own wording and unit and is not image::k_bad_cast, which covers an image that is no
// procedural texture at all.
inline constexpr const char* k_bad_cast = "bad procedural texture cast";
inline constexpr int k_bad_cast_line = 87;

} // namespace zvl::scene_errors::procedural_texture

// The camera composer.
namespace zvl::scene_errors::camera_composer {

inline constexpr const char* k_source =
    "libs/scene/zvl/scene/internal/assets/images/procedural_textures/camera_composer";
// Complete as it stands, without a place for the type that was met.
inline constexpr const char* k_unknown_background = "Unknown type of background image";
inline constexpr int k_unknown_background_line = 348;

} // namespace zvl::scene_errors::camera_composer

// Camera textures.
namespace zvl::scene_errors::camera_texture {

inline constexpr const char* k_source = "libs/scene/zvl/scene/internal/assets/images/camera_texture";
// Close to images::k_bad_type of the reader but raised by the texture itself, and without the type
// appended.
inline constexpr const char* k_unsupported_image = "Unsupported image type";
inline constexpr int k_unsupported_image_line = 47;

} // namespace zvl::scene_errors::camera_texture

// Textures; a resource of the wrong kind reports from the line of the kind its name promised.
namespace zvl::scene_errors::texture {

inline constexpr const char* k_source = "libs/scene/zvl/scene/internal/assets/images/texture";
// Ends in a blank for the file, which k_fd_unknown_format cannot do: with a descriptor there is no
// name to show.
inline constexpr const char* k_unknown_format = "unknown file format: ";
inline constexpr const char* k_fd_read_failed = "error occured while reading texture file by descriptor: ";
// Kept apart from a failed read, because a read that merely returns fewer bytes is no error to the
// system and leaves no reason to append.
inline constexpr const char* k_fd_short_magic =
    "error occured while reading magic number of texture file by descriptor";
inline constexpr const char* k_fd_unknown_format = "unknown file format was read using a file descriptor";
inline constexpr const char* k_unknown_resource = "unknown resource: ";
// One text with two lines: k_wrong_container_line and k_wrong_decoded_line tell which kind the
// name had promised.
inline constexpr const char* k_wrong_resource = "the resource's kind does not match its name: ";
inline constexpr const char* k_no_resource = "no resource to load the texture from";
inline constexpr int k_unknown_format_line = 124;
inline constexpr int k_fd_read_failed_line = 134;
inline constexpr int k_fd_short_magic_line = 136;
inline constexpr int k_fd_unknown_format_line = 147;
inline constexpr int k_no_resource_line = 153;
inline constexpr int k_wrong_container_line = 164;
inline constexpr int k_wrong_decoded_line = 172;
inline constexpr int k_unknown_resource_line = 177;

} // namespace zvl::scene_errors::texture

// Cubemaps.
namespace zvl::scene_errors::cubemap {

inline constexpr const char* k_source = "libs/scene/zvl/scene/internal/assets/images/cubemap";
inline constexpr const char* k_no_resource = "no resource to load the cubemap from";
// Cubemaps are read from raw bytes, as are the fonts of text_texture; weighted_lut below asks for
// a decoded image instead.
inline constexpr const char* k_wrong_resource = "cubemap needs a byte resource: ";
inline constexpr int k_no_resource_line = 58;
inline constexpr int k_wrong_resource_line = 62;

} // namespace zvl::scene_errors::cubemap

// Weighted lookup tables.
namespace zvl::scene_errors::weighted_lut {

inline constexpr const char* k_source = "libs/scene/zvl/scene/internal/assets/images/weighted_lut";
inline constexpr const char* k_no_resource = "no resource to load the lookup table from";
inline constexpr const char* k_wrong_resource = "weighted lut needs a decoded image resource: ";
// Takes the image's name, two ints and an unsigned long long. Size and byte count are both shown
// so that a mismatch can be seen: 512x512 at four bytes a pixel would be 1048576 bytes. No line
// constant goes with this text.
inline constexpr const char* k_not_a_table = "image `%s`: a %dx%d source of %llu bytes is no lookup table";
inline constexpr int k_no_resource_line = 71;
inline constexpr int k_wrong_resource_line = 75;

} // namespace zvl::scene_errors::weighted_lut

// Text textures.
namespace zvl::scene_errors::text_texture {

inline constexpr const char* k_source = "libs/scene/zvl/scene/internal/assets/images/text_texture";
inline constexpr const char* k_no_resource = "no resource to load the font from";
// Followed by the resource's name. The lines of the missing and the wrong resource are separate,
// as for cubemaps.
inline constexpr const char* k_wrong_resource = "text texture needs a byte resource: ";
inline constexpr int k_no_resource_line = 83;
inline constexpr int k_wrong_resource_line = 87;

} // namespace zvl::scene_errors::text_texture

// Segmentation mask names.
namespace zvl::scene_errors::segmentation_masks {

inline constexpr const char* k_source =
    "libs/scene/zvl/scene/internal/assets/images/segmentation_masks/segmentation_mask";
// A name and a type that are not known have a text and a line each, so a report shows which
// look-up failed although it does not give the value.
inline constexpr const char* k_unknown_name = "Unknown segmentation mask name.";
inline constexpr const char* k_unknown_type = "Unknown segmentation mask type.";
inline constexpr int k_unknown_name_line = 31;
inline constexpr int k_unknown_type_line = 41;

} // namespace zvl::scene_errors::segmentation_masks

// Videos.
namespace zvl::scene_errors::video {

inline constexpr const char* k_source = "libs/scene/zvl/scene/internal/assets/images/video";
// Concerns the filtering mode only; an unsupported swizzle has its own text and line, so the two
// are not mixed up in a report.
inline constexpr const char* k_unsupported_filtering = "Unsupported texture filtering mode.";
inline constexpr const char* k_unsupported_swizzle = "Unsupported video components swizzle.";
inline constexpr int k_unsupported_filtering_line = 148;
inline constexpr int k_unsupported_swizzle_line = 261;

} // namespace zvl::scene_errors::video

// Images asked for another kind than their own; each kind reports from its own line.
namespace zvl::scene_errors::image {

inline constexpr const char* k_source = "libs/scene/zvl/scene/internal/assets/images/image";
// Shared by nine casts, so the line alone tells which kind was asked for: 76 stands for a texture,
// 82 for a video. A new cast needs a line of its own.
inline constexpr const char* k_bad_cast = "Bad asset cast";
inline constexpr int k_as_attachment_line = 58;
inline constexpr int k_as_cubemap_line = 64;
inline constexpr int k_as_segmentation_mask_line = 70;
inline constexpr int k_as_texture_line = 76;
inline constexpr int k_as_video_line = 82;
inline constexpr int k_as_weighted_lut_line = 88;
inline constexpr int k_as_camera_texture_line = 94;
inline constexpr int k_as_text_texture_line = 100;
inline constexpr int k_as_procedural_texture_line = 106;
// A script can keep an image longer than the scene, and the engine goes with the scene. Such an
// image has to report this instead of using the engine.
inline constexpr const char* k_engine_gone = "The render engine of the image is gone";
inline constexpr int k_engine_gone_line = 55;

} // namespace zvl::scene_errors::image

// Meshes.
namespace zvl::scene_errors::mesh {

inline constexpr const char* k_source = "libs/scene/zvl/scene/internal/assets/mesh";
inline constexpr int k_material_count_line = 218;
// An update may bring new geometry but must keep the number of materials, since that number is
// fixed for static geometry.
inline constexpr const char* k_material_count =
    "Trying to dynamically update static geometry with different number of materials";
inline constexpr int k_missing_material_line = 225;
// An equal count is not enough, as materials are also looked up by name: replacing skin and eyes
// with skin and hair passes the count and is reported here.
inline constexpr const char* k_missing_material =
    "Can't find material \"%s\" in dynamically updated static geometry %s";
// Tracks of a skinned mesh move its bones, so without bones there is nothing for them to act on.
inline constexpr const char* k_no_bones = "Skinned mesh %s has animations but no bones";
inline constexpr int k_no_bones_line = 262;
inline constexpr int k_invalid_track_line = 250;
inline constexpr const char* k_invalid_track = "invalid animation track.";
// The limit is the number of animation textures: with two of them, tracks 0 and 1 pass and 2 is
// reported.
inline constexpr const char* k_invalid_track_condition = "track < m_animation_textures.size()";
inline constexpr const char* k_no_engine = "the render engine is not set.";
inline constexpr int k_no_engine_line = 196;

} // namespace zvl::scene_errors::mesh

// Render targets.
namespace zvl::scene_errors::render_target {

inline constexpr const char* k_source = "libs/scene/zvl/scene/internal/assets/render_target";
inline constexpr const char* k_null_attachment = "attachment is null.";
// The words of image::k_bad_cast under another unit, for an image that is set as an attachment
// without being one.
inline constexpr const char* k_not_attachment = "Bad asset cast";
// Zero is allowed, as it addresses the first pixel of a row or column.
inline constexpr const char* k_negative_pixel = "pixel position must not be negative.";
inline constexpr const char* k_type_changed = "change attachment type after attachment assignment is not allowed.";
// Indices below max_color_attachments belong to colour and those from there on do not, and an
// attachment may not cross that border. With a maximum of 4, index 1 has to stay colour and index
// 4 must not become colour. && binds tighter than ||, so the two halves need no parentheses.
inline constexpr const char* k_type_changed_condition =
    "attachment_index < zvl::max_color_attachments && is_color || attachment_index >= "
    "zvl::max_color_attachments && !is_color";
inline constexpr int k_negative_pixel_line = 205;
inline constexpr int k_type_changed_line = 222;
// Adding and removing share the attachment texts, so their lines are what tells the two calls
// apart.
inline constexpr int k_add_attachment_line = 130;
inline constexpr int k_remove_attachment_line = 160;
// Zero is excluded along with negative values, since a target scaled by zero would have no pixels.
inline constexpr const char* k_bad_scale = "scale must be a positive number.";
inline constexpr int k_bad_scale_line = 97;

} // namespace zvl::scene_errors::render_target

// The asset manager.
namespace zvl::scene_errors::asset_manager {

inline constexpr const char* k_source = "libs/scene/zvl/scene/internal/asset_manager";
inline constexpr const char* k_invalid_image_type = "invalid image type.";
// The image was found under its name but is of another kind, so the report is about a name used
// for two things and not about a missing image. The procedural check below works in the same way.
inline constexpr const char* k_not_a_mask = "img_it->second->get_type() == interfaces::image_type::segmentation_mask";
inline constexpr const char* k_not_procedural =
    "img_it->second->get_type() == interfaces::image_type::procedural_texture";
// Reported when the name has no builder. A builder that is found but makes nothing has a line and
// condition of its own, k_builtin_material_not_made.
inline constexpr const char* k_no_builtin_material = "cannot find builtin material.";
inline constexpr const char* k_no_builtin_material_condition =
    "m_builtin_materials_builders.find(*builtin_name) != m_builtin_materials_builders.end()";
// What a manager kept by a script answers once scene::~scene() has set its engine to null.
// mesh::k_no_engine has the same words.
inline constexpr const char* k_no_engine = "the render engine is not set.";
inline constexpr const char* k_unknown_builtin_mesh = "Unknown built-in mesh `%s`";
inline constexpr const char* k_not_implemented = "Not implemented";
inline constexpr int k_unknown_builtin_mesh_line = 167;
inline constexpr int k_not_implemented_line = 397;
inline constexpr int k_no_engine_line = 62;
inline constexpr int k_invalid_image_type_line = 341;
inline constexpr int k_not_a_mask_line = 493;
inline constexpr int k_not_procedural_line = 511;
inline constexpr int k_no_builtin_material_line = 414;
inline constexpr int k_builtin_material_not_made_line = 417;
inline constexpr const char* k_builtin_material_not_made_condition = "made != nullptr";
inline constexpr int k_instance_count_line = 405;
// The same words as gltf_errors::instance_count, for materials that do not come from a glTF file.
inline constexpr const char* k_instance_count = "instance_count out of range in %s";

} // namespace zvl::scene_errors::asset_manager

// The mesh builder.
namespace zvl::scene_errors::mesh_builder {

inline constexpr const char* k_source =
    "libs/scene/zvl/scene/internal/render/fxr_renderer/builders/meshes/mesh_builder";
// Both halves are needed: a valid pointer with a size of zero fails, just as a null pointer does.
inline constexpr const char* k_no_index_data =
    "mesh_descriptor.index_source_data.data && mesh_descriptor.index_source_data.size > 0";
// A mesh view has to be empty when its drawables are built; otherwise the new ones would join
// those still there.
inline constexpr const char* k_drawables_left = "mesh_view.drawables.empty()";
inline constexpr int k_no_index_data_line = 114;
inline constexpr int k_drawables_left_line = 126;

} // namespace zvl::scene_errors::mesh_builder

// Render commands: a scene without its render list; the unit and line are the encoder's.
namespace zvl::scene_errors::render_list_walk {

// scene::set_render_list() accepts null, so an encoder can be given a scene without a list. The
// main and the morph encoders share this check, each with its own unit and two lines.
inline constexpr const char* k_no_render_list = "rl != nullptr";

} // namespace zvl::scene_errors::render_list_walk

// The main render commands.
namespace zvl::scene_errors::main_render_commands {

inline constexpr const char* k_source =
    "libs/scene/zvl/scene/internal/render/fxr_renderer/builders/render_commands/main_render_commands_encoder";
// Main and offscreen encoding check for the list separately, so the line shows which of the two
// was running.
inline constexpr int k_main_list_line = 68;
inline constexpr int k_offscreen_list_line = 96;
// A frame whose passes the back end sized past what the list was admitted
// at (a larger output, say): the tasks from the first one past the bound
// are left out of the frame.
inline constexpr const char* k_frame_pixels =
    "Render list %s would touch more than %llu pixels in a frame of %ux%u: tasks from %llu on are not drawn";

} // namespace zvl::scene_errors::main_render_commands

// The morph draw commands.
namespace zvl::scene_errors::morph_draw_commands {

inline constexpr const char* k_source =
    "libs/scene/zvl/scene/internal/render/fxr_renderer/builders/render_commands/morph_draw_commands_encoder";
// Separate lines for the two places in the morph encoder that need the list; the text is
// render_list_walk::k_no_render_list.
inline constexpr int k_morph_list_line = 29;
inline constexpr int k_morph_draw_list_line = 41;

} // namespace zvl::scene_errors::morph_draw_commands

// The assets builder.
namespace zvl::scene_errors::assets_builder {

inline constexpr const char* k_source = "libs/scene/zvl/scene/internal/render/fxr_renderer/builders/assets_builder";
inline constexpr const char* k_unsupported_backend = "unsupported backend type.";
inline constexpr const char* k_no_context = "backend_context was not initialized";
// The check behind k_no_context: the backend context has to be set up before anyone asks the
// builder for it.
inline constexpr const char* k_no_context_condition = "m_backend_context != nullptr";
inline constexpr int k_unsupported_backend_line = 77;
inline constexpr int k_no_context_line = 122;

} // namespace zvl::scene_errors::assets_builder

// The passes builder; setting and removing an attachment report from their own lines.
namespace zvl::scene_errors::passes_builder {

inline constexpr const char* k_source =
    "libs/scene/zvl/scene/internal/render/fxr_renderer/builders/passes/passes_builder";
// Has the opposite sense of k_depth_missing: adding demands that the pass has no depth attachment
// yet, while setting and removing demand that it has one.
inline constexpr const char* k_depth_present = "!fxr_pass.depth_attachment_";
// Used for setting and for removing, each with its own line. In a pass with two colour attachments
// the indices 0 and 1 pass and 2 is reported.
inline constexpr const char* k_color_index = "attachment_index < fxr_pass.color_attachments_.size()";
inline constexpr const char* k_depth_missing = "fxr_pass.depth_attachment_";
inline constexpr int k_depth_present_line = 49;
inline constexpr int k_set_color_index_line = 60;
inline constexpr int k_set_depth_missing_line = 63;
inline constexpr int k_remove_color_index_line = 74;
inline constexpr int k_remove_depth_missing_line = 77;

} // namespace zvl::scene_errors::passes_builder

// The GLSL 3 shader header.
namespace zvl::scene_errors::glsl3_shader_header {

inline constexpr const char* k_source =
    "libs/scene/zvl/scene/internal/render/fxr_renderer/builders/shaders/glsl3_shader_header_generator";
// Names the shader step and not the backend type that was passed in.
inline constexpr const char* k_invalid_backend = "Tried to preprocess glsl3 shaders with invalid backend type.";
inline constexpr int k_invalid_backend_line = 51;

} // namespace zvl::scene_errors::glsl3_shader_header

// The render resources; the const and the mutable look-ups report from their own lines.
namespace zvl::scene_errors::resources_manager {

inline constexpr const char* k_source =
    "libs/scene/zvl/scene/internal/render/fxr_renderer/builders/fxr_resources_manager";
inline constexpr int k_no_pass_line = 34;
inline constexpr const char* k_no_pass = "cannot find pass.";
inline constexpr const char* k_no_pass_condition = "has_pass(handler)";
// The const and the mutable look-up differ only in this line. scene::create_entity() goes through
// the mutable one when it lengthens the per-draw lists.
inline constexpr int k_no_params_list_const_line = 60;
inline constexpr int k_no_params_list_line = 67;
inline constexpr const char* k_no_params_list = "cannot find params list.";
// The handle is checked first and the list fetched afterwards, so an unknown handle ends in a
// report and not in a read outside the storage.
inline constexpr const char* k_no_params_list_condition = "has_params_list(handler)";
inline constexpr int k_no_mesh_const_line = 81;
inline constexpr int k_no_mesh_line = 88;
inline constexpr const char* k_no_mesh = "cannot find mesh.";
inline constexpr const char* k_no_mesh_condition = "has_mesh(handler)";
inline constexpr int k_no_morph_line = 115;
inline constexpr const char* k_no_morph = "cannot find morph.";
// Morphs have a single line here, where parameter lists and meshes have two.
inline constexpr const char* k_no_morph_condition = "has_morph(handler)";

} // namespace zvl::scene_errors::resources_manager

// KTX conversion.
namespace zvl::scene_errors::ktx_conversion {

inline constexpr const char* k_source = "libs/scene/zvl/scene/internal/render/fxr_renderer/misc/ktx_conversion";
// One face is a plain texture and six are the sides of a cubemap; no other count has a meaning in
// KTX.
inline constexpr const char* k_bad_faces = "ktx_meta::number_of_faces must 1 or 6.";
inline constexpr const char* k_bad_faces_condition = "meta.number_of_faces == 1 || meta.number_of_faces == 6";
inline constexpr const char* k_no_array_elements = "ktx_meta::number_of_array_elements must be > 0.";
inline constexpr const char* k_no_array_elements_condition = "meta.number_of_array_elements > 0";
inline constexpr const char* k_no_mips = "ktx_meta::number_of_mips_levels must be > 0.";
inline constexpr const char* k_no_mips_condition = "meta.number_of_mips_levels > 0";
// The sides of a cube are flat images, so a depth above 1 makes sense only for a volume texture.
inline constexpr const char* k_cubemap_depth = "ktx_meta::depth must be 1 for cubemaps.";
inline constexpr const char* k_cubemap_depth_condition = "meta.depth == 1";
// Goes with the condition that there is exactly one array element. KTX itself can describe arrays
// of cubemaps, but this conversion does not take them.
inline constexpr const char* k_array_cubemap = "Array cubemaps unavailable.";
inline constexpr const char* k_array_cubemap_condition = "meta.number_of_array_elements == 1";
inline constexpr const char* k_unsupported_format = "unsupported image format: ";
// The size worked out from the description must match the size of the data chunk; if the two
// disagree, every later image in the file would be looked for at a wrong offset.
inline constexpr const char* k_size_mismatch = "data_chunk_size == calculated_size";
// KTX keeps an image's size in 32 bits, so 4294967295 bytes is the most it can state, and 4 GiB is
// 4294967296.
inline constexpr const char* k_too_large = "image data of 4 GiB or more cannot be stored in a KTX file.";
inline constexpr int k_bad_faces_line = 53;
inline constexpr int k_no_array_elements_line = 54;
inline constexpr int k_no_mips_line = 55;
inline constexpr int k_cubemap_depth_line = 58;
inline constexpr int k_array_cubemap_line = 59;
inline constexpr int k_unsupported_format_line = 43;
inline constexpr int k_too_large_line = 108;
inline constexpr int k_size_mismatch_line = 109;

} // namespace zvl::scene_errors::ktx_conversion

// Casts to the back end's types.
namespace zvl::scene_errors::types_casts {

inline constexpr const char* k_source = "libs/scene/zvl/scene/internal/render/fxr_renderer/misc/types_casts";
inline constexpr int k_parameter_type_line = 73;
inline constexpr const char* k_parameter_type = "Unknown parameter type";
inline constexpr int k_float_components_line = 28;
inline constexpr int k_uint_components_line = 50;
inline constexpr int k_short_components_line = 37;
// One text for three lines: float, uint and short components each report from their own, which is
// the only sign of the component type.
inline constexpr const char* k_vertices_count = "unsupported vertices count";
inline constexpr int k_vertex_format_line = 56;
inline constexpr const char* k_vertex_format = "unsupported vertex format";
inline constexpr int k_blend_mode_line = 124;
inline constexpr const char* k_blend_mode = "unsupported blend mode.";
inline constexpr int k_attachment_format_line = 157;
inline constexpr const char* k_attachment_format = "unsupported attachment format.";
inline constexpr int k_load_op_line = 172;
// Load and store operations are cast separately and have their own texts, so the report shows
// which end of the pass was set up with a bad value.
inline constexpr const char* k_load_op = "invalid load operation type.";
inline constexpr int k_store_op_line = 185;
inline constexpr const char* k_store_op = "invalid store operation type.";

} // namespace zvl::scene_errors::types_casts

// The render engine.
namespace zvl::scene_errors::fxr_render_engine {

inline constexpr const char* k_source = "libs/scene/zvl/scene/internal/render/fxr_renderer/fxr_render_engine";
inline constexpr const char* k_no_backend = "m_backend != nullptr";
// Handles index the shader storage directly, so one equal to its size is already out of range.
inline constexpr const char* k_bad_shader = "shader_handler < m_assets_builder.get_resources().shaders_.size()";
inline constexpr const char* k_no_entry = "cannot find params entry.";
// Positions count entries from zero. The global list has four, so the values 0 to 3 of
// global_entry in the scene just fit.
inline constexpr const char* k_no_entry_condition = "position < params_list.entries.size()";
inline constexpr const char* k_short_texture_data = "texture data does not cover width x height x depth pixels.";
// Tightly packed means no padding between rows: at 16 bytes a pixel, a row of 256 pixels has to
// start 4096 bytes after the one before.
inline constexpr const char* k_float_row_stride = "RGBA32F texture data must have tightly packed rows.";
// Each drawable needs a sub-geometry, so three drawables with two sub-geometries are reported. The
// text does not speak of a surplus.
inline constexpr const char* k_short_sub_geometries =
    "mesh descriptor has fewer sub-geometries than the mesh has drawables.";
inline constexpr int k_no_backend_line = 150;
inline constexpr int k_no_entry_line = 210;
inline constexpr int k_bad_shader_line = 236;
inline constexpr int k_float_row_stride_line = 262;
inline constexpr int k_short_texture_data_line = 266;
inline constexpr int k_short_sub_geometries_line = 300;
// Takes the kind of object and then its name. Entities are treated differently:
// scene::create_entity() still makes one after the build, but without elements in the per-draw
// lists.
inline constexpr const char* k_created_after_build = "%s `%s` cannot be created after the build";

} // namespace zvl::scene_errors::fxr_render_engine

// Texture files; a decoder failure reports the decoder's own reason.
namespace zvl::scene_errors::texture_file {

inline constexpr const char* k_source = "libs/scene/zvl/scene/internal/io/texture_file";
// Names no size or limit. The refusal has its own line, apart from those of the decoder's
// failures.
inline constexpr const char* k_too_large = "texture file too large";
inline constexpr int k_too_large_line = 31;
inline constexpr int k_channel_count_line = 40;
inline constexpr const char* k_channel_count = "unsupported channel count";
// Reading the image's properties and loading its pixels can fail separately. Neither has a text
// here, because the reason comes from the decoder.
inline constexpr int k_info_failed_line = 38;
inline constexpr int k_load_failed_line = 48;

} // namespace zvl::scene_errors::texture_file

// Pools of render resources.
namespace zvl::scene_errors::resources_pool {

inline constexpr const char* k_source = "libs/scene/zvl/scene/internal/render/fxr_renderer/resources_pool";
inline constexpr int k_no_handler_line = 70;
// Has to be checked before the free flag, because the flag is looked up with the same index.
inline constexpr const char* k_no_handler = "handler < m_resources.size()";
inline constexpr int k_freed_handler_line = 71;
// A freed slot keeps its place in the pool, so the size check alone would accept a stale handle;
// this flag is what catches it.
inline constexpr const char* k_freed_handler = "!m_resource_is_free_flags[handler]";

} // namespace zvl::scene_errors::resources_pool
