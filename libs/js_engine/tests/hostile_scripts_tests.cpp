// Untrusted effect scripts against a bound class: wrong types everywhere,
// huge lengths, symbols, recursion, re-entrant conversions. Nothing may
// crash, leak an exception through the engine or upset the sanitizers.

#include "bound_probe.hpp"

#include "zvl/js_engine/scripting/event_listener.hpp"
#include "zvl/js_engine/scripting/scripting_objects.hpp"
#include "zvl/test_support/js_fixture.hpp"

#include <JavaScriptCore/JavaScript.h>
#include <gtest/gtest.h>

namespace {

// All rows run in one context, so globals, handlers and redefined properties left by one row are
// still there for the next. Lengths sit around integer limits (2**31 - 1, 2**32, -5) or come from
// getters that throw. In the valueOf and toString rows a conversion calls the bound method that
// asked for it, so takeInt(o) converts o, which calls takeInt(o) again until the engine's stack
// limit stops it. The handler in the eventListener row near the end removes and replaces itself
// while its own event is being emitted.
const char* const scripts[] = {
    "p.takeProbe(Symbol()); p.takeString(Symbol()); p.takeInt(Symbol()); p.takeStrings(Symbol());"
    "p.takeMap(Symbol()); p.takeVec(Symbol()); p.takeOptional(Symbol()); p.takeBool(Symbol())",
    "p.takeEnum(10n); p.takeLong(10n); p.takeFloat(10n); p.takeString(10n); p.takeProbe(10n); p.takeStrings([10n])",
    "p.takeStrings({length: 2**31 - 1}); p.takeStrings({length: 2**32}); p.takeStrings({length: -5});"
    "p.takeStrings({get length() { throw 1; }}); p.takeStrings({length: {valueOf() { return 1e12; }}})",
    "var a = []; a.length = 2**32 - 1; p.takeStrings(a); p.takeStrings(new Array(1e6))",
    "p.takeStrings(new Proxy([], { get(t, k) { return k === 'length' ? 3 : Symbol(); } }))",
    "p.takeStrings({length: 3, get 0() { for (var i = 0; i < 100000; ++i) ({a: [i]}); return 'a'; },"
    " 1: {toString() { return 'b'; }}, 2: 'c'})",
    "p.takeMap(new Proxy({}, { ownKeys() { return ['a', 'b']; },"
    " getOwnPropertyDescriptor() { return {enumerable: true, configurable: true, value: 1}; },"
    " get() { for (var i = 0; i < 10000; ++i) ({}); return 'v'; } }))",
    "function r() { p.takeInt(1); return r(); } try { r(); } catch (e) {}",
    "function rr() { return rr(); } rr()",
    "var o = {}; o.valueOf = function () { return p.takeInt(o); }; p.takeInt(o)",
    "var s = {}; s.toString = function () { return p.takeString(s); }; p.takeString(s)",
    "p.takeInt.call(null); p.takeInt.apply(undefined, [1]); try { new p.takeInt(); } catch (e) {}"
    "Reflect.construct(zvl.Vec2, [1, 2], Object)",
    "Object.defineProperty(p.takeInt, 'name', {get() { throw new Error('n'); }}); p.takeInt(1)",
    "Object.defineProperty(p.takeBool, 'name', {value: 'x'.repeat(10000)}); p.takeBool(1)",
    "var t = new zvl.Touch(Symbol(), {}, 10n); t.x = Symbol(); t.id = {valueOf() { throw 2; }}; t.y = 1e400",
    "zvl.eventListener.on(Symbol(), function () {}); zvl.eventListener.on('onUpdate', Symbol());"
    "zvl.eventListener.off(); zvl.eventListener.once('onUpdate', 5); zvl.eventListener.on.call(p, 'onUpdate')",
    "zvl.log(Symbol()); zvl.log({toString() { throw 1; }}); zvl.log('x'.repeat(100000))",
    "for (var i = 0; i < 3000; ++i) p.spawn('x' + i).getSelf().getPair();",
    "p.getSelf.call(zvl.Probe); zvl.Probe.getSelf(); zvl.Vec2.x = 5; new zvl.Vec2(1, 2).x.y",
    "var v = new zvl.Vec2(1, 2); Object.setPrototypeOf(v, null); v.x; delete v.x; v.x = 3; JSON.stringify(v)",
    "var hidden = this['zvl.internal.ctx']; p.takeProbe(hidden); p.takeVec(hidden); p.takeInt.call(hidden, 1);"
    "zvl.log.call(hidden, 'x'); zvl.Touch.call(hidden)",
    "p.takeVec(Object.create(new zvl.Vec2(1, 2))); p.takeProbe(Object.create(p)); p.takeInt.call(Object.create(p), 1)",
    "new zvl.Vec2(...new Array(10000).fill(1)); p.takeInt(...new Array(100000).fill(1))",
    "var w = new zvl.Vec2(1, 2); Object.defineProperty(w, 'x', {value: 9}); Object.freeze(w); w.x = 4; w.y",
    "var e = zvl.eventListener; e.on('onUpdate', function () { e.off('onUpdate'); e.on('onUpdate', e.on); })",
    "JSON.stringify(p); Object.keys(zvl.Probe); for (var k in p) p[k]; String(p); p + 1",
};

class hostile_scripts : public zvl::test::js_fixture {
protected:
    // Classes are registered before any object of theirs is handed to scripts. The listener is
    // exposed under its class name but scripts reach it as zvl.eventListener, with a small first
    // letter, and it stays owned by the fixture.
    void SetUp() override
    {
        probe_test::register_probe_classes(module);
        zvl::scripting::register_scripting_classes(module);
        zvl::expose_instance_to_js(module, "EventListener", listener.get());
        ctx().global_object().set_property(
            "p", zvl::js::bind::js_traits<std::shared_ptr<probe_test::probe>>::to_js(ctx(), subject));
    }

