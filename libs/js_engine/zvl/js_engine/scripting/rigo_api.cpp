/*
 * Carries out the calls of a legacy effect script on the scene. Sounds and videos are looked up by
 * name in the scene's asset manager and driven through their media interface; sizes, masks and
 * world matrices come through the access object. Face and eye states take another path: the
 * setters store them here and the script's getters read the stored values, so a script sees what
 * the last update wrote.
 */
#include "zvl/js_engine/scripting/rigo_api.hpp"

#include "zvl/utils/log.hpp"

#include <zvl/interfaces/asset_manager.hpp>
#include <zvl/interfaces/audio_track.hpp>
#include <zvl/interfaces/component.hpp>
#include <zvl/interfaces/entity.hpp>
#include <zvl/interfaces/image.hpp>
#include <zvl/interfaces/media.hpp>
#include <zvl/interfaces/scene.hpp>
#include <zvl/interfaces/segmentation_mask.hpp>
#include <zvl/interfaces/video.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

namespace zvl::scripting {

namespace {

constexpr const char* k_tag = "RigoAPI";
constexpr const char* k_audio_failed = "Failed to play audio: ";
// Ends this close to 0 mean "to the end of the video".
constexpr float k_end_epsilon = 0.0001f;
constexpr float k_to_the_end = -1.f;

constexpr interfaces::mat4x4 k_identity{
    {1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f}};

// Stands in where loading a video demands a listener; the outcome is dropped.
class ignored_video_result final : public interfaces::video_loading_result_listener {
public:
    void on_loading_result(bool) override {}
};

// The entity with a face tracker, searched from `node` itself depth first.
std::shared_ptr<interfaces::entity> find_face_tracker_entity(const std::shared_ptr<interfaces::entity>& node)
{
    if (!node)
        return nullptr;
    if (node->has_component(interfaces::component_type::face_tracker))
        return node;
    // A child's whole subtree is searched before its next sibling: with children A and B, a
    // tracker below A wins over one on B itself.
    for (const auto& child : node->get_children())
        if (auto found = find_face_tracker_entity(child))
            return found;
    return nullptr;
}

} // namespace

rigo_api::rigo_api(interfaces::scene& scene, const legacy_scene_access& access, api_factories factories)
    : m_scene(&scene), m_access(&access), m_factories(std::move(factories))
{
    m_named_states.max_load_factor(1.0f);
    // The function reads the flag when it is called, so the state follows later calls of
    // set_face_flags.
    m_named_states.emplace("has_glasses", [this] { return m_glasses; });
}

void rigo_api::set_slots(std::vector<std::shared_ptr<interfaces::entity>> slots)
{
    m_slots = std::move(slots);
    // Keeps one record per slot, so that an index means the same entity in both vectors. Requests
    // recorded earlier are discarded.
    m_animations.assign(m_slots.size(), animation_record{});
}

// The unsigned 32-bit size fits the signed 64-bit result without changing sign.
std::int64_t rigo_api::drawing_area_width() { return m_access->drawing_area().first; }

std::int64_t rigo_api::drawing_area_height() { return m_access->drawing_area().second; }

// The surface size is never negative; a negative value would be a fault of
// the scene and reads as 0 rather than as a huge unsigned size.
std::int64_t rigo_api::visible_area_width() { return std::max<std::int32_t>(m_scene->get_surface_width(), 0); }

std::int64_t rigo_api::visible_area_height() { return std::max<std::int32_t>(m_scene->get_surface_height(), 0); }

void rigo_api::play_sound(const std::string& name, bool looped, float unused)
{
    // Both ends are 0 and reach the track as they are; the replacement of an end near 0 by -1
    // belongs to videos only.
    play_sound_range(name, 0.f, 0.f, looped, unused);
}

void rigo_api::play_sound_range(const std::string& name, float from, float to, bool looped, float)
{
    std::string message;
    // Nothing thrown while finding, loading or starting the track leaves this method: both
    // handlers turn it into a message that is logged at the end.
    try {
        auto assets = m_scene->get_asset_manager();
        // A track the asset manager already knows is reused with new settings; only an unknown
        // name creates and loads one.
        if (auto track = assets->find_audio_track(name)) {
            auto media = track->as_media();
            media->set_start_position(from);
            media->set_end_position(to);
            media->set_looped(looped);
            media->play();
        } else {
            // The track's loading resolves the name inside the effect's
            // folders only.
            auto made = assets->create_audio_track(name);
            made->load(name);
            auto media = made->as_media();
            media->set_end_position(to);
            media->set_looped(looped);
            media->play();
        }
    } catch (const std::exception& e) {
        message = std::string(k_audio_failed) + e.what();
    } catch (...) {
        message = std::string(k_audio_failed) + "unknown error";
    }
    // An empty message means that playing started without an exception.
    if (!message.empty())
        log_message(severity_level::error, k_tag, "%s", message.c_str());
}

void rigo_api::stop_sound(const std::string& name)
{
    // An unknown name is ignored, and no track is created just to be stopped. The same holds for
    // pausing and for the volume.
    if (auto track = m_scene->get_asset_manager()->find_audio_track(name))
        track->as_media()->stop();
}

void rigo_api::pause_sound(const std::string& name)
{
    if (auto track = m_scene->get_asset_manager()->find_audio_track(name))
        track->as_media()->pause();
}

void rigo_api::set_sound_volume(const std::string& name, float volume)
{
    if (auto track = m_scene->get_asset_manager()->find_audio_track(name))
        track->set_volume(volume);
}

namespace {

// Gives null both for an unknown name and for an image of another type, so the callers do nothing
// in either case. The type is checked before the image is taken as a video.
std::shared_ptr<interfaces::video> find_video(interfaces::scene& scene, const std::string& name)
{
    auto image = scene.get_asset_manager()->find_image(name);
    if (!image || image->get_type() != interfaces::image_type::video)
        return nullptr;
    return image->as_video();
}

} // namespace

void rigo_api::play_video(const std::string& name, bool looped) { play_video_range(name, 0.f, 0.f, looped); }

void rigo_api::play_video_range(const std::string& name, float from, float to, bool looped)
{
    // The distance from 0 counts on both sides: 0 and 0.00005 become -1, while 0.5 stays. This is
    // how play_video, which passes 0, plays to the end.
    if (std::fabs(to) <= k_end_epsilon)
        to = k_to_the_end;
    if (auto video = find_video(*m_scene, name)) {
        auto media = video->as_media();
        media->set_start_position(from);
        media->set_end_position(to);
        media->set_looped(looped);
        media->play();
    }
}

void rigo_api::pause_video(const std::string& name)
{
    if (auto video = find_video(*m_scene, name))
        video->as_media()->pause();
}

void rigo_api::stop_video(const std::string& name)
{
    if (auto video = find_video(*m_scene, name))
        video->as_media()->stop();
}

void rigo_api::set_video_file(const std::string& name, const std::string& file)
{
    // Only replaces the source of a video that already exists under this name; playing is left to
    // a separate call.
    if (auto video = find_video(*m_scene, name))
        video->load(file, std::make_shared<ignored_video_result>());
}

void rigo_api::effect_event(const std::string& name, const std::unordered_map<std::string, std::string>& params)
{
    m_scene->add_effect_event(name, params);
}

void rigo_api::set_recognizer_features(const std::vector<std::string>& names)
{
    // The list is the complete wanted set, not an addition to the earlier one: an empty list
    // switches all masks off, and a name that matches no mask has no effect.
    for (const auto& image : m_access->images()) {
        if (!image || image->get_type() != interfaces::image_type::segmentation_mask)
            continue;
        const bool wanted = std::find(names.begin(), names.end(), image->get_name()) != names.end();
        image->as_segmentation_mask()->set_active(wanted);
    }
}

// The text goes in as an argument, not as the format, so a percent sign in a script's text is
// printed as it is.
void rigo_api::print(const std::string& text) { log_message(severity_level::info, k_tag, "%s", text.c_str()); }

double rigo_api::get_current_time_ns()
{
    // The steady clock has no fixed relation to the calendar, so only differences between two
    // results mean something. A double holds whole nanoseconds exactly up to 2^53, about 104 days;
    // beyond that the result is rounded.
    return static_cast<double>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

interfaces::mat4x4 rigo_api::get_model_view()
{
    // The tree is searched anew on each call, so entities added or removed since the last call are
    // taken into account.
    auto tracked = find_face_tracker_entity(m_scene->get_root());
    if (!tracked)
        return k_identity;
    return m_access->world_matrix(tracked).value_or(k_identity);
}

bool rigo_api::get_named_state(const std::string& name)
{
    // A name without a state is the script's error: nothing is added for it.
    auto found = m_named_states.find(name);
    // Looked up with find because operator[] would insert an empty function under the unknown
    // name. The exception is the one that calling an empty std::function raises.
    if (found == m_named_states.end())
        throw std::bad_function_call();
    return found->second();
}

void rigo_api::set_face_flags(bool mouth_open, bool smile, bool brows_raised, bool brows_shifted, bool glasses)
{
    // All five flags are replaced together, so the caller must pass the current value of those
    // that did not change too. The last one also feeds the named state "has_glasses".
    m_mouth_open = mouth_open;
    m_smile = smile;
    m_brows_raised = brows_raised;
    m_brows_shifted = brows_shifted;
    m_glasses = glasses;
}

void rigo_api::set_eyes(bool left_open, bool right_open)
{
    m_left_eye_open = left_open;
    m_right_eye_open = right_open;
}

} // namespace zvl::scripting
