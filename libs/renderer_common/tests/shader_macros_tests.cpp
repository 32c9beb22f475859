#include "zvl/renderer_common/internal/shader_macros.hpp"
#include "zvl/renderer_common/shader_preprocessor.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

namespace {

using zvl::shader_macros::expand;
using zvl::shader_macros::measure_expansion;

constexpr std::size_t unbounded = std::numeric_limits<std::size_t>::max() / 2;

std::string expanded(const std::string& text)
{
    std::string out;
    const auto result = expand(text, unbounded, out);
    EXPECT_EQ(result.refusal, "") << text;
    EXPECT_EQ(result.size, out.size()) << text;
    return out;
}

std::string replace_all(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::size_t lines(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

// A chain of object-like macros, each made of the one below: twice in the
// bomb, once and a constant in the linear chain; the last one is used once.
std::string object_chain(int depth, bool doubling)
{
    std::string text = "#define ZA0 1.0\n";
    for (int i = 1; i <= depth; ++i) {
        const std::string below = "ZA" + std::to_string(i - 1);
        text += "#define ZA" + std::to_string(i) + " (" + below + (doubling ? "+" + below : "+1.0") + ")\n";
    }
    return text + "void main() { float f = ZA" + std::to_string(depth) + "; }\n";
}

// Function-like macros that each use the one below twice.
std::string function_chain(int depth)
{
    std::string text = "#define F0(x) x\n";
    for (int i = 1; i <= depth; ++i) {
        const std::string below = "F" + std::to_string(i - 1);
        text += "#define F" + std::to_string(i) + "(x) " + below + "(x) " + below + "(x)\n";
    }
    return text + "F" + std::to_string(depth) + "(a)\n";
}

// One macro that doubles its argument, nested in its own arguments.
std::string nested_doubling(int depth)
{
    const auto n = static_cast<std::size_t>(depth);
    return "#define D(x) x x\n" + replace_all(std::string(n, 'D'), "D", "D(") + "a" + std::string(n, ')') + "\n";
}

// Macros that each name the one below twice and make nothing: no output,
// only work.
std::string empty_chain(int depth)
{
    std::string text = "#define E0\n";
    for (int i = 1; i <= depth; ++i)
        text += "#define E" + std::to_string(i) + " E" + std::to_string(i - 1) + " E" + std::to_string(i - 1) + "\n";
    return text + "E" + std::to_string(depth) + "\n";
}

struct text_case {
    const char* name;
    const char* text;
    const char* expected;
};

class shader_macro_expansion : public ::testing::TestWithParam<text_case> {};

// The text the compiler is handed: macros replaced, groups chosen, one line
// per line of the text.
TEST_P(shader_macro_expansion, writes_the_text_without_macros)
{
    const std::string text = GetParam().text;
    const std::string out = expanded(text);
    EXPECT_EQ(out, GetParam().expected) << text;
    EXPECT_EQ(lines(out), lines(replace_all(replace_all(text, "\r\n", "\n"), "\r", "\n"))) << text;
    // Nothing is left to expand: a second expansion changes nothing.
    EXPECT_EQ(expanded(out), out) << text;
}

const text_case text_cases[] = {
    {"empty", "", ""},
    {"spaces_and_comments_shrink", "  a    b  \n// c\nx /* y */ z\t;\n", "a b\n\nx z ;\n"},
    {"comment_over_lines", "a /* one\ntwo */ b\n", "a\nb\n"},
    {"object_like", "#define X yy\nX X", "\nyy yy"},
    {"function_like", "#define F(p, q) q p\nF(1, 2);", "\n2 1;"},
    {"invocation_over_lines", "#define F(p) [p]\nF\n(\n1) x\ny", "\n[1]\n\nx\ny"},
    {"kept_directives", "#version 300 es\n#extension GL_EXT_x : enable\n#pragma optimize(off)\n#line 7 2\nx",
     "#version 300 es\n#extension GL_EXT_x : enable\n#pragma optimize(off)\n#line 7 2\nx"},
    {"undefined_again", "#define M q\n#undef M\nM", "\n\nM"},
    {"redefined", "#define M q\nM\n#define M r\nM", "\nq\n\nr"},
    {"self_reference", "#define M M + 1\nM", "\nM + 1"},
    {"mutual_reference", "#define A B a\n#define B A b\nA B", "\n\nA b a B a b"},
    {"argument_expanded_first", "#define M m\n#define F(p) p #p p##x\nF(M)", "\n\nm \"M\" Mx"},
    {"paste_names_a_macro", "#define MX q\n#define F(p) p ## X\nF(M)", "\n\nq"},
    {"string_of_tokens_that_would_join", "#define S(x) #x\n#define F(a) S(a*)\nF(/)", "\n\n\"/ *\""},
    {"paste_in_object_like", "#define P a ## b ## 1\nP", "\nab1"},
    {"paste_of_an_empty_argument", "#define F(a, b) a ## b\nF(x, ) F(, y) F(,)", "\nx y"},
    {"empty_macro_between_tokens", "#define E\na E b E;", "\na b ;"},
    {"tokens_that_would_join_are_spaced", "#define P +\n#define N 1\na P+b N.0 x N", "\n\na + +b 1 .0 x 1"},
    {"standard_example",
     "#define x 3\n#define f(a) f(x * (a))\n#undef x\n#define x 2\n#define g f\n#define z z[0]\n#define h g(~\n"
     "#define m(a) a(w)\n#define w 0,1\n#define t(a) a\nf(y+1) + f(f(z)) % t(t(g)(0) + t)(1);\ng(x+(3,4)-w) | h 5) & m\n"
     "(f)^m(m);",
     "\n\n\n\n\n\n\n\n\n\nf(2 * (y+1)) + f(2 * (f(2 * (z[0])))) % f(2 * (0)) + t(1);\n"
     "f(2 * (2+(3,4)-0,1)) | f(2 * (~ 5)) & f(2 * (0,1))\n^m(0,1);"},
    {"conditions", "#define ON 2\n#if !defined(ON)\na\n#elif defined ( ON ) && ON > 1\nb\n#else\nc\n#endif",
     "\n\n\n\nb\n\n\n"},
    {"nested_in_a_skipped_group", "#if 0\n#if 1\na\n#else\nb\n#endif\n#elif 1\nc\n#endif", "\n\n\n\n\n\n\nc\n"},
    {"name_left_in_a_condition_is_zero", "#if UNDEFINED == 0 && !UNDEFINED\na\n#endif", "\na\n"},
    {"extension_names_are_not_defined", "#ifdef GL_ZZZ_absent\n#define T 1.0\n#else\n#define T 2.0\n#endif\nT",
     "\n\n\n\n\n2.0"},
    {"continued_lines", "#define M a \\\n b\nM __LINE__", "\n\na b 3"},
    {"line_after_a_continuation", "#line 1000\n#define ZQ a \\\n b\n#if __LINE__ == 1002\nyes\n#endif",
     "#line 1000\n\n\n\nyes\n"},
    {"line_numbers_and_file", "#line 10 3\n__LINE__ __FILE__\n#line 20\n__LINE__", "#line 10 3\n10 3\n#line 20\n20"},
    {"bare_carriage_returns", "#define M q\rM\rM\r", "\nq\nq\n"},
    {"carriage_return_newlines", "#define M q\r\nM\r\n", "\nq\n"},
    {"hash_alone_is_nothing", "#\nx", "\nx"},
    {"directives_in_skipped_groups_are_not_read", "#if 0\n#foo\n#error no\n#define 1\n#endif\nx", "\n\n\n\n\nx"},
    // A comment is a space, read before directives are.
    {"comment_over_lines_goes_on_in_a_define", "#define M 1.0 /* a\nb */ + 2.0\nM __LINE__", "\n\n1.0 + 2.0 3"},
    {"directive_after_a_comment_over_lines", "/* a\nb */ #define M q\nM", "\n\nq"},
    {"directive_after_comments_on_its_line", "/* a */ # /* b */ define /* c */ M /* d */ q // e\nM", "\nq"},
    {"condition_over_lines_by_a_comment", "#if 1 /* a\n b */ + 1 == 2\nx\n#endif", "\n\nx\n"},
    {"skipped_group_ends_after_a_comment", "#if 0\n/* a\n*/ #else\nx\n#endif", "\n\n\nx\n"},
    // On a skipped line the GL compiler reads a condition wherever a "#"
    // outside a comment starts one.
    {"condition_after_text_on_a_skipped_line", "#if 0\nq /*\n*/ #else\nx\n#endif\n#if 0\nq # r #endif\ny",
     "\n\n\nx\n\n\n\ny"},
    {"condition_in_a_comment_on_a_skipped_line", "#if 0\nq /* #else */ // #else\nx\n#else\ny\n#endif", "\n\n\n\ny\n"},
    {"line_comment_continued", "// a \\\n#define M q\nM", "\n\nM"},
    // "defined" however it came into an #if line.
    {"defined_made_by_a_macro", "#define M\n#define HAS defined(M)\n#if HAS\na\n#endif", "\n\n\na\n"},
    {"defined_of_nothing_made_by_a_macro", "#define HAS defined(M)\n#if HAS\na\n#else\nb\n#endif", "\n\n\n\nb\n"},
    {"defined_without_parentheses_made_by_a_macro",
     "#define N 0\n#define HAS defined N && N\n#if HAS\na\n#else\nb\n#endif", "\n\n\n\n\nb\n"},
    {"defined_made_in_an_argument", "#define Q 7\n#define F(x) x\n#if F(defined(Q)) && F(Q) == 7\na\n#endif",
     "\n\n\na\n"},
    {"defined_through_macros_in_each_other",
     "#define B\n#define A !defined ( B )\n#define C A\n#if C || 0\na\n#else\nb\n#endif", "\n\n\n\n\n\nb\n"},
};

INSTANTIATE_TEST_SUITE_P(shader_macros, shader_macro_expansion, ::testing::ValuesIn(text_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The macros the compiler defines, as it defines them for each version.
TEST(shader_macros, predefined_macros_follow_the_version)
{
    const std::string probe = "\n__VERSION__\n"
                              "#ifdef GL_ES\nes\n#endif\n"
                              "#ifdef GL_core_profile\ncore\n#endif\n"
                              "#ifdef GL_compatibility_profile\ncompatibility\n#endif\n"
                              "#ifdef GL_FRAGMENT_PRECISION_HIGH\nhigh\n#endif\n";
    const std::pair<const char*, const char*> cases[] = {
        {"", "110"},
        {"#version 300 es", "300 es high"},
        {"#version 100", "100 es"},
        {"#version 410 core", "410 core high"},
        {"#version 450", "450 core high"},
        {"#version 330 compatibility", "330 compatibility high"},
        {"#version 130", "130 high"},
        {"#version 120", "120"},
    };
    for (auto [version, expected] : cases) {
        std::string out = expanded(version + probe);
        out.erase(0, out.find('\n') + 1); // the version line
        std::string words;
        std::istringstream read(out);
        for (std::string word; read >> word;)
            words += (words.empty() ? "" : " ") + word;
        EXPECT_EQ(words, expected) << version;
    }
}

// The names the caller has the compiler define are each 1; others are
// not defined.
TEST(shader_macros, names_the_compiler_defines_are_one)
{
    const std::vector<std::string> names = {"GL_ARB_x", "GL_EXT_y"};
    std::string out;
    const auto result = expand("#ifdef GL_ARB_x\na GL_ARB_x\n#endif\n#ifdef GL_ZZZ_z\nb\n#endif\n"
                               "#if defined(GL_EXT_y) && GL_EXT_y == 1\nc\n#endif\n#define GL_ARB_x 2\n",
                               unbounded, out, names);
    EXPECT_EQ(out, "\na 1\n\n\n\n\n\nc");
    EXPECT_EQ(result.refusal, "#define of the reserved name GL_ARB_x");
    EXPECT_EQ(result.refusal_line, 10u);
}

struct refusal_case {
    const char* text;
    const char* refusal;
    std::size_t line;
};

// What the compiler would refuse is refused, with what and where.
TEST(shader_macros, directives_the_compiler_refuses_are_refused)
{
    const refusal_case cases[] = {
        {"a\n#error stop  here\nb", "#error stop here", 2},
        {"#if 1\na\n", "unterminated #if", 1},
        {"x\n#ifdef A\n#else\n", "unterminated #ifdef", 2},
        {"#endif", "#endif without #if", 1},
        {"#else", "#else without #if", 1},
        {"#if 1\n#else\n#elif 1\n#endif", "#elif after #else", 3},
        {"#if 1\n#else\n#else\n#endif", "#else after #else", 3},
        {"#if\n#endif", "#if without an expression", 1},
        {"#if 1 / 0\n#endif", "#if expression does not evaluate: 1 / 0", 1},
        {"#if 1 +\n#endif", "#if expression does not evaluate: 1 +", 1},
        {"#ifdef 3\n#endif", "#ifdef without a macro name", 1},
        {"#frobnicate", "invalid directive #frobnicate", 1},
        {"#include \"x.glsl\"", "invalid directive #include", 1},
        {"#define", "#define without a macro name", 1},
        {"#define F(a", "#define of F with a malformed parameter list", 1},
        {"#define F(a, a) a", "#define of F with a malformed parameter list", 1},
        {"#define F(a b) a", "#define of F with a malformed parameter list", 1},
        {"#define M ## x", "#define of M with \"##\" at an end of its body", 1},
        {"#define GL_ES 2", "#define of the reserved name GL_ES", 1},
        {"#undef __LINE__", "#undef of the reserved name __LINE__", 1},
        {"#define F(a, b) a b\nF(1)", "macro F takes 2 arguments, 1 given", 2},
        {"#define F(a) a\nF(1, 2)", "macro F takes 1 arguments, 2 given", 2},
        {"#define F(a) a\nF(1,\n2\n", "unterminated invocation of macro F", 2},
        {"#define P(a, b) a ## b\nP(+, x)", "pasting \"+\" and \"x\" makes no single token", 2},
        {"#define H #\nH define X", "\"#\" outside a directive", 2},
        {"x \\ \ny", "\"\\\" outside a line continuation", 1},
        {"#pragma x \\ \ny", "\"\\\" outside a line continuation", 1},
        {"#version", "#version without a version number", 1},
        {"#line x", "#line without a line number", 1},
        {"#line 100\n\n#error late", "#error late", 101},
        {"x /* a\n*/ #define M", "\"#\" outside a directive", 2},
        {"#if 1 /* a\n */ +\n#endif", "#if expression does not evaluate: 1 +", 1},
    };
    for (const auto& c : cases) {
        std::string out;
        const auto result = expand(c.text, unbounded, out);
        EXPECT_EQ(result.refusal, c.refusal) << c.text;
        EXPECT_EQ(result.refusal_line, c.line) << c.text;
        EXPECT_FALSE(result.past_limit) << c.text;
    }
}

// Texts whose expansion grows as 2^depth from a text that grows as depth:
// refused at a small bound at a small depth, their linear counterparts
// admitted; the expansion stops at the bound, however deep the doubling,
// and writes no more than it.
TEST(shader_macros, doubling_is_refused_at_the_bound)
{
    constexpr std::size_t limit = 4096;
    struct verdict_case {
        std::string name;
        std::string text;
        bool past;
    };
    const verdict_case cases[] = {
        {"object_bomb_6", object_chain(6, true), false},     {"object_bomb_12", object_chain(12, true), true},
        {"object_bomb_64", object_chain(64, true), true},    {"object_linear_64", object_chain(64, false), false},
        {"function_chain_6", function_chain(6), false},      {"function_chain_12", function_chain(12), true},
        {"function_chain_64", function_chain(64), true},     {"nested_doubling_6", nested_doubling(6), false},
        {"nested_doubling_12", nested_doubling(12), true},   {"nested_doubling_60", nested_doubling(60), true},
        {"empty_chain_6", empty_chain(6), false},           {"empty_chain_64", empty_chain(64), true},
    };
    for (const auto& c : cases) {
        std::string out;
        const auto result = expand(c.text, limit, out);
        EXPECT_EQ(result.past_limit, c.past) << c.name;
        EXPECT_FALSE(result.too_deep) << c.name;
        EXPECT_LE(out.size(), limit) << c.name;
        EXPECT_EQ(result.size, out.size()) << c.name;
        EXPECT_EQ(measure_expansion(c.text, limit).size, out.size()) << c.name;
        if (!c.past) {
            EXPECT_EQ(out, expanded(c.text)) << c.name;
        }
    }
}

// The expansion writes every copy of the innermost value: the measure is
// the text written.
TEST(shader_macros, doubling_writes_every_copy)
{
    for (int depth = 1; depth <= 12; ++depth) {
        const std::size_t copies = std::size_t{1} << depth;
        const std::string object = expanded(object_chain(depth, true));
        EXPECT_EQ(static_cast<std::size_t>(std::count(object.begin(), object.end(), '+')), copies - 1) << depth;
        EXPECT_EQ(object.size(), measure_expansion(object_chain(depth, true), unbounded).size) << depth;
        const std::string function = expanded(function_chain(depth));
        EXPECT_EQ(static_cast<std::size_t>(std::count(function.begin(), function.end(), 'a')), copies) << depth;
        const std::string nested = expanded(nested_doubling(depth));
        EXPECT_EQ(static_cast<std::size_t>(std::count(nested.begin(), nested.end(), 'a')), copies) << depth;
    }
}

TEST(shader_macros, argument_nesting_deeper_than_the_bound_is_reported)
{
    const auto nested = [](std::size_t depth) {
        std::string text = "#define I(x) x\n";
        for (std::size_t i = 0; i < depth; ++i)
            text += "I(";
        return text + "a" + std::string(depth, ')');
    };
    const auto within = measure_expansion(nested(zvl::shader_macros::max_argument_nesting), unbounded);
    EXPECT_FALSE(within.too_deep);
    EXPECT_EQ(within.size, 2u); // the define's line and "a"
    const auto deeper = measure_expansion(nested(zvl::shader_macros::max_argument_nesting + 1), unbounded);
    EXPECT_TRUE(deeper.too_deep);
    const auto far = measure_expansion(nested(2000), unbounded);
    EXPECT_TRUE(far.too_deep);
    EXPECT_FALSE(far.past_limit);
}

// A macro of 40,000 parameters called once: each argument lands where its
// parameter is named, and the work is the size of the call.
TEST(shader_macros, every_parameter_of_a_wide_macro_takes_its_argument)
{
    constexpr int count = 40000;
    std::string params;
    std::string body;
    std::string arguments;
    std::string expected = "\n";
    for (int i = 0; i < count; ++i) {
        const std::string sep = i == 0 ? "" : ",";
        params += sep + "p" + std::to_string(i);
        // The body names the parameters backwards.
        body += " p" + std::to_string(count - 1 - i) + ";";
        arguments += sep + "a" + std::to_string(i);
        expected += (i == 0 ? "" : " ") + std::string("a") + std::to_string(count - 1 - i) + ";";
    }
    const std::string text = "#define F(" + params + ")" + body + "\nF(" + arguments + ")";
    std::string out;
    const auto result = expand(text, zvl::max_preprocessed_shader_size, out);
    EXPECT_EQ(result.refusal, "");
    EXPECT_FALSE(result.past_limit);
    EXPECT_EQ(out, expected);
}

// A text without macros is written at most its own size: a generated
// 5 MiB shader of ordinary lines stays under the 8 MiB bound, and a line
// of one-letter tokens does not grow.
TEST(shader_macros, text_without_macros_is_written_at_most_its_size)
{
    std::string shader = "#version 410 core\nout vec4 c;\nvoid main() {\n    float a = 0.0;\n";
    for (int i = 0; shader.size() < (std::size_t{5} << 20); ++i)
        shader += "    a = a + " + std::to_string(i) + ".0 * 0.5; // step\n";
    shader += "    c = vec4(a);\n}\n";
    const auto measured = measure_expansion(shader, zvl::max_preprocessed_shader_size);
    EXPECT_FALSE(measured.past_limit);
    EXPECT_LE(measured.size, shader.size());

    std::string dense;
    for (int i = 0; i < 100000; ++i)
        dense += "a+b*c;";
    EXPECT_EQ(expanded(dense), dense);
}

// The library's own shaders, with the header the scene gives them, expand
// far below the bound, keep their lines and leave nothing to expand.
TEST(shader_macros, builtin_shaders_expand_line_for_line)
{
    const std::string header = "#version 410 core\n#define zvl_ANIM zvl_ANIM_[fxr_DrawID]\n"
                               "#define zvl_ANIMKEY float(zvl_ANIM.x)\n#define zvl_MV zvl_MV_[fxr_DrawID]\n"
                               "#define zvl_MVP (zvl_PTR * zvl_PROJ * zvl_MV)\n#define FXR\n#define ZVL_OS_LINUX\n";
    std::size_t shaders = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(ZVL_RESOURCES_DIR "/zvl_shaders")) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream file(entry.path(), std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        const std::string shader = header + text.str();
        std::string out;
        const auto result = expand(shader, zvl::max_preprocessed_shader_size, out);
        EXPECT_EQ(result.refusal, "") << entry.path();
        EXPECT_FALSE(result.past_limit) << entry.path();
        EXPECT_LE(out.size(), 2 * shader.size()) << entry.path();
        EXPECT_EQ(lines(out), lines(shader)) << entry.path();
        EXPECT_EQ(out.find("#define"), std::string::npos) << entry.path();
        EXPECT_EQ(expanded(out), out) << entry.path();
        ++shaders;
    }
    EXPECT_GT(shaders, 20u);
}

// Through the preprocessor: a text only measured (the header a later call
// expands with its shader) is refused past the bound and otherwise left as
// it is; an expanding call hands on the whole of its output, header
// included, without macros, and refuses what the compiler would refuse.
class shader_macros_in_preprocessor : public ::testing::Test {
protected:
    shader_macros_in_preprocessor()
    {
        options.resolve_includes = false;
        options.file_path = "shaders/macros.frag";
    }

    std::string refusal(std::string out, const std::string& text)
    {
        testing::internal::CaptureStderr();
        std::string what;
        try {
            zvl::preprocess_shader(out, text.data(), text.size(), options, nullptr);
        } catch (const std::runtime_error& e) {
            what = e.what();
        }
        testing::internal::GetCapturedStderr();
        return what;
    }

    zvl::preprocessor_options options;
};

constexpr const char* expansion_refused = "At libs/renderer_common/zvl/renderer_common/internal/shader_preprocessor:162. "
                                          "Shader text with its macros expanded exceeds 8 MiB: shaders/macros.frag";

TEST_F(shader_macros_in_preprocessor, bomb_is_refused_and_linear_chain_passes_unchanged)
{
    for (bool expanding : {false, true}) {
        options.expand_macros = expanding;
        const std::string bomb = object_chain(24, true);
        ASSERT_LT(bomb.size(), 1024u);
        EXPECT_EQ(refusal("", bomb), expansion_refused);
        EXPECT_EQ(refusal("", function_chain(24)), expansion_refused);
        const std::string deep =
            "#define I(x) x\n" + replace_all(std::string(300, 'I'), "I", "I(") + std::string(300, ')');
        EXPECT_EQ(refusal("", deep), "At libs/renderer_common/zvl/renderer_common/internal/shader_preprocessor:163. "
                                     "Shader macro arguments nest too deep: shaders/macros.frag");
    }

    options.expand_macros = false;
    const std::string linear = object_chain(24, false);
    std::string out;
    zvl::preprocess_shader(out, linear.data(), linear.size(), options, nullptr);
    EXPECT_EQ(out, linear);
}

TEST_F(shader_macros_in_preprocessor, header_macros_count_with_the_text)
{
    // 8192 uses of a macro of 1024 tokens: 16 KiB of text, 16 MiB
    // expanded.
    std::string header = "#define H";
    for (int i = 0; i < 1024; ++i)
        header += " h";
    header += "\n";
    std::string text;
    for (int i = 0; i < 8192; ++i)
        text += "H ";
    text += "\n";

    std::string alone;
    zvl::preprocess_shader(alone, text.data(), text.size(), options, nullptr);
    EXPECT_EQ(alone, text);
    EXPECT_EQ(refusal(header, text), expansion_refused);
    options.expand_macros = true;
    EXPECT_EQ(refusal(header, text), expansion_refused);
}

TEST_F(shader_macros_in_preprocessor, expanding_call_hands_on_header_and_text_without_macros)
{
    options.expand_macros = true;
    options.defines = {"TINT 0.5", "UNUSED"};
    std::string out = "#version 410 core\n#define SCALE(x) (x * TINT)\n";
    const std::string text = "#ifdef GL_core_profile\nfloat f = SCALE(2.0);\n#endif\n";
    zvl::preprocess_shader(out, text.data(), text.size(), options, nullptr);
    // The header's two lines, the options' defines (an empty line and its
    // own each), the text's three and the empty line after its newline.
    EXPECT_EQ(out, "#version 410 core\n\n\n\n\n\n\nfloat f = (2.0 * 0.5);\n\n");
}

TEST_F(shader_macros_in_preprocessor, what_the_compiler_refuses_is_refused_with_its_line)
{
    options.expand_macros = true;
    const std::string text = "float a;\n#if 1\n#error no tint here\n#endif\n";
    const std::string header = "#version 410 core\n";
    EXPECT_EQ(refusal(header, text), "At libs/renderer_common/zvl/renderer_common/internal/shader_preprocessor:164. "
                                     "Shader preprocessing failed: shaders/macros.frag:4: #error no tint here");
    EXPECT_EQ(refusal("", "#if 1\n"), "At libs/renderer_common/zvl/renderer_common/internal/shader_preprocessor:164. "
                                      "Shader preprocessing failed: shaders/macros.frag:1: unterminated #if");
    // The same text only measured is not refused: a later call completes it.
    options.expand_macros = false;
    EXPECT_EQ(refusal(header, "#if 1\n"), "");
}

// A text numbered from its own first line: the refusals and the
// compiler's messages name the lines of its file whatever came before it,
// and the compiler's names are expanded as it defines them.
TEST_F(shader_macros_in_preprocessor, a_text_numbered_from_its_first_line_is_refused_at_its_line)
{
    options.expand_macros = true;
    options.number_text_lines = true;
    options.defines = {"TINT 0.5"};
    options.compiler_macros = {"GL_ARB_x"};
    const std::string header = "#version 410 core\n#define A 1\n\n\n";
    const std::string text = "float l = float(__LINE__);\n#ifdef GL_ARB_x\nfloat t = TINT;\n#endif\n";
    std::string out = header;
    zvl::preprocess_shader(out, text.data(), text.size(), options, nullptr);
    EXPECT_EQ(out, "#version 410 core\n\n\n\n\n\n#line 1\nfloat l = float(1);\n\nfloat t = 0.5;\n\n");
    EXPECT_EQ(refusal(header, "float a;\n#if 1\n#error no tint here\n#endif\n"),
              "At libs/renderer_common/zvl/renderer_common/internal/shader_preprocessor:164. "
              "Shader preprocessing failed: shaders/macros.frag:3: #error no tint here");
    EXPECT_EQ(refusal(header, "#define HAS_TINT defined(ZVL_HAS_PARAM_u_tint)\n#if HAS_TINT\n#endif\n"), "");
}

// One load's expansions share the load's bound: a text handed again is
// not expanded again and costs nothing more; a variant whose define the
// text never reads is expanded and charged, and shares the first's text;
// the variant that would pass the bound is refused though its file text is
// small.
TEST_F(shader_macros_in_preprocessor, expansions_of_a_load_are_charged_once_each_text)
{
    // About 3.8 MiB expanded from a text of 1 KiB.
    std::string text = "#define A0 " + std::string(60, 'x') + "\n";
    for (int i = 1; i <= 16; ++i)
        text += "#define A" + std::to_string(i) + " A" + std::to_string(i - 1) + " A" + std::to_string(i - 1) + "\n";
    text += "V A16\n";

    zvl::shader_include_cache load;
    options.includes = &load;
    options.expand_macros = true;
    std::string first;
    options.defines = {"V 0", "UNUSED 0"};
    zvl::preprocess_shader(first, text.data(), text.size(), options, nullptr);
    EXPECT_GT(first.size(), std::size_t{7} << 19);
    EXPECT_LT(first.size(), zvl::max_expanded_load_size / 2);
    EXPECT_EQ(load.text_expanded(), first.size());
    EXPECT_EQ(load.expansion_work(), first.size());

    std::string again;
    zvl::preprocess_shader(again, text.data(), text.size(), options, nullptr);
    EXPECT_EQ(again, first);
    EXPECT_EQ(load.expansion_work(), first.size());

    options.defines = {"V 0", "UNUSED 1"};
    std::string same;
    zvl::preprocess_shader(same, text.data(), text.size(), options, nullptr);
    EXPECT_EQ(same, first);
    EXPECT_EQ(load.text_expanded(), first.size());
    EXPECT_EQ(load.expansion_work(), 2 * first.size());

    options.defines = {"V 1", "UNUSED 0"};
    EXPECT_EQ(refusal("", text), "At libs/renderer_common/zvl/renderer_common/internal/shader_preprocessor:165. "
                                 "Shader texts of the effect with their macros expanded exceed 8 MiB: "
                                 "shaders/macros.frag");
    EXPECT_EQ(load.expansion_work(), 2 * first.size());
    EXPECT_LT(load.text_appended(), std::size_t{64} << 10);
}

} // namespace
