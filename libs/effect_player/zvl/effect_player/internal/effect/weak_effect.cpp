/*
 * Forwards the effect interface to a context held by a weak pointer. Two local helpers do the
 * locking: one returns a value and takes the answer to give when the context is gone, the other
 * serves calls without a result and then does nothing. The shared pointer made by the lock keeps
 * the context alive until the lambda passed in has returned.
 */
#include "zvl/effect_player/internal/effect/weak_effect.hpp"

namespace zvl {

namespace {

// Runs op on the live context, or answers fallback when it is gone.
template <class R, class Op>
R with_context(const std::weak_ptr<effect_context>& weak, R fallback, Op&& op)
{
    // One lock both tests and pins the context; asking expired() first and locking later would
    // leave a gap in which the last owner could let go.
    if (auto context = weak.lock())
        return op(*context);
    return fallback;
}

template <class Op>
void with_context(const std::weak_ptr<effect_context>& weak, Op&& op)
{
    if (auto context = weak.lock())
        op(*context);
}

} // namespace

std::string weak_effect::url()
{
    return with_context(m_context, std::string(), [](effect_context& c) { return c.url(); });
}

std::string weak_effect::scene_name()
{
    return with_context(m_context, std::string(), [](effect_context& c) { return c.scene_name(); });
}

void weak_effect::call_js_method(const std::string& method, const std::string& param)
{
    with_context(m_context, [&](effect_context& c) { c.call_js_method(method, param); });
}

void weak_effect::eval_js(const std::string& script, std::shared_ptr<interfaces::js_callback> callback)
{
    // The callback is moved only inside the lambda, so when the context is gone it is released
    // here without being called.
    with_context(m_context, [&](effect_context& c) { c.eval_js(script, std::move(callback)); });
}

std::string weak_effect::eval_js_sync(const std::string& script)
{
    return with_context(m_context, std::string(), [&](effect_context& c) { return c.eval_js_sync(script); });
}

void weak_effect::reset()
{
    with_context(m_context, [](effect_context& c) { c.reset(); });
}

void weak_effect::run_render_tasks()
{
    with_context(m_context, [](effect_context& c) { c.run_render_tasks(); });
}

void weak_effect::load(const std::string& url, const std::string& config)
{
    with_context(m_context, [&](effect_context& c) { c.load(url, config); });
}

void weak_effect::activate(std::int32_t effect_width, std::int32_t effect_height, std::int32_t surface_width,
                           std::int32_t surface_height)
{
    with_context(m_context,
                 [&](effect_context& c) { c.activate(effect_width, effect_height, surface_width, surface_height); });
}

std::int32_t weak_effect::state()
{
    return with_context(m_context, to_integer(effect_state::failed), [](effect_context& c) { return c.state(); });
}

void* weak_effect::native_device()
{
    // The cast lets R be deduced as void*; a bare nullptr would make R std::nullptr_t, to which
    // the device pointer can't be converted.
    return with_context(m_context, static_cast<void*>(nullptr), [](effect_context& c) { return c.native_device(); });
}

} // namespace zvl
