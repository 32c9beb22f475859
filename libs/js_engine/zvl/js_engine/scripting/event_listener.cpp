/*
 * Keeps script callbacks by event name and calls them when the engine emits that event.
 * Registration checks the name and the value, then protects the function from collection; removal
 * and the destructor give that protection up again. An emission walks a copy of the list and looks
 * each entry up in the live list by its serial before calling it, so handlers may add and remove
 * callbacks while it runs.
 */
#include "zvl/js_engine/scripting/event_listener.hpp"

#include "zvl/js_engine/internal/protect_scope.hpp"

#include <zvl/platform/steady_clock.hpp>

#include <algorithm>
#include <chrono>

namespace zvl::scripting {

// Matching is exact and case-sensitive. The size is part of the type, so a new name means changing
// 25 here and in the header; fewer names than the size would leave empty entries, and an empty
// name would then pass as an event.
const std::array<std::string_view, 25> event_names = {
    "onActivate",
    "onZORUpdate",
    "onUpdate",
    "onLateUpdate",
    "onUpdateOrientation",
    "onVideoRecordStart",
    "onVideoRecordFinish",
    "onVideoRecordDiscard",
    "onTouchesBegan",
    "onTouchesMoved",
    "onTouchesEnded",
    "onTouchesCancelled",
    "onScaleGesture",
    "onRotationGesture",
    "onSwipeGesture",
    "onDoubleTapGesture",
    "onLongTapGesture",
    "onGestureEnded",
    "onKeyDown",
    "onKeyUp",
    "onStart",
    "onStop",
    "onPause",
    "onFinish",
    "onReadPixel",
};

bool is_event_name(std::string_view name) noexcept
{
    return std::find(event_names.begin(), event_names.end(), name) != event_names.end();
}

event_listener::event_listener(js::context& ctx) : logged_object("event_listener"), m_ctx(&ctx) {}

event_listener::~event_listener()
{
    for (auto& [name, entries] : m_callbacks)
        for (auto& entry : entries)
            entry.callback.unprotect();
}

void event_listener::add(const std::string& name, js::value callback, bool once)
{
    if (!is_event_name(name)) {
        log_error(tag(), "Unknown event: %s", name.c_str());
        return;
    }
    if (!callback.is_function()) {
        log_error(tag(), "Callback of event %s is not a function", name.c_str());
        return;
    }
    // One protect per stored entry: a function added twice is protected twice, and removal
    // unprotects it once for each entry.
    callback.protect();
    m_callbacks[name].push_back({callback, once, m_next_serial++});
}

void event_listener::off(const std::string& name, js::value callback) { remove(name, callback); }

void event_listener::remove(const std::string& name, const js::value& callback)
{
    auto it = m_callbacks.find(name);
    if (it == m_callbacks.end())
        return;
    auto& entries = it->second;
    // A partition keeps the matching entries intact at the end, where they can still be
    // unprotected before the erase; the rest keep their calling order.
    auto removed = std::stable_partition(entries.begin(), entries.end(),
                                         [&](const callback_entry& e) { return !(e.callback == callback); });
    for (auto e = removed; e != entries.end(); ++e)
        e->callback.unprotect();
    entries.erase(removed, entries.end());
}

void event_listener::emit(const std::string& name, const std::vector<js::value>& args)
{
    auto it = m_callbacks.find(name);
    // Removal leaves an empty list under its name, so both cases mean there is nothing to call.
    if (it == m_callbacks.end() || it->second.empty())
        return;
    const std::vector<callback_entry> snapshot = it->second;
    js::protect_scope protect;
    for (const js::value& arg : args)
        protect.add(arg);
    // A handler may remove callbacks that are still in the snapshot, which ends the protection
    // their entries held; this scope keeps them alive until the emission ends.
    for (const callback_entry& entry : snapshot)
        protect.add(entry.callback);

    // Each call is bounded by the engine; the emission as a whole is bounded
    // here, so that a script registering handlers without end cannot hold
    // the thread either.
    const auto& clock = platform::system_steady_clock();
    const auto started = clock.now();
    for (std::size_t i = 0; i < snapshot.size(); ++i) {
        const callback_entry& entry = snapshot[i];
        // Checked between calls, so a running handler is not interrupted here. With 5 handlers and
        // the limit found passed at i = 2, the log reports 3 not called.
        if (clock.now() - started > m_ctx->time_limit()) {
            log_error(tag(), "Event %s stopped at the time limit of %lld ms: %zu handlers not called", name.c_str(),
                      static_cast<long long>(m_ctx->time_limit().count()), snapshot.size() - i);
            m_ctx->note_time_limit_hit();
            break;
        }
        auto current = m_callbacks.find(name);
        if (current == m_callbacks.end())
            break;
        // Compared by serial, not by function: a callback removed and added again during the
        // emission has a new serial and waits for the next one.
        bool registered = std::any_of(current->second.begin(), current->second.end(),
                                      [&](const callback_entry& e) { return e.serial == entry.serial; });
        if (!registered)
            continue;
        js::object::call(*m_ctx, entry.callback, args);
        if (entry.once)
            remove(name, entry.callback);
    }
}

} // namespace zvl::scripting
