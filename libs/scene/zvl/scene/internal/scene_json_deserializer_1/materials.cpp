/*
 * Builds a material for each entry of the "materials" section under "assets": shader paths and
 * defines first, then state, samplers, parameters and topology. Sampler images are looked up in
 * m_images at once, so get_images must have run before. A finished material enters m_materials; on
 * the way, sampler indices and on-face materials for the legacy engine are recorded in
 * m_legacy_material_sets and m_legacy_onface_materials. Unknown blending and topology words are
 * tolerated, while missing state, unknown images and malformed parameters throw.
 */
#include "zvl/scene/scene.hpp"

#include "zvl/scene/internal/scene_errors.hpp"
#include "zvl/scene/internal/scene_json_deserializer_1/json_reading.hpp"
#include "zvl/scene/internal/scene_json_deserializer_1/scene_json_deserializer_1.hpp"

#include "zvl/scene/asset_manager.hpp"
#include "zvl/scene/internal/assets/images/attachment.hpp"
#include "zvl/scene/internal/assets/materials/material.hpp"
#include "zvl/scene/internal/parameter.hpp"

#include <zvl/interfaces/asset_manager.hpp>
#include <zvl/interfaces/camera_texture.hpp>
#include <zvl/interfaces/image.hpp>
#include <zvl/interfaces/material.hpp>
#include <zvl/utils/errors.hpp>

#include <algorithm>
#include <stdexcept>
#include <string_view>

