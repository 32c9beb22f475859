/*
 * Checks what effect_info_provider reads out of an effect folder before the effect is loaded. The
 * tests write config.json and sometimes config.js into a temporary folder and ask for the flags.
 * Audio, video and touches come from a text search over both files, while background separation
 * comes from parsing config.json, so broken JSON stops one and not the other. The last tests run
 * the searches on plain strings and ask about an empty path.
 */
#include <zvl/effect_player/internal/effect/effect_info_provider.hpp>
#include <zvl/interfaces/effect_manager.hpp>
#include <zvl/test_support/temp_folder.hpp>
#include <zvl/utils/resource_manager.hpp>

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <array>
#include <tuple>

namespace zvl {
namespace {

using ::testing::EndsWith;

class effect_info : public ::testing::Test {
protected:
    effect_info()
    {
        resources.add_url_scheme_handler("file");
        resources.add_resource_path("file:///");
        // The tests write config.json again and again under one path; a cached copy would answer
        // for the previous case.
        resources.set_use_cache(false);
        std::filesystem::create_directories(effect());
    }

    std::string effect() const { return (folder.path() / "effect").string(); }

    void write(const std::string& name, const std::string& text) const
    {
        std::ofstream(folder.path() / "effect" / name, std::ios::binary) << text;
    }

