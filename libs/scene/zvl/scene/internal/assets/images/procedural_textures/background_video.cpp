/*
 * Provides two forms of a composer's background video and picks one by whether a resource context
 * was given: a wrapper around a video asset, or a placeholder whose loads fail. Both keep a
 * failure instead of reporting it from inside load. The caller can collect it with
 * take_loading_result right after the call, or let the next update hand it to the listener.
 * Collecting drops the stored listener, and telling it is then up to the caller, so a kept failure
 * is reported by one route only.
 */
#include "zvl/scene/internal/assets/images/procedural_textures/background_video.hpp"

#include "zvl/scene/internal/assets/images/image.hpp"
#include "zvl/scene/internal/assets/images/video.hpp"

#include <zvl/utils/log.hpp>

#include <exception>

namespace zvl::assets {

namespace {

constexpr const char* k_no_playback = "video backgrounds need a resource context";
constexpr const char* k_failed_to_load = "Failed to load %s: %s";
const log_tag k_tag("camera_composer");

// Passes a video's loading result on to the composer's listener.
class forwarded_loading_listener final : public interfaces::video_loading_result_listener {
public:
    explicit forwarded_loading_listener(std::shared_ptr<video_loading_listener> target) : m_target(std::move(target)) {}
    void on_loading_result(bool success) override
    {
        // A load may come without a listener; the wrapper is handed to the video all the same, so
        // a null target is caught here.
        if (m_target)
            m_target->on_loading_result(success);
    }

private:
    std::shared_ptr<video_loading_listener> m_target;
};

// The composer's view of a video asset decoded by the effect's player.
class video_background final : public background_video {
public:
    video_background(std::string name, fxr_render_engine& engine, const resource_context& context, video_player& player)
        : m_video(std::make_shared<video>(std::move(name), &engine, context, player))
    {}

    // One asset serves both as the texture that materials bind and as the video that scripts see.
    std::shared_ptr<interfaces::image> as_image() override { return m_video; }
    std::shared_ptr<interfaces::video> as_video() override { return m_video; }

    // A file the effect cannot serve is a failed load, known at once.
    void load(const std::string& path, std::shared_ptr<video_loading_listener> listener) override
    {
        // Without this, the next update would report an old refusal although a newer load is under
        // way.
        m_refused.reset();
        try {
            // The wrapper gets a copy of the listener, because the catch block still needs it.
            m_video->load(path, std::make_shared<forwarded_loading_listener>(listener));
        } catch (const std::exception& e) {
            log_error(k_tag, k_failed_to_load, path.c_str(), e.what());
            // A listener held here is itself the mark of a failed load; there is no separate flag.
            m_refused = std::move(listener);
        }
    }
    void load_by_fd(int fd, std::shared_ptr<video_loading_listener> listener) override
    {
        // Unlike load, this lets an exception through to the caller, so the listener need not be
        // kept and can be moved.
        m_refused.reset();
        m_video->load_by_fd(fd, std::make_shared<forwarded_loading_listener>(std::move(listener)));
    }
    std::optional<bool> take_loading_result() override
    {
        // A refusal answers before the video is asked. The listener is released without being
        // called, which leaves that to the caller.
        if (m_refused) {
            m_refused.reset();
            return false;
        }
        return m_video->take_loading_result();
    }
    void update(const frame_data& frame) override
    {
        // The member is emptied before the call, so a load started from the callback can store its
        // own refusal without having it wiped.
        if (auto refused = std::exchange(m_refused, nullptr))
            refused->on_loading_result(false);
        m_video->update(frame);
    }
    bool has_image() const override { return m_video->has_image(); }
    std::pair<std::int32_t, std::int32_t> frame_size() const override
    {
        return {m_video->get_width(), m_video->get_height()};
    }
    void set_looped(bool looped) override { m_video->set_looped(looped); }
    void play() override { m_video->play(); }
    void decode_next_frame() override { m_video->decode_next_frame(); }

private:
    std::shared_ptr<video> m_video;
    // The listener of a load refused before it started, until it hears so.
    std::shared_ptr<video_loading_listener> m_refused;
};

// Stands in for the video asset where no resource context is at hand:
// every load fails at once, and the texture stays empty.
class unavailable_video final : public image,
                                public background_video,
                                public std::enable_shared_from_this<unavailable_video> {
public:
    unavailable_video(std::string name, fxr_render_engine* engine) : image(std::move(name), engine, true) {}

    interfaces::image_type get_type() const override { return interfaces::image_type::video; }
    // shared_from_this needs a shared owner, which make_background_video provides through
    // make_shared.
    std::shared_ptr<interfaces::image> as_image() override { return shared_from_this(); }
    std::shared_ptr<interfaces::video> as_video() override { return nullptr; }

    void load(const std::string&, std::shared_ptr<video_loading_listener> listener) override { fail(listener); }
    void load_by_fd(int, std::shared_ptr<video_loading_listener> listener) override { fail(listener); }
    std::optional<bool> take_loading_result() override
    {
        // The listener goes together with the result, so a later update reports nothing, and a
        // second call here returns no value.
        m_listener.reset();
        return std::exchange(m_result, std::nullopt);
    }
    void update(const frame_data&) override
    {
        if (!m_result)
            return;
        // Result and listener are both cleared before the callback, so a load started from it
        // keeps its own outcome for the following update.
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
    // Both load calls end here. The listener is not called yet: the false in m_result waits for
    // take_loading_result or update, so a caller sees the same sequence as with a refused file.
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
                                                        resource_context* context, video_player& player)
{
    // Without a context no video asset is created, and the player stays unused.
    if (context != nullptr)
        return std::make_shared<video_background>(name, engine, *context, player);
    return std::make_shared<unavailable_video>(name, &engine);
}

} // namespace zvl::assets
