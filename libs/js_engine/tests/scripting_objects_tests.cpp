/*
 * Checks from script text how the native scripting objects look inside a script context. The
 * fixture fills one module, seen by scripts as `zvl`, with value types, classes and five native
 * instances it owns. The tests then set values on the native side and read them back through
 * script getters, or run a script and inspect the native value or the log. Global script variables
 * carry over between evaluations within one test, so later checks build on earlier ones.
 */
#include "zvl/js_engine/internal/api/value_types.hpp"
#include "zvl/js_engine/js_binder.hpp"
#include "zvl/js_engine/scripting/event_listener.hpp"
#include "zvl/js_engine/scripting/scripting_objects.hpp"
#include "zvl/test_support/js_fixture.hpp"

#include <gtest/gtest.h>

namespace {

class scripting_objects_test : public zvl::test::js_fixture {
protected:
    void SetUp() override
    {
        zvl::register_value_types(module);
        zvl::scripting::register_scripting_classes(module);
        // The name given is that of the class; scripts reach the instance under the same name with
        // a lower-case first letter, so "Ruler" gives both `zvl.Ruler` and `zvl.ruler`.
        zvl::expose_instance_to_js(module, "EventListener", &listener);
        zvl::expose_instance_to_js(module, "Ruler", &ruler);
        zvl::expose_instance_to_js(module, "HeartRateMonitor", &heart);
        zvl::expose_instance_to_js(module, "PupillaryDistance", &distance);
        zvl::expose_instance_to_js(module, "TeethTone", &teeth);
    }

    // Googletest builds a new fixture for each test, so values set on these objects in one test
    // don't reach the next.
    zvl::js::bind::module module{ctx()};
    zvl::scripting::event_listener listener{ctx()};
    zvl::scripting::ruler ruler;
    zvl::scripting::heart_rate_monitor heart;
    zvl::scripting::pupillary_distance distance;
    zvl::scripting::teeth_tone teeth;
};

TEST_F(scripting_objects_test, module_holds_classes_and_instances)
{
    // A class reads as "object" here, not "function" as a plain script class would; `log` is the
    // one function in the list.
    EXPECT_EQ(eval_string("['Touch', 'EventListener', 'Ruler', 'HeartRateMonitor', 'PupillaryDistance', 'TeethTone',"
                          " 'eventListener', 'ruler', 'heartRateMonitor', 'pupillaryDistance', 'teethTone', 'log']"
                          ".map(n => typeof zvl[n]).join()"),
              "object,object,object,object,object,object,object,object,object,object,object,function");
    // The script gives the error's name, or 'made' if construction succeeds, so any other kind of
    // error fails the check too. Touch is left out because scripts may construct it.
    for (const char* cls : {"EventListener", "Ruler", "HeartRateMonitor", "PupillaryDistance", "TeethTone"})
        EXPECT_EQ(eval_string(std::string("try { new zvl.") + cls + "(); 'made' } catch (e) { e.name }"), "TypeError")
            << cls;
}

TEST_F(scripting_objects_test, touch_values)
{
    EXPECT_EQ(eval_string("var t = new zvl.Touch(1.5, 2.5, 7); [t.x, t.y, t.id].join()"), "1.5,2.5,7");
    // Assignment converts to the native field type: the string '3' becomes the number 3, and the
    // id 3.9 loses its fraction and reads 3.
    EXPECT_EQ(eval_string("t.x = '3'; t.id = 3.9; [t.x, t.id, typeof t.x].join()"), "3,3,number");
    // An id that is no number, or none at all, reads -2^63.
    EXPECT_EQ(eval_string("t.id = NaN; t.y = 'no'; [t.id === -(2**63), t.y].join()"), "true,NaN");
    EXPECT_EQ(eval_string("var e = new zvl.Touch(); [e.x, e.y, e.id === -(2**63)].join()"), "NaN,NaN,true");
    // -9223372036854776000 is how a script prints the double -2^63, whose exact value ends in
    // 775808.
    EXPECT_EQ(eval_string("var xy = new zvl.Touch(1, 2); [xy.x, xy.y, xy.id === -(2**63), xy.id].join()"),
              "1,2,true,-9223372036854776000");
    // 2^64 doesn't fit a signed 64-bit id; it reads -2^63 like a missing id, instead of wrapping
    // round to 0.
    EXPECT_EQ(eval_string("new zvl.Touch(1, 2, 2**64).id === -(2**63)"), "true");
}

TEST_F(scripting_objects_test, measurements_read_the_native_records)
{
    EXPECT_EQ(eval_string("[zvl.ruler.getValue(), zvl.heartRateMonitor.getPulse(),"
                          " zvl.heartRateMonitor.getDetectionProgress(), zvl.pupillaryDistance.getValue()].join()"),
              "0,0,0,0");
    ruler.set_value(1.25f);
    // The progress comes first and the pulse second, the reverse of the order in which the script
    // below reads them.
    heart.set(40, 71.5f);
    distance.set_value(63);
    EXPECT_EQ(eval_string("[zvl.ruler.getValue(), zvl.heartRateMonitor.getPulse(),"
                          " zvl.heartRateMonitor.getDetectionProgress(), zvl.pupillaryDistance.getValue()].join()"),
              "1.25,71.5,40,63");
}

TEST_F(scripting_objects_test, teeth_tone_gives_a_new_vec3_copy_per_call)
{
    EXPECT_EQ(eval_string("var v = zvl.teethTone.getValue(); [v.x, v.y, v.z, typeof v].join()"), "0,0,0,object");
    teeth.set(0.25f, 0.5f, 1.f);
    // Writing 9 to `a.x` must leave `b` at 0.25, and `v`, taken before the native change, must
    // still hold 0.
    EXPECT_EQ(eval_string("var a = zvl.teethTone.getValue(), b = zvl.teethTone.getValue(); a.x = 9;"
                          " [a === b, a.x, b.x, b.y, b.z, v.x].join()"),
              "false,9,0.25,0.5,1,0");
    EXPECT_EQ(teeth.get_value(), (zvl::interfaces::vec3{0.25f, 0.5f, 1.f}));
    EXPECT_TRUE(logs.with_tag("js_binder").empty());
}

TEST_F(scripting_objects_test, log_writes_one_info_record)
{
    // The second call goes through a detached `l`, so logging can't depend on `this`; its percent
    // signs must arrive unchanged, not be taken as a format.
    eval("zvl.log('hello ' + 42); var l = zvl.log; l('again %s %n');");
    auto records = logs.with_tag("SceneApi");
    // Stops the test on a wrong count, since the lines below index both records.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].level, zvl::severity_level::info);
    EXPECT_EQ(records[0].message, "hello 42");
    EXPECT_EQ(records[1].message, "again %s %n");
}

} // namespace
