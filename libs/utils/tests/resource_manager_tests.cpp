#include "resource_fixture.hpp"

#include "zvl/utils/internal/resources/encrypted_resource.hpp"
#include "zvl/utils/internal/resources/module_catalog.hpp"
#include "zvl/utils/resource_manager.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

using zvl::Url;

using zvl::test::bytes;

// Cuts a leading "At ..." part off an exception text so that tests can compare the message itself:
// "At f. Not found" becomes "Not found". The cut is made at the first ". ", so later sentences of
// the message survive. A text without the prefix, or without ". ", comes back whole.
std::string report_text(const std::exception& e)
{
    std::string text = e.what();
    size_t at = text.find(". ");
    // With start position 0, rfind can match at the very beginning and nowhere else, which makes
    // it a prefix test.
    return text.rfind("At ", 0) == 0 && at != std::string::npos ? text.substr(at + 2) : text;
}

// A resource manager set up as the utility manager does, over a temporary
// folder, with its records captured.
class resource_manager_test : public ::testing::Test {
protected:
    resource_manager_test()
    {
        // Each test starts as a process that has read no "modules.json".
        zvl::module_catalog::process().forget();
        manager.add_url_scheme_handler("file");
        manager.add_resource_path("file:///");
        // Drops the records written while the manager was built and set up, so that tests can
        // count records from zero.
        logs.clear();
    }

    // The folder's path without the leading "/", so that joining it with
    // "file:///" finds it.
    std::string rel(const std::string& name) const { return (root.path() / name).string().substr(1); }
    std::string abs(const std::string& name) const { return (root.path() / name).string(); }
    std::string url(const std::string& name) const { return "file://" + abs(name); }

    void write(const std::string& name, std::string_view content = "x")
    {
        zvl::test::write_file(root.path() / name, content);
    }

    // Reads a resource that should be missing and returns the message for comparison. A successful
    // read gives "no error", which then fails the caller's check. Exceptions not derived from
    // std::runtime_error pass through.
    std::string not_found_text(const std::string& name)
    {
        try {
            manager.read_resource(name);
        } catch (const std::runtime_error& e) {
            return report_text(e);
        }
        return "no error";
    }

    // The order of these members matters: the capture is built before the manager and destroyed
    // after it, and the folder outlives both.
    zvl::test::temp_folder root;
    zvl::test::log_capture logs;
    zvl::resource_manager manager;
};

TEST_F(resource_manager_test, first_location_that_has_the_file_wins)
{
    write("a/shaders/x.frag", "from a");
    write("b/shaders/x.frag", "from b");
    write("b/shaders/only_b.vert", "only b");
    manager.add_resource_path(url("a"));
    manager.add_resource_path(url("b") + "/");
    EXPECT_EQ(manager.search_locations(), (std::vector<std::string>{"file:///", url("a"), url("b")}));

    Url resolved;
    // The second argument receives the resolved URL, and true as the third asks for an exception
    // on a miss.
    manager.find_resource("shaders/x.frag", resolved, true);
    EXPECT_EQ(resolved.to_string(), url("a/shaders/x.frag"));
    // This file is absent from "a", so the search has to go on to the last location.
    manager.find_resource("shaders/only_b.vert", resolved, true);
    EXPECT_EQ(resolved.to_string(), url("b/shaders/only_b.vert"));
    EXPECT_EQ(manager.read_resource_text("shaders/only_b.vert"), "only b");

    // "shaders/x.frag" was tried as file:///shaders/x.frag first.
    auto debug = logs.records(zvl::severity_level::debug);
    // The resolved URL shows just the winner, so a debug record has to prove the failed first try.
    // The test counts on the machine having no /shaders/x.frag.
    auto tried = std::find_if(debug.begin(), debug.end(), [](const zvl::test::log_record& r) {
        return r.line.find("use_url: file:///shaders/x.frag") != std::string::npos;
    });
    EXPECT_NE(tried, debug.end());
}

