#include "zvl/scene/internal/scene/layer.hpp"

#include "zvl/scene/internal/entity/entity.hpp"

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

} // namespace zvl
