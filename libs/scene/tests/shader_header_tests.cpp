/*
 * Tests the road from a scene's parameter lists to the shader texts given to the driver. A
 * parameters_builder lays the lists out as one uniform table in the frame_resources, the header
 * generator declares from that table what a text names, a shader_processor converts single texts,
 * and the shader_builder runs the processor over its shader records. The tests share no objects:
 * each sets up its own resources and manager and passes them by reference to the builders, so
 * these must outlive the builders. Lists take effect with build_uniforms, and records are created
 * before compile_shaders rewrites their texts in place. Some tests compare exact strings, while
 * those on the glsl_header_compile fixture compile, link and query programs on a real GL context.
 */
#include "render_test_support.hpp"

#include <zvl/scene/internal/render/fxr_renderer/builders/backend_context.hpp>
#include <zvl/scene/internal/render/fxr_renderer/builders/parameters/parameters_builder.hpp>
#include <zvl/scene/internal/render/fxr_renderer/builders/shaders/glsl3_shader_header_generator.hpp>
#include <zvl/scene/internal/render/fxr_renderer/builders/shaders/shader_builder.hpp>
#include <zvl/test_support/gl_context.hpp>
#include <zvl/test_support/log_recorder.hpp>

#include <zvl/fxr/gl/gl_functions.hpp>
#include <zvl/fxr/gl/gl_loader.hpp>

#include <gtest/gtest.h>

#include <map>
#include <tuple>

namespace {

using namespace zvl;
using test::thrown_text;

// Both back ends put this in front of their header. The statements are guarded by GL_ES, so a
// desktop compiler skips them.
const std::string k_precision = "#ifdef GL_ES\n"
                                "    precision highp float;\n"
                                "    precision mediump int;\n"
                                "    precision mediump sampler2D;\n"
                                "    precision mediump samplerCube;\n"
                                "    precision mediump sampler2DArray;\n"
                                "    precision mediump sampler3D;\n"
                                "#endif\n";

// The scene's usual lists: a global block, a material whose parameter
// repeats one of it, and the two per-draw arrays.
struct scene_lists {
    ::zvl::fxr::frame_resources resources;
    fxr_resources_manager manager;

