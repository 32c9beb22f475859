/*
 * Runs scripts against frame data and recognition results bound into a JavaScript context, and
 * compares the text each script yields with an expected string. The fixture registers the API
 * before each test, and a test then publishes a native frame as a global for its scripts to read.
 * Script objects are views of native data, so the tests also read the binder's error log, where a
 * call on a view without native data leaves a line. The last test ties views to a handler's scope
 * and checks that they stop answering once that scope ends.
 */
#include "parameter_double.hpp"

#include "zvl/js_engine/api/register_api.hpp"
#include "zvl/js_engine/internal/handler_views.hpp"
#include "zvl/test_support/js_fixture.hpp"
#include "zvl/types/frame_data.hpp"
#include "zvl/types/zor_recognition_result.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class frame_result_classes_test : public zvl::test::js_fixture {
protected:
    void SetUp() override { zvl::register_api(module, zvl::test::double_factories()); }

    // js_traits is picked by static type, so the concrete frame is first turned into a pointer to
    // its interface. That interface is also the type the handler scopes below list; each call
    // replaces the global `frame`.
    void expose_frame(const std::shared_ptr<zvl::frame_data>& frame)
    {
        std::shared_ptr<zvl::interfaces::frame_data> view = frame;
        ctx().global_object().set_property(
            "frame", zvl::js::bind::js_traits<std::shared_ptr<zvl::interfaces::frame_data>>::to_js(ctx(), view));
    }

    zvl::js::bind::module module{ctx()};
};

TEST_F(frame_result_classes_test, an_empty_frame)
{
    expose_frame(std::make_shared<zvl::frame_data>());
    // Rows share one context and run in order. A missing recognition result is null while missing
    // attributes and units are undefined, and because typeof null would read "object", that row
    // compares with === instead. Assigning to getIsSmile must leave the method in place.
    const std::pair<const char*, const char*> cases[] = {
        {"frame.getPupillaryDistance()", "-1"},
        {"String(frame.getChromakeyColor())", "0,0,0"},
        {"typeof frame.getFaceAttributes()", "undefined"},
        {"typeof frame.getActionUnits()", "undefined"},
        {"frame.getZorRecognitionResult() === null", "true"},
        {"frame.getIsSmile = 1; typeof frame.getIsSmile", "function"},
        {"try { new zvl.FrameData(); 'made' } catch (e) { e.name }", "TypeError"},
        {"try { new zvl.FaceData(); 'made' } catch (e) { e.name }", "TypeError"},
        {"typeof zvl.FrameData.getRuler()", "undefined"},
    };
    for (auto [script, expected] : cases)
        EXPECT_EQ(eval_string(script), expected) << script;
    auto logged = errors("js_binder");
    // Stops the test here on an empty log, since back() on an empty vector is undefined behaviour.
    ASSERT_FALSE(logged.empty());
    for (const auto& line : logged)
        EXPECT_TRUE(line.starts_with("Exception: ")) << line;
    // The getRuler row calls a method on the class object, which has no native frame behind it. It
    // is kept last so that its error is the last one logged.
    EXPECT_NE(logged.back().find("private data is null"), std::string::npos) << logged.back();
}

