// The effect player family: a player per camera pipeline, its surface,
// frames, drawing, playback and activation-completion listeners.
#include <zvl/c_api/effect_player.h>

#include "zvl/c_interface/internal/call_guard.hpp"
#include "zvl/c_interface/internal/handles.hpp"
#include "zvl/c_interface/internal/listener_wraps.hpp"
#include "zvl/c_interface/internal/listener_wrapper_registry.hpp"
#include "zvl/c_interface/internal/player_handles.hpp"

#include <zvl/interfaces/utility_manager.hpp>

#include <memory>
#include <stdexcept>

using namespace zvl::c_interface;

namespace {

// Thrown as text inside the guarded body of the backend setter, so the guard's error handling
// picks it up.
constexpr const char* k_invalid_backend = "invalid render backend type";
// Both draw functions return this for a null handle and for an exception, so -1 alone does not
// tell the host which of the two happened.
constexpr std::int64_t k_not_drawn = -1;

// Passed to every null check and guard in these functions, so their errors are all reported under
// the effect player family.
const family& f() { return effect_player_family(); }

// Returns true when ep is null, and the caller must then leave at once, because the guarded bodies
// dereference ep without testing it again. The function argument is the public name of the caller.
bool null_player(const char* function, zvl_effect_player* ep, zvl_error** error)
{
    return any_null(f(), function, error, {{"ep", ep == nullptr}});
}

using activation_wrap = effect_activation_completion_listener_wrap;

} // namespace

