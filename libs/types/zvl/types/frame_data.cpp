/*
 * Implements a frame's event store as a vector of owned events tagged with their type, searched
 * from the back so that the newest of a type wins. Lookups and copying share the lock, while
 * changes take it exclusively. The scalars beside the store are read and written without that
 * lock, so their users must order access themselves.
 */
#include "zvl/types/frame_data.hpp"

#include "zvl/types/internal/types_errors.hpp"

#include <zvl/utils/errors.hpp>

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zvl {

struct frame_data::store {
    struct entry {
        event_type_id type_id;
        event_ptr event;
    };

    // std::vector does not specify the order in which it destroys its elements, hence the explicit
    // loop.
    ~store()
    {
        // Newest first, each through its deleter, so pooled slots return.
        while (!entries.empty())
            entries.pop_back();
    }

    mutable std::shared_mutex mutex;
    std::vector<entry> entries;
};

frame_data::frame_data() : m_store(std::make_unique<store>()) {}

// Swaps the entries into a new store instead of taking the source's pointer, so the source keeps a
// working mutex and list. Swapping the scalars with this object's initial values resets the
// source's. Being noexcept, a failed allocation here terminates the program.
frame_data::frame_data(frame_data&& other) noexcept : m_store(std::make_unique<store>())
{
    {
        std::unique_lock lock(other.m_store->mutex);
        m_store->entries.swap(other.m_store->entries);
    }
    std::swap(frame_number, other.frame_number);
    std::swap(timestamp, other.timestamp);
    std::swap(processing_start, other.processing_start);
    std::swap(processing_duration, other.processing_duration);
}

// Defaulted here because the unique_ptr can delete store only where the type is complete.
frame_data::~frame_data() = default;

frame_data frame_data::deep_copy() const
{
    frame_data copy;
    {
        // Held through all the clones, so writers wait until the copy is done. The copy's own
        // mutex is not needed, as no other thread can see it yet.
        std::shared_lock lock(m_store->mutex);
        auto& entries = copy.m_store->entries;
        entries.reserve(m_store->entries.size());
        for (const auto& entry : m_store->entries)
            entries.push_back({entry.type_id, entry.event->clone()});
    }
    copy.frame_number = frame_number;
    copy.timestamp = timestamp;
    copy.processing_start = processing_start;
    copy.processing_duration = processing_duration;
    return copy;
}

void frame_data::swap(frame_data& other) noexcept
{
    // Without this test the scoped_lock below would lock one mutex twice.
    if (this == &other)
        return;
    {
        // Takes both locks with deadlock avoidance, so a.swap(b) and b.swap(a) may run at the same
        // time.
        std::scoped_lock lock(m_store->mutex, other.m_store->mutex);
        m_store->entries.swap(other.m_store->entries);
    }
    std::swap(frame_number, other.frame_number);
    std::swap(timestamp, other.timestamp);
    std::swap(processing_start, other.processing_start);
    std::swap(processing_duration, other.processing_duration);
}

void frame_data::clear() noexcept
{
    // Destroyed outside the lock: an event's destructor may read the frame.
    std::vector<store::entry> dropped;
    {
        std::unique_lock lock(m_store->mutex);
        dropped.swap(m_store->entries);
    }
    while (!dropped.empty())
        dropped.pop_back();
    frame_number = 0;
    timestamp = -1;
    processing_start = 0;
    processing_duration = 0;
}

void frame_data::add_event(event_ptr event)
{
    std::unique_lock lock(m_store->mutex);
    // Read before the move empties the pointer. The event is dereferenced here, so it must not be
    // null.
    event_type_id type = event->get_type_id();
    m_store->entries.push_back({type, std::move(event)});
}

void frame_data::set_event(event_ptr event)
{
    std::unique_lock lock(m_store->mutex);
    event_type_id type = event->get_type_id();
    auto& entries = m_store->entries;
    // Compact in place: kept entries move forward in order, the removed ones
    // gather at the back and are destroyed from the back.
    std::size_t kept = 0;
    // Removing A from A B A C swaps B and then C forward, giving B C A A with kept at 2; the two A
    // entries are then popped.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].type_id != type) {
            if (kept != i)
                std::swap(entries[kept], entries[i]);
            ++kept;
        }
    }
    // Unlike in clear, these events die under the exclusive lock, so their destructors must not
    // call back into this frame's store.
    while (entries.size() > kept)
        entries.pop_back();
    entries.push_back({type, std::move(event)});
}

base_event_iface* frame_data::find_event(event_type_id type) const
{
    std::shared_lock lock(m_store->mutex);
    const auto& entries = m_store->entries;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (it->type_id == type)
            return it->event.get();
    return nullptr;
}

void frame_data::find_events(std::span<const event_type_id> types, std::span<base_event_iface*> found) const
{
    if (found.size() < types.size())
        throw std::invalid_argument("frame_data::find_events: fewer result slots than types");
    // Slots past types.size() are left as they were.
    std::fill_n(found.begin(), types.size(), nullptr);
    std::size_t missing = types.size();
    std::shared_lock lock(m_store->mutex);
    const auto& entries = m_store->entries;
    for (auto it = entries.rbegin(); it != entries.rend() && missing > 0; ++it) {
        for (std::size_t i = 0; i < types.size(); ++i) {
            // The null test keeps the newest match, and a type listed twice fills both slots from
            // one entry. For types {A, B} over A1 B1 A2, A2 and B1 are found and the walk stops
            // before A1.
            if (found[i] == nullptr && types[i] == it->type_id) {
                found[i] = it->event.get();
                --missing;
            }
        }
    }
}

base_event_iface& frame_data::get_event(event_type_id type, const char* type_name) const
{
    if (base_event_iface* e = find_event(type))
        return *e;
    raise<std::runtime_error>(types_errors::frame_data_unit, types_errors::no_event_line,
                              std::string(types_errors::no_event_head) + type_name + types_errors::no_event_tail);
}

std::shared_ptr<interfaces::frame_data> interfaces::frame_data::create() { return std::make_shared<zvl::frame_data>(); }

} // namespace zvl
