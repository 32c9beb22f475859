/*
 * Runs one effect player against a fixed synthetic camera picture and gathers the errors it gives
 * rise to in one list. The constructor brings up the GL context, the library and the player in
 * that order, and the destructor takes them down. Each library call that reports through error()
 * leaves its failure in a single slot, which collect() empties into the list; the two callbacks
 * append to the same list under the mutex. Drawing pushes a picture and repeats the draw until
 * that picture or a newer one is shown.
 */
#include "player_session.hpp"

#include <zvl/utils/gl_functions_hook.hpp>

#include <zvl/fxr/gl/gl_loader.hpp>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace zvl::test {

namespace {

constexpr int k_log_error_level = 3;
// A frame a hostile effect makes slow must still come within this time; the
// child's own time limit stays the last word.
constexpr auto k_frame_deadline = std::chrono::seconds(8);
// A camera delivers at least this often; the player may wait for a newer
// picture before it draws.
constexpr auto k_camera_period = std::chrono::milliseconds(33);

// Tightly packed RGBA rows, 64 * 64 * 4 = 16384 bytes. The factor 4 keeps x and y within a byte
// (63 * 4 = 252); the pixel at x = 10, y = 20 is 40, 80, (70 + 260) % 256 = 74, 255.
std::vector<std::uint8_t> camera_picture()
{
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < player_session::k_size; ++y)
        for (int x = 0; x < player_session::k_size; ++x)
            for (int c : {x * 4, y * 4, (x * 7 + y * 13) % 256, 255})
                pixels.push_back(static_cast<std::uint8_t>(c));
    return pixels;
}

} // namespace

player_session::player_session()
{
    m_context = std::make_unique<gl_context>();
    set_gl_functions_loader(&gl::load_functions);
    const char* paths[] = {ZVL_TEST_DATA_DIR, ZVL_BUILTIN_RESOURCES_DIR, nullptr};
    m_utility = zvl_utility_manager_init(paths, error());
    if (m_utility == nullptr)
        throw std::runtime_error("zvl_utility_manager_init failed");
    zvl_utility_manager_set_log_record_callback(m_utility, on_log, k_log_error_level, this, error());
    zvl_effect_player_set_render_backend(zvl_render_backend_type_opengl, error());
    zvl_effect_player_load_gl_functions(error());
    zvl_effect_player_configuration_t configuration{};
    configuration.fx_width = k_size;
    configuration.fx_height = k_size;
    configuration.audio_off = true;
    m_player = zvl_effect_player_create(&configuration, error());
    if (m_player == nullptr)
        throw std::runtime_error("zvl_effect_player_create failed");
    zvl_effect_player_surface_created(m_player, k_size, k_size, error());
    // Every draw shows the newest pushed picture without waiting for its
    // recognition, so a frame count follows draws.
    zvl_effect_player_set_render_consistency_mode(m_player, 2, error());
    m_manager = zvl_effect_player_get_effect_manager(m_player, error());
    if (m_manager == nullptr)
        throw std::runtime_error("zvl_effect_player_get_effect_manager failed");
    m_error_listener = zvl_effect_manager_add_error_listener(m_manager, on_error, this, error());
    m_target = std::make_unique<gl_offscreen_target>(*m_context, k_size, k_size);
    // Calls without a null check of their own, such as the surface creation, show their failure
    // only here; the slot may still hold the last one.
    collect();
    if (!m_errors.empty())
        throw std::runtime_error("set-up failed: " + m_errors.front());
}

player_session::~player_session()
{
    if (m_player != nullptr) {
        zvl_effect_manager_remove_error_listener(m_manager, m_error_listener, nullptr);
        zvl_effect_player_surface_destroyed(m_player, nullptr);
        zvl_effect_player_destroy(m_player);
    }
    // Members are destroyed only after this body, so without the reset the target would outlive
    // the utility manager. The context is still alive here.
    m_target.reset();
    zvl_utility_manager_release(m_utility);
    zvl_error_destroy(m_pending);
}

// Every call shares this one slot, so the pointer is good for a single call.
zvl_error** player_session::error()
{
    collect();
    return &m_pending;
}

