#include "zvl/scene/internal/scene/layer.hpp"

#include "zvl/scene/internal/entity/entity.hpp"
#include "zvl/scene/internal/scene/render_list.hpp"

#include <algorithm>

namespace zvl {

void layer::add_entity(const std::shared_ptr<entity>& member)
{
    if (contains(member.get()))
        return;
    m_entries.push_back({member, {}});
    m_rebuild = true;
}

void layer::remove_entity(const entity* member)
{
    // The entries after a removed one move: their positions are found again
    // in the same pass over the entries that the removal takes.
    if (std::erase_if(m_entries, [member](const entry& e) { return e.member.get() == member; }) != 0)
        index_drawing_entries();
}

void layer::draw_records_rebuilt()
{
    index_drawing_entries();
    m_rebuild = false;
}

void layer::index_drawing_entries()
{
    m_drawing.clear();
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        if (!m_entries[i].draws.empty())
            m_drawing.push_back(i);
}

bool layer::contains(const entity* member) const
{
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [member](const entry& e) { return e.member.get() == member; });
}

void layer::add_drawing_list(const std::weak_ptr<render_list>& list)
{
    // An unowned list (weak_from_this of a list on the stack) has no
    // frames to bound.
    if (list.expired())
        return;
    const auto same = [&list](const drawing_list& known) {
        return !known.list.owner_before(list) && !list.owner_before(known.list);
    };
    // A list adds its tasks one after another: the last list known is
    // looked at first.
    if (const auto found = std::find_if(m_drawing_lists.rbegin(), m_drawing_lists.rend(), same);
        found != m_drawing_lists.rend()) {
        ++found->tasks;
        return;
    }
    // Dead lists go as new ones come, so the vector stays as short as the
    // live ones.
    std::erase_if(m_drawing_lists, [](const drawing_list& known) { return known.list.expired(); });
    m_drawing_lists.push_back({list, 1});
}

void layer::remove_drawing_list(const render_list* list)
{
    std::erase_if(m_drawing_lists, [list](const drawing_list& known) {
        const std::shared_ptr<render_list> live = known.list.lock();
        return live == nullptr || live.get() == list;
    });
}

void layer::charge(const frame_draws& from, const frame_draws& to)
{
    const frame_draws next{m_draws.commands - from.commands + to.commands,
                           m_draws.instances - from.instances + to.instances,
                           m_draws.vertices - from.vertices + to.vertices};
    if (next == m_draws)
        return;
    // Every list is asked before any counts the change.
    for (const drawing_list& known : m_drawing_lists)
        if (const std::shared_ptr<render_list> list = known.list.lock()) {
            ++m_lists_told;
            list->check_layer_change(known.tasks, m_draws, next);
        }
    apply(next);
}

void layer::restore(const frame_draws& from, const frame_draws& to) noexcept
{
    const frame_draws next{m_draws.commands - from.commands + to.commands,
                           m_draws.instances - from.instances + to.instances,
                           m_draws.vertices - from.vertices + to.vertices};
    if (next == m_draws)
        return;
    for (const drawing_list& known : m_drawing_lists)
        if (!known.list.expired())
            ++m_lists_told;
    apply(next);
}

void layer::apply(const frame_draws& next) noexcept
{
    for (const drawing_list& known : m_drawing_lists)
        if (const std::shared_ptr<render_list> list = known.list.lock())
            list->apply_layer_change(known.tasks, m_draws, next);
    m_draws = next;
}

} // namespace zvl
