#include "zvl/scene/internal/assets/images/procedural_textures/background_video.hpp"

#include "zvl/scene/internal/assets/images/image.hpp"

#include <zvl/utils/log.hpp>

namespace zvl::assets {

namespace {

constexpr const char* k_no_playback = "video backgrounds are not available in this build";
const log_tag k_tag("camera_composer");

// Stands in for the video asset where this build has no video playback:
// every load fails at once, and the texture stays empty.
class unavailable_video final : public image,
                                public background_video,
                                public std::enable_shared_from_this<unavailable_video> {
public:
    unavailable_video(std::string name, fxr_render_engine* engine) : image(std::move(name), engine, true) {}

    interfaces::image_type get_type() const override { return interfaces::image_type::video; }
    std::shared_ptr<interfaces::image> as_image() override { return shared_from_this(); }
    std::shared_ptr<interfaces::video> as_video() override { return nullptr; }

    void load(const std::string&, std::shared_ptr<video_loading_listener> listener) override { fail(listener); }
    void load_by_fd(int, std::shared_ptr<video_loading_listener> listener) override { fail(listener); }
    std::optional<bool> take_loading_result() override
    {
        m_listener.reset();
        return std::exchange(m_result, std::nullopt);
    }
    void update(const frame_data&) override
    {
        if (!m_result)
            return;
        m_result.reset();
        if (auto listener = std::exchange(m_listener, nullptr))
            listener->on_loading_result(false);
    }
    bool has_image() const override { return false; }
    std::pair<std::int32_t, std::int32_t> frame_size() const override { return {0, 0}; }
    void set_looped(bool) override {}
    void play() override {}
    void decode_next_frame() override {}

private:
    void fail(std::shared_ptr<video_loading_listener> listener)
    {
        log_error(k_tag, "%s", k_no_playback);
        m_listener = std::move(listener);
        m_result = false;
    }

    std::shared_ptr<video_loading_listener> m_listener;
    std::optional<bool> m_result;
};

} // namespace

std::shared_ptr<background_video> make_background_video(const std::string& name, fxr_render_engine& engine,
                                                        resource_context*, video_player&)
{
    return std::make_shared<unavailable_video>(name, &engine);
}

} // namespace zvl::assets
