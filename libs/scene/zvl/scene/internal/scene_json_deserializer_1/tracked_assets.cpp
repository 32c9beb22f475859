/*
 * Turns the "faces", "hands" and "morphs" asset sections into objects made through the scene's
 * asset manager, and records them by name in m_faces, m_hands and m_morphs. Mesh names are
 * resolved through m_meshes, so the meshes have to be in place before an entry here refers to one.
 * Entries are handled one at a time and an error ends the walk, so the items before a bad one are
 * already made and recorded.
 */
#include "zvl/scene/internal/scene_json_deserializer_1/scene_json_deserializer_1.hpp"

#include "zvl/scene/internal/scene_errors.hpp"

#include "zvl/scene/asset_manager.hpp"
#include "zvl/scene/scene.hpp"
#include "zvl/scene/internal/scene_json_deserializer_1/json_reading.hpp"

#include <zvl/interfaces/face.hpp>
#include <zvl/interfaces/hand.hpp>
#include <zvl/interfaces/morphing.hpp>
#include <zvl/utils/errors.hpp>

#include <stdexcept>

namespace zvl {

namespace {

using namespace config_reading;

constexpr word<interfaces::morphing_type> k_morph_types[] = {{"beauty", interfaces::morphing_type::beauty},
                                                             {"mesh", interfaces::morphing_type::mesh},
                                                             {"lips", interfaces::morphing_type::lips}};

} // namespace

void scene_json_deserializer_1::get_faces(const nlohmann::json& root)
{
    namespace errors = scene_errors::faces;
    const nlohmann::json* section = find_asset_section(root, "faces", errors::k_assets_line);
    if (section == nullptr)
        return;
    for (const auto& item : section->items()) {
        const std::string name = item.key();
        const nlohmann::json* index = find_member(item.value(), "index");
        if (index == nullptr)
            raise_assert<std::logic_error>(k_source, errors::k_no_index_line, format(errors::k_no_index, name.c_str()),
                                           errors::k_no_index_condition);
        // Checked before the face exists.
        const std::int32_t face_index = read_face_index(*index, name);
        const nlohmann::json* mesh = find_member(item.value(), "mesh");
        // A null "mesh" counts as no mesh: {"index": 0, "mesh": null} takes the empty-face branch,
        // and the null is never converted to a string, which would throw.
        const bool with_mesh = mesh != nullptr && !mesh->is_null();

        asset_manager& manager = *m_scene->assets();
        std::shared_ptr<interfaces::face> face;
        if (with_mesh) {
            // Made before the mesh is looked up: a face whose mesh is
            // missing stays in the manager, without index and unmapped.
            face = manager.create_face(name);
            face->set_face_mesh(find_or_throw(m_meshes, mesh->get<std::string>()));
        } else {
            face = manager.get_or_create_empty_face(name);
        }
        face->set_index(face_index);
        // Recorded only after mesh and index are set, so a face that failed halfway does not get
        // an entry. If the name already has one, emplace keeps it.
        m_faces.emplace(name, face);
    }
}

// Unlike a face, a hand must have a "mesh" and has no index to read. An entry without the member
// is refused before a hand is made for it.
void scene_json_deserializer_1::get_hands(const nlohmann::json& root)
{
    namespace errors = scene_errors::hands;
    const nlohmann::json* section = find_asset_section(root, "hands", errors::k_assets_line);
    if (section == nullptr)
        return;
    for (const auto& item : section->items()) {
        const std::string name = item.key();
        const nlohmann::json* mesh = find_member(item.value(), "mesh");
        if (mesh == nullptr)
            raise_assert<std::logic_error>(k_source, errors::k_no_mesh_line, format(errors::k_no_mesh, name.c_str()),
                                           errors::k_no_mesh_condition);
        // Made before the mesh is looked up: a hand whose mesh is missing
        // stays in the manager, unmapped.
        std::shared_ptr<interfaces::hand> hand = m_scene->get_asset_manager()->create_hand(name);
        hand->set_mesh(find_or_throw(m_meshes, mesh->get<std::string>()));
        m_hands.emplace(name, hand);
    }
}

// Here "type" is required and "mesh" is optional, so a morph can be recorded without a warp mesh.
void scene_json_deserializer_1::get_morphs(const nlohmann::json& root)
{
    namespace errors = scene_errors::morphs;
    const nlohmann::json* section = find_asset_section(root, "morphs", errors::k_assets_line);
    if (section == nullptr)
        return;
    for (const auto& item : section->items()) {
        const std::string name = item.key();
        const nlohmann::json* type = find_member(item.value(), "type");
        const nlohmann::json* mesh = find_member(item.value(), "mesh");
        if (type == nullptr)
            raise_assert<std::logic_error>(k_source, errors::k_no_type_line, format(errors::k_no_type, name.c_str()),
                                           errors::k_no_type_condition);
        // The kind is needed to create the morph, so it is settled first: a "type" of "eyes",
        // which is not in the table, is refused with no morph made for it.
        const interfaces::morphing_type* kind = lookup(k_morph_types, type->get<std::string>());
        if (kind == nullptr)
            raise<std::runtime_error>(k_source, errors::k_invalid_type_line,
                                      format(errors::k_invalid_type, name.c_str()));

        // Made before its mesh is looked up, so an unknown mesh name throws when the morph exists
        // but has no entry in m_morphs yet.
        std::shared_ptr<interfaces::morphing> morph = m_scene->get_asset_manager()->create_morph(name, *kind);
        if (mesh != nullptr)
            morph->set_warp_mesh(find_or_throw(m_meshes, mesh->get<std::string>()));
        // Unlike faces and hands, a later morph of the name takes the entry.
        m_morphs[name] = morph;
    }
}

} // namespace zvl
