/*
 * Checks how script functions are registered for named events and called when native code emits
 * one. Scripts add and remove entries through zvl.eventListener, the tests emit on the native
 * listener directly, and the callbacks leave their traces in a global script array that is read
 * back as joined text. The cases cover the accepted names, refused registrations, duplicates and
 * one-time entries, throwing callbacks, changes made during an emission, and survival across
 * garbage collection.
 */
#include "zvl/js_engine/js_binder.hpp"
#include "zvl/js_engine/scripting/event_listener.hpp"
#include "zvl/js_engine/scripting/scripting_objects.hpp"
#include "zvl/test_support/js_fixture.hpp"

#include <JavaScriptCore/JavaScript.h>
#include <gtest/gtest.h>

namespace {

using zvl::js::value;

class event_listener_test : public zvl::test::js_fixture {
protected:
    void SetUp() override
    {
        // The scripting classes are registered before the listener is exposed, since exposing it
        // wraps it in one of them.
        zvl::scripting::register_scripting_classes(module);
        zvl::expose_instance_to_js(module, "EventListener", &listener);
        eval("var calls = []; var el = zvl.eventListener;"
             "function a() { calls.push('a'); } function b() { calls.push('b'); }");
    }

    // Emits the event without arguments and returns the callbacks that ran, in call order, or ""
    // if none did. Only the record is cleared, so registrations carry over from one call to the
    // next.
    std::string calls_after(const std::string& event)
    {
        eval("calls = []");
        listener.emit(event, {});
        return eval_string("calls.join()");
    }