TEST_F(frame_result_classes_test, results_and_faces_of_a_tracked_frame)
{
    auto frame = std::make_shared<zvl::frame_data>();
    auto result = std::make_shared<zvl::zor_recognition_result>();
    // A new result already holds one face, so front() is valid without adding any, and the script
    // below sees a length of 1.
    result->faces.front().detected = 1;
    // 0.1f has no exact binary form; widened to a JavaScript double it prints as
    // 0.10000000149011612, which the expected text spells out.
    result->faces.front().landmarks = {1.5f, 2.f, 0.1f};
    result->faces.front().camera_position.projection[15] = 3.f;
    frame->add_zor_recognition_result(result);
    zvl::interfaces::action_units units{1.f, 2.f, 3.f, {0.5f, 0.25f}};
    // The same units are added twice, so index 1 exists and must carry the third value, 3, as
    // rotZ.
    frame->add_action_units({units, units});
    expose_frame(frame);

    // Each call to getZorRecognitionResult makes a new script object, hence the "true,false" row:
    // scripts cannot compare results by identity.
    const std::pair<const char*, const char*> cases[] = {
        {"var r = frame.getZorRecognitionResult(); [r instanceof Object, r === frame.getZorRecognitionResult()].join()",
         "true,false"},
        {"var f = frame.getZorRecognitionResult().getFaces(); [f.length, typeof f[0].hasFace(), "
         "f[0].getLandmarks().join()].join('|')",
         "1|boolean|1.5,2,0.10000000149011612"},
        {"var p = frame.getZorRecognitionResult().getFaces()[0].getCameraPosition(); "
         "[p.projectionM.length, p.projectionM[15]].join()",
         "16,3"},
        {"typeof frame.getZorRecognitionResult().getFaces()[0].getFaceRect().w", "number"},
        {"var t = frame.getZorRecognitionResult().getTransform(); Array.isArray(t.basisTransform)", "true"},
        {"var a = frame.getActionUnits(); [a.faces.length, a.faces[1].rotZ, a.faces[1].units.join()].join('|')",
         "2|3|0.5,0.25"},
    };
    for (auto [script, expected] : cases)
        EXPECT_EQ(eval_string(script), expected) << script;
    EXPECT_TRUE(errors("js_binder").empty());
}

TEST_F(frame_result_classes_test, views_kept_past_their_handler_let_go)
{
    auto frame = std::make_shared<zvl::frame_data>();
    auto result = std::make_shared<zvl::zor_recognition_result>();
    result->faces.front().detected = 1;
    frame->add_zor_recognition_result(result);
    {
        using zvl::js::bind::type_id_of;
        // The scope must exist before the frame is exposed: script objects of the three listed
        // types made while it lives lose their native data when it ends.
        zvl::js::bind::handler_views views(ctx(), {type_id_of<zvl::interfaces::frame_data>(),
                                                   type_id_of<zvl::interfaces::zor_recognition_result>(),
                                                   type_id_of<zvl::interfaces::face_data>()});
        expose_frame(frame);
        EXPECT_EQ(eval_string("var kf = frame, kr = frame.getZorRecognitionResult(), kd = kr.getFaces()[0]; "
                              "var kp = zvl.Parameter.create('kept'); typeof kd.hasFace()"),
                  "boolean");
    }
    // The test still owns the frame and the result here, so undefined comes from the end of the
    // scope and not from the native objects dying.
    const std::pair<const char*, const char*> cases[] = {
        {"typeof kf.getIsSmile()", "undefined"},
        {"typeof kr.getFaces()", "undefined"},
        {"typeof kd.hasFace()", "undefined"},
        // Objects of other types made in the handler stay usable.
        {"kp.getName()", "kept"},
    };
    for (auto [script, expected] : cases)
        EXPECT_EQ(eval_string(script), expected) << script;
    auto logged = errors("js_binder");
    // One error for each of the three detached views; the parameter row adds none.
    ASSERT_EQ(logged.size(), 3u);
    for (const auto& line : logged)
        EXPECT_NE(line.find("private data is null"), std::string::npos) << line;

    // Scopes nest; the frame a later handler receives works inside it.
    {
        // Both scopes list the same type and end in reverse order, the inner one first. Only the
        // frame type is listed, yet the result and face reached through it must work as well.
        zvl::js::bind::handler_views outer(ctx(), {zvl::js::bind::type_id_of<zvl::interfaces::frame_data>()});
        zvl::js::bind::handler_views inner(ctx(), {zvl::js::bind::type_id_of<zvl::interfaces::frame_data>()});
        std::shared_ptr<zvl::interfaces::frame_data> view = frame;
        ctx().global_object().set_property(
            "later", zvl::js::bind::js_traits<std::shared_ptr<zvl::interfaces::frame_data>>::to_js(ctx(), view));
        EXPECT_EQ(eval_string("typeof later.getZorRecognitionResult().getFaces()[0].hasFace()"), "boolean");
    }
    EXPECT_EQ(eval_string("typeof later.getIsSmile()"), "undefined");
}

} // namespace
