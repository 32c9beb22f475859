// Classes, instances and the routing of calls, constructions and property
// accesses, with hand-made class definitions (no binding framework).

#include "zvl/js_engine/js_engine.hpp"
#include "zvl/test_support/js_fixture.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace zvl::js;

// The lambdas built here capture this, so script calls write straight into the members at the end
// of the class, and a test reads them once eval has returned. A test usually builds a definition,
// registers it, puts the class object or an instance on the global object, and then drives it with
// script text.
class js_classes : public zvl::test::js_fixture {
protected:
    // The finalisers below count into this fixture: end the context while it
    // still exists.
    void TearDown() override { release_context(); }

    // A class whose instances hold a counter of their own; each method
    // reports the class name and the call.
    bind::class_definition counted_class(const std::string& name, bool constructible)
    {
        // The order of the pushes matters: tests replace single entries by index, where methods[0]
        // is "who" and properties[1] is "answer".
        bind::class_definition def;
        def.name = name;
        def.methods.push_back(
            {"who", [name](context& c, const object&, object&, const std::vector<value>&) { return value(c, name); }});
        // The receiver is ignored, so the result depends on the arguments alone: 1, 2 and 3.5 give
        // 6.5, and no arguments give 0.
        def.methods.push_back({"sum", [](context& c, const object&, object&, const std::vector<value>& args) {
                                   double total = 0;
                                   for (auto& a : args)
                                       total += a.to_number();
                                   return value::number(c, total);
                               }});
        // With neither getter nor setter the engine supplies the value itself: declared_properties
        // finds an empty object there, which a script may replace.
        def.properties.push_back({"plain", nullptr, nullptr});
        // The getter returns 42 whatever was written. The setter returns true to mark the write as
        // consumed, so a later read still goes through the getter.
        def.properties.push_back({"answer",
                                  [this](context& c, const object&, const std::string&) {
                                      ++getter_calls;
                                      return value::number(c, 42);
                                  },
                                  [this](context&, const object&, const std::string&, value v) {
                                      last_set = v.to_number();
                                      return true;
                                  }});
        // Owns the int behind each instance: both the constructor below and expose() allocate it
        // with new, and any other kind of data would break the cast and delete. Clearing data
        // after the delete keeps a second run from counting or freeing the same int again.
        def.finaliser = [this](object& dying) {
            if (private_record* r = dying.get_private(); r && r->data) {
                ++finalised;
                delete static_cast<int*>(r->data);
                r->data = nullptr;
            }
        };
        // Without this the constructor stays empty, and that alone makes `new` on the class fail
        // with a TypeError.
        if (constructible)
            def.constructor = [this](context&, object& instance, const std::vector<value>& args) {
                constructed_args = args.size();
                // The private record is used unchecked, so it has to be attached to the instance
                // before the constructor runs; the constructor only fills in its data.
                instance.get_private()->data = new int(7);
            };
        return def;
    }

    void define(const bind::class_definition& def)
    {
        // The class object goes on the global object under the class's own name. Tests that
        // replace a class call register_class directly instead and pick fresh global names,
        // because properties set by native code cannot be overwritten by a script.
        class_t cls = ctx().register_class(def);
        ctx().global_object().set_property(def.name, cls.get().as_value());
    }

    void expose(const std::string& cls, const std::string& as)
    {
        // Instances are made natively by class name without running the definition's constructor,
        // so this works for classes that are not constructible and leaves constructed_args alone.
        // The int passes to the instance and is freed by the finaliser.
        class_t made = bind::make_instance(ctx(), cls, new int(1));
        ctx().global_object().set_property(as, made.get().as_value());
    }

    int getter_calls = 0;
    double last_set = 0;
    std::size_t constructed_args = 0;
    int finalised = 0;
};

