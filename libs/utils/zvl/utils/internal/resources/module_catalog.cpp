#include "zvl/utils/internal/resources/module_catalog.hpp"

#include "zvl/utils/resource_manager.hpp"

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

module_catalog& module_catalog::process()
{
    // Never destroyed: resource managers may still ask for notes while
    // static objects are torn down.
    static module_catalog* catalog = new module_catalog;
    return *catalog;
}

std::string module_catalog::note_for(resource_manager& manager, std::string_view url)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_loaded)
            return note_locked(url);
    }
    // Read and parsed without the lock (see the class comment). Two threads
    // may both read; the first to finish keeps its document.
    std::string text = manager.read_resource_text_or("modules.json", "{}");
    nlohmann::json document = nlohmann::json::parse(text, nullptr, true, true);
    std::vector<module> modules;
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
            modules.emplace_back(name, std::move(prefixes));
        });
    }
    std::lock_guard lock(m_mutex);
    if (!m_loaded) {
        m_modules = std::move(modules);
        m_loaded = true;
    }
    return note_locked(url);
}

void module_catalog::forget()
{
    std::lock_guard lock(m_mutex);
    m_modules.clear();
    m_loaded = false;
}

std::string module_catalog::note_locked(std::string_view url) const
{
    for (const auto& [name, prefixes] : m_modules) {
        for (const auto& prefix : prefixes) {
            if (url.substr(0, prefix.size()) == prefix)
                return "\nTHIS RESOURCE IS A PART OF \"" + name + "\" MODULE";
        }
    }
    return {};
}

} // namespace zvl
