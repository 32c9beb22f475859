/*
 * Builds the table that links a scene's own action-unit order to the fixed numbering used here.
 * When the scene has an "action_units" array, get_action_units first registers a vector parameter
 * list and keeps its index in the scene's binding, then turns each name into its number with
 * action_unit_number. Slots without a recognised name hold -1. Without the array no list is
 * registered and the table is just sized.
 */
#include "zvl/scene/scene.hpp"
#include "zvl/scene/internal/scene_json_deserializer_1/json_reading.hpp"
#include "zvl/scene/internal/scene_json_deserializer_1/scene_json_deserializer_1.hpp"

#include "zvl/scene/internal/render/fxr_renderer/builders/backend_context.hpp"
#include "zvl/scene/fxr_render_engine.hpp"

#include <algorithm>
#include <iterator>
#include <string_view>
#include "zvl/scene/internal/render/fxr_renderer/builders/assets_builder.hpp"

namespace zvl {

namespace {

// A name's position is its action-unit number: the index into each
// frame's action-unit weights.
constexpr std::string_view k_action_unit_names[] = {
    "BrowDownRight",      "BrowDownLeft",     "BrowInnerUp",
    "BrowOuterUpRight",   "BrowOuterUpLeft",  "CheekPuff",
    "CheekSquintRight",   "CheekSquintLeft",  "JawForward",
    "JawRight",           "JawLeft",          "JawOpen",
    "MouthClose",         "MouthFunnel",      "MouthPucker",
    "MouthRight",         "MouthLeft",        "MouthSmileRight",
    "MouthSmileLeft",     "MouthDimpleRight", "MouthDimpleLeft",
    "MouthRollUpper",     "MouthShrugUpper",  "MouthShrugLower",
    "MouthRollLower",     "MouthFrownRight",  "MouthFrownLeft",
    "MouthUpperUpRight",  "MouthUpperUpLeft", "MouthLowerDownRight",
    "MouthLowerDownLeft", "NoseSneerRight",   "NoseSneerLeft",
    "MouthPressRight",    "MouthPressLeft",   "MouthStretchRight",
    "MouthStretchLeft",   "EyeBlinkRight",    "EyeBlinkLeft",
    "EyeWideRight",       "EyeWideLeft",      "EyeSquintRight",
    "EyeSquintLeft",      "EyeLookDownRight", "EyeLookInRight",
    "EyeLookOutRight",    "EyeLookUpRight",   "EyeLookDownLeft",
    "EyeLookInLeft",      "EyeLookOutLeft",   "EyeLookUpLeft",
};
// Taken from the array so that the two cannot drift apart; the assertion makes adding or dropping
// a name a deliberate change.
constexpr std::size_t k_action_unit_count = std::size(k_action_unit_names);
static_assert(k_action_unit_count == 51);

constexpr const char* k_list_name = "zvl_AU";
// 52 float slots: 13 four-component vectors.
constexpr std::uint64_t k_list_vectors = 13;
constexpr std::uint32_t k_vec4_type = 0;

std::int32_t action_unit_number(std::string_view name)
{
    // The match is exact and case-sensitive: "JawOpen" gives 11, while "jawOpen" runs to the end
    // and gives -1.
    const auto* found = std::find(std::begin(k_action_unit_names), std::end(k_action_unit_names), name);
    return found == std::end(k_action_unit_names) ? -1
                                                  : static_cast<std::int32_t>(found - std::begin(k_action_unit_names));
}

} // namespace

void scene_json_deserializer_1::get_action_units(const nlohmann::json& root)
{
    scene::action_unit_binding& binding = m_scene->action_units();
    std::vector<std::int32_t>& mapping = binding.indices;
    const nlohmann::json* section = config_reading::find_member(root, "action_units");
    if (section == nullptr) {
        // The table gets its 51 slots even here, and binding.list is left as it was.
        mapping.resize(k_action_unit_count, -1);
        return;
    }

    auto& parameters = m_scene->render_engine().get_assets_builder().get_backend_context().get_parameters_builder();
    params_list_description description;
    description.name = k_list_name;
    description.is_array = true;
    description.array_type = k_vec4_type;
    description.array_size = k_list_vectors;
    // Registered before the names are read, so an empty array still yields a list.
    binding.list = static_cast<std::int32_t>(parameters.add_params_list(description));

    const auto names = section->get<std::vector<std::string>>();
    // At least 51 slots, more if the scene lists more names. For ["JawOpen", "Other"], slot 0
    // becomes 11, slot 1 becomes -1 and the added slots after them keep the -1 given here.
    mapping.resize(std::max(k_action_unit_count, names.size()), -1);
    for (std::size_t i = 0; i < names.size(); ++i)
        mapping[i] = action_unit_number(names[i]);
}

} // namespace zvl
