/*
 * Checks how the resource manager resolves names that come from an effect: first in the effect's
 * own folder, then in the registered resource folders, with names and links that lead elsewhere
 * turned away. The base fixture builds both folders under one temporary root, puts a secret file
 * beside them and registers the library with a manager. Badly formed names and folders raise
 * std::invalid_argument, while a well-formed name that resolves to nothing permitted counts as not
 * found. The last group reads an effect's configuration through a call with a fallback text, on a
 * second thread and with a time limit.
 */
#include "resource_fixture.hpp"

#include "zvl/utils/internal/resources/encrypted_resource.hpp"
#include "zvl/utils/resource_manager.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;
using zvl::test::bytes;

// An effect folder and a library resource folder, registered as the
// utility manager does ("file:///" first).
class confined_lookup_test : public ::testing::Test {
protected:
    // config.json exists in both folders with different text, so the text a lookup returns shows
    // which folder answered. scripts/main.js is in the effect alone and scripts/util.js in the
    // library alone. secret.txt sits one level above both and must not be reachable through an
    // effect name.
    confined_lookup_test()
    {
        manager.add_url_scheme_handler("file");
        manager.add_resource_path("file:///");
        manager.add_resource_path("file://" + library.string());
        zvl::test::write_file(effect / "config.json", "effect config");
        zvl::test::write_file(effect / "scripts/main.js", "effect script");
        zvl::test::write_file(library / "config.json", "library config");
        zvl::test::write_file(library / "zvl_shaders/lib/gltf.frag", "library shader");
        zvl::test::write_file(library / "scripts/util.js", "library script");
        zvl::test::write_file(root.path() / "secret.txt", "secret");
    }

    // Looks the name up and returns the refusal's text after its first ". ", so the tables can
    // hold the message without what precedes it. std::invalid_argument has to be caught before its
    // base std::exception; other errors come back marked "other error: ", which keeps a plain
    // failed lookup from passing as a refusal.
    std::string refusal(std::string_view name)
    {
        try {
            manager.find_effect_resource(effect.string(), name);
        } catch (const std::invalid_argument& e) {
            std::string text = e.what();
            return text.substr(text.find(". ") + 2);
        } catch (const std::exception& e) {
            return std::string("other error: ") + e.what();
        }
        return "accepted";
    }

    // Members are built in this order, and effect and library are computed from root, so root must
    // stay first. Destruction runs the other way, so the manager goes before the log capture and
    // the folder.
    zvl::test::temp_folder root;
    std::filesystem::path effect = root.path() / "effect";
    std::filesystem::path library = root.path() / "library";
    zvl::test::log_capture logs;
    zvl::resource_manager manager;
};

TEST_F(confined_lookup_test, effect_files_come_first_then_resource_folders)
{
    EXPECT_EQ(manager.read_effect_resource_text(effect.string(), "config.json"), "effect config");
    // Dot segments are accepted as long as the path does not climb above its start: here the depth
    // goes from 1 back to 0 and to 1 again, which leaves scripts/main.js.
    EXPECT_EQ(manager.read_effect_resource_text(effect.string(), "./scripts/../scripts/main.js"), "effect script");
    EXPECT_EQ(manager.read_effect_resource_text(effect.string(), "scripts/util.js"), "library script");
    EXPECT_EQ(manager.find_effect_resource(effect.string(), "config.json").to_string(),
              "file://" + (effect / "config.json").string());
    // The effect folder may be given as a "file:" URL too.
    EXPECT_EQ(manager.read_effect_resource_text("file://" + effect.string(), "config.json"), "effect config");
    // The markers of the effect format name the library's resources only.
    EXPECT_EQ(manager.read_effect_resource_text(effect.string(), "$resources$/config.json"), "library config");
    EXPECT_EQ(manager.read_effect_resource_text(effect.string(), "$resources$/zvl_shaders/lib/gltf.frag"),
              "library shader");
    // scripts/main.js exists in the effect but not in the library. A marked name skips the effect
    // folder, so the answer is a plain false and not an exception.
    EXPECT_FALSE(manager.has_effect_resource(effect.string(), "$resources$/scripts/main.js"));
}

// One row of the refusal table. The name is a string_view because a C string would end at its
// first NUL; the message can be a C string because it spells that byte as a backslash and a zero.
struct refused_name {
    std::string_view name; // may hold NUL bytes
    const char* message;
};

// GoogleTest prints a case's parameter through this operator. A NUL is written as a backslash and
// a zero, so that "x" and "x\0" look different in the test output.
std::ostream& operator<<(std::ostream& out, const refused_name& r)
{
    out << '"';
    for (char c : r.name)
        c == '\0' ? out << "\\0" : out << c;
    return out << '"';
}