    // With false no list is added, yet build_uniforms still runs, which gives the scene with an
    // empty table. The builder is local to the constructor: what it built stays in resources and
    // manager, which the tests hand on to generators and contexts.
    explicit scene_lists(bool with_lists = true)
    {
        parameters_builder builder(resources, manager);
        if (with_lists) {
            // The number after a parameter's name is its type, and type t takes t + 1 vec4 slots:
            // 0 is a vec4 of 16 bytes, 1 a mat2x4 of 32, 2 a mat3x4 of 48 and 3 a mat4 of 64. The
            // two mat4 here therefore fill bytes 0 to 127, and u_tint follows at 128.
            builder.add_params_list({"global", {{"zvl_PTR", 3}, {"zvl_PROJ", 3}}, false, 0, 0});
            // The second zvl_PTR gets no slot of its own. If it did, Zeta and all after it would
            // move by 64 bytes and the offsets expected below would no longer hold.
            builder.add_params_list(
                {"material", {{"u_tint", 0}, {"Zeta", 2}, {"zvl_PTR", 3}, {"u_m2", 1}}, false, 0, 0});
            // For an array list the flag is true, the entries stay empty, and the last two values
            // are the element type and the element count. Sixteen mat4 take 1024 bytes, which is
            // why zvl_ANIM_ starts at 224 + 1024 = 1248.
            builder.add_params_list({"zvl_MV_", {}, true, 3, 16});
            builder.add_params_list({"zvl_ANIM_", {}, true, 0, 16});
            // An array of no elements and a list of no entries add nothing to the table, so
            // neither shows up in the expected members.
            builder.add_params_list({"unused_array", {}, true, 0, 0});
            builder.add_params_list({"empty", {}, false, 0, 0});
        }
        builder.build_uniforms();
    }
};

// The scene's table in buffer order, 16 bytes a vec4: zvl_PTR at 0,
// zvl_PROJ at 64, u_tint at 128, Zeta at 144, u_m2 at 192, zvl_MV_ from
// 224 and zvl_ANIM_ from 1248.
const std::string k_all_members = "mat4 zvl_PTR;\n"
                                  "mat4 zvl_PROJ;\n"
                                  "vec4 u_tint;\n"
                                  "mat3x4 Zeta;\n"
                                  "mat2x4 u_m2;\n"
                                  "mat4 zvl_MV_ [16];\n"
                                  "vec4 zvl_ANIM_ [16];\n";
// Bytewise order puts capitals before small letters, so Zeta leads although it is fourth in the
// buffer, and zvl_PROJ comes before zvl_PTR because R sorts before T. The two arrays have no
// marker.
const std::string k_all_markers = "#define ZVL_HAS_PARAM_Zeta\n"
                                  "#define ZVL_HAS_PARAM_u_m2\n"
                                  "#define ZVL_HAS_PARAM_u_tint\n"
                                  "#define ZVL_HAS_PARAM_zvl_PROJ\n"
                                  "#define ZVL_HAS_PARAM_zvl_PTR\n";
// Under std140 a vec4 and each column of a mat2x4, mat3x4 or mat4 takes exactly 16 bytes. Members
// built from these follow one another without hidden padding, so a gap of n vec4 moves the next
// member by exactly 16 * n bytes.
const std::string k_gl_block = "layout(std140) uniform fxr_global\n{\n";
const std::string k_metal_block = "layout( set = 0, binding = 0 ) uniform u_global_data\n{\n";

// A text gets the members it names, through the predefined macros too, at
// the offsets of the buffer (the uniforms before each one as vec4
// padding), and the markers it tests, ordered bytewise; nothing when it
// names none. A text that pastes tokens may form any name.
TEST(glsl3_shader_header, declares_what_the_text_names_at_the_offsets_of_the_buffer)
{
    struct text_case {
        const char* text;
        std::string members; // empty: no block
        std::string markers;
    };
    // A gap is named after the byte offset where it starts and sized in vec4. For u_tint alone
    // that is zvl_gap_0 with 128 / 16 = 8 elements. zvl_MVP stands for zvl_PTR, zvl_PROJ and
    // zvl_MV_, so the first two end at 128 and the gap up to 224 is (224 - 128) / 16 = 6.
    // zvl_ANIMKEY reads zvl_ANIM_ at 1248, hence 78. Neighbours such as u_tint, Zeta and u_m2 need
    // no gap between them, and nothing is declared after the last named member.
    const text_case cases[] = {
        {"void main() { frag_color = vec4(1.0); }\n", "", ""},
        {"frag_color = u_tint * 2.0;\n", "vec4 zvl_gap_0 [8];\nvec4 u_tint;\n", ""},
        {"gl_Position = zvl_MVP * p;\n", "mat4 zvl_PTR;\nmat4 zvl_PROJ;\nvec4 zvl_gap_128 [6];\nmat4 zvl_MV_ [16];\n",
         ""},
        {"float k = zvl_ANIMKEY;\n", "vec4 zvl_gap_0 [78];\nvec4 zvl_ANIM_ [16];\n", ""},
        // A member named in a comment costs a declaration, nothing more.
        {"// u_m2 and Zeta\nvec4 c = u_tint;\n", "vec4 zvl_gap_0 [8];\nvec4 u_tint;\nmat3x4 Zeta;\nmat2x4 u_m2;\n", ""},
        // Numbers are not names: 2u_tint is a number with a suffix, 1e5 one
        // with an exponent.
        {"float a = 2u_tint + 1e5 + 0.5u_m2;\n", "", ""},
        {"#ifdef ZVL_HAS_PARAM_zvl_PTR\n#endif\n#if defined(ZVL_HAS_PARAM_Zeta) || "
         "defined(ZVL_HAS_PARAM_zvl_MV_) || defined(ZVL_HAS_PARAM_absent)\n#endif\n",
         "", "#define ZVL_HAS_PARAM_Zeta\n#define ZVL_HAS_PARAM_zvl_PTR\n"},
        {"#ifdef ZVL_HAS_PARAM_u_tint\nc = u_tint;\n#endif\n", "vec4 zvl_gap_0 [8];\nvec4 u_tint;\n",
         "#define ZVL_HAS_PARAM_u_tint\n"},
        {"#define P(n) u_##n\nc = P(tint);\n", k_all_members, k_all_markers},
    };
    scene_lists lists;
    // The last argument picks the dialect: 0 gives the GL block, 1 the Metal one. Each case runs
    // through both, since members, gaps and markers must agree and just the opening of the block
    // may differ.
    glsl3_shader_header_generator gl(lists.resources, lists.manager, nullptr, 0);
    glsl3_shader_header_generator metal(lists.resources, lists.manager, nullptr, 1);
    for (const text_case& c : cases) {
        const std::string gl_block = c.members.empty() ? "" : k_gl_block + c.members + "};\n";
        const std::string metal_block = c.members.empty() ? "" : k_metal_block + c.members + "};\n";
        EXPECT_EQ(gl.declarations(c.text), gl_block + c.markers) << c.text;
        EXPECT_EQ(metal.declarations(c.text), metal_block + c.markers) << c.text;
    }
    // The header text does not depend on the scene's parameters. The draw number is a plain
    // uniform for GL, while for Metal it sits in a block of its own at binding 1, next to the
    // parameter block at binding 0.
    EXPECT_EQ(gl.header_text(), k_precision + "uniform uint fxr_DrawID;\n");
    EXPECT_EQ(metal.header_text(),
              k_precision + "layout( set = 0, binding = 1 ) uniform u_draw_id\n{\n\tuint fxr_DrawID;\n};\n");
}

// The padding never takes a parameter's name, and a scene whose table
// grows (a later build) is declared from the grown table.
TEST(glsl3_shader_header, padding_takes_no_parameter_name_and_follows_a_grown_table)
{
    ::zvl::fxr::frame_resources resources;
    fxr_resources_manager manager;
    parameters_builder builder(resources, manager);
    // zvl_gap_0 lies at 0, zvl_gap__x at 16 with 32 bytes, and u_a at 48. One parameter begins
    // with zvl_gap_ and another with zvl_gap__, so the padding prefix has to grow to three
    // underscores before no parameter begins with it.
    builder.add_params_list({"m", {{"zvl_gap_0", 0}, {"zvl_gap__x", 1}, {"u_a", 0}}, false, 0, 0});
    builder.build_uniforms();
    glsl3_shader_header_generator gl(resources, manager, nullptr, 0);
    EXPECT_EQ(gl.declarations("u_a"), k_gl_block + "vec4 zvl_gap___0 [3];\nvec4 u_a;\n};\n");
    // A parameter that merely looks like padding is declared under its own name when the text
    // names it. The real gap then starts behind it at 16 and spans (48 - 16) / 16 = 2 vec4.
    EXPECT_EQ(gl.declarations("zvl_gap_0 u_a"),
              k_gl_block + "vec4 zvl_gap_0;\nvec4 zvl_gap___16 [2];\nvec4 u_a;\n};\n");

    // The new mat4 is appended behind the old table, which ends at 64, so u_b needs a gap of 4.
    // The generator made before this build must see it, so it may not keep a copy of the table
    // from its construction.
    builder.add_params_list({"n", {{"u_b", 3}}, false, 0, 0});
    builder.build_uniforms();
    EXPECT_EQ(gl.declarations("u_b"), k_gl_block + "vec4 zvl_gap___0 [4];\nmat4 u_b;\n};\n");
}

// What a text costs does not grow with what the scene declares: the same
// text in a scene of ten parameters and in one of twenty thousand is
// charged the same bytes but for the padding's count, and every byte the
// conversion keeps is charged to the load's bound, declarations included.
TEST(glsl3_shader_header, a_text_is_charged_what_it_names_not_what_the_scene_declares)
{
    const std::string text = "layout(location = 0) out vec4 frag_color;\n"
                             "void main() {\n"
                             "#ifdef ZVL_HAS_PARAM_u_p9\n"
                             "    frag_color = u_p7 + zvl_ANIMKEY;\n"
                             "#endif\n"
                             "}\n";
    std::vector<std::size_t> charged;
    std::vector<std::string> converted;
    // u_p7 lies at 7 * 16 = 112 in both scenes and ends at 128, while zvl_ANIM_ starts at count *
    // 16. The gap between them is count - 8 vec4: 2 for ten parameters and 19992 for twenty
    // thousand.
    for (std::size_t count : {10, 20000}) {
        ::zvl::fxr::frame_resources resources;
        fxr_resources_manager manager;
        fxr_backend_context context(interfaces::render_backend_type::opengl, resources, manager, nullptr);
        params_list_description list{"m", {}, false, 0, 0};
        for (std::size_t i = 0; i < count; ++i)
            list.entries.push_back({"u_p" + std::to_string(i), 0});
        context.get_parameters_builder().add_params_list(list);
        context.get_parameters_builder().add_params_list({"zvl_ANIM_", {}, true, 0, 16});
        context.get_parameters_builder().build_uniforms();
        shader_include_cache includes;
        preprocessor_options options;
        // The include cache also carries the count of bytes charged to a load. A new one in each
        // round starts that count afresh, so the two scenes can be compared.
        options.includes = &includes;
        options.file_path = "shaders/m.frag";
        shader_processor& processor = context.get_shader_processor();
        // The steps of the shader builder: each text converted, then the
        // block the load's texts share.
        std::string out = processor.process("m", text, 1, nullptr, options);
        const std::string block = processor.header_generator()->shared_block({out});
        // Writes the shared block into out itself. The size compared next is therefore that of the
        // finished text, and the equality shows that conversion and block were each charged, and
        // charged once.
        processor.header_generator()->declare_block(out, block, nullptr, options);
        EXPECT_EQ(includes.text_appended(), out.size()) << count;
        charged.push_back(includes.text_appended());
        converted.push_back(out);
    }
    EXPECT_EQ(charged[1], charged[0] + 4); // "19992" against "2"
    const std::string block = "layout(std140) uniform fxr_global\n{\nvec4 zvl_gap_0 [7];\nvec4 u_p7;\n";
    const std::string rest = "vec4 zvl_ANIM_ [16];\n};\n#define ZVL_HAS_PARAM_u_p9\n";
    EXPECT_NE(converted[0].find(block + "vec4 zvl_gap_128 [2];\n" + rest), std::string::npos) << converted[0];
    EXPECT_NE(converted[1].find(block + "vec4 zvl_gap_128 [19992];\n" + rest), std::string::npos);
}

// A scene without parameters gets no block at all: "{" "};" does not
// compile anywhere.
TEST(glsl3_shader_header, omits_the_block_when_the_scene_has_no_parameters)
{
    scene_lists lists(false);
    glsl3_shader_header_generator gl(lists.resources, lists.manager, nullptr, 0);
    // The text names a parameter, a predefined macro and a marker, and holds the pasting operator
    // that otherwise brings in the whole table. With an empty table each of these must still give
    // an empty string.
    EXPECT_EQ(gl.declarations("u_tint zvl_MVP ZVL_HAS_PARAM_u_tint ##"), "");
}

// One vertex text serves both kinds of scene. With u_tint in the table the marker selects the
// branch that reads the parameters; without it the other branch uses just fxr_DrawID, so the
// header's draw number is compiled too.
const char* k_vertex = "layout(location = 0) in vec2 a_position;\n"
                       "void main() {\n"
                       "#ifdef ZVL_HAS_PARAM_u_tint\n"
                       "    gl_Position = zvl_MVP * vec4(a_position, 0.0, 1.0) + u_tint * zvl_ANIMKEY;\n"
                       "#else\n"
                       "    gl_Position = vec4(a_position, float(fxr_DrawID), 1.0);\n"
                       "#endif\n"
                       "}\n";
const char* k_fragment = "layout(location = 0) out vec4 frag_color;\n"
                         "void main() { frag_color = vec4(1.0, 0.5, 0.25, 1.0); }\n";

// Runs on the GL context of test::gl_test. converted() takes two sources through a full create and
// compile of a shader record, and link() turns the resulting pair into a program that the calling
// test owns and must delete.
class glsl_header_compile : public test::gl_test {
protected:
    // The texts of one program as a load converts them.
    static std::pair<std::string, std::string> converted(bool with_lists, const char* vertex, const char* fragment)
    {
        scene_lists lists(with_lists);
        fxr_backend_context context(interfaces::render_backend_type::opengl, lists.resources, lists.manager, nullptr);
        material_description d;
        d.name = "s";
        d.vertex_source = vertex;
        d.fragment_source = fragment;
        context.get_shader_builder().create_shader(d);
        context.get_shader_builder().compile_shaders();
        // The resources are new, so the one record created above is at index 0. Its texts are
        // copied out as strings because the lists and the context end with this function.
        const ::zvl::fxr::shader_info& record = lists.resources.shaders.at(0);
        return {record.vertex_shader.str(), record.fragment_shader.str()};
    }

