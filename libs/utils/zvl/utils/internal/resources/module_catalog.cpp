#include "zvl/utils/internal/resources/module_catalog.hpp"

#include "zvl/utils/internal/resources/resource_manager.hpp"

#include <nlohmann/json.hpp>

namespace zvl {
namespace {

// Visits the members of an object (in name order) or the elements of an
// array (with their decimal index as name).
template <class F>
void for_each_named(const nlohmann::json& value, F&& visit)
{
    if (value.is_object()) {
        for (const auto& [name, member] : value.items())
            visit(name, member);
    } else if (value.is_array()) {
        for (size_t i = 0; i < value.size(); ++i)
            visit(std::to_string(i), value[i]);
    }
}

} // namespace

std::string module_catalog::note_for(resource_manager& manager, std::string_view url)
{
    std::lock_guard lock(m_mutex);
    if (!m_loaded) {
        std::string text = manager.read_resource_text_or("modules.json", "{}");
        nlohmann::json document = nlohmann::json::parse(text, nullptr, true, true);
        if (document.is_object() && document.contains("modules")) {
            for_each_named(document["modules"], [&](const std::string& name, const nlohmann::json& module) {
                if (!module.is_object() || !module.contains("resources") || module["resources"].is_null())
                    return;
                std::vector<std::string> prefixes;
                for_each_named(module["resources"], [&](const std::string&, const nlohmann::json& group) {
                    for_each_named(group, [&](const std::string&, const nlohmann::json& prefix) {
                        if (prefix.is_string())
                            prefixes.push_back(prefix.get<std::string>());
                    });
                });
                m_modules.emplace_back(name, std::move(prefixes));
            });
        }
        m_loaded = true;
    }
    for (const auto& [name, prefixes] : m_modules) {
        for (const auto& prefix : prefixes) {
            if (url.substr(0, prefix.size()) == prefix)
                return "\nTHIS RESOURCE IS A PART OF \"" + name + "\" MODULE";
        }
    }
    return {};
}

} // namespace zvl
