#include "zvl/js_engine/api/value_types.hpp"
#include "zvl/test_support/js_fixture.hpp"
#include "zvl/interfaces/value_records.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

class value_types_test : public zvl::test::js_fixture {
protected:
    void SetUp() override { zvl::register_value_types(module); }

    zvl::js::bind::module module{ctx()};
};

struct script_case {
    const char* script;
    const char* expected;
};

TEST_F(value_types_test, vec3_construction_and_properties)
{
    const script_case cases[] = {
        {"var v = new zvl.Vec3(1, 2.5, -3); [v.x, v.y, v.z].join()", "1,2.5,-3"},
        {"var v = new zvl.Vec3(); [v.x, v.y, v.z].join()", "NaN,NaN,NaN"},
        {"var v = new zvl.Vec3(1, 2, 3, 4); [v.x, v.y, v.z, v.w].join()", "1,2,3,"},
        {"var v = new zvl.Vec3(0, 0, 0); v.x = 0.1; v.y = 'abc'; v.z = '7'; [v.x, v.y, v.z].join()",
         "0.10000000149011612,NaN,7"},
        // An extra property is the script's own and never reaches the record.
        {"var v = new zvl.Vec3(1, 2, 3); v.w = 5; [v.w, v.x].join()", "5,1"},
        {"zvl.Vec3 = 1; delete zvl.Vec3; typeof zvl.Vec3", "object"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval_string(c.script), c.expected) << c.script;
}

TEST_F(value_types_test, vec3_crosses_as_a_copy)
{
    auto made = eval("new zvl.Vec3(4, 5, 6)");
    auto record = zvl::js::bind::js_traits<zvl::interfaces::vec3>::from_js(made);
    EXPECT_EQ(record, (zvl::interfaces::vec3{4, 5, 6}));
    record.x = 40;
    auto back = zvl::js::bind::js_traits<zvl::interfaces::vec3>::to_js(ctx(), record);
    ctx().global_object().set_property("r", back);
    EXPECT_EQ(eval_string("[r.x, r.y, r.z].join()"), "40,5,6");
}

} // namespace
