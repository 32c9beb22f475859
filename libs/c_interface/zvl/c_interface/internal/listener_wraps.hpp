#pragma once

// Host callbacks (a C function and its user data) as the system's listener
// interfaces. The wrappers hold the pair by value; the texts they pass are
// valid during the call only.

#include <zvl/c_api/effect_manager.h>
#include <zvl/c_api/effect_player.h>
#include <zvl/interfaces/effect.hpp>
#include <zvl/interfaces/effect_player_listeners.hpp>

namespace zvl::c_interface {

class effect_activation_completion_listener_wrap final : public interfaces::effect_activation_completion_listener {
public:
    effect_activation_completion_listener_wrap(zvl_effect_activation_completion_listener listener, void* user_data)
        : m_listener(listener), m_user_data(user_data)
    {}

    // A NULL host function is accepted at registration and never called.
    void on_effect_activation_completed(const std::string& url) override
    {
        if (m_listener != nullptr)
            m_listener(url.c_str(), m_user_data);
    }

private:
    zvl_effect_activation_completion_listener m_listener;
    void* m_user_data;
};

// Calls the host once per evaluation (the effect calls it once).
class js_callback final : public interfaces::js_callback {
public:
    explicit js_callback(zvl_js_callback callback) : m_callback(callback) {}

    void on_result(const std::string& result) override { m_callback(result.c_str()); }

private:
    zvl_js_callback m_callback;
};

} // namespace zvl::c_interface
