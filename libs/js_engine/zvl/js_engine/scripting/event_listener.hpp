#pragma once

#include "zvl/js_engine/js_engine.hpp"
#include "zvl/utils/log.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zvl::scripting {

// The only event names scripts may subscribe to, in the engine's order.
extern const std::array<std::string_view, 25> event_names;

bool is_event_name(std::string_view name) noexcept;

// Script subscriptions to named events: scripts call "on", "once" and "off"
// on the module's `eventListener`; the engine emits. Runs on the thread
// that runs the context's scripts. Every stored callback is protected from
// collection until it is removed or the listener dies, so the listener must
// die before its context.
class event_listener : public logged_object {
public:
    struct callback_entry {
        js::value callback;
        bool once = false;
        // Tells entries apart while an emission walks its snapshot.
        std::uint64_t serial = 0;
    };

    explicit event_listener(js::context& ctx);
    ~event_listener() override;

    // Registers a function for a known event name; anything else is logged
    // and ignored.
    void add(const std::string& name, js::value callback, bool once);
    void on(const std::string& name, js::value callback) { add(name, callback, false); }
    void once(const std::string& name, js::value callback) { add(name, callback, true); }
    // Removes every registration of `callback` for `name`.
    void off(const std::string& name, js::value callback);

    // Calls the callbacks registered when the emission starts, in order,
    // with no receiver; entries removed by a callback meanwhile are skipped,
    // entries added meanwhile wait for the next emission. A once entry is
    // removed, with every other registration of its function for the event,
    // right after its call.
    void emit(const std::string& name, const std::vector<js::value>& args);

private:
    void remove(const std::string& name, const js::value& callback);

    std::unordered_map<std::string, std::vector<callback_entry>> m_callbacks;
    js::context* m_ctx;
    std::uint64_t m_next_serial = 1;
};

} // namespace zvl::scripting