// Only the list is guarded by the mutex, not the slot, so error(), errors() and the drawing belong
// on one thread. The text is copied before the error that holds it is destroyed.
void player_session::collect()
{
    if (m_pending == nullptr)
        return;
    std::string message = zvl_error_get_message(m_pending);
    zvl_error_destroy(m_pending);
    m_pending = nullptr;
    std::lock_guard lock(m_mutex);
    m_errors.push_back(std::move(message));
}

// A null message is still recorded, as an empty string, because draw_frames() looks at whether the
// list has entries.
void player_session::on_error(const char*, const char* message, void* user_data)
{
    auto* self = static_cast<player_session*>(user_data);
    std::lock_guard lock(self->m_mutex);
    self->m_errors.emplace_back(message != nullptr ? message : "");
}

void player_session::on_log(int severity, const char*, const char* text, void* user_data)
{
    if (severity < k_log_error_level)
        return;
    auto* self = static_cast<player_session*>(user_data);
    std::lock_guard lock(self->m_mutex);
    self->m_errors.emplace_back(text != nullptr ? text : "");
}

zvl_effect* player_session::load(const std::filesystem::path& effect)
{
    m_effect = zvl_effect_manager_load_effect(m_manager, effect.c_str(), error());
    return m_effect;
}

zvl_effect* player_session::load_async(const std::filesystem::path& effect)
{
    m_effect = zvl_effect_manager_load_effect_async(m_manager, effect.c_str(), error());
    return m_effect;
}

std::vector<std::string> player_session::errors()
{
    collect();
    std::lock_guard lock(m_mutex);
    return m_errors;
}

std::string player_session::draw_one()
{
    static const std::vector<std::uint8_t> pixels = camera_picture();
    const zvl_image_format_t format{k_size, k_size, zvl_camera_orientation_deg_0, false, 0};
    auto push = [&] {
        zvl_full_image* image =
            zvl_full_image_from_bpc8_img(format, zvl_pixel_format_rgba, pixels.data(), k_size * 4, error());
        zvl_effect_player_push_frame(m_player, image, error());
        zvl_full_image_release(image);
        return ++m_pushed;
    };
    const std::int64_t number = push();
    auto pushed_at = std::chrono::steady_clock::now();
    // Counted from the first push; later pushes move pushed_at but not this limit. It is checked
    // only after a draw returns, so it cannot interrupt one that blocks.
    const auto deadline = pushed_at + k_frame_deadline;
    for (;;) {
        m_target->bind_draw();
        const std::int64_t drawn = zvl_effect_player_draw(m_player, error());
        if (drawn >= number)
            return {};
        const auto now = std::chrono::steady_clock::now();
        if (now > deadline)
            return "frame " + std::to_string(number) + " was not drawn within " +
                   std::to_string(std::chrono::duration_cast<std::chrono::seconds>(k_frame_deadline).count()) + " s";
        // An older frame was drawn, so the next picture follows at once; a negative result waits
        // out the camera period. Waiting for 5 and getting 4 pushes 6, and drawing either 5 or 6
        // then ends the loop.
        if (drawn >= 0 || now - pushed_at >= k_camera_period) {
            push();
            pushed_at = now;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::string player_session::draw_frames(int count, int after_error)
{
    int error_seen_at = -1;
    for (int i = 0; i < count; ++i) {
        if (std::string complaint = draw_one(); !complaint.empty())
            return complaint;
        ++m_frames_drawn;
        collect();
        bool any_error = false;
        {
            std::lock_guard lock(m_mutex);
            any_error = !m_errors.empty();
        }
        if (error_seen_at < 0 && any_error)
            error_seen_at = m_frames_drawn;
        // With after_error 3, an error first seen at frame 5 ends the run after frame 8; with 0 it
        // ends at frame 5. The list is never cleared, so an error from before this call counts
        // from its first frame.
        if (error_seen_at >= 0 && m_frames_drawn - error_seen_at >= after_error)
            break;
    }
    return {};
}

} // namespace zvl::test
