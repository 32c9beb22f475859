/*
 * Effects are run far enough to publish which recognition features they need, and the published
 * sets are compared with what the scene holds. The fixture listens on the shared event source and
 * appends each publication and effect event name to its own vectors. A test changes the scene,
 * calls run_render_tasks and then reads those vectors, so a change shows up after the next pass
 * and not at the call that made it. The last test needs no effect and checks the mapping from mask
 * type to feature directly.
 */
#include "effect_context_fixture.hpp"

#include <zvl/effect_player/internal/effect/recognizer_features.hpp>
#include <zvl/interfaces/camera_composer.hpp>
#include <zvl/interfaces/component.hpp>
#include <zvl/interfaces/entity.hpp>
#include <zvl/interfaces/face_tracker.hpp>
#include <zvl/interfaces/image.hpp>
#include <zvl/interfaces/procedural_texture.hpp>
#include <zvl/interfaces/segmentation_mask.hpp>
#include <zvl/types/shared_events.hpp>

#include <gmock/gmock.h>

namespace zvl {
namespace {

using interfaces::feature_id;
using interfaces::segmentation_mask_type;
using ::testing::ElementsAre;
using features = std::set<feature_id>;

struct publication {
    features set;
    std::optional<std::int32_t> max_faces;
};

class recognizer_feature_set : public test::effect_context_test {
protected:
    // The listeners are in place before a test body calls running(), so the publication made while
    // the effect starts is caught too.
    recognizer_feature_set()
    {
        // The cast is valid because the listener is registered under the id of the very type it
        // casts to.
        events.add_listener(recognition_features_event::static_type_id(), [this](const shared_event& e) {
            const auto& event = static_cast<const recognition_features_event&>(*e);
            published.push_back({event.features, event.max_faces});
        });
        events.add_listener(effect_event::static_type_id(), [this](const shared_event& e) {
            effect_events.push_back(static_cast<const effect_event&>(*e).name);
        });
    }

    // The running empty effect, its first publication taken.
    std::unique_ptr<scene_effect_context> activated()
    {
        // Starting the effect already publishes once; with both vectors emptied, a test that
        // expects one entry counts only its own change.
        auto context = running();
        published.clear();
        effect_events.clear();
        return context;
    }

    // The active flag is set either way, so no test depends on the default of a new mask.
    std::shared_ptr<interfaces::segmentation_mask> add_mask(scene_effect_context& context, const std::string& name,
                                                            segmentation_mask_type type, bool active = true)
    {
        auto mask = scene_of(context).assets()->create_segmentation_mask(name, type)->as_segmentation_mask();
        mask->set_active(active);
        return mask;
    }

    // Returns the entity so that it can be the parent of the next one, which is how the nested
    // case is built.
    static std::shared_ptr<interfaces::entity> add_face_tracked(interfaces::scene& scene, interfaces::entity& parent,
                                                                const std::string& name)
    {
        auto entity = scene.create_entity(name);
        entity->add_component(interfaces::face_tracker::create()->as_component());
        parent.add_child(entity);
        return entity;
    }

    std::vector<publication> published;
    std::vector<std::string> effect_events;
};

TEST_F(recognizer_feature_set, the_empty_effect_publishes_the_empty_set_once)
{
    auto context = running();
    ASSERT_EQ(published.size(), 1u);
    EXPECT_TRUE(published[0].set.empty());
    EXPECT_FALSE(published[0].max_faces.has_value());
    EXPECT_THAT(effect_events, ElementsAre("recognizer_features_update"));

    // Nothing has changed since the first publication, so further passes must add neither a
    // publication nor an effect event.
    context->run_render_tasks();
    context->run_render_tasks();
    EXPECT_EQ(published.size(), 1u);
    EXPECT_EQ(effect_events.size(), 1u);
}

TEST_F(recognizer_feature_set, face_tracking_entities_anywhere_below_the_root_are_counted)
{
    auto context = activated();
    auto& scene = *context->scene();
    // One tracker sits directly below the root and one below that entity; a count of direct
    // children alone would give 1 instead of 2.
    auto first = add_face_tracked(scene, *scene.get_root(), "first");
    add_face_tracked(scene, *first, "nested");
    context->run_render_tasks();
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].set, (features{feature_id::zor}));
    EXPECT_EQ(published[0].max_faces, 2);
    EXPECT_THAT(effect_events, ElementsAre("recognizer_features_update"));
}

