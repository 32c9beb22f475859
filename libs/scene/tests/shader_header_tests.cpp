#include "render_test_support.hpp"

#include <zvl/scene/internal/render/fxr_renderer/builders/backend_context.hpp>
#include <zvl/scene/internal/render/fxr_renderer/builders/parameters/parameters_builder.hpp>
#include <zvl/scene/internal/render/fxr_renderer/builders/shaders/glsl3_shader_header_generator.hpp>
#include <zvl/scene/internal/render/fxr_renderer/builders/shaders/shader_builder.hpp>
#include <zvl/test_support/gl_context.hpp>
#include <zvl/test_support/log_recorder.hpp>

#include <zvl/fxr/gl/gl_loader.hpp>

#include <gtest/gtest.h>

namespace {

using namespace zvl;
using test::thrown_text;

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

    explicit scene_lists(bool with_lists = true)
    {
        parameters_builder builder(resources, manager);
        if (with_lists) {
            builder.add_params_list({"global", {{"zvl_PTR", 3}, {"zvl_PROJ", 3}}, false, 0, 0});
            builder.add_params_list(
                {"material", {{"u_tint", 0}, {"Zeta", 2}, {"zvl_PTR", 3}, {"u_m2", 1}}, false, 0, 0});
            builder.add_params_list({"zvl_MV_", {}, true, 3, 16});
            builder.add_params_list({"zvl_ANIM_", {}, true, 0, 16});
            builder.add_params_list({"unused_array", {}, true, 0, 0});
            builder.add_params_list({"empty", {}, false, 0, 0});
        }
        builder.build_uniforms();
    }
};

TEST(glsl3_shader_header, declares_each_uniform_once_arrays_whole_and_markers_sorted)
{
    scene_lists lists;
    glsl3_shader_header_generator gl(lists.resources, lists.manager, nullptr, 0);
    const std::string members = "mat4 zvl_PTR;\n"
                                "mat4 zvl_PROJ;\n"
                                "vec4 u_tint;\n"
                                "mat3x4 Zeta;\n"
                                "mat2x4 u_m2;\n"
                                "mat4 zvl_MV_ [16];\n"
                                "vec4 zvl_ANIM_ [16];\n";
    const std::string markers = "#define ZVL_HAS_PARAM_Zeta\n"
                                "#define ZVL_HAS_PARAM_u_m2\n"
                                "#define ZVL_HAS_PARAM_u_tint\n"
                                "#define ZVL_HAS_PARAM_zvl_PROJ\n"
                                "#define ZVL_HAS_PARAM_zvl_PTR\n";
    EXPECT_EQ(gl.header_text(), k_precision +
                                    "uniform uint fxr_DrawID;\n"
                                    "layout(std140) uniform fxr_global\n{\n" +
                                    members + "};\n" + markers);

    glsl3_shader_header_generator metal(lists.resources, lists.manager, nullptr, 1);
    EXPECT_EQ(metal.header_text(), k_precision +
                                       "layout( set = 0, binding = 1 ) uniform u_draw_id\n{\n\tuint fxr_DrawID;\n};\n"
                                       "layout( set = 0, binding = 0 ) uniform u_global_data\n{\n" +
                                       members + "};\n" + markers);
}

TEST(glsl3_shader_header, starts_with_the_version_and_the_predefined_macros)
{
    scene_lists lists;
    glsl3_shader_header_generator gl(lists.resources, lists.manager, nullptr, 0);
    const std::string header = gl.generate("s", "", 0, nullptr, {});
    EXPECT_EQ(header.rfind("#version 410 core\n", 0), 0u) << header;
    size_t at = 0;
    for (const char* define : {"#define zvl_ANIM zvl_ANIM_[fxr_DrawID]", "#define zvl_ANIMKEY float(zvl_ANIM.x)",
                               "#define zvl_MV zvl_MV_[fxr_DrawID]", "#define zvl_MVP (zvl_PTR * zvl_PROJ * zvl_MV)",
                               "#define FXR", "#define ZVL_OS_LINUX"}) {
        const size_t found = header.find(define, at);
        ASSERT_NE(found, std::string::npos) << define << "\n" << header;
        at = found;
    }
    EXPECT_EQ(header.find("MACOS"), std::string::npos);
    glsl3_shader_header_generator metal(lists.resources, lists.manager, nullptr, 1);
    EXPECT_EQ(metal.generate("s", "", 1, nullptr, {}).rfind("#version 450\n", 0), 0u);

    glsl3_shader_header_generator bad(lists.resources, lists.manager, nullptr, 2);
    EXPECT_EQ(thrown_text<std::runtime_error>([&] { bad.generate("s", "", 0, nullptr, {}); }),
              "At libs/scene/zvl/scene/internal/render/fxr_renderer/builders/shaders/glsl3_shader_header_generator:51. "
              "Tried to preprocess glsl3 shaders with invalid backend type.");
}

