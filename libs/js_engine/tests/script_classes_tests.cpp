#include "zvl/js_engine/api/register_api.hpp"
#include "zvl/test_support/js_fixture.hpp"

#include <zvl/interfaces/parameter.hpp>
#include <zvl/interfaces/render_info.hpp>

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <regex>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// Sixteen float components, as the scene's parameters keep them.
class parameter_double final : public zvl::interfaces::parameter {
public:
    explicit parameter_double(std::string name) : m_name(std::move(name)) {}

    std::string get_name() const override { return m_name; }
    void set_integer(std::int32_t value) override { m_c[0] = static_cast<float>(value); }
    std::int32_t get_integer() const override
    {
        float x = m_c[0];
        return std::isnan(x) || x >= 2147483648.f || x < -2147483648.f ? INT_MIN : static_cast<std::int32_t>(x);
    }
    void set_real(float value) override { m_c[0] = value; }
    float get_real() const override { return m_c[0]; }
    void set_x(float value) override { m_c[0] = value; }
    void set_y(float value) override { m_c[1] = value; }
    void set_z(float value) override { m_c[2] = value; }
    void set_w(float value) override { m_c[3] = value; }
    void set_vector3(const zvl::interfaces::vec3& v) override { store(v); }
    zvl::interfaces::vec3 get_vector3() const override { return load<zvl::interfaces::vec3>(); }
    void set_vector4(const zvl::interfaces::vec4& v) override { store(v); }
    zvl::interfaces::vec4 get_vector4() const override { return load<zvl::interfaces::vec4>(); }
    void set_mat2x4(const zvl::interfaces::mat2x4& v) override { store(v); }
    zvl::interfaces::mat2x4 get_mat2x4() const override { return load<zvl::interfaces::mat2x4>(); }
    void set_mat3x4(const zvl::interfaces::mat3x4& v) override { store(v); }
    zvl::interfaces::mat3x4 get_mat3x4() const override { return load<zvl::interfaces::mat3x4>(); }
    void set_mat4x4(const zvl::interfaces::mat4x4& v) override { store(v); }
    zvl::interfaces::mat4x4 get_mat4x4() const override { return load<zvl::interfaces::mat4x4>(); }

private:
    template <class R>
    void store(const R& r)
    {
        std::memcpy(m_c.data(), &r, sizeof r);
    }
    template <class R>
    R load() const
    {
        R r;
        std::memcpy(static_cast<void*>(&r), m_c.data(), sizeof r);
        return r;
    }

    std::string m_name;
    std::array<float, 16> m_c{};
};

class script_classes_test : public zvl::test::js_fixture {
protected:
    void SetUp() override { zvl::register_api(module); }

    zvl::js::bind::module module{ctx()};
};

TEST_F(script_classes_test, parameter_values)
{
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
    EXPECT_TRUE(std::regex_match(version, std::regex(R"(\d+\.\d+\.\d+-g\w+)"))) << version;
}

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

} // namespace

// The scene library makes the real parameters; these tests bind a double.
std::shared_ptr<zvl::interfaces::parameter> zvl::interfaces::parameter::create(const std::string& name)
{
    return std::make_shared<parameter_double>(name);
}
