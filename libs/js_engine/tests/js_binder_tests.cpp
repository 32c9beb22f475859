/*
 * Checks how script calls reach native members: how arguments convert or are refused, which
 * receiver answers, what results look like in script and who keeps native objects alive. Scripts
 * call a shared probe through the global `p`; the probe counts its calls and records the converted
 * argument as text, which the tests compare with the error log. Two tables drive the argument
 * tests, one for values that convert and one for values that stop the call. The lifetime tests
 * release the context and then count destroyed objects and remaining owners, so their final checks
 * hold only after that step. The dispatch tests add classes of their own on top of the same
 * fixture.
 */
#include "bound_probe.hpp"

#include "zvl/js_engine/js_binder.hpp"
#include "zvl/test_support/js_fixture.hpp"

#include <gtest/gtest.h>

namespace {

using namespace probe_test;
using zvl::js::val_type;
using zvl::js::value;
namespace bind = zvl::js::bind;

// Gives each test a fresh context with two globals of different bound classes: `p`, whose members
// record what they receive, and `other`, which serves as an object of the wrong class.
class bound_calls : public zvl::test::js_fixture {
protected:
    void SetUp() override
    {
        // Registration comes first so that the objects made on the next lines get their registered
        // classes.
        register_probe_classes(module);
        global("p", bind::js_traits<std::shared_ptr<probe>>::to_js(ctx(), subject));
        global("other", bind::js_traits<std::shared_ptr<probe_test::other>>::to_js(ctx(), other_object));
    }

    void global(const std::string& name, const value& v) { ctx().global_object().set_property(name, v); }

    // Keeps only what the binder logged. Messages from the engine layer go under "java script" and
    // are checked separately.
    std::vector<std::string> binder_errors() const { return errors("js_binder"); }

