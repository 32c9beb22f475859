#pragma once

#include "zvl/effect_player/internal/effect/effect_context.hpp"

#include <zvl/interfaces/reload_result.hpp>

#include <memory>

namespace zvl {

// A host's handle on an effect: observes the context without keeping it
// alive. Once the context is released every call does nothing and answers
// a fixed default; a live context is held for the length of one call. Any
// thread.
class weak_effect final : public interfaces::effect {
public:
    explicit weak_effect(std::weak_ptr<effect_context> context) : m_context(std::move(context)) {}

    std::string url() override;
    std::string scene_name() override;
    void call_js_method(const std::string& method, const std::string& param) override;
    void eval_js(const std::string& script, std::shared_ptr<interfaces::js_callback> callback) override;
    std::string eval_js_sync(const std::string& script) override;
    void reset() override;
    void run_render_tasks() override;
    void load(const std::string& url, const std::string& config) override;
    void activate(std::int32_t effect_width, std::int32_t effect_height, std::int32_t surface_width,
                  std::int32_t surface_height) override;
    // 3 (failed) when gone.
    std::int32_t state() override;
    void* native_device() override;

private:
    std::weak_ptr<effect_context> m_context;
};

class reload_result final : public interfaces::reload_result {
public:
    reload_result(std::shared_ptr<interfaces::effect> effect, bool applied_in_place)
        : m_effect(std::move(effect)), m_applied_in_place(applied_in_place)
    {}

    std::shared_ptr<interfaces::effect> get_effect() override { return m_effect; }
    bool applied_in_place() override { return m_applied_in_place; }

private:
    std::shared_ptr<interfaces::effect> m_effect;
    bool m_applied_in_place;
};

} // namespace zvl
