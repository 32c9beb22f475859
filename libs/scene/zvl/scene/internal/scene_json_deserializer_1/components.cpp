/*
 * Turns the "components" sections of the scene document into component objects, one reader method
 * per component type. get_components picks the reader by a type word, registers what it returns by
 * name and attaches it to the entity, if there is one. The face tracker goes furthest: it may also
 * make a face, load a mesh, create child entities and add a nested morph. Faces, hands and
 * materials named by string are looked up in the deserializer's maps, so they have to be
 * registered before the components that use them are read.
 */
#include "zvl/scene/internal/scene_json_deserializer_1/scene_json_deserializer_1.hpp"

#include "zvl/scene/internal/scene_errors.hpp"

#include "zvl/scene/asset_manager.hpp"
#include "zvl/scene/scene.hpp"
#include "zvl/scene/internal/components/transformation.hpp"
#include "zvl/scene/internal/scene_json_deserializer_1/json_reading.hpp"

#include <zvl/interfaces/body_tracker.hpp>
#include <zvl/interfaces/component.hpp>
#include <zvl/interfaces/entity.hpp>
#include <zvl/interfaces/face.hpp>
#include <zvl/interfaces/face_tracker.hpp>
#include <zvl/interfaces/hand_tracker.hpp>
#include <zvl/interfaces/material.hpp>
#include <zvl/interfaces/mesh.hpp>
#include <zvl/interfaces/mesh_instance.hpp>
#include <zvl/interfaces/transformation_3d.hpp>
#include <zvl/utils/errors.hpp>

#include <array>
#include <limits>
#include <optional>
#include <stdexcept>

