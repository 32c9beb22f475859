/*
 * Turns each entry of the "media" assets section into an audio track or a video made by the
 * scene's asset manager under the entry's key. Both kinds end up behind one interfaces::media
 * pointer, so the range, loop and play settings are applied by the same code once the
 * kind-specific set-up and load are done. Videos are also registered in m_images, where other
 * sections find them by name like any image. Playback does not start here: it is pushed on the
 * activation queue and runs when that queue is drained.
 */
#include "zvl/scene/scene.hpp"

#include "zvl/scene/internal/scene_errors.hpp"
#include "zvl/scene/internal/scene_json_deserializer_1/json_reading.hpp"
#include "zvl/scene/internal/scene_json_deserializer_1/scene_json_deserializer_1.hpp"

#include <zvl/interfaces/asset_manager.hpp>
#include <zvl/interfaces/audio_track.hpp>
#include <zvl/interfaces/image.hpp>
#include <zvl/interfaces/media.hpp>
#include <zvl/interfaces/video.hpp>
#include <zvl/utils/errors.hpp>

#include <stdexcept>

namespace zvl {

namespace {

using namespace config_reading;

namespace errors = scene_errors::media;

// Playback starts after the scripts and the render set-up of activation.
constexpr std::int32_t k_play_phase = 2;

// The filtering words a video takes; any other word leaves its filtering
// as it is.
constexpr word<interfaces::texture_filtering_mode> k_video_filtering_words[] = {
    {"point", interfaces::texture_filtering_mode::point}, {"linear", interfaces::texture_filtering_mode::linear}};

// Whether the file opened shows in the video itself; the reader has nothing
// to do with the outcome.
class video_loading_result_listener_impl final : public interfaces::video_loading_result_listener {
public:
    void on_loading_result(bool) override {}
};

} // namespace

void scene_json_deserializer_1::get_media(const nlohmann::json& root, activation_queue& queue)
{
    const nlohmann::json* section = config_reading::find_asset_section(root, "media", errors::k_assets_line);
    if (section == nullptr)
        return;
    auto manager = m_scene->get_asset_manager();

    for (const auto& item : section->items()) {
        const std::string name = item.key();
        const nlohmann::json& value = item.value();
        const nlohmann::json* type_member = find_member(value, "type");
        if (type_member == nullptr)
            raise<std::runtime_error>(k_source, errors::k_no_type_line, errors::k_no_type + name);
        // A "type" that is not a string fails with the JSON library's type error; an unknown word
        // fails in the last branch below. Either way the entries already handled keep their media
        // and their queued play actions.
        const std::string type = type_member->get<std::string>();
        const nlohmann::json* file = find_member(value, "file_name");

        std::shared_ptr<interfaces::media> media;
        if (type == "audio") {
            auto track = manager->create_audio_track(name);
            media = track->as_media();
            if (file != nullptr) {
                // A sound that does not decode leaves the track silent and
                // the effect loads; a name the effect cannot serve fails.
                try {
                    track->load(file->get<std::string>());
                } catch (const resource_loading_error& e) {
                    log_info(tag(), "%s", e.what());
                }
            }
        } else if (type == "video") {
            auto image = manager->create_image(name, interfaces::image_type::video);
            auto video = image->as_video();
            media = video->as_media();
            config_reading::mark_serializable(image);
            // emplace leaves an existing entry alone, so if the name is already in m_images,
            // lookups by name keep finding the earlier image.
            m_images.emplace(name, image);
            if (const nlohmann::json* filtering = find_member(value, "filtering"))
                if (const auto* mode = lookup(k_video_filtering_words, filtering->get<std::string>()))
                    video->set_filtering(static_cast<std::int32_t>(*mode));
            // Without "file_name" the video still exists, is registered and takes the settings
            // below; it just has nothing loaded.
            if (file != nullptr)
                video->load(file->get<std::string>(), std::make_shared<video_loading_result_listener_impl>());
        } else {
            raise<std::runtime_error>(k_source, errors::k_bad_type_line, errors::k_bad_type + type);
        }

        const nlohmann::json* play = find_member(value, "play");
        const nlohmann::json* looped = find_member(value, "looped");
        if (const nlohmann::json* from = find_member(value, "from"))
            media->set_start_position(from->get<float>());
        if (const nlohmann::json* to = find_member(value, "to"))
            media->set_end_position(to->get<float>());
        if (looped != nullptr)
            media->set_looped(looped->get<bool>());
        // The action captures the shared pointer by value, which keeps the media alive until
        // run_activation_phase reaches phase 2. A "play" of false queues nothing, the same as
        // leaving the key out.
        if (play != nullptr && play->get<bool>())
            queue.push({k_play_phase, [media] { media->play(); }});
    }
}

} // namespace zvl
