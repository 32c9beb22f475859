/*
 * Copies described parameter lists into the resources manager and later joins their entries into
 * one uniform table. A list is filled by clearing and rewriting its view, whether it is new or
 * already known by its handler. The build step then walks the lists in handler order and gives
 * each entry its uniform index, so the lists have to be filled before it runs.
 */
#include "zvl/scene/internal/render/fxr_renderer/builders/parameters/parameters_builder.hpp"

#include "zvl/scene/internal/render/fxr_renderer/misc/types_casts.hpp"

#include <unordered_map>

namespace zvl {

parameters_builder::parameters_builder(::zvl::fxr::frame_resources& frame_resources,
                                       fxr_resources_manager& resources_manager)
    : logged_object("fxr_parameters_builder"), m_frame_resources(frame_resources),
      m_resources_manager(resources_manager)
{}

parameters_builder::~parameters_builder() = default;

void parameters_builder::set_params_list(std::uint64_t handler, const params_list_description& description)
{
    params_list_view& view = m_resources_manager.get_params_list(handler);
    view.entries.clear();
    view.name = description.name;
    if (description.is_array) {
        view.array_size = description.array_size;
        view.array_type = static_cast<std::uint32_t>(fxr_parameter_type_cast(description.array_type));
    }
    // Index 0 is only a placeholder here; build_uniforms writes the real one.
    for (const params_list_description::entry& entry : description.entries)
        view.entries.push_back({entry.name, 0, static_cast<std::uint32_t>(fxr_parameter_type_cast(entry.type))});
    view.is_array = description.is_array;
}

std::uint64_t parameters_builder::add_params_list(const params_list_description& description)
{
    m_resources_manager.params_lists.emplace_back();
    // The handler is the list's index, so the first list gets 0. If filling throws, the appended
    // list stays.
    const std::uint64_t handler = m_resources_manager.params_lists.size() - 1;
    set_params_list(handler, description);
    return handler;
}

void parameters_builder::build_uniforms()
{
    std::vector<::zvl::fxr::uniform_info>& uniforms = m_frame_resources.uniforms;
    // Position of each name in the table; a scene has a uniform per entity
    // element, so the table is not searched linearly.
    std::unordered_map<std::string, std::uint32_t> positions;
    for (std::uint32_t i = 0; i < uniforms.size(); ++i)
        positions.emplace(uniforms[i].name, i);
    for (params_list_view& list : m_resources_manager.params_lists) {
        // A list "w" of size 2 gains the entries "w[0]" and "w[1]"; a second call would append
        // them again.
        for (std::uint64_t i = 0; i < list.array_size; ++i)
            list.entries.push_back({list.name + "[" + std::to_string(i) + "]", 0, list.array_type});
        for (params_entry& entry : list.entries) {
            // emplace keeps a known position: with uniforms a and b, entry b gets 1, while c gets
            // 2 and is appended.
            const auto [found, added] = positions.emplace(entry.name, static_cast<std::uint32_t>(uniforms.size()));
            entry.uniform = found->second;
            if (added)
                uniforms.push_back({entry.name, entry.type});
        }
    }
}

} // namespace zvl