    // The linked program, or 0 with a failure.
    static GLuint link(const std::pair<std::string, std::string>& texts)
    {
        const GLuint program = gl::glCreateProgram();
        const std::pair<GLenum, const std::string*> stages[] = {{GL_VERTEX_SHADER, &texts.first},
                                                                {GL_FRAGMENT_SHADER, &texts.second}};
        for (const auto& [kind, text] : stages) {
            const GLuint shader = gl::glCreateShader(kind);
            const char* source = text->c_str();
            gl::glShaderSource(shader, 1, &source, nullptr);
            gl::glCompileShader(shader);
            gl::glAttachShader(program, shader);
            // GL merely marks an attached shader for deletion and frees it when the program goes,
            // so the loop leaves nothing to clean up and the link below still has both stages.
            gl::glDeleteShader(shader);
        }
        gl::glLinkProgram(program);
        GLint linked = 0;
        gl::glGetProgramiv(program, GL_LINK_STATUS, &linked);
        // The compile status is not queried: a stage that did not compile makes the link fail, so
        // both kinds of error end here. The two texts are printed along with the log, as its
        // messages refer to positions in the converted source.
        if (linked != GL_TRUE) {
            char log[2048] = {};
            gl::glGetProgramInfoLog(program, sizeof log, nullptr, log);
            ADD_FAILURE() << log << "\n" << texts.first << "\n" << texts.second;
            gl::glDeleteProgram(program);
            return 0;
        }
        return program;
    }
};

// Every header, with and without parameters, followed by a small shader,
// compiles and links on the driver and compiles through the Metal road's
// GLSL compiler.
TEST_F(glsl_header_compile, header_and_shader_compile_as_glsl_410_and_under_vulkan_rules)
{
    ASSERT_EQ(gl::load_functions(), 1);
    for (bool with_lists : {true, false}) {
        scene_lists lists(with_lists);
        // link() returns 0 after a failure it has already reported. The test goes on to the Metal
        // half regardless, since glDeleteProgram ignores 0.
        const GLuint program = link(converted(with_lists, k_vertex, k_fragment));
        EXPECT_NE(program, 0u) << with_lists;
        gl::glDeleteProgram(program);

        fxr_backend_context metal(interfaces::render_backend_type::metal, lists.resources, lists.manager, nullptr);
        shader_processor& processor = metal.get_shader_processor();
        processor.begin_compilation();
        for (auto [stage, body] : {std::pair{0, k_vertex}, std::pair{1, k_fragment}}) {
            std::string msl;
            // Stage 0 is the vertex and 1 the fragment text. If process throws, msl stays empty
            // and the prefix check below fails as well; rfind with position 0 looks at the start
            // of the string and nowhere else.
            EXPECT_NO_THROW(msl = processor.process("s", body, stage, nullptr, {})) << with_lists << stage;
            EXPECT_EQ(msl.rfind("//ZVLMetal", 0), 0u);
        }
        processor.end_compilation();
    }
}

// The driver places each member a program declares where the buffer holds
// it, and its stages, naming different parameters, declare the one block
// alike: programs naming different parts of the block read one buffer
// alike.
TEST_F(glsl_header_compile, each_program_reads_its_members_at_the_offsets_of_the_buffer)
{
    ASSERT_EQ(gl::load_functions(), 1);
    // converted() builds its own scene_lists from the same lists, so the table read here has the
    // same layout as the one the programs were declared from.
    scene_lists lists;
    // The buffer's slots, as the GL back end lays the table out.
    std::map<std::string, GLint> slots;
    GLint offset = 0;
    for (const ::zvl::fxr::uniform_info& uniform : lists.resources.uniforms) {
        slots[uniform.name] = offset;
        // This sums the sizes independently of the generator, 16 * (type + 1) bytes an entry. Each
        // array element is an entry under its indexed name, so zvl_MV_[0] lands at 224 and
        // zvl_ANIM_[0] at 224 + 16 * 64 = 1248.
        offset += 16 * static_cast<GLint>(uniform.type + 1);
    }
    const char* vertex = "layout(location = 0) in vec2 a_position;\n"
                         "void main() { gl_Position = zvl_MVP * vec4(a_position, 0.0, 1.0); }\n";
    // Each row pairs a fragment statement with the members to look up besides those of the vertex
    // stage. GL reports an array through its first element, so zvl_ANIM_[0] is looked up even
    // where the statement reads element 3 or 15.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"frag_color = u_tint;", {"u_tint"}},
        {"frag_color = Zeta * u_tint.xyz + u_m2 * u_tint.xy;", {"u_tint", "Zeta", "u_m2"}},
        {"frag_color = zvl_ANIM_[3] + zvl_ANIMKEY * u_tint;", {"u_tint", "zvl_ANIM_[0]"}},
        {"frag_color = zvl_MV_[2][1] + zvl_ANIM_[15];", {"zvl_ANIM_[0]"}},
    };
    for (const auto& [statement, members] : cases) {
        const std::string fragment =
            std::string("layout(location = 0) out vec4 frag_color;\nvoid main() { ") + statement + " }\n";
        // The vertex stage names the matrices and most fragments name other members. GL refuses to
        // link two stages that declare a block of one name differently, so a successful link
        // already shows that both received the same block.
        const GLuint program = link(converted(true, vertex, fragment.c_str()));
        ASSERT_NE(program, 0u) << statement;
        std::vector<std::string> named = {"zvl_PTR", "zvl_PROJ", "zvl_MV_[0]"}; // the vertex stage's
        named.insert(named.end(), members.begin(), members.end());
        for (const std::string& name : named) {
            const char* names[] = {name.c_str()};
            GLuint index = GL_INVALID_INDEX;
            gl::glGetUniformIndices(program, 1, names, &index);
            // An unknown name leaves the index invalid, and asking for the offset of an invalid
            // index would raise a GL error. The assertion therefore stops the test before that
            // query.
            ASSERT_NE(index, GL_INVALID_INDEX) << statement << " " << name;
            GLint at = -1;
            gl::glGetActiveUniformsiv(program, 1, &index, GL_UNIFORM_OFFSET, &at);
            EXPECT_EQ(at, slots.at(name)) << statement << " " << name;
        }
        gl::glDeleteProgram(program);
    }
    EXPECT_TRUE(context().take_errors().empty());
}

