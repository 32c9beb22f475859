/*
 * Drives `require` through a live script context and checks which file a name reaches, how often
 * that file runs, what a failure gives back and which directories the context leaves behind. The
 * fixture tests write small modules into a temporary tree, evaluate scripts against them and
 * compare results as text or numbers, reading logged errors by channel. Modules record their own
 * runs in a script global, which makes order and repetition visible. The last test needs no
 * context and checks path and URL conversions on plain strings.
 */
#include "zvl/js_engine/internal/modules/module_paths.hpp"
#include "zvl/js_engine/internal/modules/modules.hpp"
#include "zvl/test_support/js_fixture.hpp"
#include "zvl/test_support/temp_folder.hpp"
#include "zvl/utils/resource_manager.hpp"

#include <JavaScriptCore/JavaScript.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;

// An effect folder, a folder beside it and a resource folder, served by a
// resource manager set up as the utility manager does; the effect's
// resource context names the effect folder, as an effect context does.
class modules : public zvl::test::js_fixture {
protected:
    modules()
    {
        manager.add_url_scheme_handler("file");
        manager.add_resource_path("file:///");
        manager.add_resource_path("file://" + builtin().string());
        // With this cache off, the single read checked in a_module_is_read_and_evaluated_once has
        // to come from the module layer.
        manager.set_use_cache(false);
        fs::create_directories(effect());
        fs::create_directories(builtin());
        resources.prefixes.insert("file://" + effect().string());
        zvl::register_js_require(ctx());
    }

    fs::path effect() const { return folder.path() / "effect"; }
    fs::path builtin() const { return folder.path() / "resources"; }
    std::string directory_url(const fs::path& dir) const { return zvl::js::path_to_file_url(dir.string()); }

    void write(const fs::path& path, const std::string& text)
    {
        fs::create_directories(path.parent_path());
        // The stream is a temporary, so the file is flushed and closed before the next statement
        // can require it. An existing file is replaced.
        std::ofstream(path, std::ios::binary) << text;
    }

    // A module that counts its evaluations in the global `runs`.
    static std::string counting(const std::string& name, const std::string& body = {})
    {
        // The counting line comes before `body`, so a body that throws is still counted. `this` is
        // the global object inside a module, which lets the test script read `runs`.
        return "this.runs = (this.runs || '') + '" + name + ";';\n" + body;
    }

    // The name of the script error a require raises, or "loaded".
    std::string require_outcome(const std::string& name)
    {
        // The name is pasted between single quotes, so it must hold no quote or backslash.
        return eval_string("try { require('" + name + "'); 'loaded' } catch (e) { e.name }");
    }

    zvl::test::temp_folder folder;
    zvl::resource_manager manager;
};

TEST_F(modules, exports_of_a_module)
{
    write(effect() / "fills.js", "exports.x = 1;");
    write(effect() / "replaces.js", "exports = { y: 2 };");
    write(effect() / "declares.js", "var hidden = 3;");
    write(effect() / "sees_globals.js", "exports.same = this === globalThis; exports.req = typeof require;");
    EXPECT_EQ(eval_number("require('fills').x"), 1);
    EXPECT_EQ(eval_number("require('replaces').y"), 2);
    // "{}" is the untouched exports object; "undefined" shows that a module's `var` stays local
    // even though its `this` is the global object.
    EXPECT_EQ(eval_string("JSON.stringify(require('declares')) + typeof hidden"), "{}undefined");
    EXPECT_EQ(eval_string("var g = require('sees_globals'); [g.same, g.req].join()"), "true,function");
    EXPECT_TRUE(errors("scripting").empty());
    EXPECT_TRUE(errors("java script").empty());
}

TEST_F(modules, a_module_is_read_and_evaluated_once)
{
    write(effect() / "util.js", counting("util", "exports.n = 1;"));
    // With and without the extension the name reaches one file, so both calls share one exports
    // object.
    EXPECT_EQ(eval_string("var a = require('util'), b = require('util.js'); [a === b, a.n, runs].join()"),
              "true,1,util;");
    // The file is not read again either.
    write(effect() / "util.js", counting("changed", "exports.n = 2;"));
    // A second read would add "changed;" to `runs` and give another object.
    EXPECT_EQ(eval_string("[require('util') === a, a.n, runs].join()"), "true,1,util;");
}

TEST_F(modules, other_extensions_are_logged_and_loaded)
{
    write(effect() / "data.json", "exports.v = 7;");
    // The text is run as a script, not parsed as JSON; the wrong extension costs a log entry and
    // nothing more.
    EXPECT_EQ(eval_number("require('data.json').v"), 7);
    EXPECT_EQ(errors("scripting"), std::vector<std::string>{"`require` accepts only .js modules"});
}

TEST_F(modules, argument_count)
{
    write(effect() / "one.js", "exports.v = 1;");
    // Too few arguments give undefined without throwing, while a surplus one is ignored; either
    // way the same message is logged.
    EXPECT_EQ(eval_string("typeof require()"), "undefined");
    EXPECT_EQ(eval_number("require('one', 'two').v"), 1);
    EXPECT_EQ(errors("scripting"),
              (std::vector<std::string>{"`require` accepts 1 string argument", "`require` accepts 1 string argument"}));
}

TEST_F(modules, failing_modules_give_undefined_once)
{
    write(effect() / "throws.js", counting("throws", "throw new Error('boom');"));
    write(effect() / "broken.js", counting("broken", "exports.x = ;"));
    // The failure is remembered: the second require neither runs the module again nor throws.
    EXPECT_EQ(eval_string("[typeof require('throws'), typeof require('throws'), runs].join()"),
              "undefined,undefined,throws;");
    // A syntax error stops the file before its first line, so `runs` gains no "broken;".
    EXPECT_EQ(eval_string("[typeof require('broken'), typeof require('broken'), runs].join()"),
              "undefined,undefined,throws;");
    auto logged = errors("java script");
    // Four requires log two errors, one for each failing file.
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0], "JavaScriptCore fatal error: Error: boom");
    EXPECT_NE(logged[1].find("SyntaxError"), std::string::npos) << logged[1];
}

TEST_F(modules, names_resolve_beside_the_requiring_module_first)
{
    write(effect() / "b.js", "exports.from = 'root';");
    write(builtin() / "b.js", "exports.from = 'resources';");
    write(effect() / "A/a.js", "exports.b = require('b').from; exports.up = require('../b').from;");
    write(effect() / "A/b.js", "exports.from = 'A';");
    // From A/a.js, 'b' finds A/b.js and '../b' the effect's own b.js. The last require comes from
    // the top-level script, where the effect root wins over both A and the resource folder.
    EXPECT_EQ(eval_string("var a = require('A/a'); [a.b, a.up, require('b').from].join()"), "A,root,root");
}

TEST_F(modules, module_directories_serve_later_plain_names)
{
    write(effect() / "A/a.js", "exports.v = 1;");
    write(effect() / "A/c.js", "exports.from = 'A';");
    write(builtin() / "lib.js", "exports.from = 'resources';");
    // c.js lies only in A, so the plain name works because loading A/a made A a search folder.
    EXPECT_EQ(eval_string("require('A/a'); [require('c').from, require('lib').from].join()"), "A,resources");
}

TEST_F(modules, names_leaving_the_effect_are_refused)
{
    write(folder.path() / "outside.js", "this.escaped = true;");
    write(effect() / "A/a.js", "exports.v = 1;");
    const std::string refused[] = {
        "/etc/x.js",      "file:///tmp/x.js", "../../x", "../outside", (folder.path() / "outside.js").string(),
        "A/../../outside"};
    for (const auto& name : refused)
        EXPECT_EQ(require_outcome(name), "TypeError") << name;
    // outside.js would set this global, so its absence shows the file never ran, beyond the error
    // being raised.
    EXPECT_EQ(eval_string("typeof escaped"), "undefined");
    // A file that cannot be found throws, unlike one that is found and fails, which gives
    // undefined.
    EXPECT_EQ(require_outcome("missing"), "TypeError");
    // A root folder in the resource context opens nothing beyond the effect.
    resources.prefixes.insert("file:///");
    const std::string outside = fs::relative(folder.path() / "outside.js", "/").string();
    EXPECT_EQ(require_outcome(outside), "TypeError") << outside;
    resources.prefixes.erase("file:///");
    // Nothing a failed require pushed stays on the directory stack.
    EXPECT_TRUE(ctx().modules().directory_stack.empty());
    EXPECT_EQ(eval_number("require('A/a').v"), 1);
    // A successful require also takes its directory off the stack again.
    EXPECT_TRUE(ctx().modules().directory_stack.empty());
}

TEST_F(modules, a_require_cycle_fails_as_a_script_error)
{
    write(effect() / "a.js", counting("a", "exports.b = typeof require('b'); exports.done = true;"));
    write(effect() / "b.js", counting("b", "require('a'); exports.unreached = true;"));
    // a.js is still running when b.js requires it, so that call throws. b.js does not catch the
    // error and fails, a.js receives undefined for it and carries on to set `done`.
    EXPECT_EQ(eval_string("var a = require('a'); [a.done, a.b, runs].join()"), "true,undefined,a;b;");
    auto logged = errors("java script");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("TypeError"), std::string::npos) << logged[0];
    EXPECT_NE(logged[0].find("`require` cycle: " + (effect() / "a.js").string() + " -> " +
                             (effect() / "b.js").string() + " -> " + (effect() / "a.js").string()),
              std::string::npos)
        << logged[0];
    // The cycle does not spoil a.js: its exports stay cached.
    EXPECT_EQ(eval_string("require('a') === a"), "true");
}

