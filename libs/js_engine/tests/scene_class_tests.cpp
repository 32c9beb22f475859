/*
 * Runs small scripts against a scene double exposed as `zvl.scene` and checks both what the script
 * gets back and what the native side received. The first test covers accepted calls and the
 * conversion of their arguments; the second covers refused ones, which log an exception, answer
 * undefined and let the script go on.
 */
#include "zvl/test_support/scene_double.hpp"
#include "zvl/js_engine/api/register_api.hpp"
#include "zvl/test_support/js_fixture.hpp"

#include <zvl/interfaces/scene.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <stdexcept>
#include <string>

namespace {

using namespace zvl::interfaces;
using zvl::test::scene_double;

class scene_class_test : public zvl::test::js_fixture {
protected:
    void SetUp() override
    {
        zvl::register_api(module, {});
        // Exposed by address, so the_scene must outlive every script call; the API is registered
        // first.
        zvl::expose_instance_to_js<scene>(module, "Scene", &the_scene);
    }

    scene_double the_scene;
    zvl::js::bind::module module{ctx()};
};

TEST_F(scene_class_test, calls_reach_the_scene)
{
    const std::pair<const char*, const char*> cases[] = {
        {"zvl.scene.setName('fx'); zvl.scene.getName()", "fx"},
        {"[zvl.scene.getSurfaceWidth(), zvl.scene.getSurfaceHeight()].join()", "720,1280"},
        {"zvl.scene.getTriggerStatus(zvl.TriggerType.SMILE_STATUS) === zvl.TriggerStatusType.EXISTS", "true"},
        {"String(zvl.scene.getLayer('none'))", "null"},
        {"zvl.scene.getComponents(zvl.ComponentType.MESH_INSTANCE).length", "0"},
        {"zvl.scene.enableRecognizerFeature(zvl.FeatureID.HAIR); 'ok'", "ok"},
        {"zvl.scene.addFeatureParam(zvl.FeatureID.EARS, [new zvl.FeatureParameter(1, 2, 3, 4)]); 'ok'", "ok"},
        {"zvl.scene.addFeatureParam(zvl.FeatureID.RULER); 'ok'", "ok"},
        {"zvl.scene.addEffectEvent('shot', {a: 1, b: 'x'}); 'ok'", "ok"},
        {"zvl.scene.setCameraVideoOrigin(1.5); 'ok'", "ok"},
        {"try { new zvl.Scene(); 'made' } catch (e) { e.name }", "TypeError"},
    };
    for (auto [script, expected] : cases)
        EXPECT_EQ(eval_string(script), expected) << script;
    EXPECT_EQ(the_scene.enabled, std::vector<feature_id>{feature_id::hair});
    ASSERT_EQ(the_scene.params.size(), 2u);
    // The list arrives as native values. Leaving it out, as for RULER, is allowed and stores an
    // empty list.
    EXPECT_EQ(the_scene.params[feature_id::ears], std::vector<feature_parameter>({{1, 2, 3, 4}}));
    EXPECT_TRUE(the_scene.params[feature_id::ruler].empty());
    ASSERT_EQ(the_scene.events.size(), 1u);
    // Event values cross as text, so the number 1 arrives as "1".
    EXPECT_EQ(the_scene.events[0].second, (std::map<std::string, std::string>{{"a", "1"}, {"b", "x"}}));
    EXPECT_EQ(the_scene.origin.first, 1.5f);
    // The script passed only one coordinate; the missing one converts to NaN rather than 0.
    EXPECT_TRUE(std::isnan(the_scene.origin.second));
    EXPECT_TRUE(errors("js_binder").empty());
}

TEST_F(scene_class_test, refused_calls_change_nothing)
{
    const std::pair<const char*, const char*> cases[] = {
        {"typeof zvl.scene.getComponents(7)", "undefined"},
        {"typeof zvl.scene.getTriggerStatus(zvl.TriggerType.GLASSES_STATUS)", "undefined"},
        {"zvl.scene.addFeatureParam(1, [new zvl.FeatureParameter(1, 1, 1, 1), null]); 'went on'", "went on"},
        {"zvl.scene.addFeatureParam(1, 5); 'went on'", "went on"},
        {"zvl.scene.addFeatureParam(1, [{}]); 'went on'", "went on"},
        {"zvl.scene.addLayer(null); zvl.scene.addLayer(); 'went on'", "went on"},
    };
    for (auto [script, expected] : cases)
        EXPECT_EQ(eval_string(script), expected) << script;
    // One row's list starts with a valid parameter followed by null, so an empty map also shows
    // that a list is taken whole or not at all.
    EXPECT_TRUE(the_scene.params.empty());
    EXPECT_EQ(the_scene.layers_added, 0);
    auto logged = errors("js_binder");
    // Six rows give seven records because the last row makes two failing calls: addLayer(null)
    // reaches the check for a null layer, while addLayer() is already refused as not being an
    // object.
    ASSERT_EQ(logged.size(), 7u);
    const char* expected[] = {"Unsupported component type", "key not found",        "js value is not an object",
                              "js value is not an object",  "private data is null", "the layer is null",
                              "js value is not an object"};
    for (std::size_t i = 0; i < logged.size(); ++i) {
        EXPECT_TRUE(logged[i].starts_with("Exception: ")) << logged[i];
        EXPECT_NE(logged[i].find(expected[i]), std::string::npos) << logged[i];
    }
}

} // namespace
