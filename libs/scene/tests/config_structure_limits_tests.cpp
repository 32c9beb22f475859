// The bounds on a configuration's shape: long names, deep nesting, long
// arrays, many entities and deep or long chains are refused with a text
// that names where they are, in time linear in the configuration.
#include "config_objects_support.hpp"
#include "thread_time.hpp"

#include <zvl/test_support/sanitizer.hpp>
#include <zvl/utils/sdk_config.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

namespace {

using namespace zvl;

// Puts a name limit in force for one case and the previous one back after.
class name_limit {
public:
    // The member initialiser saves the limits before the body changes them, and the copy that is
    // edited starts from the saved ones, so only the name length differs while a case runs.
    explicit name_limit(std::size_t bytes) : m_saved(current_content_limits())
    {
        content_limits limits = m_saved;
        limits.max_name_length = bytes;
        set_content_limits(limits);
    }
    // Runs at the end of the scope even when a read throws or an assertion returns early, so a row
    // with a limit of 100 cannot affect the next one.
    ~name_limit() { set_content_limits(m_saved); }

private:
    content_limits m_saved;
};

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

using test::thread_time;

// n arrays, each holding the next.
std::string nested_arrays(std::size_t n) { return std::string(n, '[') + std::string(n, ']'); }

// The comma goes before each zero but the first: 3 gives "[0,0,0]" and 0 gives "[]".
std::string array_of_zeros(std::size_t n)
{
    std::string text = "[";
    for (std::size_t i = 0; i < n; ++i)
        text += i == 0 ? "0" : ",0";
    return text + "]";
}

// Six-digit names, so that key order is chain order.
std::string entity_name(std::size_t i)
{
    // Pads on the left, so 7 becomes "e000007" and 100000 becomes "e100000". The comparison comes
    // before the subtraction because the sizes are unsigned and a seventh digit would wrap around.
    const std::string digits = std::to_string(i);
    return "e" + std::string(digits.size() < 6 ? 6 - digits.size() : 0, '0') + digits;
}

// n entities, each declared in "entities" with the given member text.
std::string entities(std::size_t n, const std::function<std::string(std::size_t)>& member)
{
    // An empty member text leaves an empty object, so two entities without members read
    // {"e000000": {},"e000001": {}}.
    std::string text = "{";
    for (std::size_t i = 0; i < n; ++i)
        text += (i == 0 ? "" : ",") + quoted(entity_name(i)) + ": {" + member(i) + "}";
    return text + "}";
}

// root -> e000000 -> e000001 -> ... -> e<n-1>.
std::string chain_configuration(std::size_t n)
{
    // Needs n of at least 1, since root names entity 0 whatever n is. For n = 3 the lists are root
    // to e000000, e000000 to e000001 and e000001 to e000002; the last entity gets no list. Writing
    // the bound as i + 1 < n avoids the wrap of n - 1 at zero.
    std::string hierarchy = R"({"root": [")" + entity_name(0) + R"("])";
    for (std::size_t i = 0; i + 1 < n; ++i)
        hierarchy += "," + quoted(entity_name(i)) + ": [" + quoted(entity_name(i + 1)) + "]";
    hierarchy += "}";
    return R"({"scene": "s", "entities": )" + entities(n, [](std::size_t) { return ""; }) + R"(, "hierarchy": )" +
           hierarchy + "}";
}

// The configuration is a function rather than a string so that a large text exists only while its
// own row runs.
struct shape_case {
    const char* what;
    std::size_t name_limit;
    std::function<std::string()> configuration;
    // Empty: the configuration is read.
    std::string failure;
};

TEST(config_structure_limits, names_nesting_arrays_and_entities_are_bounded_where_they_are_declared)
{
    // One byte apart, so the pair shows that the limit itself is still accepted.
    const std::string at_limit(4096, 'n');
    const std::string past_limit(4097, 'n');
    // The outer object counts as a level, so 999 arrays inside it make 1000 levels. In the chains
    // the entity at index 1000 is the 1001st, which is why e001000 is the name reported.
    const shape_case cases[] = {
        {"scene name at the limit", 4096, [&] { return R"({"scene": )" + quoted(at_limit) + "}"; }, ""},
        {"entity and parameter names at the limit", 4096,
         [&] {
             return R"({"scene": "s", "entities": {)" + quoted(at_limit) + R"(: {}}, "global_params": [)" +
                    quoted(at_limit) + "]}";
         },
         ""},
        {"scene name", 4096, [&] { return R"({"scene": )" + quoted(past_limit) + "}"; },
         "name longer than 4096 in scene"},
        {"entity name", 4096, [&] { return R"({"scene": "s", "entities": {)" + quoted(past_limit) + ": {}}}"; },
         "name longer than 4096 in entities"},
        {"global parameter name", 4096,
         [&] { return R"({"scene": "s", "global_params": ["u", )" + quoted(past_limit) + "]}"; },
         "name longer than 4096 in global_params"},
        {"layer an entity names", 4096,
         [&] { return R"({"scene": "s", "entities": {"e": {"layer": )" + quoted(past_limit) + "}}}"; },
         "name longer than 4096 in layer"},
        {"material name", 4096,
         [&] { return R"({"scene": "s", "assets": {"materials": {)" + quoted(past_limit) + ": {}}}}"; },
         "name longer than 4096 in materials"},
        {"top-level key", 4096, [&] { return R"({"scene": "s", )" + quoted(past_limit) + ": 1}"; },
         "name longer than 4096 in config.json"},
        {"the configured limit", 100,
         [] { return R"({"scene": "s", "entities": {)" + quoted(std::string(101, 'n')) + ": {}}}"; },
         "name longer than 100 in entities"},
        {"1000 levels of nesting", 4096, [] { return R"({"scene": "s", "extra": )" + nested_arrays(999) + "}"; }, ""},
        {"1001 levels of nesting", 4096, [] { return R"({"scene": "s", "extra": )" + nested_arrays(1000) + "}"; },
         "configuration nested deeper than 1000 in extra"},
        {"an array of 100000", 4096, [] { return R"({"scene": "s", "extra": )" + array_of_zeros(100000) + "}"; }, ""},
        {"an array of 100001", 4096,
         [] { return R"({"scene": "s", "assets": {"x": )" + array_of_zeros(100001) + "}}"; },
         "array longer than 100000 in x"},
        {"100001 entities", 4096,
         [] { return R"({"scene": "s", "entities": )" + entities(100001, [](std::size_t) { return ""; }) + "}"; },
         "more than 100000 entities"},
        {"a chain 1000 deep", 4096, [] { return chain_configuration(1000); }, ""},
        {"a chain 1001 deep", 4096, [] { return chain_configuration(1001); }, "hierarchy deeper than 1000 in e001000"},
    };
    for (const shape_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the fixture is built and, being declared first, put back only after the
        // fixture is gone.
        name_limit limit(c.name_limit);
        test::config_objects_case f;
        const std::string text = c.configuration();
        // read_failure gives "(nothing thrown)" for a configuration that is read, so an empty
        // expectation is turned into that text.
        EXPECT_EQ(f.read_failure(text), c.failure.empty() ? "(nothing thrown)" : c.failure);
    }
}

// The 100000 entities are within the entity limit, so the depth is what fails. It fails at the
// same entity as a chain of 1001, however much longer the rest is.
TEST(config_structure_limits, a_chain_as_deep_as_entities_may_be_many_fails_at_once)
{
    // Parsed before the clock starts, so that only the reading is timed.
    const nlohmann::json config = nlohmann::json::parse(chain_configuration(100000));
    test::config_objects_case f;
    const auto start = thread_time();
    EXPECT_EQ(test::failure_text([&] { f.read_json(config); }), "hierarchy deeper than 1000 in e001000");
    EXPECT_LT(thread_time() - start, std::chrono::seconds(1) * test::sanitizer_slowdown);
}

TEST(config_structure_limits, a_long_draw_slot_chain_is_followed_in_linear_time)
{
    // As many entities, or array elements, as the limits still accept.
    constexpr std::size_t n = 100000;
    struct chain_case {
        const char* what;
        bool array;
        // Each entity reuses its successor's slot, so the chain's owner is
        // the last; otherwise its predecessor's, and the first owns it.
        bool towards_the_end;
    };
    const chain_case cases[] = {
        {"object, towards the first", false, false},
        {"object, towards the last", false, true},
        {"array, towards the first", true, false},
        {"array, towards the last", true, true},
    };
    for (const chain_case& c : cases) {
        SCOPED_TRACE(c.what);
        // An array's elements are named "0", "1", ...
        auto name = [&](std::size_t i) { return c.array ? std::to_string(i) : entity_name(i); };
        // The one entity without "reuse_draw_id" owns the slot. Towards the last, entity 0 names
        // e000001 and entity 99999 names nothing; towards the first, entity 1 names e000000 and
        // entity 0 names nothing.
        auto member = [&](std::size_t i) {
            if (c.towards_the_end)
                return i + 1 == n ? std::string() : R"("reuse_draw_id": )" + quoted(name(i + 1));
            return i == 0 ? std::string() : R"("reuse_draw_id": )" + quoted(name(i - 1));
        };
        std::string section;
        // Array elements carry no keys, so entities() cannot build this form; the names used in
        // the links are the positions.
        if (c.array) {
            section = "[";
            for (std::size_t i = 0; i < n; ++i)
                section += (i == 0 ? "{" : ",{") + member(i) + "}";
            section += "]";
        } else {
            section = entities(n, member);
        }
        const nlohmann::json config = nlohmann::json::parse(R"({"scene": "s", "entities": )" + section + "}");
        test::config_objects_case f;
        const auto start = thread_time();
        f.read_json(config);
        // Linear time is a fraction of this even on a busy machine; following
        // each chain anew from every member, or looking each name up along
        // the array, takes hours.
        EXPECT_LT(thread_time() - start, std::chrono::seconds(5) * test::sanitizer_slowdown);
        const std::string owner = name(c.towards_the_end ? n - 1 : 0);
        // Checked first because the comparisons below dereference the owner's index.
        ASSERT_TRUE(f.entity(owner)->draw_index());
        // Both ends, their neighbours and the middle stand for the whole chain. The casts give the
        // list a single element type.
        for (std::size_t i : {std::size_t(0), std::size_t(1), n / 2, n - 2, n - 1}) {
            ASSERT_TRUE(f.entity(name(i))->draw_index()) << i;
            // Compared with the owner's index rather than a number, so the test does not depend on
            // how slots are handed out.
            EXPECT_EQ(*f.entity(name(i))->draw_index(), *f.entity(owner)->draw_index()) << i;
        }
    }
}

} // namespace
