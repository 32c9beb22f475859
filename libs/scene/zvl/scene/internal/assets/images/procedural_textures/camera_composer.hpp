#pragma once

#include "zvl/scene/internal/assets/images/procedural_textures/background_blur.hpp"
#include "zvl/scene/internal/assets/images/procedural_textures/background_video.hpp"
#include "zvl/scene/internal/assets/images/procedural_textures/camera_pass_variants.hpp"
#include "zvl/scene/internal/assets/images/procedural_textures/procedural_texture.hpp"

#include "zvl/fxr/frame_resources.hpp"

#include <zvl/interfaces/camera_composer.hpp>
#include <zvl/utils/resource_manager.hpp>

#include <array>
#include <functional>
#include <optional>
#include <utility>

namespace zvl {

class full_image_t;
class video_player;

namespace assets {

class attachment;
class camera_material;
class camera_texture;
class mesh;
class render_target;
class segmentation_mask;
class texture;
class vbg_material;

// The camera picture of each frame as an image: uploads the camera planes,
// converts them in its own pass and, by background mode, keeps the
// background (0), lets it show through (1), blurs it (2) or replaces it
// (3) with a picture, a video or a colour. Its output is one of its
// attachments. Render thread.
class camera_composer final : public procedural_texture, public interfaces::camera_composer {
public:
    // Background modes.
    static constexpr std::int32_t k_keep = 0;
    static constexpr std::int32_t k_transparent = 1;
    static constexpr std::int32_t k_blur = 2;
    static constexpr std::int32_t k_replace = 3;

    using video_factory = std::function<std::shared_ptr<background_video>(
        const std::string& name, fxr_render_engine& engine, resource_context* context, video_player& player)>;

    // The context (the effect's) must outlive the composer.
    camera_composer(const std::string& name, fxr_render_engine& engine, resource_context* context, video_player& player,
                    const video_factory& make_video = make_background_video);
    ~camera_composer() override;

    std::int64_t get_texture_handle() const override;
    // Uploads the frame's camera planes, updates the camera material, the
    // mask and the background video; a frame without a camera image
    // changes nothing, and so does one that comes while nothing shows the
    // composer (no material samples it and the last frame did not draw
    // it).
    void update(const frame_data& frame) override;
    render_commands_encoder* get_commands_encoder(fxr_resources_manager& resources) override;
    std::shared_ptr<interfaces::camera_composer> as_camera_composer() override;

    void enable_blur(bool enable) override;
    void set_blur_radius(std::int32_t radius) override;
    bool set_background_image(const std::string& path, bool autoplay, bool loop) override;
    void set_background_image_by_fd(std::int32_t fd) override;
    void set_background_video_by_fd(std::int32_t fd, bool autoplay, bool loop) override;
    void set_background_color(float r, float g, float b, float a) override;
    void set_clear_color(float r, float g, float b, float a) override;
    void set_bg_transparency_factor(float factor) override;
    void set_rotation(float rotation) override;
    void set_scale(float x, float y) override;
    void set_content_mode(std::int32_t content_mode) override;
    void enable_filter(bool enable) override;
    std::shared_ptr<interfaces::image> get_background_image() override;
    std::shared_ptr<interfaces::video> get_background_video() override;

    // Every mode change goes through here: it drops the settings held for a
    // loading video, adjusts the encoder's passes, resets the camera alpha
    // (except for mode 1) and rebinds the composer in the materials that
    // sample it.
    void set_background_mode(std::int32_t mode);
    // Binds the video, applies the held settings in a fixed order and
    // switches to mode 3.
    void apply_background_video();

    std::int32_t background_mode() const noexcept { return m_mode; }
    bool video_pending() const noexcept { return m_video_pending; }

    // The sub-assets, for the render engine and tests.
    const std::array<std::shared_ptr<camera_texture>, 5>& planes() const noexcept { return m_planes; }
    const std::shared_ptr<segmentation_mask>& background_mask() const noexcept { return m_mask; }
    // Holds the camera parameters for every program of the camera pass.
    const std::shared_ptr<camera_material>& camera_pass_material() const noexcept { return m_camera_material; }
    // The program the camera pass draws with: the generic one until a
    // frame has been taken, then the variant for the last frame's plane
    // layout and camera alpha.
    const std::shared_ptr<camera_material>& camera_draw_material() const noexcept { return m_camera_draw; }
    const std::shared_ptr<attachment>& camera_attachment() const noexcept { return m_camera_attachment; }
    const std::shared_ptr<render_target>& camera_target() const noexcept { return m_camera_target; }
    background_blur& blur() noexcept { return m_blur; }
    const std::shared_ptr<texture>& background_texture() const noexcept { return m_background_texture; }
    const std::shared_ptr<background_video>& video() const noexcept { return m_video; }
    const std::shared_ptr<vbg_material>& background_material() const noexcept { return m_background_material; }
    const std::shared_ptr<attachment>& background_attachment() const noexcept { return m_background_attachment; }
    const std::shared_ptr<render_target>& background_target() const noexcept { return m_background_target; }

    class commands_encoder;

private:
    struct look_settings {
        std::optional<bool> filter;
        std::optional<float> transparency;
        std::optional<float> rotation;
        std::optional<std::pair<float, float>> scale;
        std::optional<std::int32_t> content_mode;
        std::optional<std::array<float, 4>> clear_color;
    };

    void apply_image();
    // Draws the camera pass of the frames to come with the program for
    // this picture's layout and the camera alpha just set.
    void select_camera_program(const full_image_t& camera);
    // After a video load: hands an outcome already known to the listener,
    // else waits for the video's first frame. False for a failure.
    bool follow_video_load(const std::shared_ptr<video_loading_listener>& listener);
    std::shared_ptr<video_loading_listener> make_listener(bool autoplay, bool loop);

    std::array<std::shared_ptr<camera_texture>, 5> m_planes; // Y, U, V, UV, RGBA
    std::shared_ptr<segmentation_mask> m_mask;
    resource_context m_empty_context; // for sub-assets that read no effect files
    std::shared_ptr<mesh> m_mesh;
    std::shared_ptr<camera_material> m_camera_material;
    std::unique_ptr<camera_pass_variants> m_camera_variants;
    std::shared_ptr<camera_material> m_camera_draw;
    // The camera program's sampler of the full-size plane (none until a
    // frame is taken) and whether it reads the nearest texel.
    std::uint32_t m_full_plane_sampler = ::zvl::fxr::no_handler;
    bool m_full_plane_nearest = false;
    std::shared_ptr<attachment> m_camera_attachment;
    std::shared_ptr<render_target> m_camera_target;
    std::unique_ptr<commands_encoder> m_encoder;
    background_blur m_blur;
    std::shared_ptr<texture> m_background_texture;
    std::shared_ptr<background_video> m_video;
    std::shared_ptr<vbg_material> m_background_material;
    std::shared_ptr<attachment> m_background_attachment;
    std::shared_ptr<render_target> m_background_target;
    look_settings m_pending;
    std::int32_t m_mode = k_keep;
    bool m_video_pending = false;
};

} // namespace assets
} // namespace zvl