extern "C" {

// The returned handle belongs to the host, which gives it back through zvl_effect_player_destroy.
// A null result means that cfg was null or that construction threw.
zvl_effect_player* zvl_effect_player_create(const zvl_effect_player_configuration_t* cfg, zvl_error** error)
{
    if (any_null(f(), "zvl_effect_player_create", error, {{"cfg", cfg == nullptr}}))
        return nullptr;
    return guarded<zvl_effect_player*>(f(), error, nullptr, [&] {
        zvl::effect_player_configuration configuration(cfg->fx_width, cfg->fx_height);
        // The host's flag is negative and the player's is positive, so a configuration with
        // audio_off left at zero gets audio.
        configuration.set_audio_enabled(!cfg->audio_off);
        // Held by a unique_ptr until the player exists: if building the player throws, the
        // half-made handle is freed on the way to the guard.
        auto handle = std::make_unique<zvl_effect_player>();
        handle->player = std::make_shared<zvl::effect_player>(configuration);
        // Ownership passes to the host here, after the last step that can throw.
        return handle.release();
    });
}

// Takes no error argument, and null is accepted as a no-op. Pointers obtained from
// zvl_effect_player_get_effect_manager die with the handle, because the handle owns that record.
void zvl_effect_player_destroy(zvl_effect_player* ep)
{
    if (ep == nullptr)
        return;
    // The cached effect first, then the effect manager record, then the
    // player; a throwing destructor must not leave the library.
    try {
        // The record exists only if the host once asked for the effect manager, hence the test
        // before its cached effect is touched.
        if (ep->manager)
            ep->manager->cached.reset();
        // The record's manager pointer does not own its target, which lives inside the player. The
        // record therefore has to go while the player still exists.
        ep->manager.reset();
        ep->player.reset();
    } catch (...) {
    }
    // Placed after the try block, so the handle's own memory is released whether or not a reset
    // threw.
    delete ep;
}

// Takes no player handle: the backend is set through a static call and is not tied to one player.
void zvl_effect_player_set_render_backend(zvl_render_backend_type_t type, zvl_error** error)
{
    // Only 0 and 1 pass. A type of -1 becomes 4294967295 as unsigned and is refused by the same
    // comparison as 2.
    guarded(f(), error, [&] {
        // Compared as unsigned: negative values are refused too.
        if (static_cast<std::uint32_t>(type) > 1u)
            throw std::invalid_argument(k_invalid_backend);
        zvl::interfaces::effect_player::set_render_backend(static_cast<zvl::interfaces::render_backend_type>(type));
    });
}

// Needs no player either, so there is no handle to check and the guard alone covers the call.
void zvl_effect_player_load_gl_functions(zvl_error** error)
{
    guarded(f(), error, [] { zvl::interfaces::utility_manager::load_gl_functions(); });
}

// Width and height go to the player as given; no range is checked at this level.
void zvl_effect_player_surface_created(zvl_effect_player* ep, int32_t width, int32_t height, zvl_error** error)
{
    if (null_player("zvl_effect_player_surface_created", ep, error))
        return;
    guarded(f(), error, [&] { ep->player->surface_created(width, height); });
}

void zvl_effect_player_surface_changed(zvl_effect_player* ep, int32_t width, int32_t height, zvl_error** error)
{
    if (null_player("zvl_effect_player_surface_changed", ep, error))
        return;
    guarded(f(), error, [&] { ep->player->surface_changed(width, height); });
}

void zvl_effect_player_surface_destroyed(zvl_effect_player* ep, zvl_error** error)
{
    if (null_player("zvl_effect_player_surface_destroyed", ep, error))
        return;
    guarded(f(), error, [&] { ep->player->surface_destroyed(); });
}

// Takes a full image handle. The player receives the image record inside it, and the handle itself
// stays with the host, which still has to release it.
void zvl_effect_player_push_frame(zvl_effect_player* ep, const zvl_full_image* img, zvl_error** error)
{
    if (any_null(f(), "zvl_effect_player_push_frame", error, {{"ep", ep == nullptr}, {"img", img == nullptr}}))
        return;
    // The player copies the image record; the pixels stay shared.
    guarded(f(), error, [&] { ep->player->push_frame(img->image); });
}

// On success the value is whatever the player's draw returns, passed through unchanged.
int64_t zvl_effect_player_draw(zvl_effect_player* ep, zvl_error** error)
{
    if (null_player("zvl_effect_player_draw", ep, error))
        return k_not_drawn;
    return guarded<std::int64_t>(f(), error, k_not_drawn, [&] { return ep->player->draw(); });
}

// The host keeps ownership of fd and must still release it, although its events are gone after the
// call. They are moved out before the draw starts, so a draw that throws has already consumed
// them.
int64_t zvl_effect_player_draw_with_external_frame_data(zvl_effect_player* ep, zvl_frame_data* fd, zvl_error** error)
{
    if (any_null(f(), "zvl_effect_player_draw_with_external_frame_data", error,
                 {{"ep", ep == nullptr}, {"fd", fd == nullptr}}))
        return k_not_drawn;
    return guarded<std::int64_t>(f(), error, k_not_drawn, [&] {
        // The events move into the player's frame; the host's is left empty.
        auto frame = std::make_shared<zvl::frame_data>(std::move(fd->data));
        // The player is handed a shared_ptr to the new frame, so the frame's lifetime no longer
        // depends on the host's fd handle.
        return ep->player->draw_with_external_frame_data(frame);
    });
}

void zvl_effect_player_playback_play(zvl_effect_player* ep, zvl_error** error)
{
    if (null_player("zvl_effect_player_playback_play", ep, error))
        return;
    guarded(f(), error, [&] { ep->player->playback_play(); });
}

// Pause and stop share one player call, playback_suspend, and differ only in the state they pass.
void zvl_effect_player_playback_pause(zvl_effect_player* ep, zvl_error** error)
{
    if (null_player("zvl_effect_player_playback_pause", ep, error))
        return;
    guarded(f(), error, [&] { ep->player->playback_suspend(zvl::interfaces::effect_player_playback_state::paused); });
}

void zvl_effect_player_playback_stop(zvl_effect_player* ep, zvl_error** error)
{
    if (null_player("zvl_effect_player_playback_stop", ep, error))
        return;
    guarded(f(), error, [&] { ep->player->playback_suspend(zvl::interfaces::effect_player_playback_state::stopped); });
}

void zvl_effect_player_enable_audio(zvl_effect_player* ep, bool enable, zvl_error** error)
{
    // Audio is chosen once, by the configuration; the flag is ignored.
    (void)enable;
    // Only the handle check remains, so a null ep is still reported like in the other functions.
    // Its result is dropped because nothing follows.
    null_player("zvl_effect_player_enable_audio", ep, error);
}

void zvl_effect_player_set_effect_volume(zvl_effect_player* ep, float volume, zvl_error** error)
{
    if (null_player("zvl_effect_player_set_effect_volume", ep, error))
        return;
    // Volume is a property of the effect manager, reached here through the player. The host does
    // not need to have fetched the manager handle first.
    guarded(f(), error, [&] { ep->player->manager_interface().set_effect_volume(volume); });
}

void zvl_effect_player_set_render_consistency_mode(zvl_effect_player* ep, int32_t mode, zvl_error** error)
{
    if (null_player("zvl_effect_player_set_render_consistency_mode", ep, error))
        return;
    guarded(f(), error, [&] { ep->player->set_render_consistency_mode(mode); });
}

// Returns the id to pass to the matching remove function. Zero stands for failure, either a null
// ep or an exception.
uint64_t zvl_effect_player_add_effect_activation_completion_listener(zvl_effect_player* ep,
                                                                     zvl_effect_activation_completion_listener listener,
                                                                     void* user_data, zvl_error** error)
{
    if (null_player("zvl_effect_player_add_effect_activation_completion_listener", ep, error))
        return 0;
    return guarded<std::uint64_t>(f(), error, 0, [&] {
        // One wrap object carries the C callback and its user_data and is shared: the player calls
        // it, and the registry finds it again by id.
        auto wrap = std::make_shared<activation_wrap>(listener, user_data);
        ep->player->add_effect_activation_completion_listener(wrap);
        // The conversion to the listener interface is done here, where the concrete type is known.
        // With base classes the interface pointer may differ in address from the wrap pointer, so
        // the two are handed over separately.
        const zvl::interfaces::effect_activation_completion_listener* as_listener = wrap.get();
        return listener_wrapper_registry::instance().add(wrap, as_listener);
    });
}

// The lookup uses the id alone, so ep has to be the same player that the listener was added to.
void zvl_effect_player_remove_effect_activation_completion_listener(zvl_effect_player* ep, uint64_t listener_id,
                                                                    zvl_error** error)
{
    if (null_player("zvl_effect_player_remove_effect_activation_completion_listener", ep, error))
        return;
    guarded(f(), error, [&] {
        auto& registry = listener_wrapper_registry::instance();
        auto wrap = registry.find<activation_wrap>(listener_id);
        // An id with no matching wrap is ignored without an error, so removing the same listener
        // twice does nothing the second time.
        if (!wrap)
            return;
        // The player lets go first and the registry second. If the player's call throws, the entry
        // is still registered and the id can be used for another attempt.
        ep->player->remove_effect_activation_completion_listener(wrap);
        registry.erase(listener_id);
    });
}

// The result is borrowed: the player handle owns the record, and the host must not use it after
// destroying the player. Repeated calls return the same pointer.
zvl_effect_manager* zvl_effect_player_get_effect_manager(zvl_effect_player* ep, zvl_error** error)
{
    if (null_player("zvl_effect_player_get_effect_manager", ep, error))
        return nullptr;
    return guarded<zvl_effect_manager*>(f(), error, nullptr, [&] {
        // The record is made on the first request and then kept in the handle, so players whose
        // manager is never asked for carry none.
        if (!ep->manager) {
            // Built in a local and stored only when complete. An exception in between leaves
            // ep->manager empty, and the next call starts afresh.
            auto record = std::make_unique<zvl_effect_manager>();
            // Not owning: the player owns its effect manager and outlives
            // the record.
            record->manager = std::shared_ptr<zvl::interfaces::effect_manager>(&ep->player->manager_interface(),
                                                                               [](zvl::interfaces::effect_manager*) {});
            ep->manager = std::move(record);
        }
        return ep->manager.get();
    });
}

} // extern "C"
