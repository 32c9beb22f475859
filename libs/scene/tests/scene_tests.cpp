/*
 * Checks the scene's own state and what one update sends to the back end, with a recording GPU in
 * place of a real one. Most tests make a scene_harness, act on its scene and read back getters,
 * published events, log records or recorded uniforms. Uniforms exist only after a build, because
 * the harness gets its GPU from the factory that the build calls; the trigger tests update without
 * one. Two parameterised suites feed one update each with camera placements and frame events.
 * Lifetime tests keep entities or assets beyond the harness and use them once the scene is gone.
 */
#include "scene_test_support.hpp"
#include "thrown_text.hpp"

#include <zvl/interfaces/face_morphing.hpp>
#include <zvl/interfaces/layer.hpp>
#include <zvl/interfaces/mesh_instance.hpp>
#include <zvl/interfaces/parameter.hpp>
#include <zvl/interfaces/transformation_3d.hpp>
#include <zvl/scene/internal/assets/images/texture.hpp>
#include <zvl/scene/internal/components/transformation.hpp>
#include <zvl/scene/internal/parameter.hpp>
#include <zvl/scene/internal/render/fxr_renderer/builders/parameters/parameters_block.hpp>
#include <zvl/scene/internal/updaters/scene_updater.hpp>
#include <zvl/test_support/log_recorder.hpp>
#include <zvl/types/frame_events.hpp>
#include <zvl/types/frame_results.hpp>
#include <zvl/types/shared_events.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace zvl;
using interfaces::trigger_status_type;
using interfaces::trigger_type;
using test::thrown_text;

// The identity reads the same by rows and by columns, so comparing against it says nothing about
// matrix layout.
constexpr float k_identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

TEST(scene, starts_with_its_defaults)
{
    test::scene_harness h;
    scene& s = *h.owner;
    EXPECT_EQ(s.get_name(), "effect");
    EXPECT_EQ(s.get_root()->get_name(), "root");
    EXPECT_TRUE(s.get_root()->get_children().empty());
    // The root takes no draw index, which leaves 0 for the first entity created.
    EXPECT_FALSE(s.root()->draw_index().has_value());
    EXPECT_TRUE(s.get_layers().empty());
    EXPECT_EQ(s.get_render_list(), nullptr);

    const auto& mv = h.lists().get_params_list(s.params_list("zvl_MV_"));
    EXPECT_TRUE(mv.is_array);
    // Type 3 is the one whose values are read back as 16 floats further down, and type 0 the one
    // read as 4. The array is empty because it grows with created entities and there are none yet.
    EXPECT_EQ(mv.array_type, 3u);
    EXPECT_EQ(mv.array_size, 0u);
    const auto& anim = h.lists().get_params_list(s.params_list("zvl_ANIM_"));
    EXPECT_TRUE(anim.is_array);
    EXPECT_EQ(anim.array_type, 0u);
    const auto& globals = h.lists().get_params_list(s.params_list("zvl_GLOBAL_"));
    // The order of these entries matters beyond this test: scene_placement picks uniforms by
    // position, 0 for the screen, 1 for the rotation, 2 for the projection and 3 for the camera
    // placement.
    ASSERT_EQ(globals.entries.size(), 4u);
    const std::pair<const char*, std::uint32_t> expected[] = {
        {"zvl_SCREEN", 0}, {"zvl_QUAT", 0}, {"zvl_PROJ", 3}, {"zvl_PTR", 3}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(globals.entries[i].name, expected[i].first);
        EXPECT_EQ(globals.entries[i].type, expected[i].second);
    }
    // An unknown list name throws and is not added. The expected text is the one libc++ gives for
    // a missing key, so it depends on the standard library in use.
    EXPECT_EQ(thrown_text<std::out_of_range>([&] { s.params_list("zvl_OTHER_"); }), "unordered_map::at: key not found");

    // Eyes and mouth start as closed, the other triggers as not existing. The case "none" of
    // scene_triggers expects the same values after an update without events.
    const std::pair<trigger_type, trigger_status_type> triggers[] = {
        {trigger_type::left_eye_status, trigger_status_type::closed},
        {trigger_type::right_eye_status, trigger_status_type::closed},
        {trigger_type::smile_status, trigger_status_type::doesnt_exist},
        {trigger_type::mouth_status, trigger_status_type::closed},
        {trigger_type::brows_raised_status, trigger_status_type::doesnt_exist},
        {trigger_type::brows_shifted_status, trigger_status_type::doesnt_exist},
        {trigger_type::glasses_status, trigger_status_type::doesnt_exist},
    };
    for (const auto& [type, status] : triggers)
        EXPECT_EQ(s.get_trigger_status(type), status) << static_cast<int>(type);
    // The valid types run from 0 to 6, so 7 is the first value without an entry.
    EXPECT_EQ(thrown_text<std::out_of_range>([&] { s.get_trigger_status(static_cast<trigger_type>(7)); }),
              "unordered_map::at: key not found");

    // The camera starts with a frame of its own, which follows neither the 4 x 4 effect nor the 8
    // x 8 surface of the harness.
    const interfaces::camera_parameters camera = s.get_camera()->get_parameters();
    EXPECT_EQ(camera.frame_width, 640);
    EXPECT_EQ(camera.frame_height, 480);
    EXPECT_FLOAT_EQ(camera.fov, 55.f);
    EXPECT_EQ(s.camera_video_origin_x(), 0.f);
    EXPECT_EQ(s.camera_video_scale_y(), 1.f);
    EXPECT_EQ(s.get_surface_width(), 8);
    EXPECT_EQ(s.get_surface_height(), 8);
    EXPECT_EQ(s.get_native_handle(), nullptr);
    // The asset manager is made before the scene, so it can only have learned of this engine while
    // the scene was constructed.
    EXPECT_EQ(h.assets->render_engine(), &h.engine());
}

