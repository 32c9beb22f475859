// The GL driver against the library's macro expansion: each text is drawn
// as the driver reads it and as the library expands it, and the values
// the two programs write must be the same. Where the driver refuses a text
// the library may refuse it too, naming the line the driver names.
#include "thrown_text.hpp"

#include <zvl/fxr/gl/compiler_macros.hpp>
#include <zvl/fxr/gl/gl_functions.hpp>
#include <zvl/fxr/gl/gl_loader.hpp>
#include <zvl/renderer_common/shader_preprocessor.hpp>
#include <zvl/test_support/gl_context.hpp>

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace zvl::test {
namespace {

// The version line the library's header gives every GL shader.
constexpr const char* k_version = "#version 410 core\n";
// Passed to the preprocessor as its version option. The header it selects has to match k_version,
// because the cases compare __VERSION__ and __LINE__ between the two programs.
constexpr int k_library_version = 1;

// Names the stage that holds the text under test. draw_stage() supplies the other one.
enum class stage { vertex, fragment };

// A text defines "vec4 value()"; the harness writes it out from the stage.
const std::string k_fragment_main = "\nout vec4 zvl_out;\nvoid main() { zvl_out = value(); }\n";
// The output is flat, so the value reaches the fragment stage without interpolation. Vertices 0, 1
// and 2 land on (-1, -1), (3, -1) and (-1, 3), one triangle that covers the whole viewport without
// a vertex buffer.
const std::string k_vertex_main =
    "\nflat out vec4 zvl_value;\n"
    "void main()\n{\n"
    "    zvl_value = value();\n"
    "    gl_Position = vec4(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0, "
    "0.0, 1.0);\n}\n";
// The other stage, written as the driver reads it.
const std::string k_covering_vertex = std::string(k_version) + "void main()\n{\n"
                                                               "    gl_Position = vec4(gl_VertexID == 1 ? 3.0 : -1.0, "
                                                               "gl_VertexID == 2 ? 3.0 : -1.0, 0.0, 1.0);\n}\n";
// Passes the vertex stage's value on unchanged. The name, type and flat qualifier of the input
// have to match the output in k_vertex_main for the two stages to fit together.
const std::string k_passing_fragment =
    std::string(k_version) + "flat in vec4 zvl_value;\nout vec4 zvl_out;\nvoid main() { zvl_out = zvl_value; }\n";

// The name also becomes part of the test's name, so it must be unique and use only letters, digits
// and underscores.
struct text_case {
    const char* name;
    stage where;
    const char* text;
    // What the driver does with the text as written.
    bool driver_accepts;
};

// A plain ending for cases whose point lies in the lines above it; it supplies the value() that
// the harness calls. It is a macro because adjacent string literals join at compile time, which a
// constant could not do.
#define ONE_TWO "#if 1\nvec4 value() { return vec4(1.0); }\n#else\nvec4 value() { return vec4(2.0); }\n#endif\n"

const text_case k_cases[] = {
    // "defined" made by a macro's expansion, in the forms effects use.
    {"defined_via_macro_of_a_marker", stage::fragment,
     "#define ZVL_HAS_PARAM_u_tint\n#define HAS_TINT defined(ZVL_HAS_PARAM_u_tint)\n"
     "#if HAS_TINT\nvec4 value() { return vec4(1.0); }\n#else\nvec4 value() { return vec4(2.0); }\n#endif\n",
     true},
    {"defined_via_macro_of_a_missing_marker", stage::fragment,
     "#define HAS_TINT defined(ZVL_HAS_PARAM_u_tint)\n"
     "#if HAS_TINT\nvec4 value() { return vec4(1.0); }\n#else\nvec4 value() { return vec4(2.0); }\n#endif\n",
     true},
    {"defined_without_parentheses_via_macro", stage::fragment,
     "#define N 0\n#define HAS defined N && N\n#define HAS_M defined M\n"
     "#if HAS\nconst float a = 1.0;\n#else\nconst float a = 2.0;\n#endif\n"
     "#if HAS_M\nconst float b = 1.0;\n#else\nconst float b = 2.0;\n#endif\n"
     "vec4 value() { return vec4(a, b, 0.0, 0.0); }\n",
     true},
    {"defined_spaced_and_negated_via_macro", stage::fragment,
     "#define N 1\n#define NOT_N !defined ( N )\n"
     "#if NOT_N || 0\nvec4 value() { return vec4(1.0); }\n#else\nvec4 value() { return vec4(2.0); }\n#endif\n",
     true},
    {"defined_through_nested_macros_and_arguments", stage::fragment,
     "#define B\n#define Q 7\n#define A defined(B)\n#define C A\n#define F(x) x\n"
     "#if C\nconst float a = 1.0;\n#else\nconst float a = 2.0;\n#endif\n"
     "#if F(A)\nconst float b = 1.0;\n#else\nconst float b = 2.0;\n#endif\n"
     "#if F(defined(Q)) && F(Q) == 7\nconst float c = 1.0;\n#else\nconst float c = 2.0;\n#endif\n"
     "vec4 value() { return vec4(a, b, c, 0.0); }\n",
     true},
    {"defined_in_elif_via_macro", stage::fragment,
     "#define X\n#define HAS_X defined(X)\n"
     "#if 0\nvec4 value() { return vec4(3.0); }\n#elif HAS_X\nvec4 value() { return vec4(1.0); }\n"
     "#else\nvec4 value() { return vec4(2.0); }\n#endif\n",
     true},
    // Comments in every position around directives and in macro bodies.
    {"comment_over_lines_in_a_define", stage::fragment,
     "#define ZV_SUM 1.0 /* a\n b */ + 2.0\nvec4 value() { return vec4(ZV_SUM, float(__LINE__), 0.0, 0.0); }\n", true},
    {"define_after_a_comment_over_lines", stage::fragment,
     "/* ZV_AFTER is defined on the line\n   where this comment ends */ #define ZV_AFTER 1\n"
     "#ifdef ZV_AFTER\nvec4 value() { return vec4(1.0, float(__LINE__), 0.0, 0.0); }\n"
     "#else\nvec4 value() { return vec4(2.0); }\n#endif\n",
     true},
    {"comments_around_a_directive_on_one_line", stage::fragment,
     "/* a */ # /* b */ define /* c */ A /* d */ 3 /* e */ // f\n"
     "  /**/#/**/if/**/A/**/>/**/2\nconst float b = 1.0;\n#else\nconst float b = 2.0;\n#endif // g\n"
     "vec4 value() { return vec4(float(A), b, float(__LINE__), 0.0); }\n",
     true},
    {"comment_over_lines_in_an_if", stage::fragment,
     "#if 1 /* the sum goes on\n after the comment */ + 1 == 2\nconst float a = 1.0;\n#else\n"
     "const float a = 2.0;\n#endif\nvec4 value() { return vec4(a, float(__LINE__), 0.0, 0.0); }\n",
     true},
    {"directive_after_a_comment_that_follows_code_is_no_directive", stage::fragment,
     "const float q = 1.0; /* a\n */ #define Y 1\nvec4 value() { return vec4(q); }\n", false},
    {"comment_markers_inside_comments", stage::fragment,
     "// a /* b\n#define A 4.0\n/* // */ #define B 5.0\n/* /* */ #define C 6.0\n"
     "vec4 value() { return vec4(A, B, C, float(__LINE__)); }\n",
     true},
    {"comment_between_a_macro_and_its_arguments", stage::fragment,
     "#define F(x) ((x) + 1.0)\nvec4 value() { return vec4(F /* c */ (2.0), F/*\n*/(3.0), float(__LINE__), "
     "0.0); }\n",
     true},
    // A "#" after a comment that follows text on a skipped line still
    // starts a directive for the driver: here a second #else.
    {"skipped_group_with_comments_over_lines", stage::fragment,
     "#if 0\n/* #endif\n*/ #else\nconst float a = 9.0;\n#endif\n"
     "#ifdef A\nskipped /*\n*/ #else\nconst float b = 3.0;\n#else /* x\n y */\nconst float b = 2.0;\n#endif\n"
     "vec4 value() { return vec4(a, b, float(__LINE__), 0.0); }\n",
     false},
    {"skipped_lines_end_groups_wherever_a_hash_starts_a_condition", stage::fragment,
     "#if 0\nfoo #else\nconst float a = 1.0;\n#endif\n#if 0\nfoo # bar #elif 1\nconst float b = 1.0;\n#endif\n"
     "#if 0\nfoo // #else\n#else\nconst float c = 1.0;\n#endif\n#if 0\nfoo /* #else */\n#else\nconst float d = 1.0;\n"
     "#endif\n#if 0\n#if 1\nfoo #endif\nbar #endif\nconst float e = 1.0;\n"
     "vec4 value() { return vec4(a, b, c, d + e); }\n",
     true},
    // Line continuations.
    {"continued_define_and_condition", stage::fragment,
     "#define S(a, b) \\\n    ((a) * (b))\n#if 1 + \\\n 1 == 2\nconst float a = S(2.0, 3.0);\n#endif\n"
     "vec4 value() { return vec4(a, float(__LINE__), 0.0, 0.0); }\n",
     true},
    {"continued_line_comment", stage::fragment,
     "// this comment goes on \\\n#define HIDDEN 1\n#ifdef HIDDEN\nconst float a = 1.0;\n#else\n"
     "const float a = 2.0;\n#endif\nvec4 value() { return vec4(a, float(__LINE__), 0.0, 0.0); }\n",
     true},
    // Function-like macros in each other, #undef and redefinition.
    {"nested_function_like_macros", stage::fragment,
     "#define ADD(a, b) ((a) + (b))\n#define TWICE(f, x) f(x, x)\n#define SQ(x) ((x) * (x))\n"
     "#define ID(x) x\n#define CALL ID(ADD)(1.0, 2.0)\n"
     "vec4 value() { return vec4(TWICE(ADD, SQ(3.0)), ID(ID(ID(4.0))), CALL, ADD(SQ(2.0), TWICE(ADD, 1.0))); }\n",
     true},
    {"undef_and_redefine", stage::fragment,
     "#define V 1.0\n#undef V\n#ifdef V\nconst float a = 5.0;\n#else\nconst float a = 6.0;\n#endif\n"
     "#define V 2.0\n#undef W\nvec4 value() { return vec4(a, V, 0.0, 0.0); }\n",
     true},
    {"token_pasting_and_self_reference", stage::fragment,
     "#define CAT(a, b) a##b\nconst float Y = 2.0;\n#define Y Y + 1.0\nconst float CAT(z, 1) = 4.0;\n"
     "vec4 value() { return vec4(float(CAT(1, 5)), z1, Y, 0.0); }\n",
     true},
    {"pasting_a_number_and_a_fraction", stage::fragment,
     "#define CAT(a, b) a##b\nconst float f = CAT(1, .5);\n" ONE_TWO, false},
    // What the driver predefines.
    {"line_numbers", stage::fragment,
     "const float l1 = float(__LINE__);\n#define L __LINE__\n#define ID(x) x\n"
     "const float l2 = float(ID(\n  __LINE__\n));\nconst float l3 = float(L);\n"
     "vec4 value() { return vec4(l1, l2, l3, float(__LINE__)); }\n",
     true},
    {"line_numbers_of_invocations_over_lines", stage::fragment,
     "#define LN(x) __LINE__\n#define E(x) x\nconst float a = float(LN(\n\n));\nconst float b = float(LN\n(\n0));\n"
     "const float c = float(E(__LINE__\n));\nconst float d = float(E(\\\n__LINE__));\n"
     "vec4 value() { return vec4(a, b, c, d); }\n",
     true},
    {"line_directive", stage::fragment,
     "const float l1 = float(__LINE__);\n#line 40\nconst float l2 = float(__LINE__);\n#define BASE 70\n"
     "#line BASE 3\nconst float l3 = float(__LINE__);\nvec4 value() { return vec4(l1, l2, l3, float(__FILE__)); "
     "}\n",
     true},
    {"version_and_profile", stage::fragment,
     "#ifdef GL_core_profile\nconst float a = 1.0;\n#else\nconst float a = 2.0;\n#endif\n"
     "#ifdef GL_ES\nconst float b = 1.0;\n#else\nconst float b = 2.0;\n#endif\n"
     "#ifdef GL_compatibility_profile\nconst float c = 1.0;\n#else\nconst float c = 2.0;\n#endif\n"
     "vec4 value() { return vec4(float(__VERSION__), a, b, c); }\n",
     true},
    {"fragment_precision_high", stage::fragment,
     "#ifdef GL_FRAGMENT_PRECISION_HIGH\nvec4 value() { return vec4(float(GL_FRAGMENT_PRECISION_HIGH)); }\n"
     "#else\nvec4 value() { return vec4(2.0); }\n#endif\n",
     true},
    {"version_in_the_vertex_stage", stage::vertex,
     "#if defined(GL_FRAGMENT_PRECISION_HIGH) && defined(GL_core_profile) && !defined(GL_ES)\n"
     "vec4 value() { return vec4(float(__VERSION__), float(__LINE__), 1.0, 0.0); }\n"
     "#else\nvec4 value() { return vec4(2.0); }\n#endif\n",
     true},
    // Extensions: a listed one the compiler defines, one it lists but does
    // not define, and one no context has.
    {"extension_names", stage::fragment,
     "#ifdef GL_ARB_gpu_shader5\nconst float a = 1.0;\n#else\nconst float a = 2.0;\n#endif\n"
     "#ifdef GL_ARB_texture_float\nconst float b = 1.0;\n#else\nconst float b = 2.0;\n#endif\n"
     "#if defined(GL_ZVL_no_such_extension)\nconst float c = 1.0;\n#else\nconst float c = 2.0;\n#endif\n"
     "#if GL_ARB_shading_language_420pack == 1\nconst float d = 1.0;\n#else\nconst float d = 2.0;\n#endif\n"
     "vec4 value() { return vec4(a, b, c, d); }\n",
     true},
    {"extension_names_in_the_vertex_stage", stage::vertex,
     "#if defined(GL_ARB_gpu_shader5) && !defined(GL_ARB_texture_float)\nvec4 value() { return vec4(1.0); }\n"
     "#else\nvec4 value() { return vec4(2.0); }\n#endif\n",
     true},
    {"extension_directive", stage::fragment,
     "#extension GL_ARB_gpu_shader5 : enable\n#extension GL_ARB_shading_language_420pack : require\n"
     "#ifdef GL_ARB_gpu_shader5\nvec4 value() { return vec4(1.0, float(__LINE__), 0.0, 0.0); }\n"
     "#else\nvec4 value() { return vec4(2.0); }\n#endif\n",
     true},
    {"error_in_a_dead_branch", stage::fragment,
     "#if 0\n#error not here\n#elif 0\n#error nor here\n#endif\n#ifdef GL_ES\n#error nor on desktop\n#endif\n" ONE_TWO,
     true},
    // Refused by the driver: the library may refuse them too.
    {"error_in_a_live_branch", stage::fragment, "const float a = 1.0;\n\n#if 1\n#error here\n#endif\n" ONE_TWO, false},
    {"reserved_names", stage::fragment, "\n#define GL_ZVL_MINE 1\n" ONE_TWO, false},
    {"undef_of_a_predefined_name", stage::fragment, "\n\n#undef GL_core_profile\n" ONE_TWO, false},
    {"defined_as_a_macro_body_alone", stage::fragment, "#define D defined\n#if D Q\n#endif\n" ONE_TWO, false},
};

// Makes a failing test show the case's name instead of its index.
std::string case_name(const ::testing::TestParamInfo<text_case>& info) { return info.param.name; }

// "0:LINE(COLUMN): ..." of a Mesa log: the first line it names.
std::optional<int> first_line_named(const std::string& log)
{
    // For "0:5(2): ..." the text after "0:" is "5(2): ...", and std::stoi stops at the
    // parenthesis, giving 5. A log without "0:" gives no line, which the caller must check.
    const std::size_t colon = log.find("0:");
    if (colon == std::string::npos)
        return std::nullopt;
    return std::stoi(log.substr(colon + 2));
}

// Holds a one-pixel float target and the macro names of the running compiler. SetUp() leaves the
// vertex array and framebuffer bound, and draw() relies on that without binding them again.
class shader_expansion_gl : public gl_test, public ::testing::WithParamInterface<text_case> {
protected:
    void SetUp() override
    {
        gl_test::SetUp();
        // A fatal assertion in the base only returns from the base's own SetUp(), so it has to be
        // checked here before the GL calls below.
        if (HasFatalFailure())
            return;
        // The gl:: functions can be called only once they are loaded, so this comes before the
        // rest of the setup.
        ASSERT_EQ(gl::load_functions(), 1);
        // The shaders read no vertex attributes, but a core profile still refuses to draw without
        // a bound vertex array.
        gl::glGenVertexArrays(1, &m_vertex_array);
        gl::glBindVertexArray(m_vertex_array);
        gl::glGenRenderbuffers(1, &m_renderbuffer);
        gl::glBindRenderbuffer(GL_RENDERBUFFER, m_renderbuffer);
        // A 32-bit float format keeps values such as 410 from __VERSION__, or line numbers, as
        // they are. A normalised format would clamp them to 1 and hide differences.
        gl::glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA32F, 1, 1);
        gl::glGenFramebuffers(1, &m_framebuffer);
        gl::glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        gl::glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_renderbuffer);
        // Clearing, drawing and reading back would all fail on an incomplete framebuffer, so the
        // test stops here instead of comparing meaningless pixels.
        ASSERT_EQ(gl::glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        gl::glViewport(0, 0, 1, 1);

        GLint count = 0;
        // A core profile has no single extension string, so the names are fetched one by one by
        // index.
        gl::glGetIntegerv(GL_NUM_EXTENSIONS, &count);
        std::vector<std::string> extensions;
        for (GLint i = 0; i < count; ++i)
            extensions.emplace_back(
                reinterpret_cast<const char*>(gl::glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i))));
        // Being listed by the context does not mean that the compiler defines a macro for the
        // name, so the list is only the input to the probe. It gets the same version line as the
        // tested texts, since predefined names can depend on the version.
        m_macros = gl::probe_compiler_macros(k_version, extensions);
    }

    void TearDown() override
    {
        // Goes back to the default framebuffer before deleting the one in use. The fixture's own
        // objects are released first and the base is torn down last, the reverse of SetUp().
        gl::glBindFramebuffer(GL_FRAMEBUFFER, 0);
        gl::glDeleteFramebuffers(1, &m_framebuffer);
        gl::glDeleteRenderbuffers(1, &m_renderbuffer);
        gl::glDeleteVertexArrays(1, &m_vertex_array);
        gl_test::TearDown();
    }

    // The library's text for the GL driver: the header's version line, the
    // text, its macros expanded with the names the compiler defines.
    std::string expanded(const std::string& text, stage where) const
    {
        // Includes stay off because the cases contain none. The file path matters: the test looks
        // for it, followed by a line number, in the text of a refusal.
        preprocessor_options options;
        options.version = k_library_version;
        options.resolve_includes = false;
        options.expand_macros = true;
        options.file_path = "shaders/probe.glsl";
        // The names are kept per stage, so the expansion must use the set of the stage the text
        // will be compiled for.
        options.compiler_macros = where == stage::vertex ? m_macros.vertex : m_macros.fragment;
        std::string out;
        // A text the library refuses ends in an exception here, which the test body catches and
        // turns into a string.
        preprocess_shader(out, text.data(), text.size(), options, nullptr);
        return out;
    }

    // The value the program writes, or the compiler's log of the stage
    // under test.
    struct drawn {
        // Empty when the text did not compile or the program did not link; the log then tells
        // which. When a value is present the log is empty.
        std::optional<std::array<float, 4>> value;
        std::string log;
    };

    drawn draw(const std::string& vertex, const std::string& fragment, stage where) const
    {
        drawn result;
        // Compiles the stage under test alone first, so that the log's line numbers refer to that
        // text and not to the helper stage. A log that isn't empty counts as a refusal, and no
        // program is built.
        result.log = context().shader_compile_errors(where == stage::vertex ? gl_context::shader_stage::vertex
                                                                            : gl_context::shader_stage::fragment,
                                                     where == stage::vertex ? vertex : fragment);
        if (!result.log.empty())
            return result;
        const GLuint program = gl::glCreateProgram();
        const std::pair<GLenum, const std::string*> stages[] = {{GL_VERTEX_SHADER, &vertex},
                                                                {GL_FRAGMENT_SHADER, &fragment}};
        for (const auto& [kind, text] : stages) {
            const GLuint shader = gl::glCreateShader(kind);
            const char* source = text->c_str();
            // With a null length array GL reads the source up to its terminating zero.
            gl::glShaderSource(shader, 1, &source, nullptr);
            gl::glCompileShader(shader);
            gl::glAttachShader(program, shader);
            // An attached shader is only marked for deletion here. It stays usable for linking and
            // goes away with the program.
            gl::glDeleteShader(shader);
        }
        gl::glLinkProgram(program);
        GLint linked = GL_FALSE;
        gl::glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (linked == GL_TRUE) {
            gl::glUseProgram(program);
            // None of the case texts produces -1, so a draw that misses the pixel shows up as (-1,
            // -1, -1, -1) and not as the value left by the previous draw.
            gl::glClearColor(-1.f, -1.f, -1.f, -1.f);
            gl::glClear(GL_COLOR_BUFFER_BIT);
            // Three vertices without any buffer: the vertex stage derives the positions from
            // gl_VertexID.
            gl::glDrawArrays(GL_TRIANGLES, 0, 3);
            std::array<float, 4> value{};
            gl::glReadPixels(0, 0, 1, 1, GL_RGBA, GL_FLOAT, value.data());
            result.value = value;
            // A program in use is deleted only when it stops being current, so it is released
            // before glDeleteProgram.
            gl::glUseProgram(0);
        } else {
            // The compile step has passed by now, so this fixed text separates a mismatch between
            // the stages from a compiler refusal. It names no line.
            result.log = "link failed";
        }
        gl::glDeleteProgram(program);
        return result;
    }

    // Pairs the text with the helper for the other stage: a vertex text needs a fragment stage
    // that relays its value, a fragment text needs a vertex stage that covers the pixel.
    drawn draw_stage(const std::string& text, stage where) const
    {
        if (where == stage::vertex)
            return draw(text, k_passing_fragment, where);
        return draw(k_covering_vertex, text, where);
    }

    // Filled in SetUp() and read by expanded(), so the library works with the names this driver
    // really defines.
    gl::compiler_macros m_macros;

