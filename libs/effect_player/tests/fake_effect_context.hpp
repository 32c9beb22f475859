#pragma once

// A scripted effect context: records what the player and the effect
// manager call, and loads or activates as its recipe says, so loading
// order, fallback and the draw path can be checked without a scene.

#include "zvl/effect_player/internal/effect/effect_manager.hpp"

#include <zvl/types/data_t.hpp>
#include <zvl/types/frame_data.hpp>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace zvl::test {

// What a fake of one URL does; looked up by the context's URL.
struct fake_recipe {
    std::int32_t state_after_load = 2;
    // Non-empty: activate throws std::runtime_error with this text.
    std::string activate_throws;
    // Set: load waits until it is released.
    bool hold_load = false;
    // Set: activation leaves the context failed (state 3), as a running
    // effect whose scripts went past their heap limit.
    bool fails_when_running = false;
    // Steps the load takes after its hold, each holding one more unit in
    // the world's count until the context goes. A cancelled load takes no
    // further step and ends failed, as a real one stops at its next file.
    int steps = 0;
};

// Shared by every fake of one test: the recipes, the journal of calls and
// the contexts made.
class fake_world {
public:
    std::map<std::string, fake_recipe> recipes;
    std::vector<std::string> journal;
    std::vector<std::weak_ptr<class fake_effect_context>> made;
    std::function<void()> on_draw;
    // Called inside every load, on the loading thread, as a listener of the
    // load would be.
    std::function<void()> on_load;
    int constructions_to_fail = 0;
    // What draw_video_frame answers; other than 5 it also writes pixel i
    // as the bytes {i, 1, 2, 3}, growing the buffer as a real effect does.
    std::atomic<std::int32_t> video_answer{5};
    // The player's event manager, as the last context was given it.
    std::atomic<event_manager*> events{nullptr};
    // The player's video tracks, as the last context was given them.
    std::atomic<video_player*> videos{nullptr};
    // What every context answers for its captured sounds; set before use.
    std::vector<audio_capture_event> captured;
    // Load steps taken, units the living contexts hold for their steps, and
    // loads between their start and their end.
    std::atomic<int> steps_taken{0};
    std::atomic<int> units_held{0};
    std::atomic<int> loads_running{0};

    void note(const std::string& call)
    {
        std::lock_guard lock(m_mutex);
        journal.push_back(call);
    }

    std::vector<std::string> calls()
    {
        std::lock_guard lock(m_mutex);
        return journal;
    }

    std::size_t count(const std::string& call)
    {
        std::size_t n = 0;
        for (auto& c : calls())
            n += c == call;
        return n;
    }

    void clear()
    {
        std::lock_guard lock(m_mutex);
        journal.clear();
    }

    void release_loads()
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_cv.notify_all();
    }

    void wait_released()
    {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [this] { return m_released; });
    }

    effect_context_factory factory();

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_released = false;
};

class fake_effect_context final : public effect_context {
public:
    fake_effect_context(fake_world& world, std::string url) : m_world(world), m_url(std::move(url)) {}
    ~fake_effect_context() override { m_world.units_held -= m_units; }

    std::string url() override { return m_url; }
    std::string scene_name() override { return m_inited ? "scene:" + m_url : std::string(); }
    void call_js_method(const std::string& method, const std::string& param) override
    {
        note("call_js_method " + method + "(" + param + ")");
    }
    void eval_js(const std::string& script, std::shared_ptr<interfaces::js_callback> callback) override
    {
        note("eval_js " + script);
        if (callback)
            callback->on_result("result of " + script);
    }
    std::string eval_js_sync(const std::string& script) override { return "sync " + script; }
    void reset() override { note("reset"); }
    void run_render_tasks() override { note("run_render_tasks"); }
    void load(const std::string&, const std::string& config) override
    {
        note(config.empty() ? "load" : "load " + config);
        m_state = 1;
        ++m_world.loads_running;
        if (recipe().hold_load)
            m_world.wait_released();
        if (m_world.on_load)
            m_world.on_load();
        const int steps = recipe().steps;
        for (int step = 0; step < steps && !m_cancelled; ++step) {
            ++m_world.steps_taken;
            ++m_world.units_held;
            ++m_units;
        }
        m_state = m_cancelled ? 3 : recipe().state_after_load;
        --m_world.loads_running;
    }
    void activate(std::int32_t fx_w, std::int32_t fx_h, std::int32_t s_w, std::int32_t s_h) override
    {
        note("activate " + std::to_string(fx_w) + "x" + std::to_string(fx_h) + " " + std::to_string(s_w) + "x" +
             std::to_string(s_h));
        if (!recipe().activate_throws.empty())
            throw std::runtime_error(recipe().activate_throws);
        if (recipe().fails_when_running)
            m_state = 3;
    }
    std::int32_t state() override { return m_state; }
    void* native_device() override { return nullptr; }