TEST(scene, publishes_one_empty_feature_parameter_set_when_made)
{
    event_manager events;
    std::vector<feature_params_event::params_t> published;
    // The listener has to be in place before the scene is made, because the first set is published
    // from the constructor. That is why this test does without the harness.
    events.add_listener(feature_params_event::static_type_id(), [&](const shared_event& e) {
        // The parameters are copied out of the event, so a later publication cannot change the
        // ones recorded earlier.
        published.push_back(static_cast<const feature_params_event&>(*e).params);
    });
    resource_context context;
    scene s("e", events, nullptr, context, {1, 1}, {1, 1}, interfaces::render_backend_type::opengl, true);
    ASSERT_EQ(published.size(), 1u);
    EXPECT_TRUE(published[0].empty());

    const interfaces::feature_parameter a{1, 2, 3, 4};
    const interfaces::feature_parameter b{5, 6, 7, 8};
    const auto first = static_cast<interfaces::feature_id>(1);
    const auto second = static_cast<interfaces::feature_id>(2);
    // Each call publishes the whole map and replaces the list of the feature it names. After {a}
    // for the first and {b, b} for the second, setting {b} for the first leaves {b} and not {a,
    // b}. With the empty set from the constructor, that makes four publications.
    s.add_feature_param(first, {a});
    s.add_feature_param(second, {b, b});
    s.add_feature_param(first, {b});
    ASSERT_EQ(published.size(), 4u);
    EXPECT_EQ(published[1].size(), 1u);
    EXPECT_EQ(published[2].size(), 2u);
    EXPECT_EQ(published[2].at(first), std::vector<interfaces::feature_parameter>{a});
    EXPECT_EQ(published[3].at(first), std::vector<interfaces::feature_parameter>{b});
    EXPECT_EQ(published[3].at(second), (std::vector<interfaces::feature_parameter>{b, b}));
}

