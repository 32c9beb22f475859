/*
 * Turns the newest recognizer output, or the last camera image, into one rendered frame and
 * reports its number, or -1 when nothing was drawn. Each draw() pops at most one recognized frame
 * into m_current_frame, updates the effects, then picks a rule from the consistency mode and the
 * pending activation. That rule and m_phase decide whether to draw the new frame, repeat the old
 * one or skip. m_mutex covers the effect manager and m_image_mutex the last input image; each is
 * taken for short stretches, so listeners run from draw() without either lock.
 */
#include "zvl/effect_player/effect_player.hpp"
#include "zvl/effect_player/internal/effect/effect_manager.hpp"

#include <zvl/platform/steady_clock.hpp>
#include <zvl/types/event_pool.hpp>
#include <zvl/utils/perf_meter.hpp>

namespace zvl {

namespace {

// strict draws a recognized frame once and skips otherwise, hold repeats the current frame while
// no new one has come, and direct draws on every call with the last input image put into the
// frame.
enum class draw_rule { strict, hold, direct };

using consistency_mode = effect_player::render_consistency_mode;

// The host's mode; a value that names no mode draws directly.
consistency_mode to_consistency_mode(std::int32_t value) noexcept
{
    // The comparison is made on integers, so an unknown number is never turned into an enum value
    // first.
    switch (value) {
    case static_cast<std::int32_t>(consistency_mode::strict):
        return consistency_mode::strict;
    case static_cast<std::int32_t>(consistency_mode::strict_direct_when_activating):
        return consistency_mode::strict_direct_when_activating;
    case static_cast<std::int32_t>(consistency_mode::hold):
        return consistency_mode::hold;
    case static_cast<std::int32_t>(consistency_mode::hold_direct_when_activating):
        return consistency_mode::hold_direct_when_activating;
    default:
        return consistency_mode::direct;
    }
}

// Render consistency mode and whether an activation is pending, to the rule
// of this draw.
draw_rule classify(consistency_mode mode, bool activation_pending)
{
    // For example, hold_direct_when_activating gives direct while an activation is pending and
    // goes back to hold once on_frame_data_processed has cleared the flags.
    switch (mode) {
    case consistency_mode::strict:
        return draw_rule::strict;
    case consistency_mode::strict_direct_when_activating:
        return activation_pending ? draw_rule::direct : draw_rule::strict;
    case consistency_mode::hold:
        return draw_rule::hold;
    case consistency_mode::hold_direct_when_activating:
        return activation_pending ? draw_rule::direct : draw_rule::hold;
    case consistency_mode::direct:
        break;
    }
    return draw_rule::direct;
}

// One meter per render thread.
utils::perf_meter& draw_meter()
{
    thread_local utils::perf_meter meter("ep_draw_with_frame_data");
    return meter;
}

} // namespace

// Both flags must be set: the effect is activated and its features are applied. The first frame
// processed in realtime mode after that clears them, which ends the pending state.
bool effect_player::activation_pending() const
{
    return m_effect_activated.load() && m_activation_features_applied.load();
}

std::int64_t effect_player::draw()
{
    calc_render_fps();
    if (m_drop_current_frame.exchange(false)) {
        frame_data empty;
        m_current_frame.swap(empty);
    }
    // Read before the pop, which overwrites the frame and its number. It becomes the awaited
    // number if this draw is the one that leaves direct drawing.
    std::uint64_t previous_number = m_current_frame.frame_number;
    bool popped = m_recognizer.engine().pop_frame_data(m_current_frame);
    {
        // Held for the update alone. The listeners called below run without it, and
        // draw_with_frame_data takes it again for the rendering.
        std::lock_guard lock(m_mutex);
        m_effect_manager->update(false);
    }

    draw_rule rule = classify(m_render_consistency_mode.load(), activation_pending());
    if (rule == draw_rule::direct) {
        m_phase = consistency_phase::direct;
        bool have_image;
        {
            std::lock_guard lock(m_image_mutex);
            have_image = m_last_input_image.has_value();
        }
        // The image is refreshed before the callbacks. While an activation is pending this also
        // empties the frame, so the callbacks then see an image without recognition results.
        if (have_image)
            refresh_activation_frame();
        if (popped) {
            call_recognizer_callbacks(m_current_frame);
            calc_recognizer_fps(m_current_frame);
        }
        return draw_with_frame_data(m_current_frame);
    }

    // Direct drawing stamps the frame with the newest input number, which can be ahead of the
    // recognizer. If 12 was drawn last, popped frames 10 and 11 are skipped with -1 and drawing
    // resumes at 12, so the picture does not jump back.
    if (m_phase == consistency_phase::direct) {
        m_phase = consistency_phase::catching_up;
        m_awaited_frame_number = previous_number;
    }
    if (m_phase == consistency_phase::catching_up) {
        if (!popped || m_current_frame.frame_number < m_awaited_frame_number)
            return -1;
        m_phase = consistency_phase::steady;
    }
    if (popped) {
        if (activation_pending())
            refresh_activation_frame();
        call_recognizer_callbacks(m_current_frame);
        calc_recognizer_fps(m_current_frame);
        return draw_with_frame_data(m_current_frame);
    }
    if (rule == draw_rule::strict)
        return -1;
    // Under hold, a frame that has an image is repeated unchanged; one without, such as after a
    // drop, first gets the last input image.
    if (m_current_frame.find_event<full_image_t>())
        return draw_with_frame_data(m_current_frame);
    bool have_image;
    {
        std::lock_guard lock(m_image_mutex);
        have_image = m_last_input_image.has_value();
    }
    if (have_image)
        refresh_activation_frame();
    return draw_with_frame_data(m_current_frame);
}

// Puts the last input image and its number into the current frame. Other events stay unless an
// activation is pending; then everything is dropped first, so results made before the activation
// are not drawn with it.
void effect_player::refresh_activation_frame()
{
    if (activation_pending()) {
        frame_data empty;
        m_current_frame.swap(empty);
    }
    event_ptr image;
    {
        std::lock_guard lock(m_image_mutex);
        if (!m_last_input_image)
            return;
        image = make_event<full_image_t>(*m_last_input_image);
        // Read under the same lock that process_video_frame_internal holds when it raises the
        // counter.
        m_current_frame.frame_number = m_frame_counter;
    }
    m_current_frame.set_event(std::move(image));
}

// Draws one frame and returns its number. Without an image, a usable surface or a current effect
// it returns -1. It takes m_mutex itself, after the cheaper checks.
std::int64_t effect_player::draw_with_frame_data(frame_data& frame)
{
    if (!frame.find_event<full_image_t>())
        return -1;
    if (m_surface_size.width == 0 || m_surface_size.height == 0) {
        log_warning(tag(), "Invalid surface size");
        return -1;
    }
    std::lock_guard lock(m_mutex);
    auto current = m_effect_manager->current_context();
    if (!current)
        return -1;
    const utils::perf_meter_scope measuring(draw_meter());
    current->run_render_tasks();
    // Tasks may switch the effect; draw whichever is current now.
    current = m_effect_manager->current_context();
    if (!current)
        return -1;
    current->draw(frame, m_surface_size.width, m_surface_size.height);
    return static_cast<std::int64_t>(frame.frame_number);
}

// Leaves m_current_frame and the consistency phase alone, so external frames can be drawn without
// disturbing the state draw() keeps.
std::int64_t effect_player::draw_with_external_frame_data(const std::shared_ptr<interfaces::frame_data>& frame)
{
    // A foreign frame is refused before anything happens; an empty pointer
    // still updates the effects.
    frame_data* own = frame ? &library_frame(frame.get(), "effect_player::draw_with_external_frame_data") : nullptr;
    calc_render_fps();
    {
        std::lock_guard lock(m_mutex);
        m_effect_manager->update(false);
    }
    if (!own)
        return -1;
    return draw_with_frame_data(*own);
}

void effect_player::draw_into_bound_framebuffer(std::int32_t width, std::int32_t height)
{
    std::lock_guard lock(m_mutex);
    if (auto current = m_effect_manager->current_context())
        current->draw_into_bound_framebuffer(width, height);
}

// Pixels and size are read under one lock, so they belong to the same effect. Without an effect
// the result comes back as constructed.
interfaces::frame_pixels effect_player::read_pixels()
{
    interfaces::frame_pixels pixels;
    std::lock_guard lock(m_mutex);
    if (auto current = m_effect_manager->current_context()) {
        pixels.format = static_cast<std::int32_t>(current->read_pixels(pixels.data));
        size fx = m_effect_manager->effect_size();
        pixels.width = fx.width;
        pixels.height = fx.height;
    }
    return pixels;
}

void effect_player::set_render_consistency_mode(std::int32_t mode)
{
    m_render_consistency_mode.store(to_consistency_mode(mode));
}

void effect_player::calc_render_fps()
{
    if (m_frame_duration_listeners.empty())
        return;
    std::uint64_t now = static_cast<std::uint64_t>(platform::steady_now_ns());
    std::uint64_t previous = m_previous_draw_time;
    m_previous_draw_time = now;
    // The first measured draw only starts the measurement.
    if (previous == 0 || now == previous)
        return;
    // Nanoseconds become seconds, and the average moves a tenth of the way to each new value: from
    // 0.040 s, a draw after 0.020 s gives 0.038 s.
    float dt = static_cast<float>(static_cast<double>(now - previous) / 1e9);
    m_render_frame_duration += 0.1f * (dt - m_render_frame_duration);
    float average = m_render_frame_duration;
    m_frame_duration_listeners.notify(
        [&](const auto& listener) { listener->on_render_frame_duration_changed(dt, average); });
}

// Smooths like calc_render_fps, but takes the duration the frame carries, so no earlier frame is
// needed. draw() calls it for newly popped frames, not for repeated ones.
void effect_player::calc_recognizer_fps(const frame_data& frame)
{
    float dt = static_cast<float>(static_cast<double>(frame.processing_duration) / 1e9);
    m_recognizer_frame_duration += 0.1f * (dt - m_recognizer_frame_duration);
    float average = m_recognizer_frame_duration;
    m_frame_duration_listeners.notify(
        [&](const auto& listener) { listener->on_recognizer_frame_duration_changed(dt, average); });
}

} // namespace zvl
