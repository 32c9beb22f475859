#pragma once

// An asset manager over a recording render engine, with an effect folder
// and a resource folder served by the resource manager.

#include "render_test_support.hpp"

#include <zvl/audio_player/audio_manager.hpp>
#include <zvl/audio_player/video_player.hpp>
#include <zvl/scene/asset_manager.hpp>
#include <zvl/scene/internal/assets/images/image.hpp>
#include <zvl/scene/fxr_render_engine.hpp>
#include <zvl/test_support/temp_folder.hpp>
#include <zvl/utils/file_reading.hpp>
#include <zvl/utils/gcd_scheduler.hpp>
#include <zvl/utils/resource_manager.hpp>

#include <filesystem>
#include <fstream>
#include <zvl/scene/internal/render/fxr_renderer/builders/assets_builder.hpp>

namespace zvl::test {

// An image kind of no interest of its own: no texture, every conversion
// refused.
class plain_image final : public assets::image {
public:
    explicit plain_image(fxr_render_engine* engine, bool with_texture = false)
        : assets::image("plain", engine, with_texture)
    {}
    interfaces::image_type get_type() const override { return interfaces::image_type::texture; }
};

// Sets the per-image pixel budget for a fixture's life. An effect's image
// budget is two images at that budget as 4-byte pixels, fixed when its
// render engine is made: a fixture that lists this base before the one
// making the engine gets an effect of 8 * `pixels` bytes.
class scoped_pixel_budget {
public:
    explicit scoped_pixel_budget(std::uint64_t pixels) : m_before(image_pixel_budget())
    {
        set_image_pixel_budget(pixels);
    }
    ~scoped_pixel_budget() { set_image_pixel_budget(m_before); }
    scoped_pixel_budget(const scoped_pixel_budget&) = delete;
    scoped_pixel_budget& operator=(const scoped_pixel_budget&) = delete;

private:
    std::uint64_t m_before;
};

struct fixed_surface final : asset_manager_delegate {
    std::pair<std::uint32_t, std::uint32_t> get_surface_size() override { return {640, 480}; }
};

class assets_fixture : public ::testing::Test {
protected:
    assets_fixture() : manager(surface, videos, sounds, context)
    {
        resources.add_url_scheme_handler("file");
        resources.add_resource_path("file:///");
        resources.add_resource_path("file://" + resource_folder().string());
        resources.set_use_cache(false);
        context.prefixes.insert("file://" + effect_folder().string());
        std::filesystem::create_directories(effect_folder());
        std::filesystem::create_directories(resource_folder());
        manager.set_render_engine(&r.engine);
    }
    // Resources decode on the process-wide queue and read through the
    // resource manager; let them finish before the manager goes.
    ~assets_fixture() override { gcd_scheduler::instance().wait_idle(); }

    std::filesystem::path effect_folder() const { return folder.path() / "effect"; }
    std::filesystem::path resource_folder() const { return folder.path() / "resources"; }

    static void write(const std::filesystem::path& path, const std::string& text)
    {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    textures_builder& textures() { return r.engine.get_assets_builder().get_backend_context().get_textures_builder(); }
    ::zvl::fxr::frame_resources& frame() { return r.engine.get_assets_builder().get_resources(); }

    temp_folder folder;
    resource_manager resources;
    resource_context context;
    fixed_surface surface;
    recording_engine r;
    video_player videos;
    audio_manager sounds{false};
    asset_manager manager;
};

} // namespace zvl::test