TEST(scene, makes_and_destroys_its_updaters_in_order)
{
    // This is the order in which the updaters are made and held. Adding or moving one in the scene
    // means changing this list too.
    const std::vector<std::string> order = {
        "xform_extractor", "hands_updater",  "body_updater",         "entities_visibility", "xform_updater",
        "mesh_updater",    "mesh_animation", "action_units_updater", "triggers_updater",    "morphs_updater"};
    // The recorder lives outside the inner scope so that it also catches what is logged while the
    // harness is destroyed.
    test::log_recorder log(severity_level::info);
    {
        test::scene_harness h;
        std::vector<std::string> running;
        for (const auto& updater : h.owner->updaters())
            running.push_back(updater->tag().name());
        EXPECT_EQ(running, order);
    }
    std::vector<std::string> constructed;
    std::vector<std::string> destructed;
    // A record with an updater's tag that does not say "construct" is taken as a destruction. An
    // updater that logs anything else at a recorded level would therefore upset the second list.
    for (const auto& record : log.records())
        if (std::find(order.begin(), order.end(), record.tag) != order.end())
            (record.message == "construct" ? constructed : destructed).push_back(record.tag);
    EXPECT_EQ(constructed, order);
    // Destruction runs backwards, so an updater goes before the ones that were made ahead of it.
    EXPECT_EQ(destructed, std::vector<std::string>(order.rbegin(), order.rend()));
}

TEST(scene, gives_created_entities_draw_indices_and_per_draw_elements_until_the_build)
{
    test::scene_harness h;
    // The test drops each entity at the end of its turn, and still the next one gets a new index:
    // 0, 1, 2.
    for (std::int32_t i = 0; i < 3; ++i) {
        auto made = h.create_entity("e" + std::to_string(i));
        EXPECT_EQ(made->draw_index(), i);
        EXPECT_EQ(made->get_parent(), nullptr);
    }
    EXPECT_EQ(h.lists().get_params_list(h.owner->params_list("zvl_MV_")).array_size, 3u);
    EXPECT_EQ(h.lists().get_params_list(h.owner->params_list("zvl_ANIM_")).array_size, 3u);

    h.build_drawing_nothing();
    // After the build the index count goes on to 3, but the per-draw arrays keep three elements, 0
    // to 2. A late entity thus has an index with no element behind it, and has to borrow another
    // entity's index to be drawn.
    EXPECT_EQ(h.create_entity("late")->draw_index(), 3);
    EXPECT_EQ(h.lists().get_params_list(h.owner->params_list("zvl_MV_")).array_size, 3u);
}

TEST(scene, keeps_layers_once_and_refuses_null)
{
    test::scene_harness h;
    test::log_recorder log(severity_level::warning);
    // Two layers with the same name show that a layer is known by its object and not by its name.
    auto first = interfaces::layer::create("same");
    auto second = interfaces::layer::create("same");
    h.owner->add_layer(first);
    h.owner->add_layer(first);
    h.owner->add_layer(nullptr);
    h.owner->add_layer(second);
    EXPECT_EQ(h.owner->get_layers(), (std::vector<std::shared_ptr<interfaces::layer>>{first, second}));
    // When a name is shared, the lookup gives the layer that was added first; an unknown name
    // gives null without an exception.
    EXPECT_EQ(h.owner->get_layer("same"), first);
    EXPECT_EQ(h.owner->get_layer("other"), nullptr);
    const auto warnings = log.with_tag("scene");
    // Just the repeated object and the null pointer are warned about. Adding the second layer of
    // the same name is silent.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0].message, "The layer `same` has been added already");
    EXPECT_EQ(warnings[1].message, "Invalid layer pointer passed");

    h.owner->remove_layer(first);
    // Removing a layer that is no longer there changes nothing; in particular, it does not take
    // the other layer of that name.
    h.owner->remove_layer(first);
    EXPECT_EQ(h.owner->get_layers(), std::vector<std::shared_ptr<interfaces::layer>>{second});
}