TEST_F(js_classes, construction)
{
    define(counted_class("Made", true));
    define(counted_class("Fixed", false));

    eval("var m = new Made(1, 2, 3);");
    EXPECT_EQ(constructed_args, 3u);
    EXPECT_EQ(eval_string("m.who()"), "Made");
    EXPECT_TRUE(eval("new m() === m").to_bool()) << "new on an instance gives the instance";

    // A failed construction surfaces twice: eval gives null, and exactly one error naming the
    // TypeError is logged.
    EXPECT_EQ(eval("new Fixed()").type(), val_type::null);
    ASSERT_EQ(errors("java script").size(), 1u);
    EXPECT_NE(errors("java script")[0].find("TypeError"), std::string::npos);
}

TEST_F(js_classes, constructor_failure_becomes_a_script_type_error)
{
    auto def = counted_class("Failing", true);
    // The C++ exception must not cross the engine's C frames. It has to arrive in the script as a
    // TypeError whose message is the what() text, here "bad size".
    def.constructor = [](context&, object&, const std::vector<value>&) { throw std::invalid_argument("bad size"); };
    define(def);
    EXPECT_EQ(eval_string("try { new Failing(); 'made' } catch (e) { e instanceof TypeError ? e.message : 'other' }"),
              "bad size");
}

TEST_F(js_classes, calls_are_routed_by_name_and_receiver_class)
{
    define(counted_class("First", false));
    define(counted_class("Second", false));
    expose("First", "a");
    expose("Second*", "b");

    EXPECT_EQ(eval_string("a.who()"), "First");
    EXPECT_EQ(eval_string("b.who()"), "Second") << "one trailing '*' of the class name is ignored";
    EXPECT_EQ(eval_number("a.sum(1, 2, 3.5)"), 6.5);
    EXPECT_EQ(eval_string("First.who()"), "First") << "class objects carry the methods";
    EXPECT_EQ(eval_string("a.who.call(b)"), "Second") << "dispatch follows the receiver";
    EXPECT_TRUE(errors("java script").empty());

    // Neither call has an instance of a class as its receiver: the first has no explicit one, the
    // second a plain object. Both therefore look for a global function called "who", find none,
    // and log one error each.
    eval("var detached = a.who; detached();");
    eval("({who: a.who}).who()");
    EXPECT_EQ(
        errors("java script"),
        (std::vector<std::string>{"JavaScriptCore fatal error: no implementation found for globa function `who`",
                                  "JavaScriptCore fatal error: no implementation found for globa function `who`"}));
    // Later comparisons check the whole error list, so the two expected errors have to go first.
    logs.clear();

    auto bare = counted_class("Bare", false);
    // The instance still has a class, but that class has no "sum". Calling a's function on it
    // shows that the lookup uses the receiver's class and does not fall back to the class the
    // function was taken from.
    bare.methods.clear();
    define(bare);
    expose("Bare", "c");
    eval("a.sum.call(c, 1)");
    EXPECT_EQ(errors("java script"),
              std::vector<std::string>{"JavaScriptCore fatal error: no implementation found for function `sum`"});
    logs.clear();

    // A function keeps the name it was made with, whatever a script redefines.
    EXPECT_EQ(eval_number("Object.defineProperty(a.sum, 'name', {value: 'other'}); a.sum(2, 3)"), 5);
}

TEST_F(js_classes, functions_on_plain_objects_are_global_functions)
{
    object holder = object::make_plain(ctx());
    // Adding a function to a plain object also enters it by name among the context's global
    // functions. That is why t(5) still works without holder and gives 10. With no argument the
    // callback gives 0.
    holder.add_function(ctx(), {"twice", [](context& c, const object&, object&, const std::vector<value>& args) {
                                    return value::number(c, 2 * (args.empty() ? 0 : args[0].to_number()));
                                }});
    ctx().global_object().set_property("holder", holder.as_value());
    EXPECT_EQ(eval_number("holder.twice(4)"), 8);
    EXPECT_EQ(eval_number("var t = holder.twice; t(5)"), 10);
    ASSERT_NE(ctx().find_global_function("twice"), nullptr);

    // A method of a class that is detached finds the global function of its name.
    define(counted_class("Named", false));
    // This is the same detached call that logs an error in
    // calls_are_routed_by_name_and_receiver_class; here it succeeds because a global "who" now
    // exists.
    holder.add_function(ctx(), {"who", [](context& c, const object&, object&, const std::vector<value>&) {
                                    return value(c, "global");
                                }});
    expose("Named", "n");
    EXPECT_EQ(eval_string("var w = n.who; w()"), "global");
}