    void set_frame_time(std::uint64_t time) override { note("set_frame_time " + std::to_string(time)); }
    void post_touch_event(std::shared_ptr<touch_event>) override { note("touch"); }
    void post_gesture_event(std::shared_ptr<gesture_event>) override { note("gesture"); }
    void post_action_key_event(std::shared_ptr<action_key_event>) override { note("key"); }
    void start_audio_capture(bool, bool) override {}
    void stop_audio_capture() override {}
    std::vector<audio_capture_event> get_captured_audio() override { return m_world.captured; }
    void play() override { note("play"); }
    void pause() override { note("pause"); }
    void stop() override { note("stop"); }
    void set_volume(float volume) override { note("set_volume " + std::to_string(volume)); }
    void surface_created(std::int32_t w, std::int32_t h) override
    {
        note("surface_created " + std::to_string(w) + "x" + std::to_string(h));
    }
    void surface_changed(std::int32_t w, std::int32_t h) override
    {
        note("surface_changed " + std::to_string(w) + "x" + std::to_string(h));
    }
    void surface_destroyed() override { note("surface_destroyed"); }
    void set_effect_size(std::int32_t w, std::int32_t h) override
    {
        note("set_effect_size " + std::to_string(w) + "x" + std::to_string(h));
    }
    void draw(frame_data& frame, std::int32_t, std::int32_t) override
    {
        note("draw " + std::to_string(frame.frame_number));
        if (m_world.on_draw)
            m_world.on_draw();
    }
    interfaces::pixel_format draw_video_frame(frame_data&, std::int32_t w, std::int32_t h, data_t& pixels,
                                              std::uint64_t time) override
    {
        note("draw_video_frame " + std::to_string(w) + "x" + std::to_string(h) + " " + std::to_string(time));
        const auto answer = static_cast<interfaces::pixel_format>(m_world.video_answer.load());
        if (answer == no_pixels_written)
            return answer;
        const std::size_t bytes = std::size_t(w) * std::size_t(h) * 4;
        if (pixels.size < bytes)
            pixels = data_t(
                new std::uint8_t[bytes](), [](std::uint8_t* p) { delete[] p; }, bytes);
        for (std::size_t i = 0; i < bytes; ++i)
            pixels.data[i] = i % 4 == 0 ? std::uint8_t(i / 4) : std::uint8_t(i % 4);
        return answer;
    }
    interfaces::pixel_format read_pixels(data_t&) override { return no_pixels_written; }
    void draw_into_bound_framebuffer(std::int32_t w, std::int32_t h) override
    {
        note("draw_into_bound_framebuffer " + std::to_string(w) + "x" + std::to_string(h));
    }
    bool uses_audio() override { return true; }
    bool uses_video() override { return false; }
    bool uses_touches() override { return true; }
    bool uses_background_separation() override { return false; }
    std::shared_ptr<interfaces::scene> scene() override { return {}; }
    void init() override
    {
        if (!m_inited)
            note("init");
        m_inited = true;
    }
    bool check_config(const std::string& config) override { return config == "same"; }
    void apply_config(const std::string& config) override { note("apply_config " + config); }
    void cancel_load() noexcept override { m_cancelled = true; }
    bool load_cancelled() const { return m_cancelled; }
    void detach_from_player() override { note("detach_from_player"); }

private:
    void note(const std::string& call) { m_world.note("[" + m_url + "] " + call); }
    fake_recipe recipe()
    {
        auto it = m_world.recipes.find(m_url);
        return it == m_world.recipes.end() ? fake_recipe{} : it->second;
    }

    fake_world& m_world;
    std::string m_url;
    std::atomic<std::int32_t> m_state{0};
    std::atomic<bool> m_cancelled{false};
    int m_units = 0;
    bool m_inited = false;
};

inline effect_context_factory fake_world::factory()
{
    return [this](const effect_context_arguments& a) -> std::shared_ptr<effect_context> {
        note("[" + a.url + "] construct");
        events = &a.events;
        videos = &a.video;
        if (constructions_to_fail > 0) {
            --constructions_to_fail;
            throw std::runtime_error("cannot construct");
        }
        auto context = std::make_shared<fake_effect_context>(*this, a.url);
        made.push_back(context);
        return context;
    };
}

} // namespace zvl::test
