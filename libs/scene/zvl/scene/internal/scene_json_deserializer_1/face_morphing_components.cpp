#include "zvl/scene/internal/scene_json_deserializer_1/scene_json_deserializer_1.hpp"

#include "zvl/scene/internal/scene_errors.hpp"

#include "zvl/scene/scene.hpp"
#include "zvl/scene/internal/scene_json_deserializer_1/json_reading.hpp"

#include <zvl/interfaces/asset_manager.hpp>
#include <zvl/interfaces/component.hpp>
#include <zvl/interfaces/entity.hpp>
#include <zvl/interfaces/face_morphing.hpp>
#include <zvl/interfaces/mesh.hpp>
#include <zvl/interfaces/morphing.hpp>
#include <zvl/utils/errors.hpp>

#include <array>
#include <iterator>
#include <stdexcept>
#include <tuple>
#include <utility>

namespace zvl {

namespace {

using namespace config_reading;
using interfaces::morphing_type;

namespace errors = scene_errors::components;

// Names derived from the entity that carries a face tracker.
constexpr const char* k_morph_suffix = "_morph";
constexpr const char* k_warp_mesh_suffix = "_mesh_morph";

// A nested object's kind is its first member present, in this order; the
// members' values are not read, except the mesh kind's warp mesh.
constexpr std::pair<const char*, morphing_type> k_nested_kinds[] = {
    {"beauty", morphing_type::beauty}, {"mesh", morphing_type::mesh}, {"lips", morphing_type::lips}};

// The beauty weights, in the order they are read and set.
struct beauty_weight {
    const char* key;
};
constexpr beauty_weight k_beauty_weights[] = {{"eyes_weight"}, {"nose_weight"}, {"face_weight"}};

// Sets weight `index` of k_beauty_weights. A plain switch rather than a
// table of member pointers: calls through pointers to virtual members
// trip the bounds sanitizer's instrumentation of the table.
void set_beauty_weight(interfaces::beauty_morphing& beauty, std::size_t index, float weight)
{
    switch (index) {
    case 0:
        beauty.set_eyes_weight(weight);
        break;
    case 1:
        beauty.set_nose_weight(weight);
        break;
    default:
        beauty.set_face_weight(weight);
        break;
    }
}

} // namespace

std::shared_ptr<interfaces::component>
scene_json_deserializer_1::read_face_morphing(const std::string& name, const nlohmann::json& value,
                                              const std::shared_ptr<interfaces::entity>&)
{
    const nlohmann::json* morph_name = find_member(value, "morph");
    if (morph_name == nullptr)
        raise_assert<std::logic_error>(k_source, errors::k_no_morph_line, format(errors::k_no_morph, name.c_str()),
                                       errors::k_no_morph_condition);
    const std::shared_ptr<interfaces::morphing> morph = find_or_throw(m_morphs, morph_name->get<std::string>());
    const morphing_type kind = morph->get_type();
    std::shared_ptr<interfaces::face_morphing> made = interfaces::face_morphing::create(kind);

    // Only a beauty morph has weights; the others ignore them however
    // written. All three are required and read before any is set.
    if (kind == morphing_type::beauty) {
        std::array<float, std::size(k_beauty_weights)> weights{};
        for (std::size_t i = 0; i < weights.size(); ++i)
            weights[i] = value.at(k_beauty_weights[i].key).get<float>();
        const std::shared_ptr<interfaces::beauty_morphing> beauty = made->as_beauty_morphing();
        for (std::size_t i = 0; i < weights.size(); ++i)
            set_beauty_weight(*beauty, i, weights[i]);
    }
    made->set_morphing(morph);
    if (const nlohmann::json* weight = find_member(value, "weight"))
        made->set_weight(weight->get<float>());
    return made->as_component();
}

scene_json_deserializer_1::nested_morph_request
scene_json_deserializer_1::read_nested_morph_request(const nlohmann::json& object)
{
    if (!object.is_object())
        throw nlohmann::json::type_error::create(302, "type must be object, but is " + std::string(object.type_name()),
                                                 &object);
    const std::pair<const char*, morphing_type>* selected = nullptr;
    for (const auto& candidate : k_nested_kinds) {
        if (find_member(object, candidate.first) != nullptr) {
            selected = &candidate;
            break;
        }
    }
    if (selected == nullptr)
        raise<std::runtime_error>(k_source, errors::k_nested_morph_kind_line, errors::k_nested_morph_kind);

    nested_morph_request request;
    static_assert(std::tuple_size_v<decltype(request.beauty_weights)> == std::size(k_beauty_weights));
    request.kind = selected->second;
    if (request.kind == morphing_type::mesh)
        request.warp_mesh = object.at(selected->first).get<std::string>();
    if (request.kind == morphing_type::beauty)
        for (std::size_t i = 0; i < std::size(k_beauty_weights); ++i)
            if (const nlohmann::json* weight = find_member(object, k_beauty_weights[i].key))
                request.beauty_weights[i] = weight->get<float>();
    return request;
}

void scene_json_deserializer_1::add_nested_face_morphing(const nested_morph_request& request,
                                                         const nlohmann::json& object, interfaces::entity& entity)
{
    const std::string entity_name = entity.get_name();
    const std::string morph_name = entity_name + k_morph_suffix;

    std::shared_ptr<interfaces::mesh> warp_mesh;
    if (request.kind == morphing_type::mesh) {
        if (m_meshes.find(request.warp_mesh) != m_meshes.end()) {
            warp_mesh = find_or_throw(m_meshes, request.warp_mesh);
        } else {
            warp_mesh = load_mesh(entity_name + k_warp_mesh_suffix, request.warp_mesh, {}, false);
            // Under the file too, so a later tracker naming it loads nothing.
            m_meshes[request.warp_mesh] = warp_mesh;
        }
    }

    std::shared_ptr<interfaces::morphing> morph = m_scene->get_asset_manager()->create_morph(morph_name, request.kind);
    if (request.kind == morphing_type::mesh)
        morph->set_warp_mesh(warp_mesh);
    m_morphs[morph_name] = morph;

    std::shared_ptr<interfaces::face_morphing> made = interfaces::face_morphing::create(request.kind);
    if (request.kind == morphing_type::beauty) {
        const std::shared_ptr<interfaces::beauty_morphing> beauty = made->as_beauty_morphing();
        for (std::size_t i = 0; i < std::size(k_beauty_weights); ++i)
            if (request.beauty_weights[i].has_value())
                set_beauty_weight(*beauty, i, *request.beauty_weights[i]);
    }
    made->set_morphing(morph);

    // The component belongs to the morph entity alone: it is neither
    // registered by name nor attached to the tracked entity.
    std::shared_ptr<interfaces::entity> morph_entity = m_scene->create_entity(morph_name);
    morph_entity->add_component(made->as_component());
    entity.add_child(morph_entity);
    add_entity_to_layers(morph_entity, object);
    mark_serializable(morph_entity);
    m_entities.emplace(morph_name, morph_entity);
}

} // namespace zvl
