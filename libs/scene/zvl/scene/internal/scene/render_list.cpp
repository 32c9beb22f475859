#include "zvl/scene/internal/scene/render_list.hpp"

#include "zvl/scene/internal/scene_errors.hpp"

#include "zvl/utils/errors.hpp"

#include <stdexcept>

namespace zvl {

namespace {

namespace errors = scene_errors::render_list;

} // namespace

std::int32_t render_list::get_tasks_count() const { return static_cast<std::int32_t>(m_tasks.size()); }

std::int32_t render_list::add_task(const std::shared_ptr<interfaces::layer>& drawn,
                                   const std::shared_ptr<interfaces::render_target>& target,
                                   const std::optional<std::vector<std::string>>& sub_geometries)
{
    if (!drawn || !target)
        raise<std::invalid_argument>(errors::unit, errors::null_task_line, errors::null_task);
    m_tasks.push_back({drawn, target, nullptr, sub_geometries, 0});
    return get_tasks_count() - 1;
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