class confined_lookup_refusal : public confined_lookup_test, public ::testing::WithParamInterface<refused_name> {};

TEST_P(confined_lookup_refusal, names_escaping_their_folder_are_refused)
{
    EXPECT_EQ(refusal(GetParam().name), GetParam().message);
    // A query that returns bool could simply answer false, but a malformed name must raise here
    // too, so that it is told apart from a file that is merely missing.
    EXPECT_THROW(manager.has_effect_resource(effect.string(), GetParam().name), std::invalid_argument);
    EXPECT_THROW(manager.read_effect_resource(effect.string(), GetParam().name), std::invalid_argument);
}

// Rows with a NUL use the sv suffix, which keeps the literal's full length. "a/../../secret.txt"
// reaches depth 1, 0 and then -1, so it leaves its folder although it starts inside. A marker is
// taken off before the rest is judged: "$resources$//etc/passwd" leaves "/etc/passwd", an absolute
// path. The NUL complaint comes before the others: "a\0/../.." also climbs out, yet the expected
// message names the NUL. A drive letter as in "c:/windows/x" counts as an absolute path, not as a
// URL scheme.
INSTANTIATE_TEST_SUITE_P(
    table, confined_lookup_refusal,
    ::testing::Values(
        refused_name{"/etc/passwd", "Effect resource name is an absolute path: \"/etc/passwd\""},
        refused_name{"file:///etc/passwd", "Effect resource name has a URL scheme: \"file:///etc/passwd\""},
        refused_name{"http://host/x.png", "Effect resource name has a URL scheme: \"http://host/x.png\""},
        refused_name{"ftp://h:abc/x", "Effect resource name has a URL scheme: \"ftp://h:abc/x\""},
        refused_name{"c:/windows/x", "Effect resource name is an absolute path: \"c:/windows/x\""},
        refused_name{"../../x", "Effect resource name leaves its folder: \"../../x\""},
        refused_name{"../secret.txt", "Effect resource name leaves its folder: \"../secret.txt\""},
        refused_name{"a/../../secret.txt", "Effect resource name leaves its folder: \"a/../../secret.txt\""},
        refused_name{"$resources$/../secret.txt",
                     "Effect resource name leaves its folder: \"$resources$/../secret.txt\""},
        refused_name{"$resources$//etc/passwd",
                     "Effect resource name is an absolute path: \"$resources$//etc/passwd\""},
        refused_name{"", "Effect resource name is empty: \"\""},
        // The file system ends a path at the NUL: "..\0" would open "..".
        refused_name{"..\0"sv, "Effect resource name holds a NUL byte: \"..\\0\""},
        refused_name{"a\0/../.."sv, "Effect resource name holds a NUL byte: \"a\\0/../..\""},
        refused_name{"x\0"sv, "Effect resource name holds a NUL byte: \"x\\0\""},
        refused_name{"config.json\0.png"sv, "Effect resource name holds a NUL byte: \"config.json\\0.png\""},
        refused_name{"$resources$/..\0"sv, "Effect resource name holds a NUL byte: \"$resources$/..\\0\""},
        refused_name{"$builtin$/scripts/..\0/.."sv,
                     "Effect resource name holds a NUL byte: \"$builtin$/scripts/..\\0/..\""},
        refused_name{"\0$resources$/config.json"sv,
                     "Effect resource name holds a NUL byte: \"\\0$resources$/config.json\""}));

TEST_F(confined_lookup_test, root_location_is_not_a_resource_folder)
{
    // "file:///" is a search location for host calls, but effect names never
    // reach the whole file system through it.
    std::string below_root = (root.path() / "secret.txt").string().substr(1);
    EXPECT_TRUE(manager.has_resource(below_root));
    EXPECT_FALSE(manager.has_effect_resource(effect.string(), below_root));
}

TEST_F(confined_lookup_test, symbolic_link_out_of_the_effect_is_not_followed)
{
    // Three kinds of link: one whose last component leaves the effect, a folder link that leaves
    // it in the middle of a path, and one whose target is still inside. The first two names are
    // well formed, so they are reported as absent and do not raise.
    std::filesystem::create_symlink(root.path() / "secret.txt", effect / "link.txt");
    std::filesystem::create_symlink(root.path(), effect / "up");
    std::filesystem::create_symlink(effect / "config.json", effect / "inner.json");
    EXPECT_FALSE(manager.has_effect_resource(effect.string(), "link.txt"));
    EXPECT_FALSE(manager.has_effect_resource(effect.string(), "up/secret.txt"));
    EXPECT_EQ(manager.read_effect_resource_text(effect.string(), "inner.json"), "effect config");
}