TEST(scene, collects_components_below_the_root_in_tree_order)
{
    test::scene_harness h;
    auto root = h.owner->get_root();
    auto a = h.create_entity("A");
    auto b = h.create_entity("B");
    auto c = h.create_entity("C");
    auto on_a = interfaces::mesh_instance::create();
    auto on_c = interfaces::mesh_instance::create();
    a->add_component(on_a->as_component());
    c->add_component(on_c->as_component());
    // The root gets a mesh instance too, to show that the search starts below it: the result holds
    // those of A and C only.
    root->add_component(interfaces::mesh_instance::create()->as_component());
    root->add_child(a);
    root->add_child(b);
    b->add_child(c);
    EXPECT_EQ(h.owner->get_components(interfaces::component_type::mesh_instance),
              (std::vector<std::shared_ptr<interfaces::component>>{on_a->as_component(), on_c->as_component()}));
    // No transformation was added here, so the three found are the ones that A, B and C were
    // created with.
    EXPECT_EQ(h.owner->get_components(interfaces::component_type::transformation).size(), 3u);
    // The expected text contains a source position, so edits ahead of that throw can change it
    // without any change in behaviour.
    EXPECT_EQ(
        thrown_text<std::logic_error>([&] { h.owner->get_components(static_cast<interfaces::component_type>(7)); }),
        "At libs/scene/zvl/scene/internal/scene:238. Unsupported component type");
}

TEST(scene, clamps_camera_video_placement_and_keeps_it_on_nan)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct placement_value_case {
        float x, y;
        // After (2, 3) was set: the origin, then the scale.
        float origin_x, origin_y, scale_x, scale_y;
    };
    // Origins are held between -10 and 10, so 20 becomes 10. Scales have a lower limit of 0.0001
    // and no upper one: -20 becomes 0.0001, while 20 and infinity pass. A NaN leaves its own
    // component as it was and lets the other through, so {nan, 0.5} after (2, 3) gives (2, 0.5).
    const placement_value_case cases[] = {
        {20.f, -20.f, 10.f, -10.f, 20.f, 0.0001f},
        {0.f, -1.f, 0.f, -1.f, 0.0001f, 0.0001f},
        {nan, 0.5f, 2.f, 0.5f, 2.f, 0.5f},
        {0.5f, nan, 0.5f, 3.f, 0.5f, 3.f},
        {nan, nan, 2.f, 3.f, 2.f, 3.f},
        {-inf, inf, -10.f, 10.f, 0.0001f, inf},
    };
    for (const placement_value_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        test::scene_harness h;
        // The values 2 and 3 differ from the defaults, 0 for the origin and 1 for the scale. A
        // component kept on NaN can thus be told from one that was reset.
        h.owner->set_camera_video_origin(2.f, 3.f);
        h.owner->set_camera_video_scale(2.f, 3.f);
        h.owner->set_camera_video_origin(c.x, c.y);
        h.owner->set_camera_video_scale(c.x, c.y);
        EXPECT_EQ(h.owner->camera_video_origin_x(), c.origin_x);
        EXPECT_EQ(h.owner->camera_video_origin_y(), c.origin_y);
        EXPECT_EQ(h.owner->camera_video_scale_x(), c.scale_x);
        EXPECT_EQ(h.owner->camera_video_scale_y(), c.scale_y);
    }
}

TEST(scene, passes_effect_events_on_and_finds_global_material_parameters)
{
    test::scene_harness h;
    std::vector<std::string> names;
    h.events.add_listener(effect_event::static_type_id(), [&](const shared_event& e) {
        const auto& event = static_cast<const effect_event&>(*e);
        names.push_back(event.name + "=" + event.params.at("k"));
    });
    // The names are checked right after the call, with no update between, so the event has to
    // reach its listeners before add_effect_event returns.
    h.owner->add_effect_event("tap", {{"k", "v"}});
    EXPECT_EQ(names, std::vector<std::string>{"tap=v"});

    EXPECT_EQ(h.owner->find_global_material_parameter("tint"), nullptr);
    auto block = std::make_shared<parameters_block>("vexa_GLOBALS", h.engine());
    auto tint = make_parameter("tint");
    block->add_parameter(tint);
    // The block is put straight into the scene's map, and the lookup must then return the very
    // parameter object it holds, not a copy.
    h.owner->parameter_blocks()["vexa_GLOBALS"] = block;
    EXPECT_EQ(h.owner->find_global_material_parameter("tint"), tint);
    EXPECT_EQ(h.owner->find_global_material_parameter("other"), nullptr);
}