TEST_F(js_classes, functions_of_a_class_object_keep_their_class_when_detached)
{
    // Both classes have a "who"; no global function of that name exists.
    define(counted_class("First", false));
    define(counted_class("Second", false));
    expose("Second", "s");
    // Functions read from a class object are tied to that class and ignore the receiver, unlike
    // those read from an instance: First.who.call(s) gives "First" although s is a Second. The key
    // they are stored under does not matter either, so h.run(2, 3) still reaches sum and gives 5.
    const std::pair<const char*, const char*> cases[] = {
        {"var f = First.who; f()", "First"},
        {"var g = Second.who; g()", "Second"},
        {"[First.who.call(null), First.who.call(s), Second.who.apply(First)].join()", "First,First,Second"},
        {"var h = {run: First.sum}; h.run(2, 3)", "5"},
        {"First.who === First.who", "true"},
    };
    for (auto [script, expected] : cases)
        EXPECT_EQ(eval_string(script), expected) << script;
    EXPECT_TRUE(errors("java script").empty());

    // A replaced class's detached function no longer reaches the old class.
    eval("var old = First.who");
    // The replacement has the same class name but another callback, so the result tells which
    // registration a function reached.
    bind::class_definition replacement = counted_class("First", false);
    replacement.methods[0].callback = [](context& c, const object&, object&, const std::vector<value>&) {
        return value(c, "new");
    };
    // The new class object goes under "Renewed" because the global "First" still holds the old
    // one.
    ctx().global_object().set_property("Renewed", ctx().register_class(replacement).get().as_value());
    EXPECT_EQ(eval_string("var r = Renewed.who; r()"), "new");
    EXPECT_EQ(eval("old()").type(), val_type::null);
}

TEST_F(js_classes, methods_are_permanent_own_functions_listed_in_order)
{
    define(counted_class("Listed", false));
    expose("Listed", "l");
    expose("Listed", "m");
    // On an instance the property with callbacks is listed before the plain one, while the class
    // object keeps the order of declaration. Methods come first on both.
    EXPECT_EQ(eval_string("Object.keys(l).join()"), "who,sum,answer,plain");
    EXPECT_EQ(eval_string("Object.keys(Listed).join()"), "who,sum,plain,answer");
    // Each instance carries its own function objects, so the same method of l and m compares
    // unequal.
    EXPECT_TRUE(eval("l.hasOwnProperty('who') && typeof l.who === 'function' && l.who !== m.who").to_bool());
    // Outside strict mode the refused write and delete pass silently, so the function is simply
    // still there. The strict-mode line below shows the same refusal as a TypeError.
    EXPECT_EQ(eval_string("l.who = 5; delete l.who; typeof l.who"), "function");
    EXPECT_EQ(eval_string("'use strict'; try { l.who = 5; 'written' } catch (e) { e.name }"), "TypeError");
}

TEST_F(js_classes, declared_properties)
{
    define(counted_class("Props", false));
    expose("Props", "p");
    // Two reads run the getter twice, 42 + 42 = 84: the value is not cached between reads.
    EXPECT_EQ(eval_number("p.answer + p.answer"), 84);
    EXPECT_EQ(getter_calls, 2);
    eval("p.answer = 5");
    EXPECT_EQ(last_set, 5);
    EXPECT_EQ(eval_number("p.answer"), 42) << "a consumed write leaves the property as it was";

    EXPECT_EQ(eval_string("typeof p.plain + ':' + Object.keys(p.plain).length"), "object:0");
    eval("p.plain = 'replaced'");
    EXPECT_EQ(eval_string("p.plain"), "replaced");
}

