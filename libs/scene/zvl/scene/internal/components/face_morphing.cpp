/*
 * Connects a morph component to the material of its mesh morph and to the tracked face above its
 * entity. The face texture can be bound only once both the morph and the owner are known, so
 * set_morphing() and set_entity() each try the binding and either may come first. The free
 * function at the end walks an entity tree and forwards a named weight to the beauty morphs it
 * finds.
 */
#include "zvl/scene/internal/components/face_morphing.hpp"

#include "zvl/scene/internal/scene_errors.hpp"

#include "zvl/scene/internal/assets/face.hpp"
#include "zvl/scene/internal/assets/images/attachment.hpp"
#include "zvl/scene/internal/assets/materials/material.hpp"
#include "zvl/scene/internal/assets/morphing.hpp"
#include "zvl/scene/internal/entity/tracker_ancestor.hpp"
#include "zvl/scene/internal/entity/entity_walk.hpp"
#include "zvl/scene/internal/parameter.hpp"
#include "zvl/scene/beauty_morph_weight.hpp"

#include <zvl/interfaces/face_tracker.hpp>
#include <zvl/utils/errors.hpp>

#include <stdexcept>
#include <string_view>
#include <utility>

namespace zvl::components {

namespace {

namespace errors = scene_errors::face_morphing;

constexpr const char* k_uv_morph_sampler = "zvl_UVMORPH";
constexpr const char* k_weight_suffix = "_weight";

// Gives null for no morph, for another morph type, and for a mesh morph of a foreign class. The
// raw pointer owns nothing and is valid only while the caller's shared_ptr holds the morph.
assets::morphing* mesh_morph_of(const std::shared_ptr<interfaces::morphing>& morph)
{
    if (morph == nullptr || morph->get_type() != interfaces::morphing_type::mesh)
        return nullptr;
    return dynamic_cast<assets::morphing*>(morph.get());
}

} // namespace

void face_morphing::set_morphing(const std::shared_ptr<interfaces::morphing>& morph)
{
    if (morph == m_morphing)
        return;
    m_morphing = morph;
    bind_uv_morph();
}

std::shared_ptr<interfaces::beauty_morphing> face_morphing::as_beauty_morphing()
{
    raise<std::logic_error>(errors::k_source, errors::k_bad_cast_line, errors::k_bad_cast);
}

void face_morphing::set_weight(float weight)
{
    m_weight = weight;
    assets::morphing* morph = mesh_morph_of(m_morphing);
    if (morph == nullptr)
        return;
    // A morph named "smile" looks for the parameter "smile_weight"; the weight goes into the first
    // of its four values.
    if (auto parameter = morph->get_material()->find_parameter(morph->get_name() + k_weight_suffix))
        parameter->set_vector4({weight, 0.0f, 0.0f, 1.0f});
}

void face_morphing::set_entity(const std::weak_ptr<interfaces::entity>& owner)
{
    // The link must be stored first, because bind_uv_morph() reads the owner back through
    // get_entity().
    component_base::set_entity(owner);
    bind_uv_morph();
}

void face_morphing::bind_uv_morph()
{
    assets::morphing* morph = mesh_morph_of(m_morphing);
    const auto owner = get_entity();
    if (morph == nullptr || owner == nullptr)
        return;
    const auto* face = assets::tracked_face_above(owner);
    if (face == nullptr)
        return;
    morph->get_material()->add_image(k_uv_morph_sampler, face->fisheye_set().texture);
}

std::shared_ptr<interfaces::beauty_morphing> beauty_morphing::as_beauty_morphing()
{
    // Shares the component's ownership count but points at its beauty interface, which
    // face_morphing does not derive from, so a plain pointer conversion from shared_from_this()
    // would not compile.
    return std::shared_ptr<interfaces::beauty_morphing>(shared_from_this(), this);
}

} // namespace zvl::components

namespace zvl {

void set_beauty_morph_weight(const std::shared_ptr<interfaces::entity>& root,
                             const beauty_morph_weight_request& request)
{
    using setter = void (interfaces::beauty_morphing::*)(float);
    constexpr std::pair<std::string_view, setter> k_setters[] = {
        {"face", &interfaces::beauty_morphing::set_face_weight},
        {"nose", &interfaces::beauty_morphing::set_nose_weight},
        {"eyes", &interfaces::beauty_morphing::set_eyes_weight},
    };
    // Stays null for a name outside the table, and the request is then dropped without an error.
    setter set = nullptr;
    for (const auto& [name, each] : k_setters)
        if (request.name == name)
            set = each;
    // The cast also gives null for a null root, so one test covers both a missing root and a
    // foreign entity class.
    const auto* start = dynamic_cast<const entity*>(root.get());
    if (set == nullptr || start == nullptr)
        return;
    for_each_descendant(*start, [&](entity& e) {
        const auto& found = e.component(interfaces::component_type::face_morphing);
        auto* beauty = dynamic_cast<components::beauty_morphing*>(found.get());
        // The component's class alone is not enough: it must also hold a morph, and that morph
        // must be of the beauty type.
        if (beauty == nullptr || beauty->get_morphing() == nullptr ||
            beauty->get_morphing()->get_type() != interfaces::morphing_type::beauty)
            return;
        (static_cast<interfaces::beauty_morphing*>(beauty)->*set)(request.value);
    });
}

} // namespace zvl
