#pragma once

// A host of the library inside a child process: the process-wide set-up, a
// headless GL context with a 64x64 target, a player drawing every pushed
// picture at once, and every error the host is told about, from the calls'
// error out-parameters, the effect manager's error listener and the log
// records of level ERROR.

#include <zvl/c_api.h>
#include <zvl/test_support/gl_context.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zvl::test {

class player_session {
public:
    static constexpr int k_size = 64;

    // Throws std::runtime_error when a step of the set-up fails.
    player_session();
    ~player_session();

    player_session(const player_session&) = delete;
    player_session& operator=(const player_session&) = delete;

    // The error slot for the next call; whatever the previous call stored
    // there is collected first.
    zvl_error** error();

    zvl_effect_player* player() const { return m_player; }
    zvl_effect_manager* manager() const { return m_manager; }
    zvl_effect* effect() const { return m_effect; }

    zvl_effect* load(const std::filesystem::path& effect);
    zvl_effect* load_async(const std::filesystem::path& effect);

    // Pushes the camera picture and draws until it is shown, `count` times;
    // stops early once an error has been reported and `after_error` further
    // frames were drawn. Returns a complaint, empty when every frame drew.
    std::string draw_frames(int count, int after_error);
    int frames_drawn() const { return m_frames_drawn; }
    // The target's pixels as the last frame left them, bottom row first.
    std::vector<std::uint8_t> picture() const { return m_target->read_rgba(); }

    // Every error message so far, in the order received per source.
    std::vector<std::string> errors();

private:
    static void on_error(const char* domain, const char* message, void* user_data);
    static void on_log(int severity, const char* tag, const char* text, void* user_data);
    void collect();
    std::string draw_one();

    std::unique_ptr<gl_context> m_context;
    std::unique_ptr<gl_offscreen_target> m_target;
    zvl_utility_manager* m_utility = nullptr;
    zvl_effect_player* m_player = nullptr;
    zvl_effect_manager* m_manager = nullptr;
    zvl_effect* m_effect = nullptr;
    std::uint64_t m_error_listener = 0;
    zvl_error* m_pending = nullptr;
    std::int64_t m_pushed = 0;
    int m_frames_drawn = 0;
    std::mutex m_mutex;
    std::vector<std::string> m_errors;
};

} // namespace zvl::test