TEST_F(confined_lookup_test, symbolic_link_out_of_a_resource_folder_is_not_followed)
{
    namespace fs = std::filesystem;
    fs::create_symlink(root.path() / "secret.txt", library / "link.txt");
    fs::create_symlink(root.path(), library / "up");
    // The target here is the effect folder itself, which the same lookup may read directly. The
    // link is still not followed, because a file found through the library has to lie inside the
    // library.
    fs::create_symlink(root.path() / "effect", library / "effects");
    fs::create_symlink(library / "config.json", library / "inner.json");
    // Unmarked names try the effect folder first, find nothing there and go on to the library;
    // marked ones go to the library at once. Both ways must end in the same refusal.
    for (std::string_view name :
         {"link.txt", "$resources$/link.txt", "up/secret.txt", "$builtin$/up/secret.txt", "effects/config.json"}) {
        EXPECT_FALSE(manager.has_effect_resource(effect.string(), name)) << name;
        // With both flags false, a name that is not found gives a result with an empty path. The
        // read below raises std::runtime_error instead, which is not a base of
        // std::invalid_argument, so a refusal of the name would not satisfy it.
        EXPECT_TRUE(manager.find_effect_resource(effect.string(), name, false, false).path.empty()) << name;
        EXPECT_THROW(manager.read_effect_resource(effect.string(), name), std::runtime_error) << name;
    }
    // Links that stay inside the folder are followed, and so is a folder
    // registered through a link to it.
    EXPECT_EQ(manager.read_effect_resource_text(effect.string(), "$resources$/inner.json"), "library config");
    fs::create_directories(root.path() / "host");
    fs::create_symlink(library, root.path() / "host/resources");
    // The direct registration is removed first, so that the answers below can come only through
    // the linked folder. inner.json points at the library's real path, which does not begin with
    // host/resources; it is accepted only if the registered folder is resolved before the two are
    // compared. link.txt stays refused.
    manager.remove_resource_path("file://" + library.string());
    manager.add_resource_path("file://" + (root.path() / "host/resources").string());
    EXPECT_EQ(manager.read_effect_resource_text(effect.string(), "$resources$/config.json"), "library config");
    EXPECT_EQ(manager.read_effect_resource_text(effect.string(), "$resources$/inner.json"), "library config");
    EXPECT_FALSE(manager.has_effect_resource(effect.string(), "$resources$/link.txt"));
}

TEST_F(confined_lookup_test, nul_in_an_effect_folder_is_refused_on_every_road)
{
    // "<effect>/x\0" would be opened as the effect folder itself.
    const std::string folder = effect.string() + "/x\0"s;
    // The message is expected to show the NUL as a backslash and a zero, while the folder string
    // itself holds the real byte, kept by its s suffix.
    const std::string message = "Effect folder holds a NUL byte: \"" + effect.string() + "/x\\0\"";
    // Runs one lookup and returns its refusal text, or "accepted". Exceptions other than
    // std::invalid_argument are not caught and fail the test.
    auto refusal_of = [](const std::function<void()>& lookup) {
        try {
            lookup();
        } catch (const std::invalid_argument& e) {
            std::string text = e.what();
            return text.substr(text.find(". ") + 2);
        }
        return std::string("accepted");
    };
    EXPECT_EQ(refusal_of([&] { manager.find_effect_resource(folder, "config.json"); }), message);
    EXPECT_EQ(refusal_of([&] { manager.has_effect_resource(folder, "config.json"); }), message);
    EXPECT_EQ(refusal_of([&] { manager.read_effect_resource(folder, "config.json"); }), message);
    // The fallback does not cover malformed input: a NUL in the folder, or in the name as in the
    // next check, raises and the fallback text is not returned.
    EXPECT_EQ(refusal_of([&] { manager.read_effect_file_text_or(folder, "config.json", "fallback"); }), message);
    EXPECT_EQ(refusal_of([&] { manager.read_effect_file_text_or(effect.string(), "config.json\0.js"sv, ""); }),
              "Effect resource name holds a NUL byte: \"config.json\\0.js\"");
}

TEST_F(confined_lookup_test, missing_name_reports_the_folders_it_tried)
{
    try {
        manager.read_effect_resource(effect.string(), "none.png");
        FAIL();
    } catch (const std::runtime_error& e) {
        std::string text = e.what();
        EXPECT_TRUE(text.ends_with("Resource not found with specified URL: \"none.png\". Search locations: file://" +
                                   effect.string() + ", file://" + library.string() + ", . Search context: , "))
            << text;
    }
    EXPECT_TRUE(manager.find_effect_resource(effect.string(), "none.png", false, false).path.empty());
}