// A scene without parameters gets no block at all: "{" "};" does not
// compile anywhere.
TEST(glsl3_shader_header, omits_the_block_when_the_scene_has_no_parameters)
{
    scene_lists lists(false);
    glsl3_shader_header_generator gl(lists.resources, lists.manager, nullptr, 0);
    EXPECT_EQ(gl.header_text(), k_precision + "uniform uint fxr_DrawID;\n");
}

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

class glsl_header_compile : public test::gl_test {};

// Every header, with and without parameters, followed by a small shader,
// compiles on the driver and through the Metal road's GLSL compiler.
TEST_F(glsl_header_compile, header_and_shader_compile_as_glsl_410_and_under_vulkan_rules)
{
    ASSERT_EQ(gl::load_functions(), 1);
    for (bool with_lists : {true, false}) {
        scene_lists lists(with_lists);
        glsl3_shader_header_generator gl_header(lists.resources, lists.manager, nullptr, 0);
        using stage = test::gl_context::shader_stage;
        for (auto [kind, body] : {std::pair{stage::vertex, k_vertex}, std::pair{stage::fragment, k_fragment}}) {
            const std::string text = gl_header.generate("s", "", 0, nullptr, {}) + body;
            EXPECT_EQ(context().shader_compile_errors(kind, text), "") << "\n" << text;
        }

        fxr_backend_context metal(interfaces::render_backend_type::metal, lists.resources, lists.manager, nullptr);
        shader_processor& processor = metal.get_shader_processor();
        processor.begin_compilation();
        for (auto [stage, body] : {std::pair{0, k_vertex}, std::pair{1, k_fragment}}) {
            std::string msl;
            EXPECT_NO_THROW(msl = processor.process("s", body, stage, nullptr, {})) << with_lists << stage;
            EXPECT_EQ(msl.rfind("//ZVLMetal", 0), 0u);
        }
        processor.end_compilation();
    }
}