    lifetime life;
    std::shared_ptr<probe> subject = std::make_shared<probe>(&life, "subject");
    std::shared_ptr<probe_test::other> other_object = std::make_shared<probe_test::other>();
    bind::module module{ctx()};
};

// ---- arguments that convert -------------------------------------------------

struct coercion {
    // Script text appended to "p." to form the call.
    const char* call;
    // The text the probe stores after conversion, so a row checks the native value and not the
    // script value.
    const char* received;
};

class argument_coercion : public bound_calls, public ::testing::WithParamInterface<coercion> {};

TEST_P(argument_coercion, member_receives_the_converted_value)
{
    const coercion& row = GetParam();
    eval(std::string("p.") + row.call);
    // Exactly one call: a conversion that went wrong must neither skip the member nor run it
    // twice.
    EXPECT_EQ(subject->calls, 1);
    EXPECT_EQ(subject->received, row.received);
    EXPECT_TRUE(binder_errors().empty());
}

// Int conversion drops the fraction and wraps modulo 2**32: 4294967297 becomes 1 and 2147483648
// becomes -2147483648, while NaN, infinities and failed conversions give 0. The long conversion
// does not wrap; NaN and values out of range give the lowest value, -9223372036854775808. 2**63 -
// 1024 is the largest double below 2**63, so it is the highest input that still converts. Strings
// end at an embedded null character, so 'a\0b' arrives as "a". A missing float is NaN but null is
// 0.
INSTANTIATE_TEST_SUITE_P(
    rules, argument_coercion,
    ::testing::Values(
        coercion{"takeInt(2.9)", "2"}, coercion{"takeInt(-1.5)", "-1"}, coercion{"takeInt()", "0"},
        coercion{"takeInt(4294967297)", "1"}, coercion{"takeInt(2**32 + 5)", "5"}, coercion{"takeInt(-3.99)", "-3"},
        coercion{"takeInt('12')", "12"}, coercion{"takeInt('abc')", "0"}, coercion{"takeInt(NaN)", "0"},
        coercion{"takeInt(Infinity)", "0"}, coercion{"takeInt(-Infinity)", "0"}, coercion{"takeInt(1e300)", "0"},
        coercion{"takeInt(2147483648)", "-2147483648"}, coercion{"takeInt(Symbol())", "0"},
        coercion{"takeInt({ valueOf() { throw 1; } })", "0"}, coercion{"takeInt(5, 6, 7)", "5"},
        coercion{"takeUnsigned(-1)", "4294967295"}, coercion{"takeEnum(2)", "2"}, coercion{"takeEnum()", "0"},
        coercion{"takeLong()", "-9223372036854775808"}, coercion{"takeLong(-3.9)", "-3"},
        coercion{"takeLong(NaN)", "-9223372036854775808"}, coercion{"takeLong('abc')", "-9223372036854775808"},
        coercion{"takeLong(1e300)", "-9223372036854775808"}, coercion{"takeLong(-1e300)", "-9223372036854775808"},
        coercion{"takeLong(Infinity)", "-9223372036854775808"}, coercion{"takeLong(2**63)", "-9223372036854775808"},
        coercion{"takeLong(2**63 - 1024)", "9223372036854774784"},
        coercion{"takeLong(-(2**63))", "-9223372036854775808"}, coercion{"takeLong(2**53)", "9007199254740992"},
        coercion{"takeFloat()", "nan"}, coercion{"takeFloat('3')", "3"}, coercion{"takeFloat(null)", "0"},
        coercion{"takeFloat(0.5)", "0.5"}, coercion{"takeFloat(1e300)", "inf"}, coercion{"takeFloat(-1e300)", "-inf"},
        coercion{"takeBool()", "false"}, coercion{"takeBool('false')", "true"}, coercion{"takeBool(0)", "false"},
        coercion{"takeBool('')", "false"}, coercion{"takeBool(NaN)", "false"}, coercion{"takeBool({})", "true"},
        coercion{"takeString()", "undefined"}, coercion{"takeString(null)", "null"},
        coercion{"takeString('a\\0b')", "a"}, coercion{"takeString(12.5)", "12.5"},
        coercion{"takeString({ toString() { return 'obj'; } })", "obj"}, coercion{"takeString(true)", "true"},
        coercion{"takeTwo(7)", "7,undefined"}, coercion{"takeStrings([1, true, null])", "1|true|null"},
        coercion{"takeStrings()", ""}, coercion{"takeStrings([])", ""},
        coercion{"takeStrings({length: 2, 0: 'x', 1: 'y'})", "x|y"}, coercion{"takeStrings({length: null})", ""},
        coercion{"takeOptional()", "none"}, coercion{"takeOptional(3)", "3"},
        coercion{"takeMap({a: 1, b: 'x'})", "a=1,b=x"}, coercion{"takeMap(undefined)", ""},
        coercion{"takeProbe(null)", "null ptr"}, coercion{"takeProbe(p)", "subject"},
        coercion{"takeProbe(p.spawn('child'))", "child"}, coercion{"takeVec(new zvl.Vec2(1, 2))", "1,2"},
        coercion{"takeVec(p.getVec())", "3,4"}));

// ---- arguments that are refused ---------------------------------------------

constexpr const char* not_object =
    "At libs/js_engine/zvl/js_engine/js_binder:101. js value is not an object: v.type() == js::val_type::object";
// For an object with no native record, such as a plain {} or the class object itself. These texts
// are compared whole, path and number included, so they must change together with the binder's
// messages.
constexpr const char* private_null = "At libs/js_engine/zvl/js_engine/js_binder:104. private data is null: ptr";
// For an object that does hold a native record, but of a different type from the one the parameter
// needs.
constexpr const char* other_class = "At libs/js_engine/zvl/js_engine/js_binder:107. js value is an object of another "
                                    "class: record->type_id == type_id";
// Same wording as the first text but another number: list arguments are checked at a place of
// their own.
constexpr const char* not_array_object =
    "At libs/js_engine/zvl/js_engine/js_binder:159. js value is not an object: val.type() == js::val_type::object";
// Covers symbols and objects whose toString throws, also when they are elements of a list or
// values of a map.
constexpr const char* no_string = "At libs/js_engine/zvl/js_engine/js_binder:131. js value has no string conversion";

// One call that must not reach the member, with the single binder error it leaves and, for some
// rows, one more line from the engine layer.
struct refusal {
    const char* call;
    const char* report;               // the logged text after "Exception: "
    bool on_stderr;                   // whether the error report also reaches standard error
    const char* engine_log = nullptr; // what the value layer logs on the way
};

// GoogleTest finds these overloads by argument type and uses them to show a row by its call;
// otherwise it would print the raw bytes of the struct.
void PrintTo(const refusal& r, std::ostream* os) { *os << r.call; }
void PrintTo(const coercion& c, std::ostream* os) { *os << c.call; }

class refused_argument : public bound_calls, public ::testing::WithParamInterface<refusal> {};

TEST_P(refused_argument, call_is_skipped_logged_once_and_yields_undefined)
{
    const refusal& row = GetParam();
    ::testing::internal::CaptureStderr();
    // The second statement proves that the script continues past the refused call: the joined text
    // is "true,after" only if r is undefined and no exception was thrown.
    value result = eval(std::string("var r = p.") + row.call + "; [r === undefined, 'after'].join()");
    std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(result.try_to_string(), "true,after") << "the script goes on";
    // All arguments are converted before the member runs, so one bad argument leaves it uncalled.
    EXPECT_EQ(subject->calls, 0) << "the member is not called";
    // Comparing the whole vector also fails on a duplicate or an extra error, which a search for
    // the text would miss.
    EXPECT_EQ(binder_errors(), std::vector<std::string>{std::string("Exception: ") + row.report});
    // Checked in one direction only: rows with false do not assert that standard error stays
    // empty.
    if (row.on_stderr) {
        EXPECT_NE(err.find(std::string("ZuveloSDK error: ") + row.report + "\n"), std::string::npos) << err;
    }
    // Either empty or one line, so a row without an engine message also proves that the engine
    // layer logged nothing.
    std::vector<std::string> engine_logs;
    if (row.engine_log)
        engine_logs.push_back(row.engine_log);
    EXPECT_EQ(errors("java script"), engine_logs);
}

constexpr const char* not_array = "Bad js::value cast to std::vector<value>";

// A length that is missing, negative, not a number or as large as 1e9 is refused before elements
// are used, and the report is then just "vector". Compare {length: null} in the table above, which
// counts as 0 and gives an empty list. The Vec2 passed to takeProbe is a bound object with native
// data, so it fails on its type and not on missing data.
INSTANTIATE_TEST_SUITE_P(
    rules, refused_argument,
    ::testing::Values(refusal{"takeProbe()", not_object, true}, refusal{"takeProbe(5)", not_object, true},
                      refusal{"takeProbe('p')", not_object, true}, refusal{"takeProbe(Symbol())", not_object, true},
                      refusal{"takeProbe({})", private_null, true}, refusal{"takeProbe(zvl.Probe)", private_null, true},
                      refusal{"takeProbe(other)", other_class, true},
                      refusal{"takeProbe(new zvl.Vec2(1, 2))", other_class, true},
                      refusal{"takeVec(null)", not_object, true}, refusal{"takeVec()", not_object, true},
                      refusal{"takeVec(5)", not_object, true}, refusal{"takeVec({x: 1, y: 2})", private_null, true},
                      refusal{"takeVec(p)", other_class, true}, refusal{"takeStrings(5)", not_array_object, true},
                      refusal{"takeStrings(null)", not_array_object, true},
                      refusal{"takeStrings({length: 1e9})", "vector", false, not_array},
                      refusal{"takeStrings({length: -1})", "vector", false, not_array},
                      refusal{"takeStrings({})", "vector", false, not_array},
                      refusal{"takeStrings({length: 'many'})", "vector", false, not_array},
                      refusal{"takeStrings({length: NaN})", "vector", false, not_array},
                      refusal{"takeStrings([Symbol()])", no_string, true},
                      refusal{"takeString(Symbol())", no_string, true},
                      refusal{"takeString({ toString() { throw new Error('no'); } })", no_string, true},
                      refusal{"takeMap({a: Symbol()})", no_string, true}));

TEST_F(bound_calls, member_exception_is_logged_and_the_script_goes_on)
{
    // A native exception turns into an undefined result, so the rest of the expression still runs
    // and appends " then".
    EXPECT_EQ(eval_string("var r = p.fail(); String(r) + ' then'"), "undefined then");
    EXPECT_EQ(subject->calls, 1);
    EXPECT_EQ(binder_errors(), std::vector<std::string>{"Exception: boom"});
}

TEST_F(bound_calls, a_refusal_past_a_bound_throws_its_text_to_the_script_once)
{
    // Every other failure stays an undefined result; the refusal is thrown
    // where the script called, logged once, and does not outlive its call.
    EXPECT_EQ(eval_string("var seen = [];"
                          "try { p.refuse(); seen.push('returned'); } catch (e) { seen.push(e.message); }"
                          "seen.push(String(p.fail()));"
                          "p.takeInt(3);"
                          "seen.join('|')"),
              "past the bound|undefined");
    // refuse, fail and takeInt each reached the member once. The later two behaving normally shows
    // that the thrown refusal did not stick to the following calls.
    EXPECT_EQ(subject->calls, 3);
    EXPECT_EQ(subject->received, "3");
    EXPECT_EQ(binder_errors(), (std::vector<std::string>{"Exception: past the bound", "Exception: boom"}));
    // Uncaught, it ends the evaluation as a thrown script does.
    EXPECT_EQ(eval_string("p.refuse(); 'went on'"), "null");
    // The member ran a fourth time, but the text 'went on' was never reached.
    EXPECT_EQ(subject->calls, 4);
}

// ---- receivers --------------------------------------------------------------

TEST_F(bound_calls, receivers)
{
    // Called without an object, the function gets the global object as its receiver. The engine
    // layer reports this itself, so no binder error is expected.
    eval("var f = p.takeInt; f(1);");
    EXPECT_EQ(
        errors("java script"),
        std::vector<std::string>{"JavaScriptCore fatal error: no implementation found for globa function `takeInt`"});
    // Clears the log so that the next check sees only messages of its own call.
    logs.clear();

    // `other` is a bound object, but its class has no takeInt, so the lookup by receiver fails
    // before any argument is converted.
    eval("p.takeInt.call(other, 1)");
    EXPECT_EQ(errors("java script"),
              std::vector<std::string>{"JavaScriptCore fatal error: no implementation found for function `takeInt`"});
    logs.clear();

    // The class object does offer the method but has no native probe behind it, so this fails in
    // the binder with the null data text instead.
    eval("zvl.Probe.takeInt(1)");
    EXPECT_EQ(binder_errors(), std::vector<std::string>{std::string("Exception: ") + private_null});
    EXPECT_EQ(subject->calls, 0);

    // A static member works on the class object and on instances alike.
    EXPECT_EQ(eval_string("zvl.Probe.make().name() + ',' + p.make().name()"), "made,made");
}

// Calls the generated callback directly, because a script cannot supply a receiver whose object
// pointer is null.
TEST_F(bound_calls, null_receiver_is_refused)
{
    zvl::js::object null_self{ctx().js_context(), nullptr};
    auto callback = bind::js_traits<bind::fwrapper<&probe::take_int>>::wrap_func({});
    value result = callback(ctx(), null_self, null_self, {value::number(ctx(), 1)});
    EXPECT_EQ(result.type(), val_type::undefined);
    EXPECT_EQ(binder_errors(), std::vector<std::string>{std::string("Exception: ") + private_null});
}

// ---- results ----------------------------------------------------------------

TEST_F(bound_calls, results)
{
    // Both calls wrap the same native probe in separate script objects, so identity differs while
    // the name agrees.
    EXPECT_TRUE(eval("var a = p.getSelf(), b = p.getSelf(); a !== b && a !== p && a.name() === 'subject'").to_bool());
    // A null native pointer becomes null in script; an empty optional, further down, becomes
    // undefined.
    EXPECT_EQ(eval("p.getNothing()").type(), val_type::null);
    EXPECT_EQ(eval_string("JSON.stringify(p.getFloats())"), "[1.5,2.5]");
    // The returned array is a copy, so writing 9 into it does not show up in the next call.
    EXPECT_EQ(eval_string("var fl = p.getFloats(); fl[0] = 9; JSON.stringify(p.getFloats())"), "[1.5,2.5]");
    EXPECT_EQ(eval_string("var pair = p.getPair(); pair.length + ':' + pair[0].name() + ':' + pair[1]"),
              "2:subject:null");
    // The record is copied too: v.x turns 10 while a new getVec still gives 3, and the native
    // field is checked again at the end.
    EXPECT_EQ(eval_string("var v = p.getVec(); v.x = 10; [v.x, p.getVec().x].join()"), "10,3");
    // 9007199254740992 is 2**53, the limit up to which a double holds every integer exactly.
    EXPECT_EQ(eval_number("p.getBig()"), 9007199254740992.0);
    EXPECT_EQ(eval_string("String(p.getOptional(true)) + ',' + String(p.getOptional(false))"), "5,undefined");
    EXPECT_EQ(subject->m_vec.x, 3);
    EXPECT_TRUE(binder_errors().empty());
}

TEST_F(bound_calls, value_types_construct_and_convert_their_fields)
{
    EXPECT_EQ(eval_string("var v = new zvl.Vec2(1.5, '2'); [v.x, v.y].join()"), "1.5,2");
    // Missing constructor arguments convert like undefined, which for a float gives NaN and not 0.
    EXPECT_EQ(eval_string("var w = new zvl.Vec2(); [w.x, w.y].join()"), "NaN,NaN");
    // `v` is still the global from the first evaluation. Assigned values go through the float
    // conversion as well, so '7' becomes 7 and null becomes 0.
    EXPECT_EQ(eval_string("v.x = '7'; v.y = null; [v.x, v.y, Object.keys(v).join('')].join()"), "7,0,xy");
    EXPECT_EQ(eval_string("try { new zvl.Probe(); 'made' } catch (e) { e.name }"), "TypeError")
        << "classes without a constructor cannot be made by scripts";
}

// ---- lifetime ---------------------------------------------------------------

TEST_F(bound_calls, native_objects_live_while_any_script_object_holds_them)
{
    // Taken while `p` already holds a share, so the later comparison shows that getSelf adds
    // another one.
    const long before = subject.use_count();
    // Three groups: 25 probes the script keeps, 15 it drops at once, and a second script object
    // for the subject.
    eval("var kept = []; for (var i = 0; i < 25; ++i) kept.push(p.spawn('n' + i));"
         "for (var j = 0; j < 15; ++j) p.spawn('dropped');"
         "var again = p.getSelf();");
    // 41 in total; getSelf wraps the existing subject and makes no new probe.
    EXPECT_EQ(life.made, 1 + 25 + 15);
    EXPECT_GT(subject.use_count(), before);

    std::shared_ptr<probe> held_natively;
    {
        // The script handle lives only in this block, so it is gone before the context is
        // released; just the native share outlasts it.
        value first = eval("kept[0]");
        held_natively = bind::js_traits<std::shared_ptr<probe>>::from_js(first);
    }
    release_context();
    // Every script object was finalised exactly once: 25 + 15 spawned objects
    // die except the one native code still holds; the subject's shares are
    // back to the test's own.
    EXPECT_EQ(life.destroyed, 25 + 15 - 1);
    // Only the fixture's own pointer is left: the shares held by `p` and `again` were given back
    // when the context went.
    EXPECT_EQ(subject.use_count(), 1);
    EXPECT_EQ(held_natively.use_count(), 1);
    EXPECT_EQ(held_natively->name(), "n0");
}

TEST_F(bound_calls, exposed_instances_are_not_owned_by_scripts)
{
    lifetime local_life;
    {
        // Lives on the stack, so a script object that tried to delete it would corrupt memory.
        probe exposed(&local_life, "exposed");
        zvl::expose_instance_to_js(module, "Probe", &exposed);
        EXPECT_EQ(eval_string("zvl.probe.name()"), "exposed");
        // Neither assignment nor delete may remove an exposed instance; the next check still
        // reaches it by name.
        eval("zvl.probe = 5; delete zvl.probe;");
        EXPECT_EQ(eval_string("zvl.probe.name()"), "exposed");
        // Released while the probe still exists. A count of 0 afterwards shows that finalising the
        // script object leaves the instance alone; the end of the block then destroys it, once.
        release_context();
        EXPECT_EQ(local_life.destroyed, 0);
    }
    EXPECT_EQ(local_life.destroyed, 1);
}

TEST_F(bound_calls, exposing_under_a_class_of_another_type_is_refused)
{
    probe_test::other wrong;
    // "Probe" is registered for another native type than the pointer passed here, so the mismatch
    // is reported to native code as an exception and not to the script.
    EXPECT_THROW(zvl::expose_instance_to_js(module, "Probe", &wrong), std::logic_error);
}

// ---- dispatch ---------------------------------------------------------------

// Keeps a share of a value record handed over by a script.
struct keeper {
    // Taking a shared pointer makes native code a co-owner of the script object's record instead
    // of the holder of a copy.
    void keep(std::shared_ptr<vec2> v) { kept = std::move(v); }
    std::shared_ptr<vec2> kept;
};

// Two classes with rows of the same names; the second repeats one.
struct first_kind {
    int value() const { return 1; }
};
// Holds no data: it only provides a type under which the nested call method can be registered.
struct nester {};
struct second_kind {
    int value() const { return 2; }
    int shadowed() const { return 3; }
};

class bound_dispatch : public bound_calls {
protected:
    void SetUp() override
    {
        // The base part must run first, since it registers the probe classes and creates the
        // globals that the tests here also use.
        bound_calls::SetUp();
        using bind::class_registrar;
        using bind::fwrapper;
        class_registrar<keeper>(module, "Keeper").method("keep", fwrapper<&keeper::keep>{});
        class_registrar<first_kind>(module, "FirstKind").method("value", fwrapper<&first_kind::value>{});
        // The name "value" is registered twice for this class. The tests expect 2 and not 3, so
        // the first row keeps the name.
        class_registrar<second_kind>(module, "SecondKind")
            .method("value", fwrapper<&second_kind::value>{})
            .method("value", fwrapper<&second_kind::shadowed>{});
        // Calls a script function, then answers its own second and third
        // arguments, as it received them.
        class_registrar<nester>(module, "Nester")
            .method("outer",
                    [](zvl::js::context& c, const zvl::js::object&, zvl::js::object&, const std::vector<value>& args) {
                        // The script function runs before the other arguments are read. If nested
                        // calls shared one argument buffer, the values read on the next line would
                        // be those of the inner call.
                        zvl::js::object::call(c, args.at(0), {});
                        // Packs both arguments into one number, so 1 and 2 give 12 and a mix-up of
                        // levels shows in the digits.
                        return value::number(c, args.at(1).to_number() * 10 + args.at(2).to_number());
                    });
        global("k", bind::js_traits<std::shared_ptr<keeper>>::to_js(ctx(), held));
        global("a", bind::js_traits<std::shared_ptr<first_kind>>::to_js(ctx(), std::make_shared<first_kind>()));
        global("b", bind::js_traits<std::shared_ptr<second_kind>>::to_js(ctx(), std::make_shared<second_kind>()));
    }

