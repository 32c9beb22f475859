#include "zvl/scene/internal/scene/render_list.hpp"

#include "zvl/scene/internal/scene_errors.hpp"

#include "zvl/scene/internal/assets/meshes/mesh.hpp"
#include "zvl/scene/internal/components/mesh_instance.hpp"
#include "zvl/scene/internal/entity/entity.hpp"
#include "zvl/scene/internal/scene/layer.hpp"
#include "zvl/scene/internal/updaters/updater_support.hpp"

#include "zvl/utils/errors.hpp"

#include <stdexcept>
#include <unordered_map>

namespace zvl {

namespace {

namespace errors = scene_errors::render_list;

} // namespace

std::uint64_t shown_sub_geometries(const entity& member)
{
    const auto* instance = component_as<components::mesh_instance>(member, interfaces::component_type::mesh_instance);
    if (instance == nullptr)
        return 0;
    const std::shared_ptr<interfaces::mesh> mesh = instance->get_mesh();
    if (mesh == nullptr)
        return 0;
    if (const auto* own = dynamic_cast<const assets::mesh*>(mesh.get()))
        return own->sub_geometry_count();
    return mesh->get_sub_geometries().size();
}

std::int32_t render_list::get_tasks_count() const { return static_cast<std::int32_t>(m_tasks.size()); }

std::int32_t render_list::add_task(const std::shared_ptr<interfaces::layer>& drawn,
                                   const std::shared_ptr<interfaces::render_target>& target,
                                   const std::optional<std::vector<std::string>>& sub_geometries)
{
    const std::int32_t index = append_task(drawn, target, sub_geometries);
    try {
        check_frame_draw_commands();
    } catch (...) {
        m_tasks.pop_back();
        throw;
    }
    return index;
}

std::int32_t render_list::append_task(const std::shared_ptr<interfaces::layer>& drawn,
                                      const std::shared_ptr<interfaces::render_target>& target,
                                      const std::optional<std::vector<std::string>>& sub_geometries)
{
    if (!drawn || !target)
        raise<std::invalid_argument>(errors::unit, errors::null_task_line, errors::null_task);
    // The layer asks its lists again when an entity joins it.
    if (auto* typed = dynamic_cast<layer*>(drawn.get()))
        typed->add_drawing_list(weak_from_this());
    m_tasks.push_back({drawn, target, nullptr, sub_geometries, 0});
    return get_tasks_count() - 1;
}

std::uint64_t render_list::frame_draw_commands() const
{
    // Many tasks draw one layer: each layer is counted once.
    std::unordered_map<const interfaces::layer*, std::uint64_t> layer_draws;
    std::uint64_t commands = 0;
    for (const render_task& task : m_tasks) {
        auto [counted, added] = layer_draws.try_emplace(task.drawn.get(), 0);
        if (added)
            if (const auto* typed = dynamic_cast<const layer*>(task.drawn.get()))
                for (const layer::entry& entry : typed->entries())
                    counted->second += shown_sub_geometries(*entry.member);
        commands += 1 + counted->second;
    }
    return commands;
}

void render_list::check_frame_draw_commands() const
{
    if (frame_draw_commands() > k_max_frame_draw_commands)
        raise<std::runtime_error>(
            errors::unit, errors::frame_draws_line,
            format(errors::frame_draws, m_name.c_str(), static_cast<unsigned long long>(k_max_frame_draw_commands)));
}

std::size_t render_list::checked(std::int32_t task_index) const
{
    // A negative index compares as a huge unsigned one.
    if (static_cast<std::uint32_t>(task_index) >= m_tasks.size())
        raise<std::logic_error>(errors::unit, errors::task_index_line, errors::task_index_condition);
    return static_cast<std::uint32_t>(task_index);
}

void render_list::set_task_blit_target(const std::shared_ptr<interfaces::render_target>& blit_target,
                                       std::int32_t task_index)
{
    m_tasks[checked(task_index)].blit_target = blit_target;
}

void render_list::mark_configured_task(std::int32_t task_index) { m_tasks[checked(task_index)].reserved = 1; }

std::shared_ptr<interfaces::layer> render_list::get_task_layer(std::int32_t task_index) const
{
    return m_tasks[checked(task_index)].drawn;
}

std::vector<std::string> render_list::get_task_sub_geometries(std::int32_t task_index) const
{
    return m_tasks[checked(task_index)].sub_geometries.value_or(std::vector<std::string>{});
}

std::shared_ptr<interfaces::render_target> render_list::get_task_target(std::int32_t task_index) const
{
    return m_tasks[checked(task_index)].target;
}

} // namespace zvl