TEST(shader_processor, passes_generated_metal_through_and_compiles_anything_else)
{
    scene_lists lists;
    fxr_backend_context metal(interfaces::render_backend_type::metal, lists.resources, lists.manager, nullptr);
    shader_processor& processor = metal.get_shader_processor();
    processor.begin_compilation();
    // The first line marks the text as finished Metal source, so the rest comes back unread even
    // though it is no GLSL. The text below lacks the last letter of the mark, is compiled as GLSL,
    // and fails because it is a lone comment without a main.
    const std::string generated = "//ZVLMetal\nnot glsl";
    EXPECT_EQ(processor.process("s", generated, 1, nullptr, {}), generated);
    EXPECT_THROW(processor.process("s", "//ZVLMeta", 1, nullptr, {}), std::runtime_error);
    processor.end_compilation();

    fxr_backend_context gl(interfaces::render_backend_type::opengl, lists.resources, lists.manager, nullptr);
    // The GL road adds nothing that depends on the stage: one source gives the same text as vertex
    // and as fragment shader.
    EXPECT_EQ(gl.get_shader_processor().process("s", "void main() {}\n", 0, nullptr, {}),
              gl.get_shader_processor().process("s", "void main() {}\n", 1, nullptr, {}));
}

// The name also goes into both paths, so recorded calls and error messages show which material and
// stage they belong to. A define is written as its name, a space and its value.
material_description material(const std::string& name, int topology = 0)
{
    material_description d;
    d.name = name;
    d.vertex_source = k_vertex;
    d.fragment_source = k_fragment;
    d.vertex_path = "shaders/" + name + ".vert";
    d.fragment_path = "shaders/" + name + ".frag";
    d.topology = topology;
    d.defines = {"USE_TINT 1"};
    return d;
}