    std::shared_ptr<keeper> held = std::make_shared<keeper>();
};

TEST_F(bound_dispatch, rows_of_one_name_answer_for_their_receivers_class)
{
    // The receiver decides, not the object the method was read from: a.value.call(b) gives 2 and
    // b.value.call(a) gives 1.
    EXPECT_EQ(eval_string("[a.value(), b.value(), a.value.call(b), b.value.call(a)].join()"), "1,2,2,1")
        << "a method read from one object and called on another answers for the receiver";
    EXPECT_TRUE(binder_errors().empty());
}

TEST_F(bound_dispatch, nested_calls_keep_their_own_arguments)
{
    global("n", bind::js_traits<std::shared_ptr<nester>>::to_js(ctx(), std::make_shared<nester>()));
    // Three levels deep. The innermost call finishes first and pushes 56, the middle one then
    // pushes 34, and the outermost returns 12, so each level still sees its own pair.
    EXPECT_EQ(eval_string("var inner = [];"
                          "var outer = n.outer(function () {"
                          "  inner.push(n.outer(function () { inner.push(n.outer(function () {}, 5, 6)); }, 3, 4));"
                          "}, 1, 2);"
                          "outer + ':' + inner.join()"),
              "12:56,34");
}

TEST_F(bound_dispatch, value_results_shared_with_native_code_outlive_their_script_objects)
{
    // x is changed after the handover to show that the record is shared. The 2000 short-lived
    // results that follow create garbage and may reuse memory that was freed too early.
    eval("var v = p.getVec(); k.keep(v); v.x = 42; for (var i = 0; i < 2000; ++i) p.getVec();");
    // Stops the test if the handover failed, as the lines below dereference the pointer.
    ASSERT_NE(held->kept, nullptr);
    EXPECT_EQ(held->kept->x, 42) << "native code shares the script object's record";
    release_context();
    // With the context gone the keeper is the sole owner, so the values read next come from memory
    // that no script object holds any more.
    ASSERT_EQ(held->kept.use_count(), 1);
    EXPECT_EQ(held->kept->x, 42);
    EXPECT_EQ(held->kept->y, 4);
}

TEST_F(bound_dispatch, results_take_the_class_registered_last_for_their_type)
{
    // The baseline: the first registration has no sum, so the result below can only come from the
    // second one.
    EXPECT_EQ(eval_string("typeof p.getVec().sum"), "undefined");
    // Registers the same native type again under the same name. Results converted from then on
    // take the newer class, which therefore has to list x and y again.
    bind::class_registrar<vec2>(module, "Vec2")
        .property("x", &vec2::x)
        .property("y", &vec2::y)
        .method("sum",
                [](zvl::js::context& c, const zvl::js::object&, zvl::js::object& self, const std::vector<value>&) {
                    // Reads the receiver back as a native copy, so the sum is taken from the
                    // record and not from script properties.
                    const vec2 v = bind::js_traits<vec2>::from_js(self.as_value());
                    return value::number(c, v.x + v.y);
                });
    EXPECT_EQ(eval_number("p.getVec().sum()"), 7);
}

TEST(bound_classes, register_into_two_contexts)
{
    // Declared before both contexts, which are built on it, so that it is destroyed after them.
    zvl::resource_context resources;
    auto first = std::make_unique<zvl::js::context>(resources);
    auto second = std::make_unique<zvl::js::context>(resources);
    bind::module m1{*first}, m2{*second};
    register_probe_classes(m1);
    register_probe_classes(m2);
    // Made without a lifetime counter; ownership is checked through the pointer's use count alone.
    auto native = std::make_shared<probe>(nullptr, "shared");
    for (auto* c : {first.get(), second.get()}) {
        // The same native probe is wrapped once in each context, so each context holds shares of
        // its own.
        c->global_object().set_property("s", bind::js_traits<std::shared_ptr<probe>>::to_js(*c, native));
        EXPECT_EQ(c->evaluate_script("s.getSelf().name()").try_to_string(), "shared");
    }
    // Closing one context must leave the class registrations and objects of the other working.
    first.reset();
    EXPECT_EQ(second->evaluate_script("s.name()").try_to_string(), "shared");
    second.reset();
    // Both contexts have returned their shares, leaving only the local pointer.
    EXPECT_EQ(native.use_count(), 1);
}

} // namespace
