// Which features run: the registry, the active set with its dependency
// closure, caller-registered features, and the instances (created lazily,
// parked across feature-set changes, cleaned when they come back idle).

#include "zvl/recognizer/recognizer.hpp"

#include "zvl/recognizer/internal/features/feature_registry.hpp"
#include "zvl/recognizer/internal/recognizer_errors.hpp"

#include <zvl/utils/errors.hpp>

#include <algorithm>
#include <shared_mutex>
#include <string>
#include <utility>

namespace zvl {

void recognizer::impl::fill_registry()
{
    registry_t registry;
    const auto& builtin = features::builtin_features();
    registry.reserve(builtin.size());
    for (const auto& feature : builtin)
        registry.push_back(feature.entry);
    replace_registry(std::move(registry));
}

// Returns a reference into the registry passed in, valid only while that registry is unchanged.
// The first match wins: an entry appended with a type id already present stays hidden behind the
// earlier one.
const recognizer::feature_registry_entry& recognizer::impl::registry_entry(const registry_t& registry,
                                                                           unsigned long type_id)
{
    auto found = std::find_if(registry.begin(), registry.end(),
                              [&](const feature_registry_entry& e) { return e.type_id == type_id; });
    if (found == registry.end())
        raise<std::runtime_error>(recognizer_errors::unit, recognizer_errors::not_registered_line,
                                  recognizer_errors::not_registered + std::to_string(type_id));
    return *found;
}

// Returns a copy, because a reference into m_registry could dangle once the lock is released and
// the registry is replaced.
recognizer::feature_registry_entry recognizer::impl::find_registry_entry(unsigned long type_id) const
{
    std::shared_lock lock(m_instances_mutex);
    return registry_entry(m_registry, type_id);
}

std::vector<recognizer::feature_registry_entry> recognizer::impl::registry() const
{
    std::shared_lock lock(m_instances_mutex);
    return m_registry;
}

std::set<unsigned long> recognizer::impl::active_features() const
{
    std::lock_guard lock(m_state_mutex);
    return m_active_features;
}

// Adds what type_id depends on, directly or through others, but not type_id itself. Only a newly
// inserted id is followed further, so cycles end: with A needing B and B needing A, a closure of
// {A} gains B, then finds A present and stops.
void recognizer::impl::add_dependencies(const registry_t& registry, std::set<unsigned long>& closure,
                                        unsigned long type_id)
{
    const auto& entry = registry_entry(registry, type_id);
    for (unsigned long dependency : entry.dependencies) {
        // Zero ends the dependency list, so it cannot serve as a type id.
        if (dependency == 0)
            break;
        if (closure.insert(dependency).second)
            add_dependencies(registry, closure, dependency);
    }
}

// Requested ids are in the result along with their dependencies; added ids bring in only their
// dependencies. Each id is looked up in the registry, so an unknown one raises even if nothing
// depends on it.
std::set<unsigned long> recognizer::impl::feature_closure(const registry_t& registry,
                                                          const std::set<unsigned long>& requested,
                                                          const std::set<unsigned long>& added)
{
    std::set<unsigned long> closure = requested;
    for (unsigned long id : requested)
        add_dependencies(registry, closure, id);
    for (unsigned long id : added)
        add_dependencies(registry, closure, id);
    return closure;
}

void recognizer::impl::set_features(const std::set<unsigned long>& type_ids)
{
    run_paused([this, type_ids] {
        // Built aside and committed only once every id is known.
        auto closure = feature_closure(m_registry, type_ids, m_added_features);
        apply_feature_set(std::move(closure), type_ids);
    });
}

// Commits a closure that has already been checked. Live instances are parked rather than
// destroyed, so a feature that stays in use gets its old instance back from find_feature.
void recognizer::impl::apply_feature_set(std::set<unsigned long> closure, const std::set<unsigned long>& requested)
{
    // Has to run before the active set is overwritten. With {5} active, requesting {5, 7} resets
    // the flag, while requesting {5} leaves it; ids that come in only as dependencies do not
    // count. Adding or removing a feature passes the current set and so never resets it.
    if (std::any_of(requested.begin(), requested.end(),
                    [&](unsigned long id) { return !m_active_features.contains(id); }))
        features_applied = false;
    m_active_features = std::move(closure);
    m_layout_valid = false;
    {
        std::unique_lock lock(m_instances_mutex);
        // With no live instances the record of the last change is kept. Otherwise a second change
        // straight after the first would empty it, and find_feature would clean every parked
        // instance on its return.
        if (!m_instances.empty()) {
            m_instances_at_last_change.clear();
            for (auto& [id, instance] : m_instances) {
                m_instances_at_last_change.insert(id);
                m_parked_instances.try_emplace(id, std::move(instance));
            }
            m_instances.clear();
        }
    }
    m_output_buffer.clear();
    log_rate_and_reset_counters();
    m_free_slots = 2;
    m_frames_waiting = 0;
}

// The old registry ends up in the parameter, which is destroyed after the lock is released.
// Features held by the old factories are therefore not destroyed under the mutex.
void recognizer::impl::replace_registry(registry_t registry)
{
    // Instance creation reads the registry under the exclusive side.
    std::unique_lock lock(m_instances_mutex);
    m_registry.swap(registry);
}

// The entry is built before the engine is paused, so a null feature, an unsupported dependency id
// or more dependencies than the entry has room for throws with nothing changed.
void recognizer::impl::add_feature(const std::shared_ptr<interfaces::feature>& feature,
                                   const std::unordered_set<interfaces::feature_id>& dependencies)
{
    if (!feature)
        raise<std::invalid_argument>(recognizer_errors::unit, recognizer_errors::null_feature_line,
                                     recognizer_errors::null_feature);
    feature_registry_entry entry;
    entry.type_id = feature->get_id();
    std::size_t slot = 0;
    for (interfaces::feature_id dependency : dependencies)
        entry.dependencies.at(slot++) = interfaces::recognizer::get_feature_id(dependency);
    // The factory hands out the caller's own object and ignores the options; the registry entry
    // shares ownership of it.
    entry.factory = [feature](features::options_storage&) { return feature; };

    run_paused([this, entry = std::move(entry), feature]() mutable {
        registry_t registry = m_registry;
        registry.push_back(std::move(entry));
        auto added = m_added_features;
        added.insert(feature->get_id());
        // Computed from local copies, so an unregistered id raises here while the members are
        // still untouched. The active set goes in as the request, so nothing active is lost.
        auto closure = feature_closure(registry, m_active_features, added);
        replace_registry(std::move(registry));
        m_added_features = std::move(added);
        const auto requested = m_active_features;
        apply_feature_set(std::move(closure), requested);
    });
}

// Matches by type id, not by object, and erases every registry entry with that id. The active set
// is passed on as the request, so dependencies the feature once brought in stay active.
void recognizer::impl::remove_feature(const std::shared_ptr<interfaces::feature>& feature)
{
    if (!feature)
        raise<std::invalid_argument>(recognizer_errors::unit, recognizer_errors::null_feature_line,
                                     recognizer_errors::null_feature);
    const unsigned long type_id = feature->get_id();
    run_paused([this, type_id] {
        registry_t registry = m_registry;
        std::erase_if(registry, [&](const feature_registry_entry& e) { return e.type_id == type_id; });
        auto added = m_added_features;
        added.erase(type_id);
        // Still active: "not registered", and nothing has changed.
        auto closure = feature_closure(registry, m_active_features, added);
        replace_registry(std::move(registry));
        m_added_features = std::move(added);
        const auto requested = m_active_features;
        apply_feature_set(std::move(closure), requested);
    });
}

std::shared_ptr<interfaces::feature> recognizer::impl::get_feature(interfaces::feature_id id)
{
    return find_feature(interfaces::recognizer::get_feature_id(id));
}

// Looks among the live instances, then the parked ones, and only then calls the factory. The
// active set is not consulted, so get_feature can also create a feature that is not running. The
// common case needs only the shared lock.
std::shared_ptr<interfaces::feature> recognizer::impl::find_feature(unsigned long type_id)
{
    {
        std::shared_lock lock(m_instances_mutex);
        if (auto found = m_instances.find(type_id); found != m_instances.end())
            return found->second;
    }
    std::unique_lock lock(m_instances_mutex);
    // Another thread may have made it between the two locks.
    if (auto found = m_instances.find(type_id); found != m_instances.end())
        return found->second;
    std::shared_ptr<interfaces::feature> instance;
    // Say 5 was live at one change and only 7 at the next: both are parked but the record holds
    // just 7. So 7 returns with its state, while 5 is cleaned first.
    if (auto parked = m_parked_instances.find(type_id); parked != m_parked_instances.end()) {
        instance = std::move(parked->second);
        m_parked_instances.erase(parked);
        // Idle across the last change: it starts from a clean state.
        if (!m_instances_at_last_change.contains(type_id))
            instance->clean();
    } else {
        // Runs under the exclusive lock, so a factory must not ask this engine for features or
        // registry entries: the mutex is not recursive. If it throws or returns null, nothing is
        // stored and the next call tries again.
        instance = registry_entry(m_registry, type_id).factory(m_options);
        if (!instance)
            raise<std::runtime_error>(recognizer_errors::unit, recognizer_errors::no_instance_line,
                                      recognizer_errors::no_instance + std::to_string(type_id));
    }
    m_instances.emplace(type_id, instance);
    return instance;
}

void recognizer::impl::clear()
{
    run_paused([this] { clear_now(); });
}

// Drops frames and counters but keeps the registry, the active set and the instances, which are
// only cleaned.
void recognizer::impl::clear_now()
{
    m_input_buffer.clear();
    m_unclaimed_requests = 0;
    {
        frame_data emptied;
        m_current_frame.swap(emptied);
    }
    empty_slots_and_clean();
    m_output_buffer.clear();
    m_free_slots = 2;
    m_frames_waiting = 0;
}

// Carries out a stop requested from a callback and tells whether one was pending. The exchange
// consumes the request, so it is handled once. With keep_current the current frame is left alone,
// as process needs to return it to its caller.
bool recognizer::impl::finish_stop_from_callback(bool keep_current) noexcept
{
    std::lock_guard lock(m_state_mutex);
    if (!std::exchange(m_stop_from_callback, false))
        return false;
    // The function is noexcept, so an exception leaving it would end the program; it is logged,
    // and the stop still counts as done.
    try {
        if (!keep_current) {
            frame_data emptied;
            m_current_frame.swap(emptied);
        }
        empty_slots_and_clean();
    } catch (...) {
        log_unexpected(std::current_exception());
    }
    return true;
}

void recognizer::impl::empty_slots_and_clean()
{
    {
        // Swapping with a fresh frame releases the old contents at the closing brace, before the
        // features are cleaned.
        frame_data emptied;
        m_previous_frame.swap(emptied);
    }
    {
        // Shared is enough, since the maps themselves do not change. A clean that asks this engine
        // for a feature would lock the same mutex twice on one thread, which is not allowed.
        std::shared_lock lock(m_instances_mutex);
        for (auto* map : {&m_instances, &m_parked_instances})
            for (auto& [id, instance] : *map) {
                // clean must not throw; a caller's feature that does is
                // logged so the rest are still cleaned.
                try {
                    instance->clean();
                } catch (...) {
                    log_unexpected(std::current_exception());
                }
            }
    }
    log_rate_and_reset_counters();
}

void recognizer::impl::log_rate_and_reset_counters()
{
    // The total is in nanoseconds: 300 frames in 10000000000 give 30 FPS. A zero total means there
    // is no rate to log and avoids the division.
    if (m_processing_time_total != 0)
        log_info(tag(), "Average FPS during session: %f",
                 static_cast<double>(m_frames_processed) * 1e9 / static_cast<double>(m_processing_time_total));
    m_frames_processed = 0;
    m_processing_time_total = 0;
}

} // namespace zvl