namespace zvl {

namespace {

using namespace config_reading;

namespace errors = scene_errors::components;

// Names derived from the entity that carries a face tracker.
constexpr const char* k_face_suffix = "_face";
// Unlike the face suffix, this one is appended to the mesh file's path: "a.obj" is kept under
// "a.obj_mesh".
constexpr const char* k_mesh_suffix = "_mesh";

constexpr word<std::int32_t> k_hand_tracking_types[] = {{"ring", 1}, {"tex_nails", 2}, {"watch", 3}};
constexpr const char* k_landmarks = "landmarks";
constexpr std::int32_t k_landmarks_type = 0;

// The vector members of a transformation, in the order they are applied.
constexpr std::array<const char*, 3> k_transformation_keys = {"rotation", "scale", "translation"};

} // namespace

// get_entities passes the entity it has just made, and the components are then both registered and
// attached. With a null entity they are only registered, and an entity can pick them up later by
// listing their names. An unknown type word stops the loop with an error, but components built
// before it stay registered.
void scene_json_deserializer_1::get_components(const nlohmann::json& object,
                                               const std::shared_ptr<interfaces::entity>& entity)
{
    // A new component type needs a row here and a reader with the same signature. The table is a
    // static member-function table, so it is built at compile time and shared by all calls.
    static constexpr word<component_reader> k_readers[] = {
        {"face_tracker", &scene_json_deserializer_1::read_face_tracker},
        {"hand_tracker", &scene_json_deserializer_1::read_hand_tracker},
        {"body_tracker", &scene_json_deserializer_1::read_body_tracker},
        {"transformation_3d", &scene_json_deserializer_1::read_transformation},
        {"mesh_instance", &scene_json_deserializer_1::read_mesh_instance},
        {"face_morphing", &scene_json_deserializer_1::read_face_morphing}};

    const nlohmann::json* section = find_member(object, "components");
    if (section == nullptr)
        return;
    for (const auto& item : section->items()) {
        const std::string name = item.key();
        const nlohmann::json* type = find_member(item.value(), "type");
        // The member's own key serves as the type when "type" is absent. {"hand_tracker": {...}}
        // therefore works as it is, while {"left": {"type": "hand_tracker"}} registers a hand
        // tracker under the name "left".
        const std::string type_word = type != nullptr ? type->get<std::string>() : name;
        const component_reader* reader = lookup(k_readers, type_word);
        if (reader == nullptr)
            raise<std::runtime_error>(k_source, errors::k_invalid_type_line,
                                      format(errors::k_invalid_type, type_word.c_str()));

        // lookup returns a pointer to the table's entry, so it is dereferenced once to get the
        // member pointer and then called on this object.
        std::shared_ptr<interfaces::component> built = (this->**reader)(name, item.value(), entity);
        if (built == nullptr)
            continue;
        // emplace keeps an entry that already has this name. A second entity with an inline
        // component of the same name still gets its own component below, but lookups by name find
        // the first one.
        m_components.emplace(name, built);
        if (entity != nullptr)
            entity->add_component(built);
    }
}

// "face" is either a string naming a face already in m_faces or an object describing one to be
// made here. The object form needs an entity, because the face's name is built from the entity's
// name. The finished tracker is not attached here; get_components does that with the returned
// component.
std::shared_ptr<interfaces::component>
scene_json_deserializer_1::read_face_tracker(const std::string& name, const nlohmann::json& value,
                                             const std::shared_ptr<interfaces::entity>& entity)
{
    const nlohmann::json* face_value = find_member(value, "face");
    if (face_value == nullptr)
        raise_assert<std::logic_error>(k_source, errors::k_no_face_line, format(errors::k_no_face, name.c_str()),
                                       errors::k_no_face_condition);
    if (face_value->is_object() && entity == nullptr)
        raise<std::logic_error>(k_source, errors::k_face_without_entity_line,
                                format(errors::k_face_without_entity, name.c_str()));
    // The nested morph and its entity are named after the tracker's
    // entity, so a root tracker cannot have one; the request is read before
    // anything is made for the tracker.
    const nlohmann::json* morphing_value = find_member(value, "face_morphing");
    if (morphing_value != nullptr && entity == nullptr)
        raise<std::logic_error>(k_source, errors::k_morphing_without_entity_line,
                                format(errors::k_morphing_without_entity, name.c_str()));
    std::optional<nested_morph_request> morphing;
    if (morphing_value != nullptr)
        morphing = read_nested_morph_request(*morphing_value);

    // Both branches finish before the tracker is created, so an unknown face name or a bad face
    // object leaves no tracker behind.
    std::shared_ptr<interfaces::face> face;
    if (face_value->is_object())
        face = read_tracked_face(name, *face_value, *entity);
    else
        face = find_or_throw(m_faces, face_value->get<std::string>());

    auto tracker = interfaces::face_tracker::create();
    tracker->set_face(face);
    // A request exists only if morphing_value was found, and the check above has then ruled out a
    // null entity, so both dereferences hold.
    if (morphing.has_value())
        add_nested_face_morphing(*morphing, *morphing_value, *entity);
    // Reached only when nothing above threw, so trackers that failed to build are not counted.
    ++m_face_trackers_count;
    return tracker->as_component();
}

// Makes the face for a tracker whose "face" is an object. On an entity "head" the face is named
// "head_face". With a mesh it also creates a child entity that carries a visible instance of that
// mesh; without one only the face is made and registered.
std::shared_ptr<interfaces::face> scene_json_deserializer_1::read_tracked_face(const std::string& tracker_name,
                                                                               const nlohmann::json& object,
                                                                               interfaces::entity& entity)
{
    // Everything the object must hold is read before the face or the mesh
    // entity exists.
    const std::int32_t index = config_reading::read_face_index(object.at("index"), tracker_name);
    const nlohmann::json* mesh_value = find_member(object, "mesh");
    // An explicit null mesh counts as no mesh, and "entity_name" is then not required.
    const bool with_mesh = mesh_value != nullptr && !mesh_value->is_null();
    std::string mesh_path;
    std::string mesh_entity_name;
    if (with_mesh) {
        mesh_path = mesh_value->get<std::string>();
        mesh_entity_name = object.at("entity_name").get<std::string>();
    }

    const std::string face_name = entity.get_name() + k_face_suffix;
    asset_manager& manager = *m_scene->assets();
    std::shared_ptr<interfaces::face> face =
        with_mesh ? manager.create_face(face_name) : manager.get_or_create_empty_face(face_name);
    face->set_index(index);

    if (with_mesh) {
        // Keyed by the file, so faces that show the same file share it.
        const std::string mesh_key = mesh_path + k_mesh_suffix;
        if (m_meshes.find(mesh_key) == m_meshes.end())
            load_mesh(mesh_key, mesh_path, {}, false);
        // Relies on load_mesh having stored the mesh under mesh_key, since its return value is not
        // used here.
        const std::shared_ptr<interfaces::mesh> mesh = find_or_throw(m_meshes, mesh_key);

        std::shared_ptr<interfaces::entity> mesh_entity = m_scene->create_entity(mesh_entity_name);
        auto instance = interfaces::mesh_instance::create();
        face->set_face_mesh(mesh);
        instance->set_mesh(mesh);
        instance->set_visible(true);
        mesh_entity->add_component(instance->as_component());
        entity.add_child(mesh_entity);
        // The instance already has its mesh at this point, and the material names are matched
        // against that same mesh's sub-geometries.
        if (const nlohmann::json* materials = find_member(object, "materials"))
            assign_sub_geometry_materials(*instance, *mesh, *materials);
        // The layers come from the face object itself, not from the tracker or the entity that
        // carries it.
        add_entity_to_layers(mesh_entity, object);
        config_reading::mark_serializable(mesh_entity);
        m_entities.emplace(mesh_entity_name, mesh_entity);
    }
    m_faces.emplace(face_name, face);
    return face;
}

std::shared_ptr<interfaces::component>
scene_json_deserializer_1::read_hand_tracker(const std::string& name, const nlohmann::json& value,
                                             const std::shared_ptr<interfaces::entity>&)
{
    const nlohmann::json* type = find_member(value, "tracking_type");
    if (type == nullptr)
        raise_assert<std::logic_error>(k_source, errors::k_no_hand_type_line,
                                       format(errors::k_no_hand_type, name.c_str()), errors::k_tracker_type_condition);
    const std::int32_t* known = lookup(k_hand_tracking_types, type->get<std::string>());
    // An unlisted word is not an error and gives type 0, but a missing "tracking_type" raises, and
    // so does a value that is not a string.
    const std::int32_t tracking_type = known != nullptr ? *known : 0;

    const nlohmann::json* hand = find_member(value, "hand");
    if (hand == nullptr)
        raise_assert<std::logic_error>(k_source, errors::k_no_hand_line, format(errors::k_no_hand, name.c_str()),
                                       errors::k_no_hand_condition);
    auto tracker = interfaces::hand_tracker::create();
    tracker->set_type(tracking_type);
    tracker->set_hand(find_or_throw(m_hands, hand->get<std::string>()));
    return tracker->as_component();
}

std::shared_ptr<interfaces::component>
scene_json_deserializer_1::read_body_tracker(const std::string& name, const nlohmann::json& value,
                                             const std::shared_ptr<interfaces::entity>&)
{
    const nlohmann::json* type = find_member(value, "tracking_type");
    if (type == nullptr)
        raise_assert<std::logic_error>(k_source, errors::k_no_body_type_line,
                                       format(errors::k_no_body_type, name.c_str()), errors::k_tracker_type_condition);
    const nlohmann::json* index = find_member(value, "body_index");
    if (index == nullptr)
        raise_assert<std::logic_error>(k_source, errors::k_no_body_index_line,
                                       format(errors::k_no_body_index, name.c_str()),
                                       errors::k_no_body_index_condition);
    const bool landmarks = type->get<std::string>() == k_landmarks;
    // The accepted range runs from 0 to 2147483647. The index is read before the tracker is
    // created, so a rejected value leaves nothing half built.
    const std::int32_t body_index =
        config_reading::read_bounded(*index, "body_index", name, 0, std::numeric_limits<std::int32_t>::max());

    auto tracker = interfaces::body_tracker::create();
    // Other words keep the default type, which is the landmarks type too.
    if (landmarks)
        tracker->set_tracking_type(k_landmarks_type);
    tracker->set_body_index(body_index);
    return tracker->as_component();
}

// All three members are required: at() throws if one is absent, even when the other two are valid.
std::shared_ptr<interfaces::component>
scene_json_deserializer_1::read_transformation(const std::string& name, const nlohmann::json& value,
                                               const std::shared_ptr<interfaces::entity>&)
{
    // All three vectors are checked before the component exists.
    std::array<interfaces::vec3, k_transformation_keys.size()> vectors{};
    for (std::size_t i = 0; i < k_transformation_keys.size(); ++i) {
        const auto numbers = value.at(k_transformation_keys[i]).get<std::vector<float>>();
        // Extra numbers are ignored: [1, 2, 3, 4] is read as 1, 2, 3, while [1, 2] raises.
        if (numbers.size() < 3)
            raise<std::runtime_error>(
                k_source, errors::k_short_vector_line,
                format(errors::k_short_vector, k_transformation_keys[i], name.c_str(), numbers.size()));
        vectors[i] = {numbers[0], numbers[1], numbers[2]};
    }

    auto made = components::make_transformation();
    // The fixed indices follow the order of k_transformation_keys, so reordering that array means
    // changing these three calls too.
    made->set_rotation(vectors[0]);
    made->set_scale(vectors[1]);
    made->set_translation(vectors[2]);
    return made->as_component();
}

// Pairs material names with the mesh's sub-geometries by position and stops at the shorter list.
// An empty name skips its sub-geometry. For sub-geometries A, B, C and names ["skin", ""], A gets
// "skin", while B and C are left as they were.
void scene_json_deserializer_1::assign_sub_geometry_materials(interfaces::mesh_instance& instance,
                                                              const interfaces::mesh& mesh,
                                                              const nlohmann::json& materials)
{
    const std::vector<std::string> sub_geometries = mesh.get_sub_geometries();
    const auto names = materials.get<std::vector<std::string>>();
    for (std::size_t i = 0; i < sub_geometries.size() && i < names.size(); ++i)
        if (!names[i].empty())
            instance.set_sub_geometry_material(sub_geometries[i], find_or_throw(m_materials, names[i]));
}

} // namespace zvl
