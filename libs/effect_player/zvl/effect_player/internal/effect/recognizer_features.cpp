// The recognizer features an effect needs, worked out from its scene and
// published when they change.

#include "zvl/effect_player/internal/effect/recognizer_features.hpp"
#include "zvl/effect_player/internal/effect/scene_effect_context.hpp"

#include <zvl/interfaces/camera_composer.hpp>
#include <zvl/interfaces/entity.hpp>
#include <zvl/interfaces/image.hpp>
#include <zvl/interfaces/procedural_texture.hpp>
#include <zvl/interfaces/segmentation_mask.hpp>
#include <zvl/scene/asset_manager.hpp>
#include <zvl/scene/camera_background.hpp>
#include <zvl/scene/entity_count.hpp>
#include <zvl/scene/scene.hpp>
#include <zvl/types/event_manager.hpp>
#include <zvl/types/shared_events.hpp>

#include <array>
#include <unordered_map>

namespace zvl {

namespace {

using interfaces::feature_id;

constexpr const char* k_features_event = "recognizer_features_update";

// The feature of each mask type, indexed by the type.
constexpr std::array<feature_id, 22> k_mask_features{
    feature_id::background,  // background
    feature_id::hair,        // hair
    feature_id::skin,        // skin
    feature_id::lips,        // lips
    feature_id::lips,        // teeth
    feature_id::eyes,        // left eye
    feature_id::eyes,        // right eye
    feature_id::eyes,        // left eye pupil
    feature_id::eyes,        // right eye pupil
    feature_id::eyes,        // left eye corneosclera
    feature_id::eyes,        // right eye corneosclera
    feature_id::lips_shine,  // lips shining
    feature_id::occlusion,   // occlusion
    feature_id::body,        // body
    feature_id::hair_strand, // hair strand
    feature_id::neck,        // neck
    feature_id::brows,       // left brow
    feature_id::brows,       // right brow
    feature_id::nails,       // nails
    feature_id::face,        // face
    feature_id::face_skin,   // face skin
    feature_id::lips_glare,  // lips glare
};

// A camera composer that blurs, hides or replaces the background needs the
// background separated. The effect's own composer always has its
// background image and video objects: it holds a background once it shows
// one (a mode other than 0) or while a background video loads.
bool composer_needs_background(interfaces::procedural_texture& texture)
{
    if (texture.get_algorithm_type() != interfaces::procedural_algorithm_type::camera_composer)
        return false;
    auto composer = texture.as_camera_composer();
    if (!composer)
        return false;
    if (const std::optional<bool> own = composer_holds_background(*composer))
        return *own;
    return composer->get_background_image() != nullptr || composer->get_background_video() != nullptr;
}

} // namespace

void count_flagged_entities(const entity& parent, std::int32_t& count)
{
    // Walks the children in place: the update runs at every frame.
    count += count_descendants_with(parent, interfaces::component_type::face_tracker);
}

std::optional<feature_id> feature_of_mask(interfaces::segmentation_mask_type type)
{
    const auto index = static_cast<std::int32_t>(type);
    if (index < 0 || index >= static_cast<std::int32_t>(k_mask_features.size()))
        return std::nullopt;
    return k_mask_features[static_cast<std::size_t>(index)];
}

void scene_effect_context::update_recognizer_features()
{
    if (!m_scene)
        return;
    std::set<feature_id> features;
    std::int32_t face_trackers = 0;
    count_flagged_entities(*m_scene->root(), face_trackers);
    if (face_trackers > 0)
        features.insert(feature_id::zor);

    for (const auto& [name, image] : m_scene->assets()->images()) {
        const auto type = image->get_type();
        if (type == interfaces::image_type::segmentation_mask) {
            auto mask = image->as_segmentation_mask();
            if (mask && mask->is_active()) {
                if (auto feature = feature_of_mask(mask->get_mask_type()))
                    features.insert(*feature);
                else
                    log_warning(tag(), "Unknown segmentation mask type");
            }
        }
        if (type == interfaces::image_type::procedural_texture) {
            if (auto texture = image->as_procedural_texture(); texture && composer_needs_background(*texture))
                features.insert(feature_id::background);
        }
    }
    const auto& enabled = m_scene->recognizer_features();
    features.insert(enabled.begin(), enabled.end());

    if (m_published_features && *m_published_features == features)
        return;
    m_published_features = features;
    m_events.publish(std::make_shared<const recognition_features_event>(
        std::move(features), face_trackers > 0 ? std::optional<std::int32_t>(face_trackers) : std::nullopt));
    std::unordered_map<std::string, std::string> params;
    params.max_load_factor(1.0f);
    m_events.publish(std::make_shared<const effect_event>(k_features_event, std::move(params)));
}

} // namespace zvl