private:
    GLuint m_vertex_array = 0;
    GLuint m_renderbuffer = 0;
    GLuint m_framebuffer = 0;
};

TEST_P(shader_expansion_gl, the_expanded_text_writes_what_the_driver_writes_for_the_text)
{
    const text_case& c = GetParam();
    // The main function goes after the case text, never before it, so that the line numbers inside
    // the text do not shift.
    const std::string text = std::string(c.text) + (c.where == stage::vertex ? k_vertex_main : k_fragment_main);
    const drawn original = draw_stage(k_version + text, c.where);
    // Checks the table against the driver before the library is involved. A driver that treats a
    // text differently from its entry fails here, with its log.
    ASSERT_EQ(original.value.has_value(), c.driver_accepts) << original.log;

    std::string library;
    // The result is assigned inside the lambda, so library stays empty if the call throws. Without
    // an exception, thrown_text() gives "(nothing thrown)", the marker tested below.
    const std::string refusal = thrown_text<std::runtime_error>([&] { library = expanded(text, c.where); });
    if (!c.driver_accepts) {
        // A refusal names the line the driver names.
        if (refusal != "(nothing thrown)") {
            const std::optional<int> line = first_line_named(original.log);
            ASSERT_TRUE(line.has_value()) << original.log;
            EXPECT_NE(refusal.find("shaders/probe.glsl:" + std::to_string(*line) + ": "), std::string::npos)
                << refusal << "\n"
                << original.log;
        }
        // Accepting a text the driver refuses is allowed, and there is no driver value to compare
        // with, so the case ends here either way.
        return;
    }
    ASSERT_EQ(refusal, "(nothing thrown)");
    // A definition left in the output would let the driver do the expansion itself, and equal
    // values would then prove nothing about the library.
    EXPECT_EQ(library.find("#define"), std::string::npos) << library;
    const drawn from_library = draw_stage(library, c.where);
    ASSERT_TRUE(from_library.value.has_value()) << from_library.log << "\n" << library;
    // Compared exactly, without a tolerance: both programs evaluate the same small constants and
    // the float target stores them unrounded.
    EXPECT_EQ(*from_library.value, *original.value) << library;
    expect_no_gl_errors();
}

// Turns the table into separate tests, so one failing text does not stop the rest, and each of
// them gets its own SetUp() with a fresh target and macro probe.
INSTANTIATE_TEST_SUITE_P(texts, shader_expansion_gl, ::testing::ValuesIn(k_cases), case_name);

} // namespace
} // namespace zvl::test
