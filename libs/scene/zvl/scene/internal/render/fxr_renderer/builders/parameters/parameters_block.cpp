/*
 * Keeps a named group of parameters in step with the list registered for it at the parameters
 * builder. Two parallel vectors carry the state: m_entries holds, at each parameter's position,
 * its entry in that list or k_no_entry. Before the engine is built, adding a parameter extends the
 * list; afterwards it does not, and the newcomer has no entry. Parameters are also told which
 * block they belong to.
 */
#include "zvl/scene/internal/render/fxr_renderer/builders/parameters/parameters_block.hpp"

#include "zvl/scene/internal/parameter.hpp"
#include "zvl/scene/internal/render/fxr_renderer/builders/assets_builder.hpp"
#include "zvl/scene/fxr_render_engine.hpp"
#include "zvl/scene/internal/render/fxr_renderer/misc/types_casts.hpp"

#include <algorithm>

namespace zvl {

parameters_block::parameters_block(std::string name, fxr_render_engine& engine)
    : m_engine(engine), m_name(std::move(name))
{
    parameters_builder& builder = engine.get_assets_builder().get_backend_context().get_parameters_builder();
    m_list_handler = builder.add_params_list({m_name, {}, false, 0, 0});
}

void parameters_block::add_parameter(const std::shared_ptr<parameter>& p)
{
    if (std::find(m_parameters.begin(), m_parameters.end(), p) != m_parameters.end())
        return;
    // Throws std::bad_weak_ptr unless a shared_ptr owns the block, and does so before anything has
    // changed. The weak link keeps block and parameter from owning each other.
    std::weak_ptr<parameters_block> self = shared_from_this();
    if (m_engine.is_built()) {
        m_parameters.push_back(p);
        m_entries.push_back(k_no_entry);
    } else {
        const auto type = static_cast<std::uint32_t>(fxr_parameter_type_cast(static_cast<std::uint32_t>(p->type())));
        params_list_view& list = m_engine.get_assets_builder().get_resources_manager().get_params_list(m_list_handler);
        list.entries.push_back({p->get_name(), 0, type});
        // Read before the push below: the new entry's index equals the parameter's position, as
        // both lists grow together until the build.
        m_entries.push_back(static_cast<std::uint32_t>(m_parameters.size()));
        m_parameters.push_back(p);
    }
    p->attach_block(self);
}

void parameters_block::remove_parameter(const std::shared_ptr<parameter>& p)
{
    const auto found = std::find(m_parameters.begin(), m_parameters.end(), p);
    if (found != m_parameters.end()) {
        const auto position = static_cast<std::size_t>(found - m_parameters.begin());
        const bool built = m_engine.is_built();
        m_engine.remove_parameter_entry(m_list_handler, static_cast<std::uint32_t>(position));
        m_parameters.erase(found);
        // Removing position 1 from entries 0, 1, 2 leaves 0, 2. Before the build the loop below
        // turns the 2 into 1; after it the 2 stays.
        m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(position));
        // Before the build the list lost the entry as well, so the entries
        // behind it moved down with their parameters.
        if (!built)
            for (std::size_t i = position; i < m_entries.size(); ++i)
                --m_entries[i];
    }
    p->detach_block(this);
}

// The first one added wins when names repeat, since add_parameter turns away only the same object,
// not the same name.
std::shared_ptr<parameter> parameters_block::find_parameter(std::string_view name) const
{
    for (const auto& p : m_parameters)
        if (p->get_name() == name)
            return p;
    return nullptr;
}

// Compares addresses, not names. An empty result means either that the parameter is not in the
// block or that it was added after the build.
std::optional<std::uint32_t> parameters_block::entry_of(const parameter& p) const
{
    for (std::size_t i = 0; i < m_parameters.size(); ++i)
        if (m_parameters[i].get() == &p)
            return m_entries[i] == k_no_entry ? std::nullopt : std::optional<std::uint32_t>(m_entries[i]);
    return std::nullopt;
}

} // namespace zvl