TEST(scene, leaves_entities_held_elsewhere_alive_when_destroyed)
{
    // Declared outside the scope so that this pointer alone keeps the entity once the scene is
    // destroyed.
    std::shared_ptr<interfaces::entity> kept;
    {
        test::scene_harness h;
        kept = h.create_entity("kept");
        h.owner->get_root()->add_child(kept);
        kept->add_child(h.create_entity("child"));
    }
    EXPECT_EQ(kept->get_children().at(0)->get_name(), "child");
    // The child survives because its parent holds it, but the link upwards to the destroyed root
    // has to read as null and not dangle.
    EXPECT_EQ(kept->get_parent(), nullptr);
}

TEST(scene, assets_held_elsewhere_outlive_its_render_engine_without_reaching_it)
{
    // A script or the host may keep the asset manager, or one image, after
    // the scene is gone; their textures were registered before any build.
    std::shared_ptr<interfaces::asset_manager> manager;
    std::vector<std::shared_ptr<interfaces::image>> kept;
    {
        test::scene_harness h;
        manager = h.owner->get_asset_manager();
        // The order counts: the texture is the second image made, and kept[1] is used as a texture
        // below.
        for (const auto type : {interfaces::image_type::attachment, interfaces::image_type::texture,
                                interfaces::image_type::camera_texture})
            kept.push_back(manager->create_image("kept " + std::to_string(int(type)), type));
        kept.push_back(manager->create_segmentation_mask("kept mask", interfaces::segmentation_mask_type::hair));
        // The returned pointer is dropped at once, so the test itself holds no reference to this
        // image when the scene goes.
        manager->create_image("registered only", interfaces::image_type::texture);
    }
    auto* texture = dynamic_cast<assets::texture*>(kept[1].get());
    ASSERT_NE(texture, nullptr);
    const std::string text = thrown_text<std::logic_error>([&] {
        // One rgba8 pixel takes 4 bytes, so the buffer fits the size given and the missing engine
        // is what makes the upload fail. The deleter frees the array along with the data object,
        // also when the call throws.
        texture->upload_pixels(data_t(
                                   new std::uint8_t[4]{}, [](std::uint8_t* p) { delete[] p; }, 4),
                               1, 1, interfaces::pixel_format_type::rgba8);
    });
    // Only the end of the text is compared, which leaves out the part in front of the message.
    EXPECT_TRUE(text.ends_with(". The render engine of the image is gone")) << text;
    // The manager has to notice the loss of the engine as well and throw when asked for a new
    // image.
    EXPECT_THROW(manager->create_image("later", interfaces::image_type::texture), std::logic_error);
    // Released last manager first, then the images it shared.
    manager.reset();
    // The images go last, when neither engine nor manager is left, so their destructors have to
    // manage without both.
    kept.clear();
}

// The camera-image placement and the global shader values of one update.
struct placement_case {
    const char* name;
    // The placement as the host sets it. The same numbers are expected unchanged in the image's
    // camera transform, while the shader gets a converted translation.
    float origin_x, origin_y, scale_x, scale_y;
    std::uint32_t image_width, image_height; // 0: no camera image
    std::int32_t frame_width, frame_height;
    // The expected translation in the shader's matrix, which is twice the origin, times a factor
    // when the shapes of image and frame differ.
    float translation_x, translation_y;
};

class scene_placement : public testing::TestWithParam<placement_case> {};

