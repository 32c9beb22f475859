/*
 * Checks how script values, errors and calls cross between JavaScript and C++ in one context. Most
 * tests evaluate a snippet through the fixture, convert the result with a value method, and
 * compare both the result and the errors logged under "java script". A failed evaluation or call
 * does not throw into the test: it yields a null or empty value plus a log line, so the tests look
 * at both. Converting to a vector is the exception, as an impossible length throws
 * std::length_error.
 */
#include "zvl/js_engine/js_engine.hpp"
#include "zvl/test_support/js_fixture.hpp"

#include <JavaScriptCore/JavaScript.h>
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace {

using zvl::js::val_type;
using zvl::js::value;

class js_context : public zvl::test::js_fixture {};

TEST_F(js_context, evaluation_results_and_failures)
{
    EXPECT_EQ(eval("1 + 1").type(), val_type::number);
    EXPECT_EQ(eval_number("1 + 1"), 2);
    EXPECT_EQ(eval("undefined").type(), val_type::null);
    EXPECT_EQ(eval("var declared = 3;").type(), val_type::null);
    EXPECT_TRUE(errors("java script").empty());

    EXPECT_EQ(eval("throw new Error('x')").type(), val_type::null);
    EXPECT_EQ(errors("java script"), std::vector<std::string>{"JavaScriptCore fatal error: Error: x"});
}

TEST_F(js_context, exception_without_text_is_reported_as_unrecoverable)
{
    // Turning the thrown object into text gives an empty string, so the log has nothing to quote
    // and uses a fixed message instead.
    eval("throw { toString() { return ''; } }");
    EXPECT_EQ(errors("java script"),
              std::vector<std::string>{"JavaScriptCore fatal error: Unrecoverable JS engine error."});
}

TEST_F(js_context, hidden_context_property_cannot_be_removed_or_replaced)
{
    // The delete and the assignment fail silently outside strict mode, but defineProperty throws,
    // so it comes last to let the others run. from_js_context must still find the owning context
    // afterwards.
    eval("delete this['zvl.internal.ctx']; this['zvl.internal.ctx'] = 5; "
         "Object.defineProperty(this, 'zvl.internal.ctx', { value: 7 });");
    EXPECT_EQ(zvl::js::context::from_js_context(ctx().js_context()), &ctx());
}

TEST_F(js_context, value_equality)
{
    struct row {
        const char* a;
        const char* b;
        bool equal;
    };
    // Numbers are compared with a tolerance, so a difference of 1e-10 counts as equal, while NaN
    // differs even from itself. Objects are equal by identity and not by content, and types are
    // not coerced: true is not 1.
    const row rows[] = {
        {"0.1", "0.1000000001", true}, {"NaN", "NaN", false},        {"({a: 1})", "({a: 1})", false},
        {"'text'", "'text'", true},    {"'text'", "'other'", false}, {"undefined", "null", false},
        {"true", "1", false},          {"null", "null", true},       {"false", "false", true},
    };
    for (const auto& r : rows) {
        // evaluate_script maps undefined to null, so undefined comes from the layer.
        value a = std::string(r.a) == "undefined" ? value::undefined(ctx()) : eval(r.a);
        value b = std::string(r.b) == "undefined" ? value::undefined(ctx()) : eval(r.b);
        EXPECT_EQ(a == b, r.equal) << r.a << " vs " << r.b;
    }
    value obj = eval("({})");
    EXPECT_TRUE(obj == obj);
}

TEST_F(js_context, symbols_and_big_integers_are_other_and_never_throw)
{
    value sym = eval("Symbol('s')");
    value big = eval("10n");
    EXPECT_EQ(sym.type(), val_type::other);
    EXPECT_EQ(big.type(), val_type::other);
    // Converting a symbol to a string throws in JavaScript, so the result is an empty optional,
    // and to_number gives NaN. A big integer does have text.
    EXPECT_FALSE(sym.try_to_string().has_value());
    EXPECT_EQ(big.try_to_string(), "10");
    EXPECT_TRUE(std::isnan(sym.to_number()));
    EXPECT_TRUE(sym == sym);
    EXPECT_FALSE(sym == eval("Symbol('s')"));
    value array = value::make_array(ctx(), {sym, big});
    EXPECT_EQ(array.to_vector().size(), 2u);
}

TEST_F(js_context, vector_conversion)
{
    auto numbers = eval("[1, 2, 3]").to_vector();
    ASSERT_EQ(numbers.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(numbers[i].to_number(), i + 1);
    EXPECT_TRUE(eval("[]").to_vector().empty());
    EXPECT_TRUE(errors("java script").empty());

    // An object that is not an array is still read through its length: 2 takes keys 0 and 1 and
    // leaves out 'c'. The conversion succeeds but logs the bad cast.
    auto like = eval("({length: 2, 0: 'a', 1: 'b', 2: 'c'})").to_vector();
    ASSERT_EQ(like.size(), 2u);
    EXPECT_EQ(like[1].try_to_string(), "b");
    EXPECT_EQ(errors("java script"), std::vector<std::string>{"Bad js::value cast to std::vector<value>"});

    // A null length converts to 0 and gives an empty vector, whereas text such as 'many' is
    // refused in the next test.
    EXPECT_TRUE(eval("({length: null})").to_vector().empty());
    EXPECT_TRUE(eval("5").to_vector().empty());
}

TEST_F(js_context, vector_conversion_refuses_impossible_lengths)
{
    // A length that is no number counts as the most negative one.
    for (const char* script :
         {"({length: -1})", "({length: 2147483647})", "({length: 1e300})", "({length: Infinity})",
          "({length: 4294967296})", "({})", "({length: 'many'})", "({length: NaN})", "({get length() { throw 1; }})"}) {
        // Evaluated outside EXPECT_THROW, so the exception can only come from to_vector.
        // 4294967296 is 2^32, which would become 0 if cut to 32 bits and pass for an empty array.
        value v = eval(script);
        EXPECT_THROW(v.to_vector(), std::length_error) << script;
    }
    // An actual array of a huge length is refused the same way, before anything is read.
    EXPECT_THROW(eval("var big = []; big.length = 4294967295; big").to_vector(), std::length_error);
}

TEST_F(js_context, map_conversion)
{
    auto map = eval("({a: 1, b: 'text'})").to_map();
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map.at("a").to_number(), 1);
    EXPECT_EQ(map.at("b").try_to_string(), "text");
    EXPECT_TRUE(errors("java script").empty());

    // A number is no object: the result is empty and the bad cast is logged. The default-made
    // value further down belongs to no context and must give an empty map too.
    EXPECT_TRUE(eval("5").to_map().empty());
    EXPECT_EQ(errors("java script"),
              std::vector<std::string>{"Bad js::value cast to std::unordered_map<std::string, value>"});
    EXPECT_TRUE(value::undefined(ctx()).to_map().empty());
    EXPECT_TRUE(value().to_map().empty());
}

TEST_F(js_context, make_array_keeps_elements_in_order)
{
    value text(ctx(), "s");
    value array = value::make_array(ctx(), {value::null(ctx()), value::boolean(ctx(), true), value::number(ctx(), 2.5),
                                            text, value::undefined(ctx())});
    ctx().global_object().set_property("made", array);
    // String(v) alone would not show a lost undefined clearly, so it is mapped to 'u', while null
    // stays "null".
    EXPECT_EQ(eval_string("made.map(v => v === undefined ? 'u' : String(v)).join(',')"), "null,true,2.5,s,u");
    EXPECT_EQ(eval_number("made.length"), 5);
}

TEST_F(js_context, properties_set_by_native_code_are_read_only_and_permanent)
{
    auto global = ctx().global_object();
    // The call returns false although the property is then readable as 4, so its result must not
    // be taken as a sign of success.
    EXPECT_FALSE(global.set_property("fixed", value::number(ctx(), 4)));
    eval("fixed = 5; delete fixed;");
    EXPECT_EQ(eval_number("fixed"), 4);
    EXPECT_EQ(global.get_property("absent").type(), val_type::undefined);
}

TEST_F(js_context, calls)
{
    EXPECT_EQ(zvl::js::object::call_if_exists(ctx(), "nothing_here", {}).type(), val_type::null);

    // Records the receiver as well as the arguments: a function called by name runs with the
    // global object as this.
    eval("var seen = []; function f(a, b) { seen.push(this === globalThis, a, b); return a + b; }");
    value result = zvl::js::object::call_if_exists(ctx(), "f", {value::number(ctx(), 2), value::number(ctx(), 3)});
    EXPECT_EQ(result.to_number(), 5);
    EXPECT_EQ(eval_string("seen.join(',')"), "true,2,3");

    value fn = eval("(function (x) { return x * 2; })");
    EXPECT_EQ(zvl::js::object::call(ctx(), fn, {value::number(ctx(), 21)}).to_number(), 42);

    // Calling what is no function, or a function that throws: empty, logged.
    EXPECT_TRUE(zvl::js::object::call(ctx(), value::undefined(ctx()), {}).empty());
    // A plain object is not callable. The calls before the last may log too, so only the last
    // error is compared.
    EXPECT_TRUE(zvl::js::object::call(ctx(), eval("({})"), {}).empty());
    EXPECT_TRUE(zvl::js::object::call(ctx(), eval("(function () { throw new TypeError('no'); })"), {}).empty());
    EXPECT_EQ(errors("java script").back(), "JavaScriptCore fatal error: TypeError: no");
}

TEST_F(js_context, pending_callbacks_fire_once_and_survive_collection)
{
    // After this statement no script variable refers to the function. The context alone must keep
    // it alive through the garbage made below and the forced collection.
    auto key = ctx().add_pending_callback(eval("(function (ok) { globalThis.fired = (globalThis.fired || 0) + 1; "
                                               "globalThis.last = ok; })"));
    eval("for (var i = 0; i < 20000; ++i) ({ big: new Array(16) });");
    JSGarbageCollect(ctx().js_context());
    EXPECT_TRUE(ctx().call_pending_callback(key, {value::boolean(ctx(), true)}));
    // The first call used up the key, so this one finds nothing and returns false. "last" staying
    // true shows that the function did not run again.
    EXPECT_FALSE(ctx().call_pending_callback(key, {value::boolean(ctx(), false)}));
    EXPECT_EQ(eval_number("fired"), 1);
    EXPECT_TRUE(eval("last").to_bool());
}

TEST_F(js_context, arguments_of_a_global_call_outlive_collections_in_the_property_read)
{
    // The getter runs while the arguments exist only in native memory.
    eval("Object.defineProperty(globalThis, 'late', {get: function () {"
         "  for (var i = 0; i < 200000; ++i) ({ junk: [i] });"
         "  return function (touches) { return touches.length + ':' + touches[2].x; }; }});");
    // Reading "late" allocates 200000 objects before the function is called, which gives the
    // collector a chance to take an unprotected argument. "3:2" is the array's length and the x of
    // its last element, so both must have survived; the rounds repeat that chance.
    std::vector<value> args{eval("[{x: 0}, {x: 1}, {x: 2}]")};
    for (int round = 0; round < 3; ++round)
        EXPECT_EQ(zvl::js::object::call_if_exists(ctx(), "late", args).try_to_string(), "3:2") << round;
}

TEST_F(js_context, text_is_cut_at_the_first_nul)
{
    EXPECT_EQ(eval("'a\\0b'").try_to_string(), "a");
    // The explicit length 3 keeps the nul and the 'y' in the std::string, so the cut happens in
    // the conversion and not in the literal.
    EXPECT_EQ(value(ctx(), std::string("x\0y", 3)).try_to_string(), "x");
}

} // namespace
