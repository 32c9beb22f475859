#include "zvl/effect_player/internal/effect/effect_manager.hpp"

#include "zvl/effect_player/internal/effect_player_errors.hpp"
#include "zvl/effect_player/internal/effect/effect_name.hpp"
#include "zvl/effect_player/internal/effect/weak_effect.hpp"

#include <zvl/utils/errors.hpp>
#include <zvl/utils/gcd_scheduler.hpp>
#include <zvl/utils/resource_manager.hpp>
#include <zvl/utils/url.hpp>

#include <exception>
#include <stdexcept>

namespace zvl {

namespace {

constexpr const char* domain = "effect_manager";

std::shared_ptr<interfaces::effect> handle(const std::shared_ptr<effect_context>& context)
{
    return std::make_shared<weak_effect>(context);
}

bool finished(const async::shared_task<void>& task) { return !task.valid() || task.ready(); }

template <class Load>
bool load_finished(const Load& load)
{
    return finished(load.task);
}

} // namespace

std::string effect_manager::resolve_url(const std::string& url)
{
    if (url.empty())
        return {};
    auto& resources = resource_manager::instance();
    try {
        Url resolved{std::string_view()};
        resources.find_resource(url, resolved, true, resource_context(), true);
        return resolved.path;
    } catch (const std::runtime_error& e) {
        on_error(domain, std::string("Effect loading error. ") + e.what());
        return {};
    }
}

std::shared_ptr<effect_context> effect_manager::make_context(const std::string& path)
{
    return m_factory(effect_context_arguments{path, m_events, m_video, m_audio, m_gyro, m_error_listeners,
                                              m_render_surface, m_backend, m_fx_size, m_surface_size,
                                              m_present_drawable});
}

// Caller holds the mutex.
std::shared_ptr<effect_context> effect_manager::create_effect_context(const std::string& path)
{
    log_info(tag(), "Trying to load effect: %s", effect_name(path).c_str());
    if (m_current_effect)
        m_current_effect->pause();
    if (metal_without_surface()) {
        log_error(tag(), "No surface, failed to load effect: %s", path.c_str());
        return {};
    }
    std::exception_ptr failure;
    try {
        return make_context(path);
    } catch (...) {
        failure = std::current_exception();
    }
    std::string message = load_failure_message(path, failure);
    if (m_current_effect)
        m_current_effect->play();
    on_error(domain, message);
    if (path.empty())
        raise<std::runtime_error>(effect_player_errors::manager_unit, effect_player_errors::no_empty_effect_line,
                                  effect_player_errors::no_empty_effect);
    return {};
}

std::shared_ptr<interfaces::effect> effect_manager::create(const std::string& url)
{
    std::shared_ptr<effect_context> context;
    {
        std::lock_guard lock(m_mutex);
        if (metal_without_surface()) {
            log_error(tag(), "No surface, failed to create effect: %s", url.c_str());
            return {};
        }
        context = make_context(url);
    }
    context->init();
    return context;
}

std::shared_ptr<interfaces::effect> effect_manager::load(const std::string& url)
{
    // Initialising and activating an effect needs the render thread. A
    // worker of the task queue asking (the error listener of a background
    // load) gets a background load, which the next draw makes current: a
    // draw waiting for the failed load goes on to wait for this one.
    if (gcd_scheduler::instance().runs_here()) {
        log_info(tag(), "Loading in the background, asked on a task-queue thread: %s", url.c_str());
        return load_effect_async_task(url, std::string());
    }
    std::lock_guard lock(m_mutex);
    std::string resolved_url = resolve_url(url);
    if (m_loading_effect && m_loading_effect->url() == resolved_url) {
        log_warning(tag(), "Effect already loading, sync until done: %s", resolved_url.c_str());
        update(true);
        return handle(m_current_effect);
    }
    // A load a listener starts during the wait is cancelled in turn, since
    // this load is the caller's newest word.
    cancel_all_loads();
    show(resolved_url);
    return handle(m_current_effect);
}

void effect_manager::show(const std::string& path)
{
    auto effect = create_effect_context(path);
    if (!effect && !path.empty())
        effect = create_effect_context(std::string());
    if (!effect)
        raise_assert<std::logic_error>(
            effect_player_errors::manager_unit, effect_player_errors::empty_effect_not_loaded_line,
            effect_player_errors::empty_effect_not_loaded, effect_player_errors::empty_effect_not_loaded_condition);
    m_current_effect = effect;

    effect->init();
    effect->load(std::string(), std::string());
    // The error listeners ran inside that load; one that made another
    // effect current has the last word.
    if (m_current_effect != effect)
        return;
    // A scene that failed to load is half built: show the empty effect
    // instead, as a failed background load does. The context has reported
    // the failure already.
    if (!path.empty() && to_effect_state(effect->state()) == effect_state::failed) {
        m_current_effect.reset();
        show(std::string());
        return;
    }
    activate_effect();
}

std::shared_ptr<interfaces::effect> effect_manager::load_async(const std::string& url)
{
    return load_effect_async_task(url, std::string());
}

std::shared_ptr<interfaces::effect> effect_manager::load_effect_async_task(const std::string& url,
                                                                           const std::string& config)
{
    std::lock_guard lock(m_mutex);
    std::string resolved_url = resolve_url(url);
    if (m_loading_effect) {
        if (config.empty() && m_loading_effect->url() == resolved_url) {
            log_info(tag(), "Effect already loading: %s", resolved_url.c_str());
            return handle(m_loading_effect);
        }
        cancel_loading(false);
        forget_loading_effect();
    }

    auto context = create_effect_context(resolved_url);
    if (!context) {
        // Nothing to load: the cancelled load goes too, and the current
        // effect, paused for the load, plays on.
        drop_loading_effect();
        return handle(nullptr);
    }

    auto token = std::make_shared<async::cancellation_token>();
    auto initialised = std::make_unique<async::event_task<void>>();
    // The continuation holds what it uses and not this manager: an older
    // one that was replaced without waiting may still run after it.
    auto task = initialised->get_task().then(
        gcd_scheduler::instance(), [log = tag(), context, token, config] { load_task(log, context, *token, config); });
    m_load_cancellation = std::move(token);
    m_load_task = std::move(task).share();
    m_loading_initialised = std::move(initialised);
    m_loading_effect = std::move(context);
    return handle(m_loading_effect);
}

// On a task-queue thread, without the mutex: touches only the loading
// context, which the render thread does not draw before activation.
void effect_manager::load_task(const log_tag& log, const std::shared_ptr<effect_context>& context,
                               const async::cancellation_token& token, const std::string& config)
{
    if (token.is_cancelled()) {
        log_info(log, "cancel loading: %s", context->url().c_str());
        return;
    }
    context->load(std::string(), config);
}

void effect_manager::init_loading_effect()
{
    m_loading_effect->init();
    if (m_loading_initialised)
        m_loading_initialised->set();
}

void effect_manager::wait_for_load_task()
{
    if (finished(m_load_task) || m_load_task.executing_here())
        return;
    const async::shared_task<void> task = m_load_task;
    const platform::reentrant_mutex::release_scope released(m_mutex);
    task.wait_ready();
}

void effect_manager::cancel_loading(bool wait)
{
    if (m_load_cancellation)
        m_load_cancellation->cancel();
    if (m_loading_effect)
        m_loading_effect->cancel_load();
    // A load whose task was never started ends here: its continuation is
    // skipped at once and lets go of the context, rather than waiting in
    // the queue behind other work only to return.
    if (m_loading_initialised &&
        m_loading_initialised->set_exception(std::make_exception_ptr(async::task_cancelled{})))
        log_info(tag(), "cancel loading: %s", m_loading_effect->url().c_str());
    if (wait)
        wait_for_load_task();
}

bool effect_manager::cancel_and_forget_load()
{
    const auto loading = m_loading_effect;
    cancel_loading(true);
    if (m_loading_effect != loading)
        return false;
    forget_loading_effect();
    return true;
}

void effect_manager::cancel_all_loads()
{
    while (m_loading_effect)
        cancel_and_forget_load();
}

// The load's continuation owns what it uses: a task still running when it
// is forgotten (its listener replaced it) goes on safely to its end.
void effect_manager::forget_loading_effect()
{
    if (!finished(m_load_task)) {
        std::erase_if(m_forgotten_loads, load_finished<forgotten_load>);
        m_forgotten_loads.push_back({std::move(m_load_task), m_loading_effect});
    }
    m_loading_effect.reset();
    m_loading_initialised.reset();
    m_load_cancellation.reset();
    m_load_task = {};
}

bool effect_manager::wait_for_forgotten_loads()
{
    std::erase_if(m_forgotten_loads, load_finished<forgotten_load>);
    std::vector<async::shared_task<void>> waited;
    for (const auto& load : m_forgotten_loads)
        if (!load.task.executing_here())
            waited.push_back(load.task);
    if (waited.empty())
        return false;
    const platform::reentrant_mutex::release_scope released(m_mutex);
    for (const auto& task : waited)
        task.wait_ready();
    return true;
}

// Such a task's context is alive: its continuation, up the calling
// thread's stack, holds it.
void effect_manager::detach_loads_run_here()
{
    for (const auto& load : m_forgotten_loads)
        if (!finished(load.task) && load.task.executing_here())
            if (const auto context = load.context.lock())
                context->detach_from_player();
}

void effect_manager::drop_loading_effect()
{
    cancel_loading(false);
    forget_loading_effect();
    if (m_current_effect)
        m_current_effect->play();
}

void effect_manager::update(bool sync)
{
    std::lock_guard lock(m_mutex);
    // A running effect fails when its scripts outgrow their heap (it has
    // told the error listeners): it goes, and the empty effect takes its
    // place below.
    if (m_current_effect && !m_current_effect->url().empty() &&
        to_effect_state(m_current_effect->state()) == effect_state::failed) {
        log_error(tag(), "Unloading failed effect: %s", m_current_effect->url().c_str());
        m_current_effect.reset();
    }
    for (;;) {
        if (!m_current_effect) {
            if (!m_loading_effect) {
                // Nothing can be activated before the surface has a size;
                // the empty effect is loaded at the first update that has
                // one.
                if (m_surface_size.width > 0 && m_surface_size.height > 0)
                    load(std::string());
                return;
            }
            sync = true;
        } else if (!m_loading_effect) {
            return;
        }

        const auto loading = m_loading_effect;
        if (sync) {
            init_loading_effect();
            wait_for_load_task();
            // Replaced while the mutex was let go (by the load's own error
            // listener, say): the newest load is the one to see to.
            if (m_loading_effect != loading)
                continue;
        }

        // A value that names no state is waited on like a load in progress.
        switch (to_effect_state(loading->state()).value_or(effect_state::loading)) {
        case effect_state::not_started:
            init_loading_effect();
            break;
        case effect_state::loaded:
            m_current_effect = loading;
            forget_loading_effect();
            activate_effect();
            break;
        case effect_state::failed:
            drop_loading_effect();
            break;
        case effect_state::loading:
            break;
        }
        return;
    }
}

void effect_manager::unload(const std::shared_ptr<interfaces::effect>& effect)
{
    if (!effect)
        return;
    std::lock_guard lock(m_mutex);
    std::string url = effect->url();
    bool dropped_load = false;
    if (m_loading_effect && m_loading_effect->url() == url)
        dropped_load = cancel_and_forget_load();
    if (m_current_effect && m_current_effect->url() == url) {
        m_current_effect.reset();
        publish_current_info();
    } else if (dropped_load && m_current_effect)
        m_current_effect->play();
    if (!m_current_effect && !m_loading_effect)
        load(std::string());
}

std::shared_ptr<interfaces::reload_result> effect_manager::reload_config(const std::string& config)
{
    std::lock_guard lock(m_mutex);
    if (!m_current_effect || m_current_effect->url().empty()) {
        log_error(tag(), "`reload_config` expects that effect is present. Load one before calling this method.");
        return {};
    }
    if (!m_loading_effect && m_current_effect->check_config(config)) {
        m_current_effect->apply_config(config);
        return std::make_shared<reload_result>(handle(m_current_effect), true);
    }
    auto loading = load_effect_async_task(m_current_effect->url(), config);
    return std::make_shared<reload_result>(std::move(loading), false);
}

void effect_manager::surface_destroyed()
{
    std::lock_guard lock(m_mutex);
    cancel_all_loads();
    if (m_current_effect)
        m_current_effect->surface_destroyed();
    m_current_effect.reset();
    publish_current_info();
    log_info(tag(), "Current effect was destroyed because of rendering surface being destroyed too.");
}

} // namespace zvl