TEST_F(confined_lookup_test, encrypted_model_and_cached_shader_through_effect_names)
{
    zvl::decryption_key key = zvl::test::generated_key();
    // The key is process-wide state, so it is cleared again once the encrypted part of the test is
    // done.
    zvl::set_resources_decryption_key(key);
    bytes model = zvl::test::pattern_bytes(3000);
    // Only the file with the added ".bbin" ending is written, while the lookups ask for
    // "nn/m.tflite". The read must therefore find the encrypted sibling and give back the
    // decrypted, decompressed model.
    zvl::test::write_file(effect / "nn/m.tflite.bbin", zvl::test::make_bbin(zvl::test::zlib_compress(model), key));
    EXPECT_EQ(manager.read_effect_resource(effect.string(), "nn/m.tflite"), model);
    auto resource = manager.open_effect_resource(effect.string(), "nn/m.tflite");
    EXPECT_NE(dynamic_cast<zvl::encrypted_resource*>(resource.get()), nullptr);
    zvl::clear_resources_decryption_key();

    zvl::test::write_file(effect / "s.frag", "effect shader");
    EXPECT_EQ(manager.read_effect_resource_text(effect.string(), "s.frag"), "effect shader");
    std::filesystem::remove(effect / "s.frag");
    // The file is gone by now, so this text can come only from what the first read stored.
    EXPECT_EQ(manager.read_effect_resource_text(effect.string(), "s.frag"), "effect shader");
    // The host's lookup of the same file shares the entry.
    EXPECT_EQ(manager.read_resource_text((effect / "s.frag").string()), "effect shader");
}

// The configuration the host's effect URL leads to is effect content too:
// links in its place may only land inside the effect or a resource folder.
struct effect_file_case {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* label;
    // Puts the case's config.json, if it has one, into the new effect folder. The second path is
    // the secret file beside the folders.
    std::function<void(const std::filesystem::path& effect, const std::filesystem::path& outside)> make;
    std::string expected; // "@" stands for the effect's config.json
};

class effect_file_lookup : public confined_lookup_test, public ::testing::WithParamInterface<effect_file_case> {};

TEST_P(effect_file_lookup, configuration_stays_inside_the_effect_and_never_blocks)
{
    namespace fs = std::filesystem;
    // A new folder is used because the fixture's own effect already holds a config.json. It lies
    // beside the library, which lets one case reach that through "../library".
    const fs::path folder = root.path() / "other_effect";
    fs::create_directories(folder);
    GetParam().make(folder, root.path() / "secret.txt");
    std::string expected = GetParam().expected;
    // The temporary path is not known when the table is built, so the placeholder is replaced
    // here.
    if (size_t at = expected.find('@'); at != std::string::npos)
        expected.replace(at, 1, (folder / "config.json").string());

    // Opening a FIFO for reading waits until a writer appears. Reading on a second thread lets the
    // test notice such a wait and fail after five seconds.
    auto read = std::async(std::launch::async, [&]() -> std::string {
        try {
            return manager.read_effect_file_text_or(folder.string(), "config.json", "fallback");
        } catch (const std::exception& e) {
            std::string text = e.what();
            return text.substr(text.find(". ") + 2);
        }
    });
    if (read.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // Release a reader blocked on a FIFO before failing.
        int writer = ::open((folder / "config.json").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            ::close(writer);
        // The thread uses this function's locals by reference, so it has to finish before the test
        // returns.
        read.wait();
        FAIL() << "the read blocked";
    }
    EXPECT_EQ(read.get(), expected);
}

// The fallback is expected for a missing file alone; a link to the outside and a FIFO give errors
// instead. A link may leave the effect if it lands in a registered resource folder. The message
// for the outside link names the link's own path, not its target.
INSTANTIATE_TEST_SUITE_P(
    cases, effect_file_lookup,
    ::testing::Values(
        effect_file_case{"plain_file",
                         [](const auto& effect, const auto&) { zvl::test::write_file(effect / "config.json", "mine"); },
                         "mine"},
        effect_file_case{"missing", [](const auto&, const auto&) {}, "fallback"},
        effect_file_case{"link_inside",
                         [](const auto& effect, const auto&) {
                             zvl::test::write_file(effect / "real/config.json", "linked");
                             std::filesystem::create_symlink(effect / "real/config.json", effect / "config.json");
                         },
                         "linked"},
        effect_file_case{"link_into_a_resource_folder",
                         [](const auto& effect, const auto&) {
                             std::filesystem::create_symlink(effect / "../library/config.json", effect / "config.json");
                         },
                         "library config"},
        effect_file_case{"link_outside",
                         [](const auto& effect, const auto& outside) {
                             std::filesystem::create_symlink(outside, effect / "config.json");
                         },
                         "Effect file leads out of its folder: \"@\""},
        effect_file_case{
            "fifo",
            [](const auto& effect, const auto&) { ASSERT_EQ(::mkfifo((effect / "config.json").c_str(), 0600), 0); },
            "The file is not a regular file: @"}),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace
