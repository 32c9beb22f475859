#include "zvl/renderer_common/internal/shader_macros.hpp"
#include "zvl/renderer_common/shader_preprocessor.hpp"

#include "zvl/utils/resource_manager.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

namespace {

using zvl::shader_macros::measure_expansion;

constexpr std::size_t unbounded = std::numeric_limits<std::size_t>::max() / 2;

std::size_t counted(const std::string& text) { return measure_expansion(text, unbounded).size; }

std::string replace_all(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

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

TEST(shader_macros, text_without_macros_counts_its_tokens)
{
    const std::pair<const char*, std::size_t> cases[] = {
        {"", 0},
        {"a b", 4},                     // each token and a space
        {"a+b;", 8},                    // punctuators are tokens too
        {"  a    b  \n\n\n", 4},        // spaces and lines count nothing
        {"// a comment\na /* b */ c", 4},
        {"/* a comment\n over lines */ x", 2},
        {"#version 410 core\n#extension GL_X : enable\n#pragma p\nx", 2}, // directives count nothing
        {"#define X yy\nX", 5},         // the name replaced and its body
        {"#define F(p) p p\nF(ab)", 18}, // F ( ab ), ab expanded and two copies
    };
    for (auto [text, expected] : cases)
        EXPECT_EQ(counted(text), expected) << text;
}

// Each text holds "@", the body of a macro: replaced by a long body and by a
// short one, the count differs by the difference times the times the body
// is read. A body that is not read (undefined again, in a group skipped,
// beside "##", a macro inside its own expansion) makes no difference.
struct body_case {
    const char* name;
    const char* text;
    std::size_t reads;
};

class shader_macro_bodies : public ::testing::TestWithParam<body_case> {};

TEST_P(shader_macro_bodies, are_counted_as_often_as_they_are_read)
{
    const std::string long_body = "q q q q q q q q"; // 16 bytes counted
    const std::string short_body = "q";              // 2
    const std::string text = GetParam().text;
    EXPECT_EQ(counted(replace_all(text, "@", long_body)) - counted(replace_all(text, "@", short_body)),
              GetParam().reads * 14)
        << text;
}

const body_case body_cases[] = {
    {"object_like_each_use", "#define M @\nM M M", 3},
    {"undefined_again", "#define M @\n#undef M\nM M", 0},
    {"redefined", "#define M @\n#define M x\nM", 0},
    {"redefinition_used", "#define M x\nM\n#define M @\nM M", 2},
    {"used_before_defined", "M\n#define M @\n", 0},
    {"if_zero", "#if 0\n#define M @\n#endif\nM", 0},
    {"if_one", "#if 1\n#define M @\n#endif\nM", 1},
    {"ifdef_undefined", "#ifdef NOPE\n#define M @\n#endif\nM", 0},
    {"ifndef_undefined", "#ifndef NOPE\n#define M @\n#endif\nM", 1},
    {"else_of_taken", "#if 1\n#else\n#define M @\n#endif\nM", 0},
    {"nested_in_skipped", "#if 0\n#if 1\n#define M @\n#endif\n#else\n#endif\nM", 0},
    {"elif_after_taken", "#define ON 1\n#if ON == 1\n#elif 1\n#define M @\n#else\n#define M @\n#endif\nM", 0},
    {"elif_taken", "#define ON 2\n#if !defined(ON)\n#define M x\n#elif defined ( ON ) && ON > 1\n#define M @\n#endif\nM M",
     2},
    {"else_taken", "#if defined ON || 2 * 3 - 6\n#define M x\n#else\n#define M @\n#endif\nM", 1},
    {"operand_of_defined", "#define M @\n#if defined(M)\n#endif", 0},
    {"used_in_if_line", "#define M @\n#if M\n#endif", 1},
    {"argument_before_substitution", "#define M @\n#define F(p) p p\nF(M)", 3},
    {"argument_unused", "#define M @\n#define F(p) x\nF(M)", 0},
    {"argument_beside_paste", "#define M @\n#define F(p) p ## x\nF(M)", 0},
    {"paste_names_a_macro", "#define MX @\n#define F(p) p ## X\nF(M) F(M)", 2},
    {"paste_in_object_like", "#define MX @\n#define P M ## X\nP", 1},
    {"argument_made_a_string", "#define M @\n#define S(p) #p\nS(M)", 0},
    {"function_like_body", "#define F(p) p @\nF(1) F(2)", 2},
    {"function_like_name_alone", "#define F(p) @\nF x", 0},
    {"invocation_over_lines", "#define F(p) @\nF\n(\n1)", 1},
    {"self_reference", "#define M @ M\nM", 1},
    {"mutual_reference", "#define A B @\n#define B A @\nA", 2},
    {"function_like_self_reference", "#define F(p) F(p) @\nF(1)", 1},
    {"self_reference_through_argument", "#define f(p) p\n#define A f(A) @\nA", 1},
    {"in_a_comment", "/* #define M @ */\n// #define M @\nM", 0},
    {"continued_line", "#define M \\\n@\nM", 1},
    {"line_number", "#if __LINE__ == 1\n#define M @\n#endif\nM", 1},
    {"line_directive", "#line 10\n#if __LINE__ == 10 && __FILE__ == 0\n#define M @\n#endif\nM", 1},
    {"version_es", "#version 300 es\n#if __VERSION__ >= 300 && defined(GL_ES)\n#define M @\n#endif\nM", 1},
    {"version_core", "#version 410 core\n#ifdef GL_ES\n#define M @\n#endif\nM", 0},
    // The driver may define an extension's name: every group is read.
    {"driver_extension", "#ifdef GL_EXT_unknown\n#define N\n#else\n#define M @\n#endif\nM", 1},
    {"condition_that_does_not_evaluate", "#if 1 / 0\n#else\n#define M @\n#endif\nM", 1},
};

INSTANTIATE_TEST_SUITE_P(shader_macros, shader_macro_bodies, ::testing::ValuesIn(body_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Texts whose expansion grows as 2^depth from a text that grows as depth:
// refused at a small bound at a small depth, their linear counterparts
// admitted; the count stops at the bound, however deep the doubling.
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
    };
    for (const auto& c : cases) {
        const auto result = measure_expansion(c.text, limit);
        EXPECT_EQ(result.past_limit, c.past) << c.name;
        EXPECT_FALSE(result.too_deep) << c.name;
        EXPECT_LE(result.size, limit + 64) << c.name;
        if (!c.past) {
            EXPECT_EQ(result.size, counted(c.text)) << c.name;
        }
    }
}

// What the doubling counts: at least every copy of the innermost value, so
// the count is an upper bound of what the compiler writes out.
TEST(shader_macros, doubling_counts_every_copy)
{
    for (int depth = 1; depth <= 16; ++depth) {
        const std::size_t copies = std::size_t{1} << depth;
        EXPECT_GE(counted(object_chain(depth, true)), copies * 4) << depth;  // "1.0" and a space
        EXPECT_GE(counted(function_chain(depth)), copies * 2) << depth;      // "a" and a space
        EXPECT_GE(counted(nested_doubling(depth)), copies * 2) << depth;
        // The linear chain adds a level's name and its four tokens.
        EXPECT_LE(counted(object_chain(depth, false)), counted(object_chain(0, false)) + 16 * std::size_t(depth))
            << depth;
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
    EXPECT_FALSE(within.past_limit);
    const auto deeper = measure_expansion(nested(zvl::shader_macros::max_argument_nesting + 1), unbounded);
    EXPECT_TRUE(deeper.too_deep);
    // Far deeper: the count stops at the bound of its recursion.
    const auto far = measure_expansion(nested(2000), unbounded);
    EXPECT_TRUE(far.too_deep);
    EXPECT_FALSE(far.past_limit);
}

// A condition nested past what the evaluation follows, and one that does
// not end: neither is known, so every group is read.
TEST(shader_macros, conditions_that_cannot_be_evaluated_read_every_group)
{
    const std::string deep = "#if " + std::string(100000, '(') + "1" + std::string(100000, ')') + "\n#else\n";
    EXPECT_FALSE(measure_expansion(deep + "#endif\n", unbounded).past_limit);
    EXPECT_EQ(counted(deep + "#define M q q q\n#endif\nM") - counted(deep + "#define M\n#endif\nM"), 6u);
    EXPECT_EQ(counted("#if 1 +\n#else\n#define M q q q\n#endif\nM") - counted("#if 1 +\n#else\n#define M\n#endif\nM"),
              6u);
}

// Through the preprocessor: the macro bomb of a small text is refused with
// a message naming the shader, its linear counterpart passes unchanged, and
// macros of the header the caller put before the text count with it.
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

TEST_F(shader_macros_in_preprocessor, bomb_is_refused_and_linear_chain_passes_unchanged)
{
    const std::string bomb = object_chain(24, true);
    ASSERT_LT(bomb.size(), 1024u);
    EXPECT_EQ(refusal("", bomb), "At libs/renderer_common/zvl/renderer_common/internal/shader_preprocessor:162. "
                                 "Shader text with its macros expanded exceeds 8 MiB: shaders/macros.frag");
    EXPECT_EQ(refusal("", function_chain(24)),
              "At libs/renderer_common/zvl/renderer_common/internal/shader_preprocessor:162. "
              "Shader text with its macros expanded exceeds 8 MiB: shaders/macros.frag");

    const std::string linear = object_chain(24, false);
    std::string out;
    zvl::preprocess_shader(out, linear.data(), linear.size(), options, nullptr);
    EXPECT_EQ(out, linear);

    const std::string deep = "#define I(x) x\n" + replace_all(std::string(300, 'I'), "I", "I(") + std::string(300, ')');
    EXPECT_EQ(refusal("", deep), "At libs/renderer_common/zvl/renderer_common/internal/shader_preprocessor:163. "
                                 "Shader macro arguments nest too deep: shaders/macros.frag");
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
    EXPECT_EQ(refusal(header, text), "At libs/renderer_common/zvl/renderer_common/internal/shader_preprocessor:162. "
                                     "Shader text with its macros expanded exceeds 8 MiB: shaders/macros.frag");
}

// The library's own shaders, with the defines the scene's header gives
// them, stay far below the bound: the count admits every real shader.
TEST(shader_macros, builtin_shaders_count_far_below_the_bound)
{
    const std::string defines = "#version 410 core\n#define zvl_ANIM zvl_ANIM_[fxr_DrawID]\n"
                                "#define zvl_ANIMKEY float(zvl_ANIM.x)\n#define zvl_MV zvl_MV_[fxr_DrawID]\n"
                                "#define zvl_MVP (zvl_PTR * zvl_PROJ * zvl_MV)\n#define FXR\n#define ZVL_OS_LINUX\n";
    std::size_t shaders = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(ZVL_RESOURCES_DIR "/zvl_shaders")) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream file(entry.path(), std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        const std::string shader = defines + text.str();
        const auto result = measure_expansion(shader, zvl::max_preprocessed_shader_size);
        EXPECT_FALSE(result.past_limit) << entry.path();
        EXPECT_LE(result.size, 4 * shader.size()) << entry.path();
        ++shaders;
    }
    EXPECT_GT(shaders, 20u);
}

} // namespace
