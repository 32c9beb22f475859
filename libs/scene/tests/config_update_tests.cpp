// Configuration updates of a loaded format-2 effect: which new texts apply
// in place, and the settings lines they hand to the script engine.

#include "config_test_support.hpp"

#include <zvl/test_support/log_recorder.hpp>

#include <gtest/gtest.h>

namespace {

using namespace zvl;

// Each scripted prefab object here mixes an ordinary key with one that starts with @, so a test
// can change either kind alone. The two fb entries differ in both values, which makes a swap or a
// mixed-up instance visible.
constexpr const char* k_loaded =
    R"({"version": "2.0", "scene": "v2", "script": "x", "face_beauty": {"smooth": 0.5, "@size": 1}, )"
    R"("faces": [{"fb": {"a": 1, "@w": 1}}, {"fb": {"a": 2, "@w": 2}}], "list": [{"plain": {}}]})";

class config_update : public test::config_fixture {
protected:
    config_update()
    {
        // The prefab files are written in the constructor, so they exist before a test body calls
        // load.
        prefab("face_beauty", R"({"apply_order": 1, "script": "face_beauty.js"})");
        prefab("fb", R"({"apply_order": 1, "script": "fb.js"})");
        // With no script there is nothing to hand new settings to: the tests expect a changed
        // setting of this prefab to be refused, and no settings line for it.
        prefab("plain", R"({"apply_order": 1})");
    }
    void prefab(const std::string& name, const std::string& text)
    {
        write(effect_folder() / "zvl_prefabs" / name / "config.json", text);
    }
    // The loaded text with one replacement.
    static std::string changed(const std::string& from, const std::string& to)
    {
        // Only the first match is replaced, so a pattern must be long enough to hit the intended
        // place: "@w": 1 alone would reach the first fb and never the second. A pattern that is
        // not found fails the test through EXPECT_NE, and the npos check then keeps replace from
        // throwing std::out_of_range.
        std::string text = k_loaded;
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    }
};

TEST_F(config_update, only_plain_settings_changes_apply_in_place)
{
    load(k_loaded);
    struct update_case {
        std::string text;
        bool in_place;
    };
    // Values may change, appear or switch type inside a scripted prefab, and the top-level strings
    // may change too. Refused are a changed or added @ key, a prefab object turned into a number,
    // an added, renamed or removed entry, and a new top-level key. Swapping the two @w values is
    // refused as well, although the set of values stays the same.
    const update_case cases[] = {
        {k_loaded, true},
        {changed(R"("smooth": 0.5)", R"("smooth": 0.8)"), true},
        {changed(R"("smooth": 0.5)", R"("smooth": 0.5, "extra": [1])"), true},
        {changed(R"("smooth": 0.5)", R"("smooth": "soft")"), true},
        {changed(R"("a": 1,)", R"("a": {"b": 3},)"), true},
        {changed(R"("scene": "v2")", R"("scene": "other")"), true},
        {changed(R"("script": "x")", R"("script": "y")"), true},
        {changed(R"("version": "2.0")", R"("version": "2.5")"), true},
        {changed(R"({"smooth": 0.5, "@size": 1})", "5"), false},
        {changed(R"("@size": 1)", R"("@size": 2)"), false},
        {changed(R"("@size": 1)", R"("@size": 1, "@more": 0)"), false},
        {changed(R"({"fb": {"a": 2, "@w": 2}}])", R"({"fb": {"a": 2, "@w": 2}}, {"fb": {}}])"), false},
        {changed(R"("@w": 1}}, {"fb": {"a": 2, "@w": 2)", R"("@w": 2}}, {"fb": {"a": 2, "@w": 1)"), false},
        {changed(R"({"fb": {"a": 1, "@w": 1}})", R"({"other": {"a": 1, "@w": 1}})"), false},
        {changed(R"([{"plain": {}}])", R"([{"plain": {}}, {"plain": {}}])"), false},
        {changed(R"([{"plain": {}}])", R"([{"plain": {"k": 1}}])"), false},
        {changed(R"(, "list": [{"plain": {}}])", ""), false},
        {changed(R"("version": "2.0")", R"("version": "2.0", "added": 1)"), false},
        {"[]", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(reader.compare_config(c.text), c.in_place);
    }
    // Broken JSON throws, while the valid but wrongly shaped [] above merely answers false.
    EXPECT_THROW(reader.compare_config("{"), nlohmann::json::parse_error);
    // Still answers after the failure: the mutex was released.
    EXPECT_TRUE(reader.compare_config(k_loaded));
}

TEST_F(config_update, parameters_are_keyed_by_their_immediate_parent)
{
    using map = std::multimap<std::string, nlohmann::json>;
    // The using-declarations make both functions public in this struct, and the calls through
    // exposed:: need no object.
    struct exposed : scene_json_deserializer_2 {
        using scene_json_deserializer_2::clear_settings;
        using scene_json_deserializer_2::collect_parameters;
    };
    map collected;
    exposed::collect_parameters(collected, nlohmann::json::parse(k_loaded), "");
    // Array names and positions leave no trace in the key, so both fb entries share fb@w. A
    // multimap keeps equal keys in insertion order and its == compares in that order, so 1 then 2
    // differs from 2 then 1.
    const map expected{{"face_beauty@size", 1}, {"fb@w", 1}, {"fb@w", 2}};
    EXPECT_EQ(collected, expected);

    nlohmann::json cleared = nlohmann::json::parse(k_loaded);
    // Numbers go, strings become empty and the emptied prefab objects stay, but the list entry
    // whose object was empty from the start disappears.
    exposed::clear_settings(cleared);
    EXPECT_EQ(cleared, nlohmann::json::parse(R"({"version": "", "scene": "", "script": "", "face_beauty": {},
        "faces": [{"fb": {}}, {"fb": {}}], "list": []})"));
}

TEST_F(config_update, new_settings_reach_the_instances_the_prologue_made)
{
    load(k_loaded);
    std::vector<std::string> evaluated;
    reader.set_script_engine([&](const std::string& text) { evaluated.push_back(text); });
    reader.set_prefab_settings(changed(R"("smooth": 0.5)", R"("smooth": 0.8, "é": "ü")"));
    ASSERT_EQ(evaluated.size(), 1u);
    // One evaluated text carries all the lines. Repeated prefabs get an index, fb0 and fb1, and
    // the @ keys are sent along with the rest. nlohmann::json sorts object keys by bytes, which
    // puts @size before smooth and é last.
    EXPECT_EQ(evaluated[0], "zvl_face_beauty.setPrefabSettings({\"@size\":1,\"smooth\":0.8,\"é\":\"ü\"});\n"
                            "zvl_fb0.setPrefabSettings({\"@w\":1,\"a\":1});\n"
                            "zvl_fb1.setPrefabSettings({\"@w\":2,\"a\":2});\n");
    EXPECT_THROW(reader.set_prefab_settings("{"), nlohmann::json::parse_error);
    // The parse fails before anything reaches the engine, so the count stays at one.
    EXPECT_EQ(evaluated.size(), 1u);

    // Another load forgets the engine until its owner hands one over again.
    test::log_recorder log;
    load(k_loaded);
    EXPECT_NO_THROW(reader.set_prefab_settings(k_loaded));
    EXPECT_EQ(evaluated.size(), 1u);
    // A missing engine is logged once for the whole call, not once per instance, and does not
    // throw.
    EXPECT_EQ(log.count(severity_level::error, "scene_json_deserializer_2", "script_engine is null"), 1u);
}

} // namespace