TEST(shader_processor, passes_generated_metal_through_and_compiles_anything_else)
{
    scene_lists lists;
    fxr_backend_context metal(interfaces::render_backend_type::metal, lists.resources, lists.manager, nullptr);
    shader_processor& processor = metal.get_shader_processor();
    processor.begin_compilation();
    const std::string generated = "//ZVLMetal\nnot glsl";
    EXPECT_EQ(processor.process("s", generated, 1, nullptr, {}), generated);
    EXPECT_THROW(processor.process("s", "//ZVLMeta", 1, nullptr, {}), std::runtime_error);
    processor.end_compilation();

    fxr_backend_context gl(interfaces::render_backend_type::opengl, lists.resources, lists.manager, nullptr);
    EXPECT_EQ(gl.get_shader_processor().process("s", "void main() {}\n", 0, nullptr, {}),
              gl.get_shader_processor().process("s", "void main() {}\n", 1, nullptr, {}));
}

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
    const std::pair<int, std::uint32_t> topologies[] = {{0, 3}, {1, 4}, {2, 1}, {3, 0}, {7, 3}};
    for (auto [topology, expected] : topologies) {
        material_description d = material("m", topology);
        d.ztest = true;
        d.blend = 8;
        d.samplers = {{"u_tex", 4}};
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
    bad.blend = 9;
    EXPECT_THROW(builder.create_shader(bad), std::runtime_error);

    builder.add_sampler(0, {"u_second", 5});
    builder.add_sampler(0, {"u_third", 6});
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
        calls.push_back(name + " " + std::to_string(stage) + " " + options.file_path + " " +
                        (options.defines.empty() ? "" : options.defines[0]));
        if (name == fail_on && stage == 1)
            throw std::runtime_error("cannot compile " + name);
        return "processed " + source.substr(0, 6);
    }
    void begin_compilation() override { calls.push_back("begin"); }
    void end_compilation() override { calls.push_back("end"); }

    std::vector<std::string> calls;
    std::string fail_on;
};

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
    builder.compile_shaders();
    EXPECT_EQ(context.processor.calls, (std::vector<std::string>{"begin", "end"}));

    builder.create_shader(material("a"));
    builder.create_shader(material("b"));
    builder.create_shader(material("c"));
    context.processor.calls.clear();
    context.processor.fail_on = "b";
    EXPECT_THROW(builder.compile_shaders(), std::runtime_error);
    EXPECT_EQ(context.processor.calls,
              (std::vector<std::string>{"begin", "a 0 shaders/a.vert USE_TINT 1", "a 1 shaders/a.frag USE_TINT 1",
                                        "b 0 shaders/b.vert USE_TINT 1", "b 1 shaders/b.frag USE_TINT 1", "end"}));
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
    EXPECT_EQ(builder.converted_texts(), 8u);
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_TRUE(resources.shaders[i].vertex_shader.shares(resources.shaders[0].vertex_shader)) << i;
        EXPECT_TRUE(resources.shaders[i].fragment_shader.shares(resources.shaders[0].fragment_shader)) << i;
    }
    EXPECT_TRUE(resources.shaders[3].vertex_shader.shares(resources.shaders[0].vertex_shader));
    EXPECT_FALSE(resources.shaders[3].fragment_shader.shares(resources.shaders[0].fragment_shader));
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

// The shaders of one load share its bound on preprocessed text: eight
// shaders of 7.5 MiB each (every one under its own bound) convert, a ninth
// makes the load fail before its fragment text is kept, and the texts kept
// stay under the bound, headers included.
TEST(shader_builder, shaders_of_one_load_together_are_bounded)
{
    std::string big = "layout(location = 0) out vec4 frag_color;\n";
    while (big.size() < (std::size_t{15} << 19))
        big += "pad(VARIANT);pad(VARIANT);pad(VARIANT);pad(VARIANT);\n";
    const ::zvl::fxr::shader_text fragment(big);
    ::zvl::fxr::frame_resources resources;
    fxr_resources_manager manager;
    fxr_backend_context context(interfaces::render_backend_type::opengl, resources, manager, nullptr);
    shader_builder& builder = context.get_shader_builder();
    auto add = [&](int i) {
        material_description d = material("m");
        d.fragment_source = fragment;
        d.defines = {"VARIANT " + std::to_string(i)};
        builder.create_shader(d);
    };
    for (int i = 0; i < 8; ++i)
        add(i);
    builder.compile_shaders();
    EXPECT_EQ(builder.converted_texts(), 16u);

    // Another build of the same records and one more.
    for (::zvl::fxr::shader_info& record : resources.shaders) {
        record.vertex_shader = k_vertex;
        record.fragment_shader = fragment;
    }
    add(8);
    EXPECT_EQ(thrown_text<std::runtime_error>([&] { builder.compile_shaders(); }),
              "At libs/renderer_common/zvl/renderer_common/internal/shader_preprocessor:161. "
              "Shader texts of the effect with their includes exceed 64 MiB: shaders/m.frag");
    EXPECT_EQ(builder.converted_texts(), 17u);
    std::size_t kept = resources.shaders[8].vertex_shader.str().size();
    for (std::size_t i = 0; i < 8; ++i)
        kept += resources.shaders[i].vertex_shader.str().size() + resources.shaders[i].fragment_shader.str().size();
    // Expanded, each text is more than half of its file.
    EXPECT_GT(kept, std::size_t{30} << 20);
    EXPECT_LE(kept, max_preprocessed_load_size);
    EXPECT_TRUE(resources.shaders[8].fragment_shader.shares(fragment));
}

} // namespace
