#include "zvl/scene/internal/scene_json_deserializer_1/structure_limits.hpp"

#include <zvl/utils/errors.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zvl::config_reading {

namespace {

constexpr const char* k_too_deep = "configuration nested deeper than %zu in %s";
constexpr const char* k_too_long_array = "array longer than %zu in %s";
constexpr const char* k_too_long_name = "name longer than %zu in %s";
constexpr const char* k_too_many_entities = "more than %zu entities";
constexpr const char* k_too_deep_hierarchy = "hierarchy deeper than %zu in %s";
// The parent name that always means the scene's root.
constexpr std::string_view k_root = "root";
// What a value at the top level sits under.
constexpr std::string_view k_top_level = "config.json";

// Members whose strings (or arrays of strings) name what they declare:
// the scene, global parameters, the layers an entity creates by naming
// them, and samplers and animations named inside materials and meshes.
constexpr std::string_view k_name_keys[] = {"scene", "global_params", "layer", "layers", "name"};

bool declares_names(std::string_view key)
{
    return std::find(std::begin(k_name_keys), std::end(k_name_keys), key) != std::end(k_name_keys);
}

[[noreturn]] void refuse(const char* text, std::size_t limit, std::string_view key)
{
    throw std::runtime_error(format(text, limit, std::string(key).c_str()));
}

struct pending {
    const nlohmann::json* value;
    std::size_t depth;
    // The object member the value sits under, at any depth below it.
    std::string_view key;
};

} // namespace

void check_configuration_shape(const nlohmann::json& config, std::size_t max_name_length)
{
    std::vector<pending> stack{{&config, 0, k_top_level}};
    while (!stack.empty()) {
        const pending next = stack.back();
        stack.pop_back();
        const nlohmann::json& value = *next.value;
        if (value.is_string()) {
            if (declares_names(next.key) && value.get_ref<const std::string&>().size() > max_name_length)
                refuse(k_too_long_name, max_name_length, next.key);
            continue;
        }
        if (!value.is_structured())
            continue;
        if (next.depth >= k_structure_limits.json_depth)
            refuse(k_too_deep, k_structure_limits.json_depth, next.key);
        if (value.is_array()) {
            if (value.size() > k_structure_limits.array_length)
                refuse(k_too_long_array, k_structure_limits.array_length, next.key);
            for (const nlohmann::json& element : value)
                stack.push_back({&element, next.depth + 1, next.key});
            continue;
        }
        for (const auto& member : value.items()) {
            if (member.key().size() > max_name_length)
                refuse(k_too_long_name, max_name_length, next.key);
            stack.push_back({&member.value(), next.depth + 1, member.key()});
        }
    }
}

void check_entity_count(const nlohmann::json& section)
{
    if (section.size() > k_structure_limits.entities)
        throw std::runtime_error(format(k_too_many_entities, k_structure_limits.entities));
}

void check_hierarchy_depth(const nlohmann::json& section)
{
    // A child's first parent in reading order; the root has none.
    std::unordered_map<std::string_view, std::string_view> parent_of;
    // Children are walked as the linking walks them (one string is one
    // child); what is not a name is left for the linking to refuse.
    for (const auto& item : section.items())
        for (const nlohmann::json& child : item.value())
            if (child.is_string())
                parent_of.try_emplace(child.get_ref<const std::string&>(), item.key());

    // Levels below the root; a name whose chain of parents ends elsewhere
    // counts from the top of its own chain.
    std::unordered_map<std::string_view, std::size_t> depth_of;
    depth_of.emplace(k_root, 0);
    std::vector<std::string_view> chain;
    auto depth = [&](std::string_view name) {
        chain.clear();
        std::size_t base = 0;
        for (std::string_view at = name;;) {
            if (auto known = depth_of.find(at); known != depth_of.end()) {
                base = known->second;
                break;
            }
            auto parent = parent_of.find(at);
            if (parent == parent_of.end() || chain.size() > parent_of.size()) {
                // The top of a detached chain, or a loop.
                base = 0;
                break;
            }
            chain.push_back(at);
            at = parent->second;
        }
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
            depth_of[*it] = ++base;
        return depth_of.at(name);
    };

    const std::size_t limit = k_structure_limits.hierarchy_depth;
    for (const auto& item : section.items()) {
        for (const nlohmann::json& child : item.value()) {
            if (!child.is_string())
                continue;
            const std::string& name = child.get_ref<const std::string&>();
            if (depth(name) > limit)
                throw std::runtime_error(format(k_too_deep_hierarchy, limit, name.c_str()));
        }
    }
}

} // namespace zvl::config_reading