TEST(shader_builder, fills_records_from_material_descriptions)
{
    test::log_recorder log;
    ::zvl::fxr::frame_resources resources;
    fxr_resources_manager manager;
    fxr_backend_context context(interfaces::render_backend_type::opengl, resources, manager, nullptr);
    shader_builder& builder = context.get_shader_builder();
    // Pairs of the topology a material gives and the one its record must hold. The last pair shows
    // that an unknown value such as 7 falls back to 3, the same as for 0.
    const std::pair<int, std::uint32_t> topologies[] = {{0, 3}, {1, 4}, {2, 1}, {3, 0}, {7, 3}};
    for (auto [topology, expected] : topologies) {
        material_description d = material("m", topology);
        d.ztest = true;
        d.blend = 8;
        d.samplers = {{"u_tex", 4}};
        // The returned handler is the index of the new record in resources.shaders. The fifth
        // record of the loop therefore has id 4, the one looked for in the log.
        const std::uint32_t handler = builder.create_shader(d);
        const ::zvl::fxr::shader_info& record = resources.shaders[handler];
        EXPECT_EQ(record.topology, expected) << topology;
        EXPECT_EQ(record.depth_test, 2u);
        EXPECT_EQ(record.blend_mode, 8u);
        EXPECT_TRUE(record.cull_back_faces);
        EXPECT_TRUE(record.color_write);
        ASSERT_EQ(record.samplers.size(), 1u);
        EXPECT_EQ(record.samplers[0].texture, 4u);
    }
    EXPECT_EQ(log.count(severity_level::info, "material_builder", "shader m fxr resources created. id: 4"), 1u);
    material_description bad = material("bad");
    // 8 was accepted above and 9 is the first value refused, so this pins the upper end of the
    // range.
    bad.blend = 9;
    EXPECT_THROW(builder.create_shader(bad), std::runtime_error);

    builder.add_sampler(0, {"u_second", 5});
    builder.add_sampler(0, {"u_third", 6});
    // The second argument is a position, not a texture. Record 0 holds u_tex, u_second and u_third
    // at this point, so removing position 1 drops u_second and u_third moves into its place.
    builder.remove_sampler(0, 1);
    ASSERT_EQ(resources.shaders[0].samplers.size(), 2u);
    EXPECT_EQ(resources.shaders[0].samplers[1].name, "u_third");
}