// Different spellings must lead to one file. The folder "sub" is never created, so the last
// spelling works only if ".." is resolved in the text before the file system sees the path.
TEST_F(resource_manager_test, relative_absolute_and_url_texts)
{
    write("f.txt", "f");
    Url resolved;
    // Relative to "file:///" the text becomes root-absolute.
    ASSERT_TRUE(manager.has_resource(rel("f.txt")));
    manager.find_resource(rel("f.txt"), resolved, true);
    EXPECT_EQ(resolved.path, abs("f.txt"));
    // An absolute path and a file URL are found through "file:///".
    EXPECT_EQ(manager.read_resource_text(abs("f.txt")), "f");
    EXPECT_EQ(manager.read_resource_text(url("f.txt")), "f");
    // Dots are normalised away.
    EXPECT_EQ(manager.read_resource_text(rel("sub/../f.txt")), "f");
}

// Even a complete path or URL is looked up through the search locations. Once the fixture's single
// location is removed, an existing file can't be reached by either.
TEST_F(resource_manager_test, without_locations_nothing_is_found)
{
    write("f.txt");
    manager.remove_resource_path("file:///");
    EXPECT_TRUE(manager.search_locations().empty());
    EXPECT_FALSE(manager.has_resource(abs("f.txt")));
    EXPECT_FALSE(manager.has_resource(url("f.txt")));
}

TEST_F(resource_manager_test, locations_are_counted)
{
    manager.add_resource_path(url("res") + "/");
    manager.add_resource_path(url("res"));
    EXPECT_EQ(manager.search_locations().size(), 2u);
    manager.remove_resource_path(url("res"));
    EXPECT_EQ(manager.search_locations().size(), 2u);
    manager.remove_resource_path(url("res") + "/");
    EXPECT_EQ(manager.search_locations(), (std::vector<std::string>{"file:///"}));
    manager.remove_resource_path(url("never added"));
    EXPECT_EQ(manager.search_locations().size(), 1u);
}

TEST_F(resource_manager_test, location_without_scheme_is_refused)
{
    try {
        manager.add_resource_path("res");
        // FAIL() returns from the test instead of throwing, so the catch below can't mistake it
        // for the expected exception.
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(report_text(e), "There is no scheme in URL: res");
    }
    auto warnings = logs.records(zvl::severity_level::warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].line.find("] There is no scheme in URL: res"), std::string::npos);
    EXPECT_EQ(manager.search_locations().size(), 1u);
}

// Unlike a location without a scheme, an unknown handler name raises no exception. The caller gets
// control back and the log holds one warning.
TEST_F(resource_manager_test, unknown_scheme_handler_is_logged_not_registered)
{
    manager.add_url_scheme_handler("http");
    auto warnings = logs.records(zvl::severity_level::warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].line.find("URL scheme handler creation failed. Unknown scheme provided: http"),
              std::string::npos);
}

TEST_F(resource_manager_test, scheme_without_handler)
{
    Url resolved;
    // The last false switches off logging, the first one throwing. A failed search still returns a
    // handler that can be dereferenced, one with an empty scheme, so callers must check the scheme
    // or the resolved path, not the pointer.
    zvl::url_scheme_handler* handler = manager.find_resource("mem:x", resolved, false, {}, false);
    EXPECT_EQ(handler->scheme(), "");
    EXPECT_TRUE(resolved.path.empty());
    EXPECT_FALSE(manager.has_resource("mem:x"));
    try {
        manager.find_resource("mem:x", resolved, true);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(report_text(e), "There is no URL handler for scheme: \"mem\". Available schemes: file");
    }
    // With the handler gone, "file" URLs meet the same message.
    manager.remove_url_scheme_handler("file");
    try {
        manager.find_resource(url("x"), resolved, true);
        FAIL();
    } catch (const std::runtime_error& e) {
        // The list names the handlers registered at that moment. With none left, the text ends
        // right after the colon and space.
        EXPECT_EQ(report_text(e), "There is no URL handler for scheme: \"file\". Available schemes: ");
    }
}

