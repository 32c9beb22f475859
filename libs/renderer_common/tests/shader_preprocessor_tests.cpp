/*
 * Writes small shader files into a temporary effect folder and resource folder, runs the
 * preprocessor on a text that includes them, and compares the exact output or error message. The
 * fixture owns the folders, the resource manager and the context handed to the calls; a test first
 * writes its files, then builds options that place the shader in the effect folder, then runs.
 * Many tests end by comparing the context's prefixes with the copy taken at set-up, because a call
 * may not leave its own behind, even when it throws. Tests of read counts and of the load's bound
 * also share one include cache between calls.
 */
#include "zvl/renderer_common/shader_preprocessor.hpp"

#include "zvl/test_support/temp_folder.hpp"
#include "zvl/utils/resource_manager.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Makes the folder the process's working folder while it lives.
struct working_folder {
    // The member initializer saves the old folder before the body changes it. The path must exist
    // already, since setting a missing folder throws.
    explicit working_folder(const fs::path& path) : previous(fs::current_path()) { fs::current_path(path); }
    ~working_folder() { fs::current_path(previous); }
    // A copy would restore the folder a second time, at the end of its own life.
    working_folder(const working_folder&) = delete;
    working_folder& operator=(const working_folder&) = delete;

    fs::path previous;
};

// An effect folder and a resource folder with the built-in shader library,
// served by a resource manager set up as the utility manager does.
class shader_preprocessor : public ::testing::Test {
protected:
    // Registers two places to read from: absolute file URLs and the resource folder. The effect
    // folder is made known through the context's prefixes instead.
    shader_preprocessor()
    {
        resources.add_url_scheme_handler("file");
        resources.add_resource_path("file:///");
        resources.add_resource_path("file://" + builtin().string());
        resources.set_use_cache(false);
        // As an effect context does when its effect loads.
        context.prefixes.insert("file://" + effect().string());
        // Copied after the effect's prefix goes in, so that equality later means "exactly as the
        // effect left it", not "empty".
        initial_prefixes = context.prefixes;
    }

    fs::path effect() const { return folder.path() / "effect"; }
    fs::path builtin() const { return folder.path() / "resources"; }

    // Files l0 ... l<levels> under shaders/inc: each includes the next
    // twice, the last is one line, so l0 stands for 2^levels copies of it.
    void write_fan_out(int levels)
    {
        // With levels = 10, l0 to l9 hold two include lines each and l10 is the leaf: 11 files
        // that stand for 2^10 = 1024 leaf lines.
        for (int i = 0; i < levels; ++i) {
            const std::string next = "#include \"l" + std::to_string(i + 1) + ".glsl\"\n";
            write(effect() / ("shaders/inc/l" + std::to_string(i) + ".glsl"), next + next);
        }
        write(effect() / ("shaders/inc/l" + std::to_string(levels) + ".glsl"), "// leaf\n");
    }