// A processor that records the calls it gets.
class recording_processor final : public shader_processor {
public:
    std::string process(const std::string& name, const std::string& source, int stage, resource_context*,
                        const preprocessor_options& options) override
    {
        // The call is recorded before the check for failure, so a conversion that throws still
        // appears in the list. Of the defines just the first is recorded.
        calls.push_back(name + " " + std::to_string(stage) + " " + options.file_path + " " +
                        (options.defines.empty() ? "" : options.defines[0]));
        if (name == fail_on && stage == 1)
            throw std::runtime_error("cannot compile " + name);
        // Six characters are enough to tell a converted text from its source. k_vertex and
        // k_fragment both begin with "layout", so both become "processed layout", which the tests
        // on shared texts make use of.
        return "processed " + source.substr(0, 6);
    }
    void begin_compilation() override { calls.push_back("begin"); }
    void end_compilation() override { calls.push_back("end"); }

    std::vector<std::string> calls;
    std::string fail_on;
};

// The smallest context a shader_builder can run with: real parameter and shader builders around
// the recording processor. The other accessors throw std::logic_error, which the tests that expect
// a std::runtime_error would not mistake for the failure they provoke.
class processor_context final : public backend_context {
public:
    processor_context(::zvl::fxr::frame_resources& resources, fxr_resources_manager& manager)
        : m_parameters(resources, manager), m_shaders(resources, *this, nullptr)
    {}
    parameters_builder& get_parameters_builder() override { return m_parameters; }
    mesh_builder& get_mesh_builder() override { throw std::logic_error("unused"); }
    shader_builder& get_shader_builder() override { return m_shaders; }
    textures_builder& get_textures_builder() override { throw std::logic_error("unused"); }
    passes_builder& get_passes_builder() override { throw std::logic_error("unused"); }
    render_commands_encoders_aggregate& get_commands_aggregate() override { throw std::logic_error("unused"); }
    morph_builder& get_morph_builder() override { throw std::logic_error("unused"); }
    shader_processor& get_shader_processor() override { return processor; }
    interfaces::render_backend_type get_backend_type() const override
    {
        return interfaces::render_backend_type::opengl;
    }

