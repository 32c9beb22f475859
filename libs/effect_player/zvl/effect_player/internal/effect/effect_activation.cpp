#include "zvl/effect_player/internal/effect/effect_manager.hpp"

#include "zvl/effect_player/internal/effect_player_errors.hpp"
#include "zvl/effect_player/internal/effect/effect_name.hpp"

#include <zvl/utils/errors.hpp>

#include <exception>
#include <stdexcept>

namespace zvl {

namespace {

constexpr const char* domain = "effect_manager";
constexpr const char* fallback_line = "Error: effect activation failed! Fallback to empty effect.";

} // namespace

std::string load_failure_message(const std::string& url, std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const resource_loading_error& e) {
        return "Failed to load " + url + ". " + e.what() + ". Resource: " + e.resource_name + ". In: " + e.domain;
    } catch (const std::exception& e) {
        return "Failed to load " + url + ": " + e.what();
    } catch (...) {
        return "Failed to load " + url + ": unknown error";
    }
}

// Caller holds the mutex (the end of a synchronous load, or update
// promoting a background load), on the render thread.
void effect_manager::activate_effect()
{
    if (!(m_fx_size.width > 0 && m_fx_size.height > 0))
        raise_assert<std::logic_error>(effect_player_errors::manager_unit, effect_player_errors::bad_effect_size_line,
                                       effect_player_errors::bad_effect_size,
                                       effect_player_errors::bad_effect_size_condition);
    if (!(m_surface_size.width > 0 && m_surface_size.height > 0))
        raise_assert<std::logic_error>(effect_player_errors::manager_unit, effect_player_errors::bad_surface_size_line,
                                       effect_player_errors::bad_surface_size,
                                       effect_player_errors::bad_surface_size_condition);
    if (!m_current_effect)
        raise_assert<std::logic_error>(effect_player_errors::manager_unit, effect_player_errors::no_current_effect_line,
                                       effect_player_errors::no_current_effect,
                                       effect_player_errors::no_current_effect_condition);

    // Held here: a listener that unloads the effect must not free it under
    // the activation.
    auto effect = m_current_effect;
    // Before the activation: it may announce the effect's features, and
    // the push that takes them reports this effect.
    publish_current_info();
    std::string url = effect->url();
    log_info(tag(), "Trying to activate effect: %s", effect_name(url).c_str());

    std::exception_ptr failure;
    try {
        if (m_volume)
            effect->set_volume(*m_volume);
        effect->activate(m_fx_size.width, m_fx_size.height, m_surface_size.width, m_surface_size.height);
        on_effect_activated(url);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        return;

    std::string message = load_failure_message(effect->url(), failure);
    on_error(domain, message);
    // An error listener that loaded its own fallback has replaced the
    // failed effect already.
    if (m_current_effect != effect)
        return;
    if (!effect->url().empty()) {
        log_error(tag(), "%s", fallback_line);
        show(std::string());
        return;
    }
    raise<std::runtime_error>(effect_player_errors::manager_unit, effect_player_errors::empty_effect_not_activated_line,
                              effect_player_errors::empty_effect_not_activated + message);
}

} // namespace zvl