TEST_F(recognizer_feature_set, masks_add_their_features_only_while_active)
{
    auto context = activated();
    // Lips and teeth masks share the lips feature, so two active masks give a set of one. The hair
    // mask exists but is inactive and adds nothing.
    add_mask(*context, "lips", segmentation_mask_type::lips);
    add_mask(*context, "teeth", segmentation_mask_type::teeth);
    auto hair = add_mask(*context, "hair", segmentation_mask_type::hair, false);
    context->run_render_tasks();
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].set, (features{feature_id::lips}));

    hair->set_active(true);
    // The first pass publishes the larger set; the second finds it unchanged, so the total is 2
    // and not 3.
    context->run_render_tasks();
    context->run_render_tasks();
    ASSERT_EQ(published.size(), 2u);
    EXPECT_EQ(published[1].set, (features{feature_id::hair, feature_id::lips}));
    EXPECT_EQ(effect_events.size(), 2u);
}

TEST_F(recognizer_feature_set, a_composer_that_changes_the_background_needs_background_separation)
{
    auto context = activated();
    auto composer = scene_of(*context).assets()->find_image("camera")->as_procedural_texture()->as_camera_composer();
    composer->enable_blur(true);
    context->run_render_tasks();
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].set, (features{feature_id::background}));
}

TEST_F(recognizer_feature_set, features_the_scene_enables_join_and_disabling_keeps_what_assets_need)
{
    auto context = activated();
    auto& scene = *context->scene();
    // Skin is now needed twice, by the mask and by the scene's own request, yet it appears once in
    // the set.
    add_mask(*context, "skin", segmentation_mask_type::skin);
    scene.enable_recognizer_feature(feature_id::skin);
    scene.enable_recognizer_feature(feature_id::ruler);
    context->run_render_tasks();
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].set, (features{feature_id::skin, feature_id::ruler}));

    // Ruler had only the scene's request and drops out; skin stays because the mask still needs
    // it.
    scene.disable_recognizer_feature(feature_id::skin);
    scene.disable_recognizer_feature(feature_id::ruler);
    context->run_render_tasks();
    ASSERT_EQ(published.size(), 2u);
    EXPECT_EQ(published[1].set, (features{feature_id::skin}));
}

TEST_F(recognizer_feature_set, without_a_surface_only_activation_and_video_frames_update)
{
    auto context = activated();
    // From here the added mask would change the set, but the render pass must not publish it.
    context->surface_destroyed();
    add_mask(*context, "face", segmentation_mask_type::face);
    context->run_render_tasks();
    EXPECT_TRUE(published.empty());
}

TEST(recognizer_feature_of_mask, every_mask_type_maps_to_its_feature)
{
    // Each pair is a mask value and its feature value as plain integers, so renumbering an
    // enumerator on either side fails the test. Several masks may share a feature: 5 to 10 all
    // give 5.
    const std::vector<std::pair<std::int32_t, std::int32_t>> table = {
        {0, 3},   {1, 4},   {2, 7},   {3, 9},   {4, 9},   {5, 5},  {6, 5},  {7, 5},   {8, 5},  {9, 5},   {10, 5},
        {11, 10}, {12, 11}, {13, 22}, {14, 18}, {15, 20}, {16, 6}, {17, 6}, {18, 23}, {19, 8}, {20, 34}, {21, 42},
    };
    for (const auto& [mask, feature] : table) {
        SCOPED_TRACE(mask);
        EXPECT_EQ(feature_of_mask(static_cast<segmentation_mask_type>(mask)), static_cast<feature_id>(feature));
    }
    // 22 and -1 lie just outside the table's range of 0 to 21 and must give no feature.
    EXPECT_EQ(feature_of_mask(static_cast<segmentation_mask_type>(22)), std::nullopt);
    EXPECT_EQ(feature_of_mask(static_cast<segmentation_mask_type>(-1)), std::nullopt);
}

} // namespace
} // namespace zvl