    // Declared ahead of the builders, so it is constructed before m_shaders, which receives *this,
    // and is destroyed after it.
    recording_processor processor;

private:
    parameters_builder m_parameters;
    shader_builder m_shaders;
};

TEST(shader_builder, converts_every_record_vertex_then_fragment_and_always_ends_the_series)
{
    ::zvl::fxr::frame_resources resources;
    fxr_resources_manager manager;
    processor_context context(resources, manager);
    shader_builder& builder = context.get_shader_builder();
    // Even with no records the series is opened and closed.
    builder.compile_shaders();
    EXPECT_EQ(context.processor.calls, (std::vector<std::string>{"begin", "end"}));

    builder.create_shader(material("a"));
    builder.create_shader(material("b"));
    builder.create_shader(material("c"));
    // Drops the begin and end of the empty run, as the list is compared as a whole below.
    context.processor.calls.clear();
    context.processor.fail_on = "b";
    EXPECT_THROW(builder.compile_shaders(), std::runtime_error);
    EXPECT_EQ(context.processor.calls,
              (std::vector<std::string>{"begin", "a 0 shaders/a.vert USE_TINT 1", "a 1 shaders/a.frag USE_TINT 1",
                                        "b 0 shaders/b.vert USE_TINT 1", "b 1 shaders/b.frag USE_TINT 1", "end"}));
    // Each result is written to its record as soon as it is made and nothing is rolled back. After
    // the failure a is converted, b is converted in its vertex stage alone, and c, which was never
    // reached, still has its sources.
    EXPECT_EQ(resources.shaders[0].fragment_shader, "processed layout");
    EXPECT_EQ(resources.shaders[1].vertex_shader, "processed layout"); // converted before the failure
    EXPECT_EQ(resources.shaders[1].fragment_shader, k_fragment);
    EXPECT_EQ(resources.shaders[2].vertex_shader, k_vertex);
}

// Records made from one description (the materials that name one shader)
// are converted once and keep one text per stage; the other defines make
// another conversion, which shares the text when it is the same.
TEST(shader_builder, records_of_one_shader_are_converted_once_and_share_the_text)
{
    ::zvl::fxr::frame_resources resources;
    fxr_resources_manager manager;
    processor_context context(resources, manager);
    shader_builder& builder = context.get_shader_builder();
    const material_description shared = material("s");
    for (int i = 0; i < 3; ++i)
        builder.create_shader(shared);
    material_description other_defines = shared;
    other_defines.defines = {"USE_TINT 0"};
    builder.create_shader(other_defines);

    builder.compile_shaders();
    EXPECT_EQ(context.processor.calls,
              (std::vector<std::string>{"begin", "s 0 shaders/s.vert USE_TINT 1", "s 1 shaders/s.frag USE_TINT 1",
                                        "s 0 shaders/s.vert USE_TINT 0", "s 1 shaders/s.frag USE_TINT 0", "end"}));
    // Two sets of defines times two stages make 4 conversions for the 4 records. Without the reuse
    // there would be 8.
    EXPECT_EQ(builder.converted_texts(), 4u);
    for (std::size_t i : {1, 2}) {
        EXPECT_TRUE(resources.shaders[i].vertex_shader.shares(resources.shaders[0].vertex_shader)) << i;
        EXPECT_TRUE(resources.shaders[i].fragment_shader.shares(resources.shaders[0].fragment_shader)) << i;
    }
    // This processor converts both alike.
    EXPECT_TRUE(resources.shaders[3].vertex_shader.shares(resources.shaders[0].vertex_shader));
    EXPECT_EQ(resources.shaders[3].fragment_shader, "processed layout");
}

