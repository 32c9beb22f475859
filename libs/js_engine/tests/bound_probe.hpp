/*
 * Gives scripts native methods to call and leaves a trace of what arrived. A take method turns its
 * converted argument into text and passes it to got, which counts the call and replaces the last
 * text, so a test can tell a call that arrived from one refused earlier. Other methods return
 * values or throw, to exercise the way back to the script. register_probe_classes must run on a
 * module before its scripts can use these names.
 */
#pragma once

// A bound test class whose members record what they received, and its
// registration: one row per member, as every binding of the script API.

#include "zvl/js_engine/js_binder.hpp"

#include <zvl/utils/limit_error.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace probe_test {

// The numbers are written out because take_enum reports the integer and not the name.
enum class mode : int { first = 0, second = 1, third = 2 };

struct vec2 {
    float x = 0;
    float y = 0;
};

// NaN and the infinities are named by hand, since printf may spell them differently, for example
// with a sign before nan. Other values get six significant digits: 0.1f becomes "0.1" and 1234567
// becomes "1.23457e+06".
inline std::string text_of(float f)
{
    if (std::isnan(f))
        return "nan";
    if (std::isinf(f))
        return f > 0 ? "inf" : "-inf";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(f));
    return buffer;
}

// Counts native objects alive and destroyed.
struct lifetime {
    int made = 0;
    int destroyed = 0;
};

// get_self and get_pair call shared_from_this, so a probe must be owned by a shared_ptr before
// they are used; otherwise std::bad_weak_ptr is thrown.
class probe : public std::enable_shared_from_this<probe> {
public:
    // A null life turns the counting off. Otherwise the counter must outlive the probe, because
    // the destructor writes to it again.
    explicit probe(lifetime* life = nullptr, std::string name = "probe") : m_life(life), m_name(std::move(name))
    {
        if (m_life)
            ++m_life->made;
    }
    ~probe()
    {
        if (m_life)
            ++m_life->destroyed;
    }

    void take_int(int v) { got(std::to_string(v)); }
    void take_long(long long v) { got(std::to_string(v)); }
    void take_unsigned(unsigned v) { got(std::to_string(v)); }
    void take_float(float v) { got(text_of(v)); }
    void take_bool(bool v) { got(v ? "true" : "false"); }
    void take_string(const std::string& v) { got(v); }
    void take_enum(mode m) { got(std::to_string(static_cast<int>(m))); }
    void take_two(int a, std::string b) { got(std::to_string(a) + "," + b); }
    void take_strings(std::vector<std::string> v)
    {
        std::string joined;
        for (auto& s : v)
            joined += (joined.empty() ? "" : "|") + s;
        got(joined);
    }
    void take_optional(std::optional<int> v) { got(v ? std::to_string(*v) : "none"); }
    void take_map(std::unordered_map<std::string, std::string> m)
    {
        std::vector<std::string> items;
        for (auto& [k, v] : m)
            items.push_back(k + "=" + v);
        // An unordered_map has no fixed order, so the items are sorted to give a stable text: {b:
        // 2, a: 1} becomes "a=1,b=2".
        std::sort(items.begin(), items.end());
        std::string joined;
        for (auto& s : items)
            joined += (joined.empty() ? "" : ",") + s;
        got(joined);
    }
    void take_probe(std::shared_ptr<probe> p) { got(p ? p->m_name : "null ptr"); }
    void take_vec(vec2 v) { got(text_of(v.x) + "," + text_of(v.y)); }
    void fail()
    {
        // Counts before throwing, so a test can see that the method was reached. The received text
        // stays as the previous call left it.
        ++calls;
        throw std::runtime_error("boom");
    }
    void refuse()
    {
        ++calls;
        // Throws a different type from fail, so that a test can compare how the binding treats the
        // two.
        throw zvl::limit_error("past the bound");
    }

    std::shared_ptr<probe> get_self() { return shared_from_this(); }
    std::shared_ptr<probe> get_nothing() const { return nullptr; }
    // The child shares the parent's counter, so probes created by a script are counted as well.
    std::shared_ptr<probe> spawn(const std::string& name) { return std::make_shared<probe>(m_life, name); }
    std::vector<float> get_floats() const { return m_floats; }
    // The null second element shows how a list with an empty pointer is converted.
    std::vector<std::shared_ptr<probe>> get_pair() { return {shared_from_this(), nullptr}; }
    vec2 get_vec() const { return m_vec; }
    // This is 9007199254740993, the smallest positive integer a double cannot hold. As a script
    // number it rounds to 9007199254740992.
    long long get_big() const { return (1LL << 53) + 1; }
    std::optional<int> get_optional(bool has) const { return has ? std::optional<int>(5) : std::nullopt; }
    const std::string& name() const { return m_name; }
    // Static, so it is bound without needing an object, and the probe it makes has no counter.
    static std::shared_ptr<probe> make() { return std::make_shared<probe>(nullptr, "made"); }

    int calls = 0;
    std::string received;
    std::vector<float> m_floats{1.5f, 2.5f};
    vec2 m_vec{3, 4};

private:
    void got(std::string text)
    {
        ++calls;
        received = std::move(text);
    }

    lifetime* m_life;
    std::string m_name;
};

// A second bound class, for arguments of the wrong class.
struct other {
    int value = 0;
    int get_value() const { return value; }
};

inline void register_probe_classes(zvl::js::bind::module& m)
{
    using zvl::js::bind::class_registrar;
    using zvl::js::bind::fwrapper;

    // Each fwrapper takes the member pointer as a template argument, so a changed signature above
    // changes the conversion without an edit to its row.
    class_registrar<probe>(m, "Probe")
        .method("takeInt", fwrapper<&probe::take_int>{})
        .method("takeLong", fwrapper<&probe::take_long>{})
        .method("takeUnsigned", fwrapper<&probe::take_unsigned>{})
        .method("takeFloat", fwrapper<&probe::take_float>{})
        .method("takeBool", fwrapper<&probe::take_bool>{})
        .method("takeString", fwrapper<&probe::take_string>{})
        .method("takeEnum", fwrapper<&probe::take_enum>{})
        .method("takeTwo", fwrapper<&probe::take_two>{})
        .method("takeStrings", fwrapper<&probe::take_strings>{})
        .method("takeOptional", fwrapper<&probe::take_optional>{})
        .method("takeMap", fwrapper<&probe::take_map>{})
        .method("takeProbe", fwrapper<&probe::take_probe>{})
        .method("takeVec", fwrapper<&probe::take_vec>{})
        .method("fail", fwrapper<&probe::fail>{})
        .method("refuse", fwrapper<&probe::refuse>{})
        .method("getSelf", fwrapper<&probe::get_self>{})
        .method("getNothing", fwrapper<&probe::get_nothing>{})
        .method("spawn", fwrapper<&probe::spawn>{})
        .method("getFloats", fwrapper<&probe::get_floats>{})
        .method("getPair", fwrapper<&probe::get_pair>{})
        .method("getVec", fwrapper<&probe::get_vec>{})
        .method("getBig", fwrapper<&probe::get_big>{})
        .method("getOptional", fwrapper<&probe::get_optional>{})
        .method("name", fwrapper<&probe::name>{})
        .method("make", fwrapper<&probe::make>{});

    class_registrar<other>(m, "Other").method("getValue", fwrapper<&other::get_value>{});

    // Has a constructor and two properties and no methods, so scripts can build a Vec2 from two
    // numbers and read or write its fields.
    class_registrar<vec2>(m, "Vec2").constructor<float, float>().property("x", &vec2::x).property("y", &vec2::y);
}

} // namespace probe_test
