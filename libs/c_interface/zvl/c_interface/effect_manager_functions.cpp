// The effect manager and effect families: loading effects, the one effect
// record a manager hands out, error listeners, and script calls on an effect.
#include <zvl/c_api/effect_manager.h>

#include "zvl/c_interface/internal/call_guard.hpp"
#include "zvl/c_interface/internal/listener_wraps.hpp"
#include "zvl/c_interface/internal/listener_wrapper_registry.hpp"
#include "zvl/c_interface/internal/player_handles.hpp"

#include <zvl/interfaces/error_listener.hpp>

#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>

using namespace zvl::c_interface;

namespace {

// Every entry point here reports under the effect player's log tag and prefix.
const family& f() { return effect_player_family(); }

// Forwards the effect manager's errors to the host's function.
class error_listener final : public zvl::interfaces::error_listener {
public:
    explicit error_listener(std::function<void(const std::string&, const std::string&)> forward)
        : m_forward(std::move(forward))
    {}

    void on_error(const std::string& domain, const std::string& message) override { m_forward(domain, message); }

private:
    std::function<void(const std::string&, const std::string&)> m_forward;
};

using load_operation =
    std::shared_ptr<zvl::interfaces::effect> (zvl::interfaces::effect_manager::*)(const std::string&);

// The new record replaces the cached one only once the load has returned:
// a load that throws leaves the previous record, and the host's pointers to
// it, as they were.
zvl_effect* load(const char* function, load_operation operation, zvl_effect_manager* em, const char* effect_path,
                 zvl_error** error)
{
    // Has to come before the guarded block, whose body dereferences em without a further check.
    if (any_null(f(), function, error, {{"em", em == nullptr}, {"effect_path", effect_path == nullptr}}))
        return nullptr;
    return guarded<zvl_effect*>(f(), error, nullptr, [&] {
        auto record = std::make_unique<zvl_effect>();
        // The operation is a pointer to a member function, so one body serves both the plain and
        // the asynchronous load.
        record->effect = ((*em->manager).*operation)(std::string(effect_path));
        // Destroys the previous record. Pointers the host got from an earlier load, or from
        // zvl_effect_manager_get_current_effect, are invalid from here on.
        em->cached = std::move(record);
        return em->cached.get();
    });
}

bool null_effect(const char* function, zvl_effect* effect, zvl_error** error)
{
    return any_null(f(), function, error, {{"effect", effect == nullptr}});
}

// A record holding no effect (the manager had none to give) stands for an
// effect whose context is gone: calls on it do nothing.
zvl::interfaces::effect* target(zvl_effect* effect) { return effect->effect.get(); }

} // namespace