TEST_F(resource_manager_test, not_found_message_lists_locations_and_context)
{
    manager.add_resource_path("file:///r");
    Url resolved;
    try {
        manager.find_resource("a.png", resolved, true);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(report_text(e), "Resource not found with specified URL: \"a.png\". Search locations: file:///, "
                                  "file:///r, . Search context: , ");
    }
    EXPECT_EQ(logs.records(zvl::severity_level::error).size(), 1u);

    // Neither throwing nor logging: only the empty resolved path tells.
    logs.clear();
    EXPECT_EQ(manager.find_resource("a.png", resolved, false, {}, false)->scheme(), "");
    EXPECT_TRUE(resolved.path.empty());
    EXPECT_TRUE(logs.records(zvl::severity_level::error).empty());
    // open_resource has no resolved URL to hand back, so it reports the same miss with a null
    // pointer.
    EXPECT_EQ(manager.open_resource("a.png", false, {}, false), nullptr);
}

TEST_F(resource_manager_test, context_prefixes_are_tried)
{
    write("fx/x.txt", "in fx");
    // The prefixes are the empty one and the "fx" folder. "x.txt" is not found at the root under
    // the first, then found in "fx" under the second.
    zvl::resource_context context{"", rel("fx")};
    EXPECT_TRUE(manager.has_resource("x.txt", context) == true);
    EXPECT_EQ(manager.read_resource_text("x.txt", context), "in fx");
    EXPECT_FALSE(manager.has_resource("x.txt"));
    zvl::resource_context empty;
    // A default context holds the empty prefix, which stands for the name as given. Without it
    // there is no candidate to try, so a name that would otherwise resolve is missed.
    empty.prefixes.clear();
    EXPECT_FALSE(manager.has_resource(rel("fx/x.txt"), empty));
}

TEST_F(resource_manager_test, module_note_names_the_module_of_a_missing_resource)
{
    // "resources" may be a list of lists or an object of named lists, and a module that is not an
    // object, such as "skipped", is passed over. The entries are prefixes: "cml/" fits the first
    // request below. The empty prefix of "zz_all" fits any name, yet "lips", which stands before
    // it, is the one reported.
    write("res/modules.json", R"({
        // comments are allowed
        "modules": {
            "face": {"resources": [["zor/"]]},
            "lips": {"resources": {"models": ["cml/", "lips/"]}},
            "skipped": 5,
            "zz_all": {"resources": [[""]]}
        }
    })");
    manager.add_resource_path(url("res"));
    std::string text = not_found_text("cml/coreMLLips.mlmodelc");
    // The front of the message contains the temporary folder's path, which changes between runs,
    // so just the ending is compared.
    EXPECT_TRUE(text.ends_with(". Search context: , \nTHIS RESOURCE IS A PART OF \"lips\" MODULE")) << text;
    EXPECT_TRUE(not_found_text("other.bin").ends_with("\nTHIS RESOURCE IS A PART OF \"zz_all\" MODULE"));
    // The logged record carries the note too.
    auto errors = logs.records(zvl::severity_level::error);
    // Stops the test here if there is no record, because front() on an empty vector is undefined.
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.front().line.find("THIS RESOURCE IS A PART OF \"lips\" MODULE"), std::string::npos);
}

TEST_F(resource_manager_test, without_modules_json_no_note_is_added)
{
    EXPECT_EQ(manager.read_resource_text_or("modules.json", "{}"), "{}");
    EXPECT_TRUE(logs.records(zvl::severity_level::error).empty());
    // This miss makes the catalogue look for its document, and the absence is remembered.
    EXPECT_TRUE(not_found_text("cml/x").ends_with(". Search context: , "));
    // Read once: a file created later changes nothing.
    write("modules.json", R"({"modules": {"lips": {"resources": [["cml/"]]}}})");
    manager.add_resource_path(url(""));
    EXPECT_TRUE(not_found_text("cml/x").ends_with(". Search context: , "));
}

