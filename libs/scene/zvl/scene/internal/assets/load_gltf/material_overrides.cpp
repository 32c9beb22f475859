/*
 * Builds scene materials from the JSON descriptions in the configuration, in place of the glTF
 * defaults. The caller first finds a description by material name and then has the material
 * created and filled from it step by step. State and samplers are required, while parameters,
 * topology and instance count are optional. Samplers refer to images by name, so the images must
 * already be in the destination's map. A step that throws leaves the material created in the asset
 * manager but not returned.
 */
#include "zvl/scene/internal/assets/load_gltf/material_overrides.hpp"

#include "zvl/scene/asset_manager.hpp"
#include "zvl/scene/internal/scene_errors.hpp"
#include "zvl/scene/internal/assets/materials/material.hpp"
#include "zvl/scene/internal/parameter.hpp"

#include <zvl/interfaces/material.hpp>
#include <zvl/utils/errors.hpp>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <string_view>

namespace zvl::gltf_scene {

namespace {

using nlohmann::json;

struct blend_word {
    std::string_view word;
    interfaces::blending_mode mode;
};

constexpr blend_word k_blend_words[] = {
    {"off", interfaces::blending_mode::off},
    {"alpha", interfaces::blending_mode::alpha},
    {"premul_alpha", interfaces::blending_mode::premul_alpha},
    {"alpha_rgba", interfaces::blending_mode::alpha_rgba},
    {"screen", interfaces::blending_mode::screen},
    {"add", interfaces::blending_mode::add},
    {"multiply", interfaces::blending_mode::multiply},
    {"min", interfaces::blending_mode::min},
    {"max", interfaces::blending_mode::max},
};

struct topology_word {
    std::string_view word;
    std::int32_t topology;
};

constexpr topology_word k_topology_words[] = {
    {"triangles_list", 0},
    {"triangles_strip", 1},
    {"lines_list", 2},
    {"points_list", 3},
};

// An unknown word is not an error: it gives the same result as "off". Words are compared exactly,
// including case.
interfaces::blending_mode blending(const std::string& word)
{
    for (const blend_word& b : k_blend_words)
        if (b.word == word)
            return b.mode;
    return interfaces::blending_mode::off;
}

// Every key but "coverage" is required; a missing one or one of the wrong kind throws the JSON
// library's error. Coverage defaults to false.
interfaces::state read_state(const json& state)
{
    interfaces::state s;
    s.blending = blending(state.at("blend").get<std::string>());
    s.z_write = state.at("zwrite").get<bool>();
    s.z_test = state.at("ztest").get<bool>();
    s.color_write = state.at("colorwrite").get<bool>();
    s.back_faces = state.at("backfaces").get<bool>();
    s.coverage = state.contains("coverage") ? state.at("coverage").get<bool>() : false;
    return s;
}

// Integers, fractions truncated toward zero, and booleans (0 or 1) are
// read; a count outside 0..k_max_instance_count is refused as the
// configuration's materials refuse it, other kinds fail as the JSON
// library's type error.
std::int32_t instance_count(const json& value, const std::string& material)
{
    // All number kinds are compared as doubles against this one limit. Unsigned values are first
    // clamped to one above the maximum, so a huge count is still refused by the range check.
    constexpr double highest = assets::k_max_instance_count;
    double number = 0;
    if (value.is_number_unsigned())
        number = static_cast<double>(
            std::min<std::uint64_t>(value.get<std::uint64_t>(), std::uint64_t{assets::k_max_instance_count} + 1));
    else if (value.is_number())
        number = std::trunc(value.get<double>());
    else
        number = value.get<std::int32_t>();
    // NaN compares false both ways and is refused with the rest.
    if (!(number >= 0 && number <= highest))
        raise<std::out_of_range>(gltf_errors::source, gltf_errors::instance_count_line,
                                 format(gltf_errors::instance_count.data(), material.c_str()));
    // A count of 2.9 arrives here as 2. A count of -0.5 is truncated to negative zero, which
    // passes the range check and gives 0, while -1 is refused.
    return static_cast<std::int32_t>(number);
}

// Validates the whole description before touching the material, so a bad parameter throws without
// being added. Numbers beyond those needed are ignored: a vec4 with six values uses the first
// four.
void add_parameter(interfaces::material& material, const std::string& name, const json& description)
{
    std::shared_ptr<parameter> made = make_parameter(name);
    if (!description.is_object() || !description.contains("type") || !description.contains("value"))
        raise<std::runtime_error>(gltf_errors::source, gltf_errors::incomplete_parameter_line,
                                  format(gltf_errors::incomplete_parameter.data(), name.c_str()));
    const std::string type = description.at("type").get<std::string>();
    const json& value = description.at("value");
    // The conversion is called only for the error it throws on a value that is not an array; its
    // result is not used.
    if (!value.is_array())
        value.get<std::vector<float>>(); // the JSON library's type error
    std::size_t needed = 0;
    if (type == "mat4x4")
        needed = 16;
    else if (type == "vec4")
        needed = 4;
    else
        raise<std::runtime_error>(gltf_errors::source, gltf_errors::unknown_parameter_type_line,
                                  format(gltf_errors::unknown_parameter_type.data(), name.c_str(), type.c_str()));
    if (value.size() < needed)
        raise<std::runtime_error>(
            gltf_errors::source, gltf_errors::short_parameter_line,
            format(gltf_errors::short_parameter.data(), name.c_str(), type.c_str(), needed, value.size()));
    float numbers[16] = {};
    for (std::size_t i = 0; i < needed; ++i)
        numbers[i] = value[i].get<float>();
    material.add_parameter(made);
    // The count doubles as the type here: 16 means mat4x4, and the only other value that gets this
    // far is 4 for vec4. The sixteen numbers are copied in the order the array lists them.
    if (needed == 16) {
        interfaces::mat4x4 m;
        std::copy(numbers, numbers + 16, m.m);
        made->set_mat4x4(m);
    } else {
        made->set_vector4({numbers[0], numbers[1], numbers[2], numbers[3]});
    }
}

} // namespace

const json* find_material_description(const json& material_configs, const std::string& name,
                                      const std::vector<std::string>& material_names)
{
    // Looking up a key in JSON that is not an object finds nothing useful, so a missing or null
    // configuration means glTF defaults for every material.
    if (!material_configs.is_object())
        return nullptr;
    auto found = material_configs.find(name);
    // The fallback applies only when the material's own name is absent. With names {"body",
    // "skin"}, only "body" is tried.
    if (found == material_configs.end() && !material_names.empty())
        found = material_configs.find(material_names.front());
    return found == material_configs.end() ? nullptr : &*found;
}

std::shared_ptr<interfaces::material> make_described_material(const std::string& name, const json& description,
                                                              const gltf_destination& destination)
{
    const std::string path = description.contains("path") ? description.at("path").get<std::string>() : std::string();
    // The same path is given for both path arguments, and a description without one passes an
    // empty string.
    std::shared_ptr<interfaces::material> material = destination.assets.create_material_ext(name, path, path, 0, {});

    const auto state_it = description.find("state");
    if (state_it == description.end())
        raise<std::logic_error>(gltf_errors::source, gltf_errors::no_state_line, gltf_errors::no_state);
    material->set_state(read_state(*state_it));

    const auto samplers_it = description.find("samplers");
    if (samplers_it == description.end())
        raise<std::logic_error>(gltf_errors::source, gltf_errors::no_samplers_line, gltf_errors::no_samplers);
    for (const json& sampler : *samplers_it) {
        const std::string sampler_name = sampler.at("name").get<std::string>();
        // Stays null when the sampler names no image or one that is not registered. The sampler is
        // still added under its name, so the material has the slot without an image.
        std::shared_ptr<interfaces::image> image;
        if (sampler.contains("image")) {
            const auto found = destination.images.find(sampler.at("image").get<std::string>());
            if (found != destination.images.end())
                image = found->second;
        }
        material->add_image(sampler_name, image);
    }

    if (const auto parameters = description.find("parameters"); parameters != description.end())
        for (const auto& [key, value] : parameters->items())
            add_parameter(*material, key, value);

    if (const auto topology = description.find("geometry_topology"); topology != description.end()) {
        const std::string word = topology->get<std::string>();
        // An unknown word matches no entry and leaves the topology the material was created with.
        for (const topology_word& t : k_topology_words)
            if (t.word == word)
                material->set_geometry_topology(t.topology);
    }

    // Instance count and the configured mark exist on the concrete class, not on the interface.
    // For another implementation both are skipped, and the count is not even validated.
    auto* scene_material = dynamic_cast<assets::material*>(material.get());
    if (const auto count = description.find("instance_count"); count != description.end() && scene_material)
        scene_material->set_instance_count(instance_count(*count, name));
    if (scene_material != nullptr)
        scene_material->set_configured(true);
    return material;
}

} // namespace zvl::gltf_scene