TEST_F(modules, a_module_that_requires_itself_is_stopped)
{
    write(effect() / "self.js", counting("self", "exports.inner = (function () { try { require('self'); return 'ran'; }"
                                                 " catch (e) { return e.name; } })();"));
    // The module catches the error itself, so it loads normally, and its body has run once.
    EXPECT_EQ(eval_string("[require('self').inner, runs].join()"), "TypeError,self;");
}

TEST_F(modules, cached_exports_survive_collection)
{
    write(effect() / "kept.js", "exports.made = 1;");
    // The tag is set from outside and is not in the file, so finding it after the collection rules
    // out a fresh evaluation. The loop only makes garbage.
    eval("require('kept').tag = 'kept'; for (var i = 0; i < 20000; ++i) ({ filler: [i] });");
    JSGarbageCollect(ctx().js_context());
    EXPECT_EQ(eval_string("require('kept').tag"), "kept");
}

TEST_F(modules, the_context_removes_only_the_directories_it_added)
{
    write(effect() / "A/a.js", "exports.v = 1;");
    write(effect() / "B/b.js", "exports.v = 2;");
    write(builtin() / "lib/l.js", "exports.v = 3;");
    // Already a search folder of the effect before the context used it.
    resources.prefixes.insert(directory_url(effect() / "B"));
    eval("require('A/a'); require('B/b'); require('lib/l');");
    EXPECT_EQ(ctx().modules().loaded_files,
              (std::vector<std::string>{directory_url(effect() / "A/a.js"), directory_url(effect() / "B/b.js"),
                                        directory_url(builtin() / "lib/l.js")}));
    EXPECT_TRUE(resources.prefixes.contains(directory_url(effect() / "A")));
    // Directories outside the effect never become its search folders.
    EXPECT_FALSE(resources.prefixes.contains(directory_url(builtin() / "lib")));

    // Ends the context, which takes back A. B stays because it was a prefix before B/b was
    // required, and so does the effect folder.
    release_context();
    EXPECT_FALSE(resources.prefixes.contains(directory_url(effect() / "A")));
    EXPECT_TRUE(resources.prefixes.contains(directory_url(effect() / "B")));
    EXPECT_TRUE(resources.prefixes.contains("file://" + effect().string()));
}

TEST_F(modules, entry_point_resolution_keeps_its_directory)
{
    write(effect() / "scripts/main.js", "");
    write(effect() / "scripts/helper.js", "exports.v = 5;");
    auto resolved = zvl::js::engine::resolve_module_path(ctx(), "scripts/main.js");
    // `pushed` tells that this call added the directory to the stack. It stays there, so the
    // top-level script can require 'helper' by its plain name.
    EXPECT_TRUE(resolved.pushed);
    EXPECT_EQ(resolved.path, (effect() / "scripts/main.js").string());
    EXPECT_EQ(eval_number("require('helper').v"), 5);
    EXPECT_EQ(ctx().modules().directory_stack, std::vector<std::string>{directory_url(effect() / "scripts")});
    auto again = zvl::js::engine::resolve_module_path(ctx(), "scripts/helper.js");
    // The directory is already on the stack, so it is not added twice.
    EXPECT_FALSE(again.pushed);
}

TEST(module_paths, conversions)
{
    using namespace zvl::js;
    const std::pair<const char*, const char*> to_path[] = {
        {"file:///a/b.js", "/a/b.js"}, {"file:////a/b.js", "//a/b.js"}, {"/a/b.js", "/a/b.js"}, {"b.js", "b.js"}};
    for (auto [text, path] : to_path)
        EXPECT_EQ(url_to_path(text), path) << text;
    // The scheme has to stand at the start; further inside the text it is an error.
    EXPECT_THROW(url_to_path("x:file:///a"), std::logic_error);

    EXPECT_EQ(path_to_file_url("/a/b"), "file:////a/b");
    EXPECT_EQ(path_to_file_url("file:///a/b"), "file:///a/b");
    EXPECT_EQ(path_to_file_url("a"), "file:///a");
    EXPECT_EQ(module_directory("file:////a/b/c.js"), "//a/b");
    EXPECT_EQ(module_directory("/a/b/c.js"), "/a/b");
}

} // namespace