// Variants of one shader, each its own define: those whose define the text
// never reads become the same text without macros, kept once and charged
// to the load once, so that the back end builds one program for them; a
// variant that reads its define is a text of its own.
TEST(shader_builder, variants_that_expand_alike_share_one_text)
{
    ::zvl::fxr::frame_resources resources;
    fxr_resources_manager manager;
    fxr_backend_context context(interfaces::render_backend_type::opengl, resources, manager, nullptr);
    shader_builder& builder = context.get_shader_builder();
    const ::zvl::fxr::shader_text fragment("#ifdef VARIANT_3\n#define RED 0.5\n#else\n#define RED 1.0\n#endif\n"
                                           "layout(location = 0) out vec4 frag_color;\n"
                                           "void main() { frag_color = vec4(RED, 0.5, 0.25, 1.0); }\n");
    for (int i = 0; i < 4; ++i) {
        material_description d = material("v");
        d.fragment_source = fragment;
        d.defines = {"VARIANT_" + std::to_string(i)};
        builder.create_shader(d);
    }
    builder.compile_shaders();
    // This counts conversions, not kept texts: 4 variants times 2 stages were all run, as their
    // defines differ. What remains is one vertex text and two fragment texts.
    EXPECT_EQ(builder.converted_texts(), 8u);
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_TRUE(resources.shaders[i].vertex_shader.shares(resources.shaders[0].vertex_shader)) << i;
        EXPECT_TRUE(resources.shaders[i].fragment_shader.shares(resources.shaders[0].fragment_shader)) << i;
    }
    EXPECT_TRUE(resources.shaders[3].vertex_shader.shares(resources.shaders[0].vertex_shader));
    EXPECT_FALSE(resources.shaders[3].fragment_shader.shares(resources.shaders[0].fragment_shader));
    // Variant 0 does not define VARIANT_3 and so takes RED as 1.0, while variant 3 takes 0.5. The
    // literals in the final texts show that the macro was replaced and not just removed.
    const std::string& common = resources.shaders[0].fragment_shader.str();
    const std::string& own = resources.shaders[3].fragment_shader.str();
    EXPECT_EQ(common.rfind("#version 410 core\n", 0), 0u);
    for (const std::string* text : {&common, &own}) {
        EXPECT_EQ(text->find("#define"), std::string::npos);
        EXPECT_EQ(text->find("#if"), std::string::npos);
        EXPECT_EQ(text->find("RED"), std::string::npos);
    }
    EXPECT_NE(common.find("frag_color = vec4(1.0, 0.5, 0.25, 1.0);"), std::string::npos);
    EXPECT_NE(own.find("frag_color = vec4(0.5, 0.5, 0.25, 1.0);"), std::string::npos);
}

// The shaders of one load share its bound on expansion: variants of a
// 7.5 MiB text (each expansion under the bound of one shader) convert until
// the next would take the load's expansions past 8 MiB, which makes the
// load fail.
TEST(shader_builder, expansions_of_one_load_together_are_bounded)
{
    std::string big = "layout(location = 0) out vec4 frag_color;\n";
    // 15 << 19 is 7864320 bytes, or 7.5 MiB. VARIANT is replaced by a single digit, which shortens
    // a line from 53 bytes to 29, so the text stays well over half its size after expansion.
    while (big.size() < (std::size_t{15} << 19))
        big += "pad(VARIANT);pad(VARIANT);pad(VARIANT);pad(VARIANT);\n";
    const ::zvl::fxr::shader_text fragment(big);
    ::zvl::fxr::frame_resources resources;
    fxr_resources_manager manager;
    fxr_backend_context context(interfaces::render_backend_type::opengl, resources, manager, nullptr);
    shader_builder& builder = context.get_shader_builder();
    std::size_t converted = 0;
    std::string refused;
    for (int i = 0; i < 8 && (refused.empty() || refused == "(nothing thrown)"); ++i) {
        // Another build of the same records, and one more.
        for (::zvl::fxr::shader_info& record : resources.shaders) {
            // compile_shaders replaced these texts with converted ones, so the sources are put
            // back before the next pass. Pass i then converts i + 1 variants from scratch, and
            // converted ends as the largest number that fitted in one load.
            record.vertex_shader = k_vertex;
            record.fragment_shader = fragment;
        }
        material_description d = material("m");
        d.fragment_source = fragment;
        d.defines = {"VARIANT " + std::to_string(i)};
        builder.create_shader(d);
        // thrown_text gives "(nothing thrown)" when the call succeeds, which is the value the loop
        // condition takes as leave to go on. Any other text is the refusal and ends the loop.
        refused = thrown_text<std::runtime_error>([&] { builder.compile_shaders(); });
        if (refused == "(nothing thrown)")
            ++converted;
    }
    EXPECT_EQ(refused, "At libs/renderer_common/zvl/renderer_common/internal/shader_preprocessor:165. "
                       "Shader texts of the effect with their macros expanded exceed 8 MiB: shaders/m.frag");
    // Each expansion is more than half of its file: at most two fit.
    EXPECT_GE(converted, 1u);
    EXPECT_LE(converted, 2u);
}

} // namespace