    // Counts probes made and destroyed. It is declared before the subject, which is given its
    // address, so that it is destroyed after it.
    probe_test::lifetime life;
    std::shared_ptr<probe_test::probe> subject = std::make_shared<probe_test::probe>(&life, "subject");
    zvl::js::bind::module module{ctx()};
    // Dies before the context, as in the engine.
    std::unique_ptr<zvl::scripting::event_listener> listener = std::make_unique<zvl::scripting::event_listener>(ctx());
};

// Success means more than not crashing: after each script the context must still evaluate, and at
// the end the probe counts must balance.
TEST_F(hostile_scripts, run_without_harm)
{
    ::testing::internal::CaptureStderr();
    for (const char* script : scripts) {
        // The result is ignored, because many rows end in an uncaught exception by design.
        eval(script);
        // Runs whatever handlers the script has left registered, including ones that change the
        // listener during the emit.
        listener->emit("onUpdate", {});
        // Asks for a collection after each script, so that an object freed too early or twice
        // tends to show up near the row that caused it.
        JSGarbageCollect(ctx().js_context());
        // A trivial sum shows that no pending exception or damaged state has leaked into the next
        // evaluation; the script is printed on failure.
        EXPECT_EQ(eval_number("1 + 1"), 2) << script;
    }
    ::testing::internal::GetCapturedStderr();
    // Emits once more after the last collection, since registered handlers must survive it while
    // the listener still refers to them.
    listener->emit("onUpdate", {});
    // The listener goes before the context, the same order the member declarations give, and only
    // then can all script objects be finalised and counted.
    listener.reset();
    release_context();
    // The one probe left is the subject, which the fixture still holds. The spawn row alone makes
    // 3000, so with the subject 3001 are made and 3000 must be gone.
    EXPECT_EQ(life.destroyed, life.made - 1) << "every script-made object went with the context";
}

} // namespace