TEST_P(scene_placement, writes_the_camera_transform_and_globals)
{
    const placement_case& c = GetParam();
    test::scene_harness h;
    // The frame size comes from the camera parameters, and it is this size, not the surface's,
    // that the screen uniform must show.
    h.owner->get_camera()->set_parameters(
        {interfaces::projection_type::perspective, 0, 0, 55, c.frame_width, c.frame_height});
    h.owner->set_camera_video_origin(c.origin_x, c.origin_y);
    h.owner->set_camera_video_scale(c.scale_x, c.scale_y);
    h.build_drawing_nothing();

    frame_data frame;
    if (c.image_width != 0) {
        full_image_t image = test::camera_image(c.image_width, c.image_height);
        // Arbitrary values are put in first, so that the check after the update cannot pass on a
        // transform that nobody wrote.
        image.set_camera_transform(5, 6, 7, 8);
        frame.add_event(make_event<full_image_t>(std::move(image)));
    }
    // Taken before the update to show that writing the camera transform leaves the basis transform
    // alone. Without an image there is no event to ask, and the default stands in unused.
    const transformation basis =
        c.image_width != 0 ? frame.get_event<full_image_t>().basis_transform : transformation();
    h.owner->update(frame, 0, {0, 0, 0, 1});

    if (c.image_width != 0) {
        const full_image_t& image = frame.get_event<full_image_t>();
        EXPECT_EQ(image.camera_transform,
                  transformation(std::array<float, 9>{c.scale_x, 0, c.origin_x, 0, c.scale_y, c.origin_y, 0, 0, 1}));
        EXPECT_EQ(image.basis_transform, basis);
    }
    // The recorder is searched from the newest value back, and an empty result means the uniform
    // was never sent. The size assertion guards the indexing that follows.
    const auto placement = test::last_uniform(*h.gpu, h.uniform_of("zvl_GLOBAL_", 3), 16);
    ASSERT_EQ(placement.size(), 16u);
    // The translation sits at 12 and 13, as in a 4 x 4 matrix stored by columns, whereas the
    // image's 3 x 3 transform above has it at the end of its rows. It is compared with a tolerance
    // because it is computed; the scales must arrive exactly.
    EXPECT_NEAR(placement[12], c.translation_x, 1e-4);
    EXPECT_NEAR(placement[13], c.translation_y, 1e-4);
    EXPECT_EQ(placement[0], c.scale_x);
    EXPECT_EQ(placement[5], c.scale_y);
    EXPECT_EQ(placement[10], 1.f);
    EXPECT_EQ(placement[15], 1.f);

    // The screen uniform holds the size and its reciprocals, for example 640, 480, 1/640 and
    // 1/480.
    const float w = static_cast<float>(c.frame_width), hgt = static_cast<float>(c.frame_height);
    EXPECT_EQ(test::last_uniform(*h.gpu, h.uniform_of("zvl_GLOBAL_", 0), 4),
              (std::vector<float>{w, hgt, 1.f / w, 1.f / hgt}));
    EXPECT_EQ(test::last_uniform(*h.gpu, h.uniform_of("zvl_GLOBAL_", 1), 4), (std::vector<float>{0, 0, 0, 1}));
    const mat4& projection = h.owner->camera().get_projection();
    EXPECT_EQ(test::last_uniform(*h.gpu, h.uniform_of("zvl_GLOBAL_", 2), 16),
              std::vector<float>(projection.begin(), projection.end()));
}

INSTANTIATE_TEST_SUITE_P(cases, scene_placement,
                         testing::Values(placement_case{"identity", 0, 0, 1, 1, 640, 480, 640, 480, 0, 0},
                                         placement_case{"origin_without_image", 0.5f, 0, 1, 1, 0, 0, 640, 480, 1, 0},
                                         placement_case{"origin_on_portrait_frame", 0.5f, 0, 1, 1, 1280, 720, 720, 1280,
                                                        3.1604938f, 0},
                                         placement_case{"scaled", 0, -0.25f, 2, 3, 640, 480, 640, 480, 0, -0.5f}),
                         [](const auto& info) { return std::string(info.param.name); });

// Covers the whole matrix with exact comparison for a scene whose placement was never set, where
// the suite above checks chosen elements.
TEST(scene, identity_placement_is_the_identity_matrix)
{
    test::scene_harness h;
    h.build_drawing_nothing();
    frame_data frame;
    h.owner->update(frame, 0, {0, 0, 0, 1});
    EXPECT_EQ(test::last_uniform(*h.gpu, h.uniform_of("zvl_GLOBAL_", 3), 16),
              std::vector<float>(std::begin(k_identity), std::end(k_identity)));
}