extern "C" {

// The record returned belongs to the manager handle and not to the host. It lasts until the next
// successful load replaces it.
zvl_effect* zvl_effect_manager_load_effect(zvl_effect_manager* em, const char* effect_path, zvl_error** error)
{
    return load("zvl_effect_manager_load_effect", &zvl::interfaces::effect_manager::load, em, effect_path, error);
}

zvl_effect* zvl_effect_manager_load_effect_async(zvl_effect_manager* em, const char* effect_path, zvl_error** error)
{
    // The record is handed out as soon as load_async returns.
    return load("zvl_effect_manager_load_effect_async", &zvl::interfaces::effect_manager::load_async, em, effect_path,
                error);
}

zvl_effect* zvl_effect_manager_get_current_effect(zvl_effect_manager* em, zvl_error** error)
{
    if (any_null(f(), "zvl_effect_manager_get_current_effect", error, {{"em", em == nullptr}}))
        return nullptr;
    return guarded<zvl_effect*>(f(), error, nullptr, [&] {
        // The manager is asked only when no record is cached. Two calls in a row give the same
        // pointer, and after a load this gives the loaded record. A record holding no effect is
        // cached too, so it is returned until a load replaces it.
        if (!em->cached) {
            auto record = std::make_unique<zvl_effect>();
            record->effect = em->manager->current();
            em->cached = std::move(record);
        }
        return em->cached.get();
    });
}

void zvl_effect_manager_set_effect_size(zvl_effect_manager* em, int32_t width, int32_t height, zvl_error** error)
{
    if (any_null(f(), "zvl_effect_manager_set_effect_size", error, {{"em", em == nullptr}}))
        return;
    guarded(f(), error, [&] { em->manager->set_effect_size(width, height); });
}

void zvl_effect_manager_set_render_surface(zvl_effect_manager* em, const zvl_render_surface_t* surface,
                                           zvl_error** error)
{
    if (any_null(f(), "zvl_effect_manager_set_render_surface", error,
                 {{"em", em == nullptr}, {"surface", surface == nullptr}}))
        return;
    // Only the three members are passed on; the manager never receives the host's struct itself.
    guarded(f(), error,
            [&] { em->manager->set_render_surface(surface->device, surface->command_queue, surface->layer); });
}

// Returns the id that zvl_effect_manager_remove_error_listener needs later. A null argument gives
// 0.
uint64_t zvl_effect_manager_add_error_listener(zvl_effect_manager* em, zvl_error_listener l, void* user_data,
                                               zvl_error** error)
{
    if (any_null(f(), "zvl_effect_manager_add_error_listener", error, {{"em", em == nullptr}, {"l", l == nullptr}}))
        return 0;
    return guarded<std::uint64_t>(f(), error, 0, [&] {
        // The wrapper keeps user_data as a bare pointer, so the host must keep what it points to
        // alive for as long as the listener can be called.
        std::shared_ptr<zvl::interfaces::error_listener> wrap =
            std::make_shared<error_listener>([l, user_data](const std::string& domain, const std::string& message) {
                // The two texts are borrowed from the manager's strings; a host that wants them
                // after its function returns has to copy them.
                l(domain.c_str(), message.c_str(), user_data);
            });
        em->manager->add_error_listener(wrap);
        // The manager knows the wrapper object while the host knows only a number, and the
        // registry links the two.
        return listener_wrapper_registry::instance().add(wrap, wrap.get());
    });
}

void zvl_effect_manager_remove_error_listener(zvl_effect_manager* em, uint64_t listener_id, zvl_error** error)
{
    if (any_null(f(), "zvl_effect_manager_remove_error_listener", error, {{"em", em == nullptr}}))
        return;
    guarded(f(), error, [&] {
        auto& registry = listener_wrapper_registry::instance();
        auto wrap = registry.find<zvl::interfaces::error_listener>(listener_id);
        // An id that finds no error listener is no failure: the call ends without setting an
        // error.
        if (!wrap)
            return;
        // The manager is given the same wrapper object that was added, which is why it is looked
        // up first. The id is erased last, so if the removal throws, the id stays registered and
        // can be tried again.
        em->manager->remove_error_listener(wrap);
        registry.erase(listener_id);
    });
}

char* zvl_effect_get_url(zvl_effect* effect, zvl_error** error)
{
    if (null_effect("zvl_effect_get_url", effect, error))
        return nullptr;
    return guarded<char*>(f(), error, nullptr, [&] {
        // A record without an effect gives an empty string and not null, so null is left to mean
        // that the call failed.
        const std::string url = target(effect) != nullptr ? target(effect)->url() : std::string();
        // strdup allocates with malloc, so the host owns the copy and must give it back through
        // zvl_memory_free, which calls free. Using delete on it would be undefined.
        char* copy = strdup(url.c_str());
        if (copy == nullptr)
            throw std::bad_alloc();
        // Thrown so that running out of memory is reported through the same path as other
        // exceptions.
        return copy;
    });
}

void zvl_effect_call_js_method(zvl_effect* effect, const char* method, const char* param, zvl_error** error)
{
    if (any_null(f(), "zvl_effect_call_js_method", error,
                 {{"effect", effect == nullptr}, {"method", method == nullptr}, {"param", param == nullptr}}))
        return;
    // The null checks above cover the record and both texts, but the record may still hold no
    // effect. The call then does nothing and sets no error.
    guarded(f(), error, [&] {
        if (target(effect) != nullptr)
            target(effect)->call_js_method(std::string(method), std::string(param));
    });
}

// The callback may be null, so it is left out of the null check, unlike effect and script.
void zvl_effect_eval_js(zvl_effect* effect, const char* script, zvl_js_callback callback, zvl_error** error)
{
    if (any_null(f(), "zvl_effect_eval_js", error, {{"effect", effect == nullptr}, {"script", script == nullptr}}))
        return;
    guarded(f(), error, [&] {
        // With no effect the script is not run and the callback is never called, so a host must
        // not wait for an answer.
        if (target(effect) == nullptr)
            return;
        std::shared_ptr<zvl::interfaces::js_callback> wrap;
        // Without a callback the wrapper stays empty and the script is still evaluated; its result
        // just has nowhere to go.
        if (callback != nullptr)
            wrap = std::make_shared<js_callback>(callback);
        target(effect)->eval_js(std::string(script), wrap);
    });
}

void zvl_effect_reset(zvl_effect* effect, zvl_error** error)
{
    if (null_effect("zvl_effect_reset", effect, error))
        return;
    // Resets the effect inside the record; the record stays cached, so the host's pointer remains
    // valid.
    guarded(f(), error, [&] {
        if (target(effect) != nullptr)
            target(effect)->reset();
    });
}

} // extern "C"