TEST_F(js_classes, replacing_a_class_keeps_old_instances_alive_but_unrouted)
{
    define(counted_class("Twice", false));
    expose("Twice", "before");
    auto def = counted_class("Twice", false);
    def.methods[0].callback = [](context& c, const object&, object&, const std::vector<value>&) {
        return value(c, "new");
    };
    // Registering the name again takes the routing away from instances made earlier. "before"
    // remains a usable object, but its call finds neither its old class nor a global "who", so it
    // gives null and logs.
    ctx().register_class(def);
    expose("Twice", "after");

    EXPECT_EQ(eval_string("after.who()"), "new");
    EXPECT_EQ(eval("before.who()").type(), val_type::null);
    EXPECT_EQ(errors("java script"),
              std::vector<std::string>{"JavaScriptCore fatal error: no implementation found for globa function `who`"});
}

// A row runs in place; one that replaces its own class mid-call still
// finishes with what it holds (a text long enough to live on the heap, so
// that a freed row is the sanitizer's to see), and later calls reach the
// replacement. A nested call that replaces the class keeps the outer row
// until the outermost call returns.
TEST_F(js_classes, a_method_replacing_its_own_class_finishes_with_its_own_row)
{
    const std::string held = "the row that was running when its class was replaced";
    auto def = counted_class("Renewing", false);
    // held is captured by copy and so lives inside the callback that is being replaced. Reading it
    // after register_class is the actual check.
    def.methods[0].callback = [this, held](context& c, const object&, object&, const std::vector<value>& args) {
        // Only a call with an argument nests. inner.who() passes none, so it replaces the class
        // once and returns while the outer call is still running.
        if (!args.empty())
            c.evaluate_script("inner.who()");
        auto replacement = counted_class("Renewing", false);
        replacement.methods[0].callback = [](context& c2, const object&, object&, const std::vector<value>&) {
            return value(c2, "new");
        };
        c.register_class(replacement);
        return value(c, held);
    };
    define(def);
    expose("Renewing", "once");
    EXPECT_EQ(eval_string("once.who()"), held);
    expose("Renewing", "fresh");
    EXPECT_EQ(eval_string("fresh.who()"), "new");

    // Puts the self-replacing definition back for the nested case. outer.who(1) then replaces the
    // class twice, first through inner and then itself, and must still return its own text.
    ctx().register_class(def);
    expose("Renewing", "outer");
    expose("Renewing", "inner");
    EXPECT_EQ(eval_string("outer.who(1)"), held);
    expose("Renewing", "later");
    EXPECT_EQ(eval_string("later.who()"), "new");
}

TEST_F(js_classes, every_instance_is_finalised_once_when_the_context_is_released)
{
    define(counted_class("Counted", true));
    expose("Counted", "kept");
    // 40 instances stay reachable through list and 9 are garbage at once. Whether a collection
    // takes those 9 early or the release does, each must count once, so the total with "kept" is
    // 50.
    eval("var list = []; for (var i = 0; i < 40; ++i) list.push(new Counted()); "
         "for (var j = 0; j < 9; ++j) new Counted();");
    // The count is complete only after the release, so this cannot wait for TearDown, which then
    // calls release_context a second time.
    release_context();
    EXPECT_EQ(finalised, 1 + 40 + 9);
}

TEST_F(js_classes, unknown_class_names_are_refused)
{
    // When make_instance throws, the data stays with the caller, so the test deletes it itself.
    int* data = new int(3);
    EXPECT_THROW(bind::make_instance(ctx(), "Nothing", data), std::logic_error);
    delete data;
}

TEST_F(js_classes, raw_callback_failures_become_type_errors)
{
    auto def = counted_class("Throwing", false);
    // The return type has to be spelled out: a body that only throws would be deduced as void and
    // would not fit the callback's type.
    def.methods[0].callback = [](context&, const object&, object&, const std::vector<value>&) -> value {
        throw std::runtime_error("from native");
    };
    def.properties[1].getter = [](context&, const object&, const std::string&) -> value {
        throw std::runtime_error("from getter");
    };
    define(def);
    expose("Throwing", "t");
    EXPECT_EQ(eval_string("try { t.who(); 'none' } catch (e) { e.name + ': ' + e.message }"), "TypeError: from native");
    EXPECT_EQ(eval_string("try { t.answer; 'none' } catch (e) { e.name + ': ' + e.message }"),
              "TypeError: from getter");
}

} // namespace