struct trigger_case {
    const char* name;
    // Fills the frame before the update; the order in which it adds events is part of the case.
    std::function<void(frame_data&)> events;
    std::vector<trigger_status_type> expected; // trigger types 0 to 6
};

class scene_triggers : public testing::TestWithParam<trigger_case> {};

TEST_P(scene_triggers, follow_the_newest_events_of_the_frame)
{
    test::scene_harness h;
    frame_data frame;
    GetParam().events(frame);
    // The scene was neither built nor given a render list, so trigger states have to come from the
    // update alone.
    h.owner->update(frame, 0, {0, 0, 0, 1});
    for (std::int32_t t = 0; t < 7; ++t)
        EXPECT_EQ(h.owner->get_trigger_status(static_cast<trigger_type>(t)), GetParam().expected[t]) << t;
}

using S = trigger_status_type;
INSTANTIATE_TEST_SUITE_P(cases, scene_triggers,
                         testing::Values(trigger_case{"none",
                                                      [](frame_data&) {},
                                                      {S::closed, S::closed, S::doesnt_exist, S::closed,
                                                       S::doesnt_exist, S::doesnt_exist, S::doesnt_exist}},
                                         trigger_case{"all_set",
                                                      [](frame_data& f) {
                                                          // One event carries both eyes, left first: (true,
                                                          // false) opens the left and leaves the right closed.
                                                          f.add_event(make_event<eye_state>(true, false));
                                                          f.add_event(make_event<mouth_open_event>(true));
                                                          f.add_event(make_event<smile_event>(true));
                                                          f.add_event(make_event<brows_raised_event>(true));
                                                          f.add_event(make_event<brows_shifted_event>(true));
                                                          f.add_event(make_event<glasses_event>(true));
                                                      },
                                                      {S::opened, S::closed, S::exists, S::opened, S::exists, S::exists,
                                                       S::exists}},
                                         trigger_case{"newest_counts",
                                                      [](frame_data& f) {
                                                          f.add_event(make_event<smile_event>(true));
                                                          // Of two events of the same type in one frame, the
                                                          // one added last decides, so the smile ends as not
                                                          // existing.
                                                          f.add_event(make_event<smile_event>(false));
                                                          f.add_event(make_event<eye_state>(false, true));
                                                      },
                                                      {S::closed, S::opened, S::doesnt_exist, S::closed,
                                                       S::doesnt_exist, S::doesnt_exist, S::doesnt_exist}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(scene_factories, make_the_script_creatable_objects)
{
    // The value 3 matches none of the three morphing types tried below, and the factory has to
    // throw for it and not return null.
    EXPECT_EQ(thrown_text<std::runtime_error>(
                  [] { interfaces::face_morphing::create(static_cast<interfaces::morphing_type>(3)); }),
              "At libs/scene/zvl/scene/internal/scene_djinni:37. invalid morph time.");
    for (auto type :
         {interfaces::morphing_type::beauty, interfaces::morphing_type::mesh, interfaces::morphing_type::lips}) {
        auto made = interfaces::face_morphing::create(type);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->as_component()->get_component_type(), interfaces::component_type::face_morphing);
        // Checked in both directions: the beauty type must offer the beauty interface, and the
        // mesh and lips types must not.
        EXPECT_EQ(type == interfaces::morphing_type::beauty,
                  dynamic_cast<interfaces::beauty_morphing*>(made.get()) != nullptr);
    }

    auto one = interfaces::layer::create("l");
    auto two = interfaces::layer::create("l");
    // The factory makes a new object on each call, and an equal name does not lead to a shared
    // layer.
    EXPECT_NE(one, two);

    auto placed = std::dynamic_pointer_cast<components::transformation>(interfaces::transformation_3d::create());
    ASSERT_NE(placed, nullptr);
    // Both matrices are the identity straight after creation, before the object belongs to an
    // entity or an update has run.
    EXPECT_EQ(placed->get_local_matrix(), components::identity_matrix);
    EXPECT_EQ(placed->get_world_matrix(), components::identity_matrix);
    EXPECT_EQ(interfaces::parameter::create("p")->get_name(), "p");
}

} // namespace
