/*
 * Runs short scripts against the registered classes and compares their result, as text, with the
 * expected string. The fixture registers the API with working factories before each test; a second
 * fixture leaves registration to its test, which passes an empty factory table. Errors raised in a
 * binding do not end the script but go to the "js_binder" log, so the tests check that log as
 * well.
 */
#include "parameter_double.hpp"

#include "zvl/js_engine/api/register_api.hpp"
#include "zvl/test_support/js_fixture.hpp"

#include <zvl/interfaces/parameter.hpp>
#include <zvl/interfaces/render_info.hpp>

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

class script_classes_test : public zvl::test::js_fixture {
protected:
    void SetUp() override { zvl::register_api(module, zvl::test::double_factories()); }

    // Built from the base fixture's context and destroyed before it, as members go before their
    // base class.
    zvl::js::bind::module module{ctx()};
};

TEST_F(script_classes_test, parameter_values)
{
    // The rows share one context, so p is redeclared with var. They show that the forms of a value
    // overlap: setVector3 leaves w at 4, and setX changes m11 only. Numbers are held as floats:
    // 16777217 needs 25 bits and becomes 16777216, and 1.9 reads back as 1.899999976158142.
    // Reading an integer cuts toward zero, -2.7 giving -2, and a missing argument, NaN as a
    // number, gives the lowest 32-bit integer.
    const std::pair<const char*, const char*> cases[] = {
        {"var p = zvl.Parameter.create('k'); [p.getName(), p.getInteger(), p.getReal()].join()", "k,0,0"},
        {"zvl.Parameter.create().getName()", "undefined"},
        {"var p = zvl.Parameter.create('k'); p.setInteger(16777217); p.getInteger()", "16777216"},
        {"var p = zvl.Parameter.create('k'); p.setInteger(-2.7); p.getInteger()", "-2"},
        {"var p = zvl.Parameter.create('k'); p.setReal(); p.getInteger()", "-2147483648"},
        {"var p = zvl.Parameter.create('k'); p.setVector4(new zvl.Vec4(1, 2, 3, 4)); "
         "p.setVector3(new zvl.Vec3(5, 6, 7)); var v = p.getVector4(); [v.x, v.y, v.z, v.w].join()",
         "5,6,7,4"},
        {"var p = zvl.Parameter.create('k'); "
         "p.setMat4x4(new zvl.Mat4x4(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16)); p.setX(9); "
         "var m = p.getMat4x4(); [m.m11, m.m12, m.m44].join()",
         "9,2,16"},
        {"var p = zvl.Parameter.create('k'); p.setVector4(new zvl.Vec4(1.9, 2, 3, 4)); [p.getInteger(), "
         "p.getReal()].join()",
         "1,1.899999976158142"},
        // Results are new copies.
        {"var p = zvl.Parameter.create('k'); var v = p.getVector3(); v.x = 3; "
         "[p.getVector3().x, p.getVector3() === p.getVector3()].join()",
         "0,false"},
        // A bad argument leaves the parameter unchanged.
        {"var p = zvl.Parameter.create('k'); p.setReal(4); p.setVector3(5); p.setVector3({}); p.setVector4(null); "
         "p.getReal()",
         "4"},
        {"var p = zvl.Parameter.create('k'); var q = p.create('q'); [p.getName(), q.getName()].join()", "k,q"},
        {"typeof zvl.Parameter.getName()", "undefined"},
    };
    for (auto [script, expected] : cases)
        EXPECT_EQ(eval_string(script), expected) << script;
    // Entries follow the order of the rows: the number 5 comes first, then the empty object, and
    // last the getName call made on the class object instead of an instance.
    auto logged = errors("js_binder");
    ASSERT_EQ(logged.size(), 4u);
    EXPECT_NE(logged[0].find("js value is not an object"), std::string::npos) << logged[0];
    EXPECT_NE(logged[1].find("private data is null"), std::string::npos) << logged[1];
    EXPECT_NE(logged[3].find("private data is null"), std::string::npos) << logged[3];
}

TEST_F(script_classes_test, render_info_on_the_class_object)
{
    EXPECT_EQ(eval_string("[zvl.RenderInfo.getPlatform(), zvl.RenderInfo.getZorVersion()].join()"), "Linux,43");
    std::string version = eval_string("zvl.RenderInfo.getEngineVersion()");
    EXPECT_EQ(version, zvl::interfaces::render_info::get_engine_version());
    // The whole string must match, such as 1.2.3-gabc.
    EXPECT_TRUE(std::regex_match(version, std::regex(R"(\d+\.\d+\.\d+-g\w+)"))) << version;
}

// Scripts may store a static function or pass it as a callback, so it must work with no receiver
// or a foreign one, and without logging an error.
TEST_F(script_classes_test, static_functions_called_detached)
{
    const std::pair<const char*, const char*> cases[] = {
        {"var f = zvl.RenderInfo.getPlatform; f()", "Linux"},
        {"var v = zvl.RenderInfo.getZorVersion; v.call(zvl.Parameter)", "43"},
        {"var c = zvl.Parameter.create; c('d').getName()", "d"},
        {"[zvl.Parameter.create].map(function (c) { return c('e').getName(); })[0]", "e"},
    };
    for (auto [script, expected] : cases)
        EXPECT_EQ(eval_string(script), expected) << script;
    EXPECT_TRUE(errors("js_binder").empty());
}

class script_classes_without_factories : public zvl::test::js_fixture {};

TEST_F(script_classes_without_factories, a_missing_factory_fails_the_call_only)
{
    zvl::js::bind::module module(ctx());
    zvl::register_api(module, {});
    // Evaluation goes on after the failed create, which yields undefined, and the static call
    // beside it still answers.
    EXPECT_EQ(eval_string("[typeof zvl.Parameter.create('k'), zvl.RenderInfo.getPlatform()].join()"),
              "undefined,Linux");
    auto logged = errors("js_binder");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_TRUE(logged[0].starts_with("Exception: ")) << logged[0];
}

} // namespace
