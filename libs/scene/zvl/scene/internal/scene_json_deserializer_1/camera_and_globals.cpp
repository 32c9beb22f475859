/*
 * Applies two optional sections of the scene document to the scene behind m_scene: near and far
 * planes go into its main camera, and a list of names becomes the globals parameter block. Both
 * methods take the document root and look up their own section in it. Without a camera section the
 * camera is left alone, while the globals block is registered either way, just empty.
 */
#include "zvl/scene/scene.hpp"
#include "zvl/scene/internal/scene_json_deserializer_1/json_reading.hpp"
#include "zvl/scene/internal/scene_json_deserializer_1/scene_json_deserializer_1.hpp"

#include "zvl/scene/internal/parameter.hpp"
#include "zvl/scene/internal/render/fxr_renderer/builders/parameters/parameters_block.hpp"

#include <zvl/interfaces/camera.hpp>

namespace zvl {

namespace {

// Applied in this order: the adjustments written by the format-2 front
// end win over the format-1 values.
struct camera_key {
    const char* key;
    float interfaces::camera_parameters::*field;
};
constexpr camera_key k_camera_keys[] = {{"znear", &interfaces::camera_parameters::z_near},
                                        {"zfar", &interfaces::camera_parameters::z_far},
                                        {"adjust_znear", &interfaces::camera_parameters::z_near},
                                        {"adjust_zfar", &interfaces::camera_parameters::z_far}};

} // namespace

void scene_json_deserializer_1::get_main_camera(const nlohmann::json& root)
{
    const nlohmann::json* section = config_reading::find_member(root, "main_camera");
    if (section == nullptr)
        return;
    auto camera = m_scene->get_camera();
    // The parameters are fetched, changed and written back whole, so a plane that no key mentions
    // keeps the value the camera had. With "znear" 1 and "adjust_znear" 5, z_near becomes 1 and
    // then 5.
    interfaces::camera_parameters parameters = camera->get_parameters();
    for (const camera_key& key : k_camera_keys)
        if (const nlohmann::json* value = config_reading::find_member(*section, key.key))
            parameters.*key.field = value->get<float>();
    camera->set_parameters(parameters);
}

// The block exists in every effect, declared or not.
void scene_json_deserializer_1::get_global_params(const nlohmann::json& root)
{
    auto block = std::make_shared<parameters_block>(scene::globals_block, m_scene->render_engine());
    if (const nlohmann::json* section = config_reading::find_member(root, "global_params")) {
        // The whole list is converted first, so an element that is not a string throws before the
        // first parameter is made.
        for (const std::string& name : section->get<std::vector<std::string>>()) {
            auto declared = make_parameter(name);
            declared->set_vector4({0.f, 0.f, 0.f, 0.f});
            block->add_parameter(declared);
        }
    }
    m_scene->parameter_blocks().emplace(scene::globals_block, block);
}

} // namespace zvl
