/*
 * Builds the mesh instance component described by a "mesh_instance" value, by one of two routes. A
 * glTF or GLB path is not loaded here: the instance that the pre-scan's import left in
 * m_components is attached to the entity, and null goes back to the caller. Any other value names
 * a registered mesh or a mesh file, which is loaded on demand, and a new instance is set up with
 * materials, animation, physics and procedural animation. The entity's name links the two stages,
 * since the names of meshes and imported instances are derived from it.
 */
#include "zvl/scene/internal/scene_json_deserializer_1/scene_json_deserializer_1.hpp"

#include "zvl/scene/internal/scene_errors.hpp"

#include "zvl/scene/scene.hpp"
#include "zvl/scene/internal/animation/physics_simulator.hpp"
#include "zvl/scene/internal/scene_json_deserializer_1/json_reading.hpp"

#include <zvl/interfaces/component.hpp>
#include <zvl/interfaces/entity.hpp>
#include <zvl/interfaces/mesh.hpp>
#include <zvl/interfaces/mesh_instance.hpp>
#include <zvl/interfaces/physics_simulator.hpp>
#include <zvl/utils/errors.hpp>

#include <stdexcept>
#include <string_view>

namespace zvl {

namespace {

using namespace config_reading;
using interfaces::animation_mode;

namespace errors = scene_errors::mesh_instance_components;
constexpr const char* k_no_materials = "mesh instance %s doesn't have any attached material to mesh %s";

// The full set of accepted "mode" words; read_mesh_instance throws for a word that is not here
// instead of falling back to one of them.
constexpr word<animation_mode> k_animation_modes[] = {{"off", animation_mode::off},
                                                      {"loop", animation_mode::loop},
                                                      {"once", animation_mode::once},
                                                      {"once_reversed", animation_mode::once_reversed},
                                                      {"fixed", animation_mode::fixed}};

// Names derived from the entity that carries a mesh instance.
constexpr const char* k_mesh_suffix = "_mesh";
// The pre-scan loads an entity's model under the entity key plus "_mesh", so for an entity "head"
// the instance is looked up as "head_mesh_mesh_instance". Changing the suffix on one side only
// makes the lookup below fail.
constexpr const char* k_imported_instance_suffix = "_mesh_mesh_instance";
// The procedural animation kind of braces.
constexpr const char* k_braces = "braces";
constexpr std::int32_t k_braces_kind = 0;

// A glTF or GLB model, by its exact, case-sensitive ending; the pre-scan
// imported such models with their mesh instances.
bool names_model(std::string_view mesh) { return mesh.ends_with(".gltf") || mesh.ends_with(".glb"); }

// The simulation type word that makes bones follow body landmarks.
constexpr const char* k_pose_word = "pose";

// Elements of the "spheres" and "constraints" arrays are objects; another
// type fails with the JSON library's type error.
void require_object(const nlohmann::json& element)
{
    // The conversion is made only for the exception it throws on a wrong type; its result is
    // dropped.
    if (!element.is_object())
        (void)element.get<nlohmann::json::object_t>();
}

// The fallback covers a missing key only: a value that is present but not a number still throws.
float member_float(const nlohmann::json& object, std::string_view key, float otherwise)
{
    const nlohmann::json* value = find_member(object, key);
    return value ? value->get<float>() : otherwise;
}

// The "physics" keys, each optional, applied in this order.
void apply_physics(interfaces::physics_simulator& simulator, const nlohmann::json& physics)
{
    // Keys are bone names and values their inverse masses.
    if (const nlohmann::json* bones = find_member(physics, "bones"))
        for (const auto& [bone, inv_mass] : bones->items())
            simulator.set_inv_mass(bone, inv_mass.get<float>());
    // Anything but an array of exactly three elements is passed over and the simulator keeps its
    // gravity; three elements that are not numbers throw.
    if (const nlohmann::json* gravity = find_member(physics, "gravity");
        gravity && gravity->is_array() && gravity->size() == 3)
        simulator.set_gravity({(*gravity)[0].get<float>(), (*gravity)[1].get<float>(), (*gravity)[2].get<float>()});
    if (const nlohmann::json* damping = find_member(physics, "damping"))
        simulator.set_damping(damping->get<float>());
    if (const nlohmann::json* spheres = find_member(physics, "spheres")) {
        // Collider slots follow the array position from 0, so the second sphere always sets slot
        // 1. No sphere is skipped: one without "center" sits at the origin, and one without
        // "radius" gets 0.
        std::uint32_t index = 0;
        for (const nlohmann::json& sphere : array_elements(*spheres)) {
            require_object(sphere);
            interfaces::vec3 centre{0.f, 0.f, 0.f};
            if (const nlohmann::json* c = find_member(sphere, "center"))
                centre = {member_float(*c, "x", 0.f), member_float(*c, "y", 0.f), member_float(*c, "z", 0.f)};
            simulator.set_sphere_collider(index++, centre, member_float(sphere, "radius", 0.f));
        }
    }
    if (const nlohmann::json* constraints = find_member(physics, "constraints"))
        for (const nlohmann::json& link : array_elements(*constraints)) {
            require_object(link);
            const nlohmann::json* from = find_member(link, "from");
            const nlohmann::json* to = find_member(link, "to");
            const nlohmann::json* length = find_member(link, "length");
            // A link that lacks one of its three keys is skipped without an error, and the links
            // after it are still applied.
            if (from && to && length)
                simulator.set_constraint(from->get<std::string>(), to->get<std::string>(), length->get<float>());
        }
    if (const nlohmann::json* in_mv_space = find_member(physics, "bones_in_mv_space"))
        simulator.set_bones_in_mv_space(in_mv_space->get<bool>());
    // The simulation type is a field of the concrete class and not part of the interface, hence
    // the cast. Another word, or another implementation of the interface, leaves the type as it
    // was.
    if (const nlohmann::json* sim_type = find_member(physics, "sim_type"))
        if (sim_type->get<std::string>() == k_pose_word)
            if (auto* own = dynamic_cast<physics_simulator*>(&simulator))
                own->sim_type = physics_simulator::pose_type;
}

} // namespace

std::shared_ptr<interfaces::component>
scene_json_deserializer_1::read_mesh_instance(const std::string& name, const nlohmann::json& value,
                                              const std::shared_ptr<interfaces::entity>& entity)
{
    // "mesh" is required: at() throws when the key is absent.
    const std::string mesh_path = value.at("mesh").get<std::string>();

    if (names_model(mesh_path)) {
        // Without an entity the model has nowhere to go.
        if (entity == nullptr)
            return nullptr;
        const std::string entity_name = entity->get_name();
        // An entry that is present but null counts as not imported, so a null component is never
        // attached.
        auto imported = m_components.find(entity_name + k_imported_instance_suffix);
        if (imported == m_components.end() || imported->second == nullptr)
            raise<std::runtime_error>(
                k_source, errors::k_not_imported_line,
                format(errors::k_not_imported, name.c_str(), entity_name.c_str(), mesh_path.c_str()));
        entity->add_component(imported->second);
        // The instance is already registered and has just been attached, so null tells the caller
        // to do neither again.
        return nullptr;
    }

    // The value is first taken as the name of a registered mesh and only then as a file. For an
    // entity "hat" whose value is not in m_meshes, the file is loaded under "hat_mesh", and
    // mesh_name changes to that for the lookup below. Without an entity there is no name to load
    // it under, so that case throws.
    std::string mesh_name = mesh_path;
    if (m_meshes.find(mesh_name) == m_meshes.end()) {
        if (entity == nullptr)
            raise<std::logic_error>(k_source, errors::k_no_entity_line, format(errors::k_no_entity, mesh_path.c_str()));
        mesh_name = entity->get_name() + k_mesh_suffix;
        load_mesh(mesh_name, mesh_path, {}, false);
    }
    const std::shared_ptr<interfaces::mesh> mesh = find_or_throw(m_meshes, mesh_name);

    auto instance = interfaces::mesh_instance::create();
    instance->set_mesh(mesh);
    if (const nlohmann::json* materials = find_member(value, "materials"))
        assign_sub_geometry_materials(*instance, *mesh, *materials);
    else
        log_warning(tag(), k_no_materials, name.c_str(), mesh_name.c_str());
    instance->set_visible(true);

    // The whole block is optional, but once "animation" is there, both "mode" and "name" are
    // required. Playback starts only with an explicit "play" of true; otherwise the animation is
    // just selected.
    if (const nlohmann::json* animation = find_member(value, "animation")) {
        const std::string mode_word = animation->at("mode").get<std::string>();
        const std::string animation_name = animation->at("name").get<std::string>();
        const animation_mode* mode = lookup(k_animation_modes, mode_word);
        if (mode == nullptr)
            raise<std::runtime_error>(k_source, errors::k_invalid_mode_line,
                                      format(errors::k_invalid_mode, mode_word.c_str()));
        instance->animation_change(animation_name, *mode);
        const nlohmann::json* play = find_member(*animation, "play");
        if (play != nullptr && play->get<bool>())
            instance->animation_play();
    }

    // Without a simulator the settings have nothing to apply to and are
    // not read.
    if (const std::shared_ptr<interfaces::physics_simulator> simulator = instance->get_physics_simulator())
        if (const nlohmann::json* physics = find_member(value, "physics"))
            apply_physics(*simulator, *physics);

    // Any other word is ignored, whereas an unknown animation mode above throws.
    if (const nlohmann::json* procedural = find_member(value, "procedural_animation"))
        if (procedural->get<std::string>() == k_braces)
            instance->set_procedural_animation(k_braces_kind, m_scene);

    return instance->as_component();
}

} // namespace zvl