    // Makes missing parent folders first, since opening a stream does not. Binary mode keeps "\n"
    // as written on any platform, and the temporary stream closes at the end of its statement, so
    // the file is complete before a shader is run.
    void write(const fs::path& path, const std::string& text)
    {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    // Starts from an empty output and returns it only on success. A test that looks at the output
    // left by a failed call has to call preprocess_shader itself.
    std::string run(const std::string& text, zvl::preprocessor_options options)
    {
        std::string out;
        zvl::preprocess_shader(out, text.data(), text.size(), options, &context);
        return out;
    }

    // The named shader file need not exist: its text is passed in by the caller, and the path
    // serves to place quoted includes and to name the shader in errors.
    zvl::preprocessor_options effect_options(const std::string& file = "shaders/effect.frag")
    {
        zvl::preprocessor_options options;
        options.file_path = (effect() / file).string();
        return options;
    }

    zvl::test::temp_folder folder;
    zvl::resource_manager resources;
    zvl::resource_context context;
    std::unordered_set<std::string> initial_prefixes;
};

TEST_F(shader_preprocessor, leading_lines_and_include_with_line_markers)
{
    write(effect() / "shaders/inc.glsl", "float f();\nfloat g();");
    auto options = effect_options();
    options.version = 1;
    options.defines = {"A 1"};
    std::string out = run("l1\nl2\n#include \"inc.glsl\"\nl4\n", options);
    EXPECT_EQ(out, "#version 410 core\n\n#define A 1\nl1\nl2\n#line 0\n"
                   "#version 410 core\n\n#define A 1\nfloat f();\nfloat g();\n"
                   "\n#line 4\nl4\n\n");
    EXPECT_EQ(context.prefixes, initial_prefixes);
}

TEST_F(shader_preprocessor, leading_lines_per_version)
{
    // Version 3 has no line of its own, so that output starts directly with the empty line before
    // the extensions.
    const std::pair<int, const char*> cases[] = {
        {0, "#version 300 es\n"}, {1, "#version 410 core\n"}, {2, "#version 450\n"}, {3, ""}};
    for (auto [version, line] : cases) {
        zvl::preprocessor_options options;
        options.version = version;
        options.extensions = {"GL_OES_standard_derivatives : enable"};
        EXPECT_EQ(run("", options), std::string(line) + "\n#extension GL_OES_standard_derivatives : enable\n\n")
            << version;
    }
}

// With includes unresolved the text is appended as it is: no line markers, and no newline added
// after its last line. The leading lines are still written.
TEST_F(shader_preprocessor, unresolved_text_passes_through)
{
    zvl::preprocessor_options options;
    options.resolve_includes = false;
    options.defines = {"X"};
    options.search_folders = {"file:///nowhere"};
    EXPECT_EQ(run("a\n#include \"missing.glsl\"", options), "\n#define X\na\n#include \"missing.glsl\"");
    EXPECT_EQ(context.prefixes, initial_prefixes);
}

TEST_F(shader_preprocessor, lines_that_are_not_includes_are_copied)
{
    // Directives behind a line comment, with an empty name, without a closing delimiter, after a
    // quoted text, or cut off inside the word itself. None of these files exists, so taking one
    // for an include would not give the line back.
    const char* lines[] = {
        "// #include \"a.glsl\"",  "x = 1; // #include \"a.glsl\"", "#include \"\"", "#include \"unterminated.glsl",
        "\"q\" #include <a.glsl>", "#include <unterminated",        "#inc",
    };
    for (const char* line : lines)
        EXPECT_EQ(run(line, effect_options()), std::string(line) + "\n") << line;
}

TEST_F(shader_preprocessor, include_forms)
{
    write(effect() / "shaders/a.glsl", "A");
    write(builtin() / "zvl_shaders/lib.glsl", "LIB");
    // In the second case the text before the directive on the same line does not reach the output.
    // In the third, the name in angle brackets is looked up under zvl_shaders of the resource
    // folder.
    const std::pair<const char*, const char*> cases[] = {
        {"#include \"a.glsl\" // trailing", "#line 0\nA\n\n#line 2\n"},
        {"   vec4 v; #include \"a.glsl\"", "#line 0\nA\n\n#line 2\n"},
        {"#include <lib.glsl>", "#line 0\nLIB\n\n#line 2\n"},
    };
    for (auto [text, expected] : cases)
        EXPECT_EQ(run(text, effect_options()), expected) << text;
}

TEST_F(shader_preprocessor, nested_include_is_relative_to_its_own_folder)
{
    write(effect() / "shaders/inc/common.glsl", "#include \"deep/x.glsl\"");
    write(effect() / "shaders/inc/deep/x.glsl", "X");
    write(effect() / "shared.glsl", "S");
    std::string out = run("#include \"inc/common.glsl\"\n#include \"../shared.glsl\"", effect_options());
    EXPECT_EQ(out, "#line 0\n#line 0\nX\n\n#line 2\n\n#line 2\n#line 0\nS\n\n#line 3\n");
}

// A material names its shaders relative to the effect folder. Their quoted
// includes resolve inside that folder, relative to the shader's own folder,
// whatever the process's working folder holds.
TEST_F(shader_preprocessor, relative_file_path_resolves_inside_the_effect_folder)
{
    write(effect() / "shaders/inc/common.glsl", "#include \"deep/x.glsl\"");
    write(effect() / "shaders/inc/deep/x.glsl", "X");
    write(effect() / "shared.glsl", "S");
    const fs::path working = folder.path() / "working";
    // Decoys under the same names: a lookup through the process's working folder would put OUTSIDE
    // in the output instead of failing quietly.
    for (const char* name : {"shaders/inc/common.glsl", "shaders/inc/deep/x.glsl", "shared.glsl"})
        write(working / name, "OUTSIDE");

    const std::pair<const char*, const char*> cases[] = {
        {"#include \"inc/common.glsl\"", "#line 0\n#line 0\nX\n\n#line 2\n\n#line 2\n"},
        {"#include \"../shared.glsl\"", "#line 0\nS\n\n#line 2\n"},
    };
    zvl::preprocessor_options options;
    options.file_path = "shaders/effect.frag";
    // Entered only after the decoys are written, which creates the folder. It is left at the end
    // of the test body, before the fixture's members are destroyed.
    working_folder in(working);
    for (const auto& [text, expected] : cases) {
        std::string out;
        try {
            out = run(text, options);
        } catch (const std::exception& e) {
            // An exception becomes text, so the comparison below shows its message and the
            // remaining case still runs.
            out = std::string("thrown: ") + e.what();
        }
        EXPECT_EQ(out, expected) << text;
        EXPECT_EQ(context.prefixes, initial_prefixes);
    }
}

TEST_F(shader_preprocessor, file_scheme_in_file_path)
{
    write(effect() / "shaders/a.glsl", "A");
    auto options = effect_options();
    options.file_path = "file://" + options.file_path;
    EXPECT_EQ(run("#include \"a.glsl\"", options), "#line 0\nA\n\n#line 2\n");

    options.file_path = "x" + options.file_path;
    testing::internal::CaptureStderr();
    try {
        run("#include \"a.glsl\"", options);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "At libs/renderer_common/zvl/renderer_common/internal/shader_preprocessor:102. "
                  "Invalid file name was passed " +
                      options.file_path);
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(context.prefixes, initial_prefixes);
}

TEST_F(shader_preprocessor, includes_stay_inside_effect_and_resource_folders)
{
    // Two folders above shaders/, so "../../secret.glsl" names a file that does exist, and its
    // refusal cannot come from a missing file.
    write(folder.path() / "secret.glsl", "SECRET");
    const char* names[] = {"/etc/hostname", "../../secret.glsl", "file:///etc/hostname"};
    for (const char* name : names) {
        std::string out;
        EXPECT_ANY_THROW(out = run(std::string("#include \"") + name + "\"", effect_options())) << name;
        // A throwing run leaves out empty, so this check matters when a run returns instead of
        // throwing.
        EXPECT_EQ(out.find("SECRET"), std::string::npos);
    }
    EXPECT_EQ(context.prefixes, initial_prefixes);
}

TEST_F(shader_preprocessor, missing_include_raises_not_found)
{
    try {
        run("#include \"missing.glsl\"", effect_options());
        FAIL();
    } catch (const std::runtime_error& e) {
        // The message quotes the name as the directive wrote it, not a resolved path.
        EXPECT_NE(std::string(e.what()).find("Resource not found with specified URL: \"missing.glsl\""),
                  std::string::npos)
            << e.what();
    }
}

// The line marker of an include goes out before the include is read: an
// include that cannot be read, named directly or from an included file,
// leaves the output with what came before it and the marker, the second
// time too, when the files read before come from the load's cache.
TEST_F(shader_preprocessor, an_include_that_cannot_be_read_leaves_the_output_so_far)
{
    write(effect() / "shaders/inc.glsl", "i1\n#include \"gone.glsl\"\ni3");
    // In the second case inc.glsl brings its own leading lines and i1, then the marker for
    // gone.glsl. Neither i3 nor b follows, because the failure ends the outer text too.
    const std::pair<const char*, const char*> cases[] = {
        {"a\n#include \"missing.glsl\"\nb\n", "\n#define X\na\n#line 0\n"},
        {"a\n#include \"inc.glsl\"\nb\n", "\n#define X\na\n#line 0\n\n#define X\ni1\n#line 0\n"},
        {"#include <missing.glsl>", "\n#define X\n#line 0\n"},
    };
    zvl::shader_include_cache includes;
    auto options = effect_options();
    options.defines = {"X"};
    options.includes = &includes;
    for (int round = 0; round < 2; ++round)
        for (auto [text, expected] : cases) {
            // The call appends to what the caller already holds, and a failure does not take that
            // away.
            std::string out = "kept\n";
            EXPECT_ANY_THROW(zvl::preprocess_shader(out, text, std::strlen(text), options, &context)) << text;
            EXPECT_EQ(out, std::string("kept\n") + expected) << text << " " << round;
            EXPECT_EQ(context.prefixes, initial_prefixes);
        }
    // Only inc.glsl was read, in the first round; names that could not be read add nothing to the
    // count.
    EXPECT_EQ(includes.files_read(), 1u);
}

TEST_F(shader_preprocessor, include_cycle_names_the_chain)
{
    write(effect() / "shaders/a.glsl", "#include \"b.glsl\"");
    write(effect() / "shaders/b.glsl", "#include \"a.glsl\"");
    testing::internal::CaptureStderr();
    try {
        run("#include \"a.glsl\"", effect_options());
        FAIL();
    } catch (const std::runtime_error& e) {
        std::string what = e.what();
        // The arrow is part of each search, so b.glsl must be followed by a further name: the
        // chain runs a, b and back to a.
        EXPECT_NE(what.find("Shader include cycle: "), std::string::npos) << what;
        EXPECT_NE(what.find("a.glsl -> "), std::string::npos) << what;
        EXPECT_NE(what.find("b.glsl -> "), std::string::npos) << what;
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(context.prefixes, initial_prefixes);
}

// Counts occurrences that do not overlap. The part must not be empty: the search would then find
// the same place forever.
std::size_t count_of(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

TEST_F(shader_preprocessor, each_include_file_is_read_once_per_load)
{
    write_fan_out(10);
    write(effect() / "shaders/a.glsl", "A");
    zvl::shader_include_cache includes;
    auto options = effect_options();
    options.includes = &includes;

    const std::string out = run("#include \"inc/l0.glsl\"\n", options);
    EXPECT_EQ(count_of(out, "// leaf\n"), 1024u);
    // Eleven resolutions for over two thousand include lines: a name repeated in the same file is
    // resolved once, and its text is then reused.
    EXPECT_EQ(includes.includes_resolved(), 11u);
    EXPECT_EQ(includes.files_read(), 11u);

    // One file named by two names is read once.
    EXPECT_EQ(run("#include \"a.glsl\"\n#include \"../shaders/a.glsl\"", options),
              "#line 0\nA\n\n#line 2\n#line 0\nA\n\n#line 3\n");
    // Two names mean two more resolutions, 11 + 2 = 13, but they lead to one file, so the reads
    // grow by one to 12.
    EXPECT_EQ(includes.includes_resolved(), 13u);
    EXPECT_EQ(includes.files_read(), 12u);

    // Another shader of the same load: the files read before are not read
    // again.
    fs::remove_all(effect() / "shaders/inc");
    // The files are gone from disk, so the same output can come only from the cache, and neither
    // count moves.
    EXPECT_EQ(run("#include \"inc/l0.glsl\"\n", options), out);
    EXPECT_EQ(includes.includes_resolved(), 13u);
    EXPECT_EQ(includes.files_read(), 12u);
    EXPECT_EQ(context.prefixes, initial_prefixes);
}

TEST_F(shader_preprocessor, text_multiplied_by_includes_is_refused_at_the_bound)
{
    write_fan_out(20); // 2^20 lines, above 40 MB written out
    zvl::shader_include_cache includes;
    auto options = effect_options();
    options.includes = &includes;
    std::string out = "header\n";
    testing::internal::CaptureStderr();
    try {
        const std::string text = "#include \"inc/l0.glsl\"\n";
        zvl::preprocess_shader(out, text.data(), text.size(), options, &context);
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "At libs/renderer_common/zvl/renderer_common/internal/shader_preprocessor:160. "
                  "Shader text with its includes exceeds 8 MiB: " +
                      options.file_path);
    }
    testing::internal::GetCapturedStderr();
    // The 7 bytes are "header\n", which the caller brought: the bound applies to what the call
    // appends.
    EXPECT_LE(out.size(), 7 + zvl::max_preprocessed_shader_size);
    // The output stops just short of the bound, because a piece that would pass it is not written
    // and the pieces here are short.
    EXPECT_GT(out.size(), zvl::max_preprocessed_shader_size - 64);
    EXPECT_EQ(includes.includes_resolved(), 21u);
    EXPECT_EQ(includes.files_read(), 21u);
    EXPECT_EQ(context.prefixes, initial_prefixes);
}

// Shaders of one load each under their own bound: their text together is
// refused once it would pass the load's bound, and the bytes counted are
// those appended. Calls that do not share a cache are not bounded together.
TEST_F(shader_preprocessor, shaders_of_one_load_are_refused_together_at_the_load_bound)
{
    // 7 MiB and a few bytes of markers per shader: nine shaders fit in
    // 64 MiB, the tenth does not.
    const std::string line = "// pad ........................................................\n";
    std::string big;
    // Ends at 1 MiB or less than one line above it, so seven includes make a little over 7 MiB,
    // below the 8 MiB bound of a single shader.
    while (big.size() < (std::size_t{1} << 20))
        big += line;
    write(effect() / "shaders/big.glsl", big);
    std::string text;
    for (int i = 0; i < 7; ++i)
        text += "#include \"big.glsl\"\n";

    auto options = effect_options();
    // Without a cache in the options there is no shared count, and all ten shaders pass.
    for (int shader = 0; shader < 10; ++shader)
        EXPECT_GT(run(text, options).size(), std::size_t{7} << 20) << shader;

    zvl::shader_include_cache includes;
    options.includes = &includes;
    std::size_t kept = 0;
    int made = 0;
    std::string out;
    testing::internal::CaptureStderr();
    try {
        // made grows only after a call returns, so it stands at 9 when the tenth throws. out is
        // cleared before the call, so it then holds just the part of the tenth shader that was
        // written.
        for (; made < 10; ++made) {
            out.clear();
            zvl::preprocess_shader(out, text.data(), text.size(), options, &context);
            kept += out.size();
        }
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "At libs/renderer_common/zvl/renderer_common/internal/shader_preprocessor:161. "
                  "Shader texts of the effect with their includes exceed 64 MiB: " +
                      options.file_path);
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(made, 9);
    EXPECT_GT(kept, std::size_t{63} << 20);
    // The text of the refused shader counts as well: nine whole outputs plus the partial one.
    EXPECT_EQ(includes.text_appended(), kept + out.size());
    EXPECT_LE(includes.text_appended(), zvl::max_preprocessed_load_size);
    // The refused shader stopped at the line that would have passed the
    // bound.
    EXPECT_GT(includes.text_appended(), zvl::max_preprocessed_load_size - 2 * line.size());
    EXPECT_EQ(includes.files_read(), 1u);
    EXPECT_EQ(context.prefixes, initial_prefixes);

    // Nothing more is admitted for the load.
    EXPECT_THROW(run("#include \"big.glsl\"\n", options), std::runtime_error);
}

} // namespace
