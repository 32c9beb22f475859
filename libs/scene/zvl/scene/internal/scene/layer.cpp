#include "zvl/scene/internal/scene/layer.hpp"

#include "zvl/scene/internal/entity/entity.hpp"
#include "zvl/scene/internal/scene/render_list.hpp"

#include <algorithm>

namespace zvl {

void layer::add_entity(const std::shared_ptr<entity>& member)
{
    if (!contains(member.get()))
        m_entries.push_back({member, {}});
}

void layer::remove_entity(const entity* member)
{
    std::erase_if(m_entries, [member](const entry& e) { return e.member.get() == member; });
}

bool layer::contains(const entity* member) const
{
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [member](const entry& e) { return e.member.get() == member; });
}

void layer::add_drawing_list(std::weak_ptr<const render_list> list)
{
    // An unowned list (weak_from_this of a list on the stack) has no
    // frames to bound.
    if (list.expired())
        return;
    const auto same = [&list](const std::weak_ptr<const render_list>& known) {
        return !known.owner_before(list) && !list.owner_before(known);
    };
    // Dead lists go as new ones come, so the list stays as short as the
    // live ones.
    std::erase_if(m_drawing_lists, [](const std::weak_ptr<const render_list>& known) { return known.expired(); });
    if (std::none_of(m_drawing_lists.begin(), m_drawing_lists.end(), same))
        m_drawing_lists.push_back(std::move(list));
}

void layer::check_drawing_lists() const
{
    for (const std::weak_ptr<const render_list>& known : m_drawing_lists)
        if (const std::shared_ptr<const render_list> list = known.lock())
            list->check_frame_draw_commands();
}

} // namespace zvl