namespace zvl {

namespace {

using namespace config_reading;
using namespace interfaces;

namespace errors = scene_errors::materials;
constexpr const char* k_unknown_blending = "Unknown blending mode: %s";
constexpr const char* k_static_pos_sampler = "zvl_STATICPOS";
// Materials named so are never drawn on the face by the legacy engine.
constexpr std::string_view k_retouch = "retouch";

constexpr word<blending_mode> k_blendings[] = {{"off", blending_mode::off},
                                               {"alpha", blending_mode::alpha},
                                               {"premul_alpha", blending_mode::premul_alpha},
                                               {"alpha_rgba", blending_mode::alpha_rgba},
                                               {"screen", blending_mode::screen},
                                               {"add", blending_mode::add},
                                               {"multiply", blending_mode::multiply},
                                               {"min", blending_mode::min},
                                               {"max", blending_mode::max}};
// The numbers go unchanged to set_geometry_topology. A word outside the table is ignored and the
// material keeps the topology it has.
constexpr word<std::int32_t> k_topologies[] = {
    {"triangles_list", 0}, {"triangles_strip", 1}, {"lines_list", 2}, {"points_list", 3}};

// A shader reading the camera's Y plane and then its interleaved UV plane
// also gets the separate U and V planes, shared by every material.
struct camera_plane_sampler {
    const char* sampler;
    // The name asked of the asset manager. It does not depend on the material, which is what lets
    // materials share the plane.
    const char* image;
    camera_texture_format format;
};
constexpr camera_plane_sampler k_camera_planes[] = {{"tex_u", "camera: tex_u", camera_texture_format::u},
                                                    {"tex_v", "camera: tex_v", camera_texture_format::v}};

// Ties a parameter's type word to its type and to the number of floats it takes.
struct parameter_kind {
    std::string_view word;
    parameter_type type;
    // Both the least length that "value" may have and the exact number of floats copied from it.
    std::size_t floats;
};
constexpr parameter_kind k_parameter_kinds[] = {{"mat4x4", parameter_type::mat4x4, 16},
                                                {"vec4", parameter_type::vec4, 4}};

// Everything but "coverage" is mandatory: at() throws the JSON library's exception for a missing
// member. An unknown blending word is only logged and falls back to off, so the material still
// loads; absent coverage means false.
state read_state(const nlohmann::json& object, const log_tag& tag)
{
    state result;
    const std::string blend = object.at("blend").get<std::string>();
    if (const auto* mode = lookup(k_blendings, blend)) {
        result.blending = *mode;
    } else {
        log_error(tag, k_unknown_blending, blend.c_str());
        result.blending = blending_mode::off;
    }
    result.z_write = object.at("zwrite").get<bool>();
    result.z_test = object.at("ztest").get<bool>();
    result.color_write = object.at("colorwrite").get<bool>();
    result.back_faces = object.at("backfaces").get<bool>();
    const nlohmann::json* coverage = find_member(object, "coverage");
    result.coverage = coverage != nullptr && coverage->get<bool>();
    return result;
}

std::shared_ptr<zvl::parameter> read_parameter(const std::string& name, const nlohmann::json& object)
{
    // A lone value where the description belongs fails with the JSON
    // library's error for reading into it, the report this format gives.
    if (object.is_primitive())
        throw nlohmann::json::invalid_iterator::create(214, "cannot get value", &object);
    // An array gets past the check above, but find_member returns null for it, so it ends in the
    // report for an incomplete parameter.
    const nlohmann::json* type_member = find_member(object, "type");
    const nlohmann::json* value_member = find_member(object, "value");
    if (type_member == nullptr || value_member == nullptr)
        raise<std::runtime_error>(k_source, errors::k_incomplete_parameter_line,
                                  format(errors::k_incomplete_parameter, name.c_str()));
    auto created = make_parameter(name);
    const std::string type = type_member->get<std::string>();
    const auto values = value_member->get<std::vector<float>>();
    const auto* kind = std::find_if(std::begin(k_parameter_kinds), std::end(k_parameter_kinds),
                                    [&](const parameter_kind& k) { return k.word == type; });
    if (kind == std::end(k_parameter_kinds))
        raise<std::runtime_error>(k_source, errors::k_unknown_parameter_type_line,
                                  format(errors::k_unknown_parameter_type, name.c_str(), type.c_str()));
    // Only too few values are an error: a vec4 with three numbers throws, one with five uses the
    // first four. The check also keeps copy_n below from reading past the end.
    if (values.size() < kind->floats)
        raise<std::runtime_error>(
            k_source, errors::k_short_value_line,
            format(errors::k_short_value, name.c_str(), type.c_str(), kind->floats, values.size()));
    created->set_type(kind->type);
    // copy_n does not grow its destination, so value() must already have room for the count, 16
    // floats for a mat4x4.
    std::copy_n(values.begin(), kind->floats, created->value().begin());
    // Comes last, so that whoever is told of the change finds both the type and the values in
    // place.
    created->notify_changed();
    return created;
}

} // namespace

void scene_json_deserializer_1::get_materials(const nlohmann::json& root)
{
    const nlohmann::json* section = config_reading::find_asset_section(root, "materials", errors::k_assets_line);
    if (section == nullptr)
        return;
    auto manager = m_scene->get_asset_manager();

    for (const auto& item : section->items()) {
        const std::string name = item.key();
        // Materials of glTF models come first and are kept as they are.
        if (m_materials.find(name) != m_materials.end())
            continue;
        const nlohmann::json& definition = item.value();

        std::string vertex_path;
        std::string fragment_path;
        // "path" serves both shaders and the two specific members override it: with "path" a and
        // "fs_path" b the vertex shader is a and the fragment shader b. With none of them the
        // paths stay empty.
        if (const nlohmann::json* path = find_member(definition, "path"))
            vertex_path = fragment_path = path->get<std::string>();
        if (const nlohmann::json* path = find_member(definition, "vs_path"))
            vertex_path = path->get<std::string>();
        if (const nlohmann::json* path = find_member(definition, "fs_path"))
            fragment_path = path->get<std::string>();
        // The pointer is kept because an absent count and a written 0 differ further down: both
        // pass 0 to create_material_ext, but only the written one reaches set_instance_count.
        const nlohmann::json* instances = find_member(definition, "instance_count");
        const std::int32_t instance_count =
            instances != nullptr
                ? config_reading::read_bounded(*instances, "instance_count", name, 0, assets::k_max_instance_count)
                : 0;
        std::vector<std::string> defines;
        if (const nlohmann::json* listed = find_member(definition, "defines"))
            defines = listed->get<std::vector<std::string>>();

        // Shader paths resolve through the effect's confined look-up.
        auto material = manager->create_material_ext(name, vertex_path, fragment_path, instance_count, defines);

        // The material has been created by now, so a missing state throws with it already made but
        // not yet in m_materials.
        const nlohmann::json* state_member = find_member(definition, "state");
        if (state_member == nullptr)
            raise<std::logic_error>(k_source, errors::k_no_state_line, errors::k_no_state_condition);
        material->set_state(read_state(*state_member, tag()));

        if (const nlohmann::json* samplers = find_member(definition, "samplers")) {
            // Name of the sampler just before the current one; it makes the order of the array
            // matter.
            std::string previous;
            for (const nlohmann::json& sampler : config_reading::array_elements(*samplers)) {
                const std::string sampler_name = sampler.at("name").get<std::string>();
                // Only direct neighbours count: tex_y, tex_uv brings in the two extra planes,
                // tex_y, mask, tex_uv does not. They are added ahead of tex_uv itself and go
                // straight to the material, without an entry in m_images.
                if (previous == "tex_y" && sampler_name == "tex_uv") {
                    for (const camera_plane_sampler& plane : k_camera_planes) {
                        auto image = manager->create_image(plane.image, image_type::camera_texture);
                        image->as_camera_texture()->set_format(plane.format);
                        material->add_image(plane.sampler, image);
                    }
                }
                // A named image wins, even for zvl_STATICPOS, and must exist in m_images. Without
                // one, zvl_STATICPOS gets the attachment of the static position pass, and any
                // other sampler is still added, with a null image.
                if (const nlohmann::json* image = find_member(sampler, "image"))
                    material->add_image(sampler_name, find_or_throw(m_images, image->get<std::string>()));
                else if (sampler_name == k_static_pos_sampler)
                    material->add_image(sampler_name, m_scene->assets()->setup_static_pos_pass().attachment);
                else
                    material->add_image(sampler_name, nullptr);
                // Maps the index to the sampler name within this material; if two samplers give
                // the same index, the later one replaces the earlier.
                if (const nlohmann::json* index = find_member(sampler, "legacy_rigo_index"))
                    m_legacy_material_sets[name][index->get<int>()] = sampler_name;
                previous = sampler_name;
            }
        }

        // The key is the parameter's name, the value its description.
        if (const nlohmann::json* parameters = find_member(definition, "parameters"))
            for (const auto& parameter : parameters->items())
                material->add_parameter(read_parameter(parameter.key(), parameter.value()));

        // The name is searched for "retouch" anywhere, so "skin_retouch_2" is left out too, and
        // its flag is then not even read.
        if (const nlohmann::json* onface = find_member(definition, "lagacy_onface_flag");
            onface != nullptr && name.find(k_retouch) == std::string::npos && onface->get<bool>())
            m_legacy_onface_materials.push_back(material);

        if (const nlohmann::json* topology = find_member(definition, "geometry_topology"))
            if (const auto* value = lookup(k_topologies, topology->get<std::string>()))
                material->set_geometry_topology(*value);

        // The count has a setter only on the concrete class, hence the cast; a material of another
        // class keeps what create_material_ext gave it.
        auto concrete = std::dynamic_pointer_cast<assets::material>(material);
        if (instances != nullptr && concrete != nullptr)
            concrete->set_instance_count(instance_count);
        config_reading::mark_serializable(material);
        // Last step, so a material whose reading throws never becomes visible under its name.
        m_materials.emplace(name, material);
    }
}

} // namespace zvl
