#pragma once

#include <zvl/interfaces/effect.hpp>
#include <zvl/interfaces/effect_info.hpp>
#include <zvl/interfaces/effect_manager_listeners.hpp>
#include <zvl/interfaces/error_listener.hpp>
#include <zvl/interfaces/reload_result.hpp>
#include <zvl/sdk_export.h>
#include <zvl/size.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace zvl::interfaces {

// The effects of one player: loads and activates them (falling back to the
// built-in empty effect, URL "", when one cannot be loaded) and hands out
// handles that observe them without owning them.
class ZVL_SDK_EXPORT effect_manager {
public:
    virtual ~effect_manager() = default;

    // What the effect folder needs (sound, video, touches, background
    // separation), from its "config.json" and "config.js" text, without
    // loading it; recognizer_features stays empty. Needs an initialised
    // utility manager, whose resource manager reads the files. An empty
    // path gives four false answers; a folder without "config.json" throws
    // std::logic_error ending "Invalid effect:<path>"; a "config.json" that
    // is not JSON throws the JSON reader's error.
    static effect_info get_effect_info(const std::string& path);

    virtual void add_error_listener(const std::shared_ptr<error_listener>& listener) = 0;
    virtual void remove_error_listener(const std::shared_ptr<error_listener>& listener) = 0;
    virtual void add_hint_listener(const std::shared_ptr<hint_listener>& listener) = 0;
    virtual void remove_hint_listener(const std::shared_ptr<hint_listener>& listener) = 0;
    virtual void add_effect_event_listener(const std::shared_ptr<effect_event_listener>& listener) = 0;
    virtual void remove_effect_event_listener(const std::shared_ptr<effect_event_listener>& listener) = 0;
    virtual void add_effect_activated_listener(const std::shared_ptr<effect_activated_listener>& listener) = 0;
    virtual void remove_effect_activated_listener(const std::shared_ptr<effect_activated_listener>& listener) = 0;

    // A new, initialised effect that is neither current nor loading; empty
    // when no effect can be made (Metal without a render surface).
    virtual std::shared_ptr<effect> create(const std::string& url) = 0;
    // Makes an effect returned by create the current one, without loading
    // or activating it. Other objects are refused with std::invalid_argument.
    virtual void set_current(const std::shared_ptr<effect>& effect) = 0;
    // Render thread: loads and activates the effect before returning.
    virtual std::shared_ptr<effect> load(const std::string& url) = 0;
    // Any thread: the effect loads in the background and becomes current at
    // a later draw.
    virtual std::shared_ptr<effect> load_async(const std::string& url) = 0;
    // Applies the configuration to the running effect when it can, otherwise
    // reloads the effect with it in the background. Empty without an effect.
    virtual std::shared_ptr<reload_result> reload_config(const std::string& config) = 0;
    virtual void unload(const std::shared_ptr<effect>& effect) = 0;
    // A handle on the current effect; gone when nothing is current.
    virtual std::shared_ptr<effect> current() = 0;
    // Render thread: starts, finishes or switches loads (the player's draw
    // calls it); sync waits for a background load.
    virtual void update(bool sync) = 0;

    virtual size effect_size() = 0;
    virtual size surface_size() = 0;
    // 1.0 until set.
    virtual float effect_volume() = 0;
    virtual void set_effect_volume(float volume) = 0;
    virtual void set_effect_size(std::int32_t width, std::int32_t height) = 0;
    // The host's Metal device, command queue and layer, for effects created
    // afterwards.
    virtual void set_render_surface(void* device, void* command_queue, void* layer) = 0;
    virtual void disable_drawable_presentation() = 0;
};

} // namespace zvl::interfaces