    // Declared before the resource manager, so the folder is removed after the manager is gone.
    test::temp_folder folder;
    resource_manager resources;
};

TEST_F(effect_info, patterns_are_searched_in_config_json_then_config_js)
{
    struct pattern_case {
        const char* name;
        const char* config_json;
        // No value means that config.js is absent, which is different from an empty script.
        std::optional<std::string> config_js;
        bool audio, video, touches;
    };
    // Audio is recognised by ".ogg" alone, so a wav file does not count. For video the character
    // before "mp4" may be anything, so "xmp4" counts as much as "clip.mp4". In the last case each
    // file supplies one flag, which shows that the answers are joined over both files.
    const std::vector<pattern_case> cases = {
        {"a sound", R"({"sound": "sounds/click.ogg"})", std::nullopt, true, false, false},
        {"wav only", R"({"sound": "sounds/click.wav"})", std::nullopt, false, false, false},
        {"a video", R"({"video": "clip.mp4"})", std::nullopt, false, true, false},
        {"any character before mp4", R"({"x": "xmp4"})", std::nullopt, false, true, false},
        {"touches in the script", R"({"scene": "s"})", "function onTouchesBegan(t) {}", false, false, true},
        {"gestures in the script", R"({"scene": "s"})", "function onLongTapGesture(p) {}", false, false, true},
        {"both files", R"({"a": "b.ogg"})", "var v = 'c.mp4';", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Keeps the cases independent of their order: a script left by an earlier case would add
        // its flags to this one. Removing a file that is not there is no error.
        std::filesystem::remove(folder.path() / "effect" / "config.js");
        write("config.json", c.config_json);
        if (c.config_js)
            write("config.js", *c.config_js);
        const auto info = effect_info_provider::get_effect_info(effect());
        EXPECT_EQ(info.url, effect());
        EXPECT_TRUE(info.recognizer_features.empty());
        EXPECT_EQ(info.uses_audio, c.audio);
        EXPECT_EQ(info.uses_video, c.video);
        EXPECT_EQ(info.uses_touches, c.touches);
        // Hosts ask the same through the class interface.
        const auto asked = interfaces::effect_manager::get_effect_info(effect());
        EXPECT_EQ(std::tie(asked.url, asked.uses_audio, asked.uses_video, asked.uses_touches),
                  std::tie(info.url, info.uses_audio, info.uses_video, info.uses_touches));
        // A trailing "/" reads the same files.
        EXPECT_EQ(effect_info_provider::config_contains(effect() + "/", effect_info_provider::audio_pattern), c.audio);
    }
}

TEST_F(effect_info, background_separation_is_asked_for_by_member_or_recognizer_name)
{
    // The presence of the "backgroundSeparation" member decides, not its value, so false still
    // answers true. Under "recognizer" the name may stand alone, in an array or as a value in an
    // object, and its case matters. A null recognizer or a top level that is not an object answers
    // false without an error.
    const std::vector<std::pair<const char*, bool>> cases = {
        {R"({"backgroundSeparation": false})", true},
        {R"({"recognizer": ["face", "background"]})", true},
        {R"({"recognizer": "background"})", true},
        {R"({"recognizer": {"a": "background"}})", true},
        {R"({"recognizer": ["Background"]})", false},
        {R"({"recognizer": null})", false},
        {R"(/* comments are allowed */ {"scene": "s"})", false},
        {R"([1, 2])", false},
    };
    for (const auto& [config, expected] : cases) {
        SCOPED_TRACE(config);
        write("config.json", config);
        EXPECT_EQ(effect_info_provider::uses_background_separation(effect()), expected);
        EXPECT_EQ(effect_info_provider::get_effect_info(effect()).uses_background_separation, expected);
    }
    // Only the separation question parses the file. get_effect_info includes that question and so
    // throws as well, while config_contains searches the raw text and simply finds no match.
    write("config.json", "{not json");
    EXPECT_THROW(effect_info_provider::uses_background_separation(effect()), nlohmann::json::parse_error);
    EXPECT_THROW(effect_info_provider::get_effect_info(effect()), nlohmann::json::parse_error);
    EXPECT_FALSE(effect_info_provider::config_contains(effect(), effect_info_provider::audio_pattern));
}

TEST_F(effect_info, a_folder_without_config_json_is_not_an_effect)
{
    // The fixture's constructor has made the folder, so what is refused here is the lack of
    // config.json and not a missing path.
    try {
        effect_info_provider::get_effect_info(effect());
        FAIL() << "nothing thrown";
    } catch (const std::logic_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "At libs/effect_player/zvl/effect_player/internal/effect/effect_info_provider:23. Invalid effect:" +
                      effect());
    }
    EXPECT_THROW(interfaces::effect_manager::get_effect_info(effect()), std::logic_error);
    try {
        effect_info_provider::uses_background_separation(effect());
        FAIL() << "nothing thrown";
    } catch (const std::logic_error& e) {
        // Here just the end of the message is compared; the number in it differs from the one
        // above because another check raises it.
        EXPECT_THAT(std::string(e.what()), EndsWith("effect_info_provider:69. Invalid effect:" + effect()));
    }
}

// The searches answer as the regular expressions they stand for do on
// short texts, and answer long runs of word characters (a long name in a
// configuration) without recursing per character.
TEST(effect_info_texts, searches_match_their_expressions_and_take_long_words)
{
    struct search {
        const char* expression;
        effect_info_provider::text_test test;
    };
    // The order here, audio, video, touches, is also the order of the expected flags for the long
    // texts below.
    const search searches[] = {{R"(\w*\.ogg)", effect_info_provider::audio_pattern},
                               {R"(\w*.mp4)", effect_info_provider::video_pattern},
                               {R"((onTouches\w*)|(on\w*Gesture\w*))", effect_info_provider::touches_pattern}};
    // Near misses for each expression. The dot before "mp4" needs one character that is not a line
    // break: "mp4", "\nmp4" and "\rmp4" fail while " mp4" matches. Between "on" and "Gesture" word
    // characters alone may stand, so "on_x9Gesture" matches and "on-Gesture" does not.
    // "GestureonGesture" matches from its second half, so a search must not give up at the first
    // "Gesture".
    const char* texts[] = {"",
                           "a.ogg",
                           ".ogg",
                           "a.og",
                           "aogg",
                           "mp4",
                           "xmp4",
                           "\nmp4",
                           "\rmp4",
                           " mp4",
                           "onTouches",
                           "onTouche",
                           "onGesture",
                           "on_x9Gesture",
                           "on Gesture",
                           "o nGesture",
                           "Gesture on",
                           "onGestur",
                           "xonyGesturez",
                           "on-Gesture",
                           "ononGesture",
                           "GestureonGesture",
                           "\"onTapGesture\": 1, \"clip.mp4\": \"b.ogg\""};
    for (const search& s : searches) {
        const std::regex expression(s.expression);
        for (const char* text : texts) {
            SCOPED_TRACE(std::string(s.expression) + " in \"" + text + "\"");
            // The regular expression itself supplies the expected answer, so a text can be added
            // to the list without working out its result.
            EXPECT_EQ(s.test(text), std::regex_search(std::string(text), expression));
        }
    }

    // About a million characters (1 << 20 = 1048576). The expected flags are written by hand here,
    // since std::regex may itself recurse per character. In the "mp4" text the last 'n' of the
    // word serves as the character before "mp4"; in the last text the added 'o' and the first 'n'
    // form the "on".
    const std::string word(1 << 20, 'n');
    const std::pair<std::string, std::array<bool, 3>> long_texts[] = {
        {word, {false, false, false}},
        {word + ".ogg", {true, false, false}},
        {word + "mp4", {false, true, false}},
        {"o" + word + "Gesture", {false, false, true}},
    };
    for (const auto& [text, expected] : long_texts)
        for (std::size_t i = 0; i < std::size(searches); ++i)
            EXPECT_EQ(searches[i].test(text), expected[i]) << searches[i].expression;
}

TEST_F(effect_info, an_empty_path_answers_false)
{
    // Unlike a folder without config.json, an empty path does not throw: it stands for the empty
    // effect, which uses nothing.
    const auto info = effect_info_provider::get_effect_info("");
    EXPECT_FALSE(info.uses_audio || info.uses_video || info.uses_touches || info.uses_background_separation);
}

} // namespace
} // namespace zvl