TEST_F(resource_manager_test, invalid_modules_json_fails_the_lookup_until_fixed)
{
    write("res/modules.json", "{ not json");
    manager.add_resource_path(url("res"));
    // The parse error replaces the usual not-found message. Unlike an absent document, a failed
    // one is not remembered, so the next miss reads the file again.
    EXPECT_THROW(manager.read_resource("cml/x"), std::exception);
    write("res/modules.json", R"({"modules": [{"resources": [["cml/"]]}]})");
    // When "modules" is an array, a module is named by its index, here "0".
    EXPECT_TRUE(not_found_text("cml/x").ends_with("\nTHIS RESOURCE IS A PART OF \"0\" MODULE"));
}

// Shows that the catalogue's memory belongs to the process and not to a manager. The first miss
// finds no document; the file is then written, but a miss in a fresh manager still adds no note.
TEST(resource_manager_modules, module_note_is_read_once_per_process)
{
    zvl::module_catalog::process().forget();
    zvl::test::temp_folder root;
    zvl::test::log_capture logs;
    const std::string folder = "file://" + (root.path() / "res").string();
    std::filesystem::create_directories(root.path() / "res");
    // A release and re-initialise: each manager lives as long as one set-up.
    auto missing_text = [&] {
        // Destroyed on each return from the lambda, which is what allows the next call to build
        // another manager.
        zvl::resource_manager manager;
        manager.add_url_scheme_handler("file");
        manager.add_resource_path(folder);
        try {
            manager.read_resource("cml/x");
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_TRUE(missing_text().ends_with(". Search context: , "));
    zvl::test::write_file(root.path() / "res/modules.json", R"({"modules": {"lips": {"resources": [["cml/"]]}}})");
    EXPECT_TRUE(missing_text().ends_with(". Search context: , "));
}

TEST_F(resource_manager_test, missing_tflite_model_opens_its_encrypted_companion)
{
    zvl::decryption_key key = zvl::test::generated_key();
    zvl::set_resources_decryption_key(key);
    bytes model = zvl::test::pattern_bytes(10000);
    // The companion's name is the requested name plus ".bbin". Its content is compressed first and
    // encrypted afterwards, so reading has to undo both in reverse.
    zvl::test::write_file(root.path() / "models/x.tflite.bbin",
                          zvl::test::make_bbin(zvl::test::zlib_compress(model), key));
    write("models/plain.tflite", "plain");
    manager.add_resource_path(url(""));

    Url resolved;
    manager.find_resource("models/x.tflite", resolved, true);
    // The lookup reports the requested name although just the companion exists. The real file
    // shows in the path of the opened resource.
    EXPECT_EQ(resolved.to_string(), url("models/x.tflite"));
    auto encrypted = manager.open_resource("models/x.tflite");
    ASSERT_NE(dynamic_cast<zvl::encrypted_resource*>(encrypted.get()), nullptr);
    EXPECT_EQ(encrypted->path(), abs("models/x.tflite.bbin"));
    EXPECT_EQ(manager.read_resource("models/x.tflite"), model);

    auto plain = manager.open_resource("models/plain.tflite");
    EXPECT_EQ(dynamic_cast<zvl::encrypted_resource*>(plain.get()), nullptr);
    EXPECT_EQ(manager.read_resource_text("models/plain.tflite"), "plain");
    // The key is set through a free function rather than on the manager, so it has to be cleared
    // for the tests that follow.
    zvl::clear_resources_decryption_key();
}

TEST_F(resource_manager_test, read_resource_text_or_falls_back_silently)
{
    write("cfg.json", "{\"a\":1}");
    manager.add_resource_path(url(""));
    EXPECT_EQ(manager.read_resource_text_or("cfg.json", "{}"), "{\"a\":1}");
    // Returns the fallback without an error record, whereas a missed read_resource logs one.
    EXPECT_EQ(manager.read_resource_text_or("none.json", "fallback"), "fallback");
    EXPECT_TRUE(logs.records(zvl::severity_level::error).empty());
}

TEST_F(resource_manager_test, read_file_by_descriptor)
{
    bytes data = zvl::test::pattern_bytes(100000);
    zvl::test::write_file(root.path() / "t.bin", data);
    int fd = ::open(abs("t.bin").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ::lseek(fd, 500, SEEK_SET);
    // The offset was moved to 500, yet the full 100000 bytes come back: the reader seeks to the
    // start by itself. Closing the descriptor stays with the caller.
    EXPECT_EQ(zvl::resource_manager::read_file_by_descriptor(fd), data);
    ::close(fd);

    // A write-only descriptor can still be seeked, so the failure comes from the read step.
    int write_only = ::open(abs("t.bin").c_str(), O_WRONLY);
    ASSERT_GE(write_only, 0);
    try {
        zvl::resource_manager::read_file_by_descriptor(write_only);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(report_text(e), "error occured while reading texture file by descriptor: Bad file descriptor");
    }
    ::close(write_only);

    // A pipe can't be seeked, so the call fails at the end seek that precedes reading. Reading
    // this empty pipe would block instead, as its write end is open.
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    try {
        zvl::resource_manager::read_file_by_descriptor(pipe_ends[0]);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(report_text(e), "error occured while end seeking on texture file by descriptor: Illegal seek");
    }
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
}

TEST_F(resource_manager_test, second_manager_is_refused)
{
    EXPECT_THROW(zvl::resource_manager second, std::logic_error);
    // The refused constructor must leave the registered instance in place.
    EXPECT_EQ(&zvl::resource_manager::instance(), &manager);
}

// A hold taken with use() must keep the manager alive until it is released. The user thread holds
// it for 100 ms while the main thread destroys the manager, and reset() may return only after the
// hold has gone.
TEST(resource_manager, destruction_waits_for_users_on_other_threads)
{
    auto manager = std::make_unique<zvl::resource_manager>();
    std::promise<void> holding;
    std::atomic<bool> done{false};
    std::thread user([&] {
        const zvl::resource_manager::in_use used = zvl::resource_manager::use();
        // Signals that the hold is taken. Without this, the main thread could destroy the manager
        // first and use() would throw in the user thread.
        holding.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Still the live instance: its search locations answer.
        EXPECT_TRUE(used.get().search_locations().empty());
        // Set before "used" is destroyed at the end of the lambda, so a reset() that waited for
        // the hold is sure to see it.
        done = true;
    });
    holding.get_future().wait();
    manager.reset();
    // Checked before join(), since after it the flag would be true whether or not reset() had
    // waited.
    EXPECT_TRUE(done) << "the manager went while a user held it";
    user.join();
    // Later users find no instance.
    EXPECT_THROW(zvl::resource_manager::use(), std::logic_error);
}

TEST(resource_manager, construction_logs_versions_and_temp_folder)
{
    zvl::test::log_capture logs;
    {
        // The inner scope ends the manager's life before the records are fetched, so the
        // "destruct" record is among them.
        zvl::resource_manager manager;
    }
    auto info = logs.records(zvl::severity_level::info);
    ASSERT_EQ(info.size(), 4u);
    EXPECT_TRUE(info[0].line.ends_with("[resource_manager] construct"));
    // The comparison ends at "-g"; whatever follows it in the version is left open.
    EXPECT_NE(info[1].line.find("] Resource manager created. SDK version: 1.17.3-g"), std::string::npos);
    EXPECT_TRUE(info[1].line.ends_with(". Resources version: 7.14.0"));
    EXPECT_TRUE(info[2].line.ends_with("] _tmp: " + std::filesystem::temp_directory_path().string()));
    EXPECT_TRUE(info[3].line.ends_with("[resource_manager] destruct"));
    EXPECT_THROW(zvl::resource_manager::instance(), std::logic_error);
}

} // namespace