    zvl::js::bind::module module{ctx()};
    zvl::scripting::event_listener listener{ctx()};
};

TEST_F(event_listener_test, the_event_names)
{
    const std::vector<std::string> expected = {"onActivate",
                                               "onZORUpdate",
                                               "onUpdate",
                                               "onLateUpdate",
                                               "onUpdateOrientation",
                                               "onVideoRecordStart",
                                               "onVideoRecordFinish",
                                               "onVideoRecordDiscard",
                                               "onTouchesBegan",
                                               "onTouchesMoved",
                                               "onTouchesEnded",
                                               "onTouchesCancelled",
                                               "onScaleGesture",
                                               "onRotationGesture",
                                               "onSwipeGesture",
                                               "onDoubleTapGesture",
                                               "onLongTapGesture",
                                               "onGestureEnded",
                                               "onKeyDown",
                                               "onKeyUp",
                                               "onStart",
                                               "onStop",
                                               "onPause",
                                               "onFinish",
                                               "onReadPixel"};
    // Stops the test on a size mismatch, since the loop below indexes both lists with the same
    // counter.
    ASSERT_EQ(zvl::scripting::event_names.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(zvl::scripting::event_names[i], expected[i]);
    for (const auto& name : expected) {
        eval("calls = []; el.on('" + name + "', a)");
        EXPECT_EQ(calls_after(name), "a") << name;
    }
    EXPECT_TRUE(errors("event_listener").empty());
    // Names are matched with their case: "onupdate" is not "onUpdate".
    EXPECT_FALSE(zvl::scripting::is_event_name("onupdate"));
}

TEST_F(event_listener_test, unknown_names_and_non_functions_register_nothing)
{
    eval("el.on('onHandGesture', a); el.on('onUpdate', 5); el.once('onUpdate', undefined); el.on('onUpdate', {})");
    // Each refused call logs one error, in call order, and once checks its callback just as on
    // does.
    EXPECT_EQ(errors("event_listener"),
              (std::vector<std::string>{"Unknown event: onHandGesture", "Callback of event onUpdate is not a function",
                                        "Callback of event onUpdate is not a function",
                                        "Callback of event onUpdate is not a function"}));
    EXPECT_EQ(calls_after("onHandGesture"), "");
    EXPECT_EQ(calls_after("onUpdate"), "");
    // A refusal is logged by the listener and not thrown, so the script carries on with its next
    // statement.
    EXPECT_TRUE(errors("java script").empty());
}

TEST_F(event_listener_test, registrations)
{
    eval("el.on('onUpdate', a); el.on('onUpdate', a); el.on('onUpdate', b)");
    EXPECT_EQ(calls_after("onUpdate"), "a,a,b") << "a function added twice is called twice";
    EXPECT_EQ(calls_after("onLateUpdate"), "");
    eval("el.off('onUpdate', a)");
    EXPECT_EQ(calls_after("onUpdate"), "b") << "one off removes both";
    // Removing an unregistered function, or naming an event that does not exist, is silently
    // ignored. This differs from on, which logs unknown names; the error check at the end of the
    // test covers it.
    eval("el.off('onUpdate', function () {}); el.off('onKeyUp', b); el.off('onNothing', b)");
    EXPECT_EQ(calls_after("onUpdate"), "b");

    eval("el.once('onKeyUp', a)");
    EXPECT_EQ(calls_after("onKeyUp"), "a");
    EXPECT_EQ(calls_after("onKeyUp"), "");

    // The entries are a, a (once) and b. The first emission calls the three of them, then the
    // one-time entry is removed by function, which takes the permanent a with it and leaves b.
    eval("el.on('onKeyDown', a); el.once('onKeyDown', a); el.on('onKeyDown', b)");
    EXPECT_EQ(calls_after("onKeyDown"), "a,a,b") << "each entry is called, then the once-removal takes them all";
    EXPECT_EQ(calls_after("onKeyDown"), "b");
    EXPECT_TRUE(errors("event_listener").empty());
}

TEST_F(event_listener_test, emission_passes_arguments_and_survives_a_throwing_callback)
{
    eval("el.on('onReadPixel', function () { throw new Error('first'); });"
         "el.on('onReadPixel', function (x, y) { calls.push(x + y); });");
    eval("calls = []");
    // The arguments arrive as numbers, so x + y gives 5; as strings they would have joined to
    // "23".
    listener.emit("onReadPixel", {value::number(ctx(), 2), value::number(ctx(), 3)});
    EXPECT_EQ(eval_string("calls.join()"), "5");
    EXPECT_EQ(errors("java script"), std::vector<std::string>{"JavaScriptCore fatal error: Error: first"});
}

TEST_F(event_listener_test, changes_during_an_emission_do_not_disturb_it)
{
    eval("function late() { calls.push('late'); }"
         "function remover() { calls.push('remover'); el.off('onUpdate', b); el.on('onUpdate', late); }"
         "el.on('onUpdate', remover); el.on('onUpdate', b); el.once('onUpdate', a); el.on('onUpdate', a);");
    // remover takes out b and adds late. The one-time a then runs and removes both entries of a,
    // so the last one is skipped.
    EXPECT_EQ(calls_after("onUpdate"), "remover,a") << "removed entries are skipped, added ones wait";
    // The remover adds a second late during this emission, but just the one added earlier runs.
    EXPECT_EQ(calls_after("onUpdate"), "remover,late");

    eval("function selfish() { calls.push('selfish'); el.off('onStart', selfish); el.off('onStart', b); }"
         "el.on('onStart', selfish); el.on('onStart', b); el.on('onStart', selfish);");
    // The first selfish removes both of its entries and b, so nothing is left to call, even within
    // the same emission.
    EXPECT_EQ(calls_after("onStart"), "selfish");
    EXPECT_EQ(calls_after("onStart"), "");
}

TEST_F(event_listener_test, callbacks_and_arguments_outlive_collections)
{
    eval("el.on('onTouchesBegan', function (touches) { calls.push(touches.length);"
         "  for (var i = 0; i < 50000; ++i) ({ junk: [i] }); });"
         "el.on('onTouchesBegan', function (touches) { calls.push(touches[2].x); });");
    // These functions have no script variable referring to them, so the listener itself must keep
    // them from being collected.
    eval("for (var i = 0; i < 50000; ++i) ({ junk: [i] });");
    JSGarbageCollect(ctx().js_context());

    // The argument exists only in native memory while the callbacks run.
    std::vector<value> args{eval("[{x: 0}, {x: 1}, {x: 2}]")};
    eval("calls = []");
    // The first callback allocates 50000 objects to provoke a collection before the second reads
    // touches[2].x. The result "3,2" shows that the array and its elements were still intact.
    listener.emit("onTouchesBegan", args);
    JSGarbageCollect(ctx().js_context());
    EXPECT_EQ(eval_string("calls.join()"), "3,2");
}

} // namespace
