#pragma once

// An effect context over the player's real event manager, audio manager
// (silent) and video player, reading effect folders through the resource
// manager, with a GPU back end that records what the context asks of it.

#include "null_gpu.hpp"

#include <zvl/audio_player/audio_manager.hpp>
#include <zvl/audio_player/video_player.hpp>
#include <zvl/effect_player/internal/effect/scene_effect_context.hpp>
#include <zvl/effect_player/internal/gyroscope.hpp>
#include <zvl/scene/asset_manager.hpp>
#include <zvl/scene/scene.hpp>
#include <zvl/test_support/log_recorder.hpp>
#include <zvl/test_support/temp_folder.hpp>
#include <zvl/types/event_manager.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/utils/resource_manager.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zvl::test {

// Keeps what the context asks of its back end, in order, in `journal`.
class journal_gpu final : public null_gpu {
public:
    explicit journal_gpu(std::vector<std::string>& journal) : m_journal(journal) {}

    void resize(std::uint32_t width, std::uint32_t height) override
    {
        m_journal.push_back("back end resize " + std::to_string(width) + "x" + std::to_string(height));
    }
    bool read_pixels(std::span<std::uint8_t> pixels) override
    {
        read_sizes.push_back(pixels.size());
        return true;
    }
    std::uint32_t read_pixel(std::uint64_t, std::uint32_t, std::uint32_t) override { return pixel_value; }

    std::vector<std::size_t> read_sizes;
    std::uint32_t pixel_value = 0xAABBCCDDu;

private:
    std::vector<std::string>& m_journal;
};

struct recorded_errors final : interfaces::error_listener {
    void on_error(const std::string& domain, const std::string& message) override
    {
        errors.emplace_back(domain, message);
        threads.push_back(std::this_thread::get_id());
    }
    std::vector<std::pair<std::string, std::string>> errors;
    std::vector<std::thread::id> threads;
};

class effect_context_test : public ::testing::Test {
protected:
    effect_context_test()
    {
        resources.add_url_scheme_handler("file");
        resources.add_resource_path("file:///");
        resources.add_resource_path(std::string("file://") + ZVL_BUILTIN_RESOURCES_DIR);
        resources.set_use_cache(false);
        error_listeners.add(errors);
        std::filesystem::create_directories(effect_folder());
    }

    std::filesystem::path effect_folder() const { return folder.path() / "effect"; }

    void write(const std::string& name, const std::string& text) const
    {
        const auto path = effect_folder() / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    // A context for `url`, initialised, its render engine building the
    // journal back end.
    std::unique_ptr<scene_effect_context> make(const std::string& url, size effect_size = {720, 1280},
                                               size surface_size = {0, 0})
    {
        auto made = std::make_unique<scene_effect_context>(url, events, videos, sounds, gyro, error_listeners, surface,
                                                           interfaces::render_backend_type::opengl, effect_size,
                                                           surface_size, true);
        made->init();
        scene_of(*made).render_engine().set_gpu_factory([this](const fxr_render_engine::gpu_request&) {
            journal.push_back("render build");
            auto gpu_made = std::make_unique<journal_gpu>(journal);
            gpu = gpu_made.get();
            return gpu_made;
        });
        return made;
    }

    // make, load and activate with the effect size and a 0 x 0 surface:
    // the effect folder with `config` as its configuration text, or the
    // built-in empty effect when `config` is empty.
    std::unique_ptr<scene_effect_context> running(const std::string& config = {}, size effect_size = {720, 1280})
    {
        auto made = make(config.empty() ? std::string() : effect_folder().string(), effect_size);
        made->load("", config);
        EXPECT_EQ(made->state(), 2) << (errors->errors.empty() ? "" : errors->errors.back().second);
        made->activate(effect_size.width, effect_size.height, 0, 0);
        return made;
    }

    static zvl::scene& scene_of(scene_effect_context& context) { return static_cast<zvl::scene&>(*context.scene()); }

    temp_folder folder;
    resource_manager resources;
    event_manager events;
    video_player videos;
    audio_manager sounds{false};
    gyroscope gyro;
    zvl::error_listeners error_listeners;
    std::shared_ptr<recorded_errors> errors = std::make_shared<recorded_errors>();
    render_surface surface;
    std::vector<std::string> journal;
    journal_gpu* gpu = nullptr;
};

// A configuration with a scene script whose entry file is `script`.
inline std::string scripted_config()
{
    return R"({"scene": "scripted", "script": {"type": "scene", "entry_point": "main.js"}})";
}

} // namespace zvl::test

namespace zvl::test {

// Hands each script result to a function.
class recording_callback final : public interfaces::js_callback {
public:
    explicit recording_callback(std::function<void(const std::string&)> fn) : m_fn(std::move(fn)) {}
    void on_result(const std::string& result) override { m_fn(result); }

private:
    std::function<void(const std::string&)> m_fn;
};

} // namespace zvl::test
