/*
 * Keeps the tasks of a render list together with running totals of the commands, instances,
 * vertices and pixels its frame may cost, and refuses changes that would take a total past its
 * bound. A new task is checked against the bounds, stored, registered with its layer and then
 * counted. From then on the layer reports changes in what its members draw: it first asks each
 * list to check the change, then has each apply it. Since the totals are adjusted by differences,
 * whatever is subtracted must be exactly what was added before.
 */
#include "zvl/scene/internal/scene/render_list.hpp"

#include "zvl/scene/internal/scene_errors.hpp"

#include "zvl/scene/internal/components/mesh_instance.hpp"
#include "zvl/scene/internal/entity/entity.hpp"
#include "zvl/scene/internal/render/fxr_renderer/builders/render_commands/pass_pixels.hpp"
#include "zvl/scene/internal/scene/layer.hpp"
#include "zvl/scene/internal/updaters/updater_support.hpp"

#include "zvl/utils/errors.hpp"

#include <stdexcept>

namespace zvl {

namespace {

namespace errors = scene_errors::render_list;

// Whether kept + tasks x added stays within the bound, without overflow.
bool within(std::uint64_t kept, std::uint64_t tasks, std::uint64_t added, std::uint64_t bound)
{
    // Testing kept first stops the subtraction from wrapping, and dividing the room left avoids a
    // product that could overflow. With bound 10, kept 4 and 4 tasks, 6 / 4 gives 1: adding 1 per
    // task fits (8 in all), adding 2 does not (12).
    return kept <= bound && (tasks == 0 || added <= (bound - kept) / tasks);
}

[[noreturn]] void refuse_commands(const std::string& list)
{
    // std::uint64_t is a different built-in type on different platforms; the cast hands format the
    // same one everywhere.
    raise<std::runtime_error>(
        errors::unit, errors::frame_draws_line,
        format(errors::frame_draws, list.c_str(), static_cast<unsigned long long>(k_max_frame_draw_commands)));
}

[[noreturn]] void refuse_instances(const std::string& list)
{
    raise<std::runtime_error>(
        errors::unit, errors::frame_instances_line,
        format(errors::frame_instances, list.c_str(), static_cast<unsigned long long>(k_max_frame_instances)));
}

[[noreturn]] void refuse_vertices(const std::string& list)
{
    raise<std::runtime_error>(
        errors::unit, errors::frame_vertices_line,
        format(errors::frame_vertices, list.c_str(), static_cast<unsigned long long>(k_max_frame_vertices)));
}

[[noreturn]] void refuse_pixels(const std::string& list)
{
    raise<std::runtime_error>(
        errors::unit, errors::frame_pixels_line,
        format(errors::frame_pixels, list.c_str(), static_cast<unsigned long long>(k_max_frame_pixels)));
}

// What the members of a layer of ours draw in each task drawing it.
frame_draws members_draws(const interfaces::layer& drawn)
{
    const auto* typed = dynamic_cast<const layer*>(&drawn);
    // A layer of another implementation counts as drawing nothing, so its task adds just its own
    // command.
    return typed != nullptr ? typed->draws() : frame_draws{};
}

} // namespace

frame_draws shown_draws(const entity& member)
{
    const auto* instance = component_as<components::mesh_instance>(member, interfaces::component_type::mesh_instance);
    return instance != nullptr ? instance->drawn() : frame_draws{};
}

std::int32_t render_list::get_tasks_count() const { return static_cast<std::int32_t>(m_tasks.size()); }

std::int32_t render_list::add_task(const std::shared_ptr<interfaces::layer>& drawn,
                                   const std::shared_ptr<interfaces::render_target>& target,
                                   const std::optional<std::vector<std::string>>& sub_geometries)
{
    if (!drawn || !target)
        raise<std::invalid_argument>(errors::unit, errors::null_task_line, errors::null_task);
    // The task's own command, then every draw of the layer once more.
    const frame_draws added = members_draws(*drawn);
    // With 65530 commands kept, a layer drawing 5 still fits (65530 + 1 + 5 = 65536) and one
    // drawing 6 is refused. Every bound is tested before push_task changes anything.
    if (!within(m_draws.commands, 1, 1 + added.commands, k_max_frame_draw_commands))
        refuse_commands(m_name);
    if (!within(m_draws.instances, 1, added.instances, k_max_frame_instances))
        refuse_instances(m_name);
    if (!within(m_draws.vertices, 1, added.vertices, k_max_frame_vertices))
        refuse_vertices(m_name);
    // Must be worked out before the task is stored, because it compares the target with that of
    // the last task in the list.
    const std::uint64_t begin_pixels = next_begin_pixels(target);
    if (!within(m_pixels, 1, begin_pixels, k_max_frame_pixels))
        refuse_pixels(m_name);
    return push_task(drawn, target, sub_geometries, begin_pixels);
}

std::int32_t render_list::append_task(const std::shared_ptr<interfaces::layer>& drawn,
                                      const std::shared_ptr<interfaces::render_target>& target,
                                      const std::optional<std::vector<std::string>>& sub_geometries)
{
    if (!drawn || !target)
        raise<std::invalid_argument>(errors::unit, errors::null_task_line, errors::null_task);
    // The bounds are skipped but the figures are still counted, so a later
    // check_frame_draw_commands sees the full totals.
    return push_task(drawn, target, sub_geometries, next_begin_pixels(target));
}

// Looks at the last task alone, so returning to an earlier target counts again: tasks into A, A,
// B, A count a begin for the first, third and fourth.
std::uint64_t render_list::next_begin_pixels(const std::shared_ptr<interfaces::render_target>& target) const
{
    // The encoder begins a pass only when the target changes; a task it
    // skips (an inactive layer) can only spare a begin, never add one.
    if (!m_tasks.empty() && m_tasks.back().target == target)
        return 0;
    return pixels_now(target).begin;
}

std::int32_t render_list::push_task(const std::shared_ptr<interfaces::layer>& drawn,
                                    const std::shared_ptr<interfaces::render_target>& target,
                                    const std::optional<std::vector<std::string>>& sub_geometries,
                                    std::uint64_t begin_pixels)
{
    m_tasks.push_back({drawn, target, nullptr, sub_geometries, 0, 0});
    // The layer tells the list when what its members draw changes.
    if (auto* typed = dynamic_cast<layer*>(drawn.get())) {
        // Registering can throw when the layer's vector grows. Taking the task back keeps the
        // layer's count of tasks equal to the tasks held here, and the totals have not been
        // touched yet.
        try {
            typed->add_drawing_list(weak_from_this());
        } catch (...) {
            m_tasks.pop_back();
            throw;
        }
    }
    const frame_draws added = members_draws(*drawn);
    m_draws.commands += 1 + added.commands;
    m_draws.instances += added.instances;
    m_draws.vertices += added.vertices;
    m_pixels += begin_pixels;
    // Tasks are appended and never reordered, so the index stays valid until clear.
    return get_tasks_count() - 1;
}

void render_list::clear()
{
    // Layers are told while the tasks still hold them. A list left registered would later have a
    // layer's old draws subtracted from zeroed totals, which would wrap. A layer drawn by several
    // tasks is told several times; the repeats find nothing to remove.
    for (const render_task& task : m_tasks)
        if (auto* typed = dynamic_cast<layer*>(task.drawn.get()))
            typed->remove_drawing_list(this);
    m_tasks.clear();
    m_draws = {};
    m_pixels = 0;
}

// A total equal to its bound passes, as it does in within. When several are exceeded, the first
// one tested here is reported.
void render_list::check_frame_draw_commands() const
{
    if (m_draws.commands > k_max_frame_draw_commands)
        refuse_commands(m_name);
    if (m_draws.instances > k_max_frame_instances)
        refuse_instances(m_name);
    if (m_draws.vertices > k_max_frame_vertices)
        refuse_vertices(m_name);
    if (m_pixels > k_max_frame_pixels)
        refuse_pixels(m_name);
}

// Figures that shrink or stay equal are not tested, so a list already past a bound can still be
// brought down. For two tasks whose layer goes from 10 to 12 commands in a list of 22, 22 - 2 * 10
// leaves 2 kept, and 12 is tested twice over against the rest.
void render_list::check_layer_change(std::uint64_t tasks, const frame_draws& from, const frame_draws& to) const
{
    // The kept figures hold the layer's `from` once per task drawing it.
    if (to.commands > from.commands &&
        !within(m_draws.commands - tasks * from.commands, tasks, to.commands, k_max_frame_draw_commands))
        refuse_commands(m_name);
    if (to.instances > from.instances &&
        !within(m_draws.instances - tasks * from.instances, tasks, to.instances, k_max_frame_instances))
        refuse_instances(m_name);
    if (to.vertices > from.vertices &&
        !within(m_draws.vertices - tasks * from.vertices, tasks, to.vertices, k_max_frame_vertices))
        refuse_vertices(m_name);
}

// Does no checking itself: layer::charge has asked every list beforehand, while layer::restore
// takes a charge back unasked.
void render_list::apply_layer_change(std::uint64_t tasks, const frame_draws& from, const frame_draws& to) noexcept
{
    m_draws.commands = m_draws.commands - tasks * from.commands + tasks * to.commands;
    m_draws.instances = m_draws.instances - tasks * from.instances + tasks * to.instances;
    m_draws.vertices = m_draws.vertices - tasks * from.vertices + tasks * to.vertices;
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
    // An index without a task throws here, before any figure changes.
    render_task& task = m_tasks[checked(task_index)];
    const std::uint64_t copy = pixels_now(blit_target).copy;
    // The kept figure holds the copy this one replaces.
    if (copy > task.counted_copy_pixels &&
        !within(m_pixels - task.counted_copy_pixels, 1, copy, k_max_frame_pixels))
        refuse_pixels(m_name);
    m_pixels = m_pixels - task.counted_copy_pixels + copy;
    task.blit_target = blit_target;
    // Remembers the amount actually counted. Measuring the old target again at the next
    // replacement could give another size and leave m_pixels wrong.
    task.counted_copy_pixels = copy;
}

void render_list::mark_configured_task(std::int32_t task_index) { m_tasks[checked(task_index)].reserved = 1; }

std::shared_ptr<interfaces::layer> render_list::get_task_layer(std::int32_t task_index) const
{
    return m_tasks[checked(task_index)].drawn;
}

std::vector<std::string> render_list::get_task_sub_geometries(std::int32_t task_index) const
{
    // A task without a filter and one with an empty filter both come back as an empty vector;
    // tasks() tells them apart.
    return m_tasks[checked(task_index)].sub_geometries.value_or(std::vector<std::string>{});
}

std::shared_ptr<interfaces::render_target> render_list::get_task_target(std::int32_t task_index) const
{
    return m_tasks[checked(task_index)].target;
}

} // namespace zvl
