/*
 * Compiles small GLSL shaders to Metal source and checks the returned text: the header lines, the
 * resource indices and the entry point. Each test holds a compiler_session while it compiles, and
 * the threaded test opens one per round in every thread. The second header line carries a texture
 * mask, which is read back with lines(). Sources that must be refused are expected to throw
 * std::runtime_error.
 */
#include <zvl/msl_compiler.hpp>

#include <gtest/gtest.h>

#include <regex>
#include <thread>

namespace {

// Holds the compiler for the duration of a test, as the render engine does
// for one GPU build.
struct compiler_session {
    compiler_session() { zvl::msl_compiler::prepare_compiler(); }
    // Runs on every way out of the scope, including exceptions and failed assertions, so each
    // prepare is matched by one free.
    ~compiler_session() { zvl::msl_compiler::free_compiler(); }
};

// Returns at most count lines, and fewer when the text ends early. Callers index the result
// directly, so the text must have the lines they ask for.
std::vector<std::string> lines(const std::string& text, size_t count)
{
    std::vector<std::string> out;
    size_t pos = 0;
    while (out.size() < count) {
        size_t end = text.find('\n', pos);
        // On the last line end is npos; the length is then huge and substr clips it to the end of
        // the text.
        out.push_back(text.substr(pos, end - pos));
        if (end == std::string::npos)
            break;
        pos = end + 1;
    }
    return out;
}

// The texture at binding 4 and the sampler at 5 form one pair and both land on Metal index 2, that
// is 4 / 2 and 5 / 2 rounded down. The uniform blocks keep their bindings 0 and 1.
const char* textured_fragment = R"(#version 450
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_color;
layout(std140, binding = 0) uniform u_global_data { vec4 tint; };
layout(std140, binding = 1) uniform u_draw_id { int draw_id; };
layout(binding = 4) uniform texture2D tex;
layout(binding = 5) uniform sampler smp;
void main() { o_color = texture(sampler2D(tex, smp), v_uv) * tint * float(draw_id); }
)";

TEST(msl_compiler, texture_pair_shares_metal_index_and_sets_mask)
{
    compiler_session session;
    std::string msl = zvl::msl_compiler::compile_shader("textured", textured_fragment,
                                                                    zvl::msl_compiler::fragment);

    auto head = lines(msl, 3);
    EXPECT_EQ(head[0], "//ZVLMetal Zuvelo SDK generated shader, don't edit!");
    // Unit 2 is the only one in use, so the mask is 1 << 2 = 4.
    EXPECT_EQ(head[1], "//4");
    EXPECT_EQ(head[2], "//");
    EXPECT_NE(msl.find("tex [[texture(2)]]"), std::string::npos) << msl;
    EXPECT_NE(msl.find("smp [[sampler(2)]]"), std::string::npos) << msl;
    // The block has no instance name in the GLSL, so the parameter gets a generated number, which
    // the pattern leaves open.
    EXPECT_TRUE(std::regex_search(msl, std::regex(R"(u_global_data& _\d+ \[\[buffer\(0\)\]\])"))) << msl;
    EXPECT_TRUE(std::regex_search(msl, std::regex(R"(u_draw_id& _\d+ \[\[buffer\(1\)\]\])"))) << msl;
    EXPECT_NE(msl.find("fragment main0_out main0("), std::string::npos) << msl;
}

TEST(msl_compiler, stages_and_mask_without_textures)
{
    struct shader_case {
        const char* name;
        int stage;
        const char* source;
        const char* entry;
    };
    // Stage 0 gives a vertex function. The value 7 shows that a number other than the named stages
    // still compiles as a fragment shader.
    const shader_case cases[] = {
        {"plain vertex", 0,
         "#version 450\nlayout(location = 0) in vec3 a_pos;\nvoid main() { gl_Position = vec4(a_pos, 1.0); }\n",
         "vertex main0_out main0("},
        {"stage 7 is fragment", 7, "#version 450\nlayout(location = 0) out vec4 c;\nvoid main() { c = vec4(1.0); }\n",
         "fragment main0_out main0("},
    };
    compiler_session session;
    for (const auto& c : cases) {
        std::string msl = zvl::msl_compiler::compile_shader(c.name, c.source, c.stage);
        // No textures are bound, so no bit is set.
        EXPECT_EQ(lines(msl, 2)[1], "//0") << c.name;
        EXPECT_NE(msl.find(c.entry), std::string::npos) << c.name << "\n" << msl;
    }
}

TEST(msl_compiler, errors_name_the_shader)
{
    compiler_session session;
    try {
        zvl::msl_compiler::compile_shader("broken.frag", "#version 450\nvoid main() { x = ; }\n", 1);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test; the compiler's own message may follow.
        EXPECT_EQ(std::string(e.what()).rfind("broken.frag: ", 0), 0u) << e.what();
    }
}

TEST(msl_compiler, texture_unit_beyond_mask_is_refused)
{
    compiler_session session;
    // By the same halving, bindings 128 and 129 give unit 64, which must raise an error instead of
    // being left out of the mask.
    const char* source = R"(#version 450
layout(location = 0) out vec4 c;
layout(binding = 128) uniform texture2D far_tex;
layout(binding = 129) uniform sampler far_smp;
void main() { c = texture(sampler2D(far_tex, far_smp), vec2(0.5)); }
)";
    EXPECT_THROW(zvl::msl_compiler::compile_shader("far", source, 1), std::runtime_error);
}

TEST(msl_compiler, includes_are_not_opened_by_the_compiler)
{
    compiler_session session;
    // The extension makes the directive itself legal and the rest of the shader is valid, which
    // leaves the include as the reason for the exception.
    const char* source = "#version 450\n#extension GL_GOOGLE_include_directive : require\n#include \"/etc/hostname\"\n"
                         "layout(location = 0) out vec4 c;\nvoid main() { c = vec4(1.0); }\n";
    EXPECT_THROW(zvl::msl_compiler::compile_shader("inc", source, 1), std::runtime_error);
}

TEST(msl_compiler, threads_compile_the_same_shader_in_turn)
{
    // Sized before the threads start: each thread writes only its own element, and the vector
    // never reallocates under them.
    std::vector<std::string> results(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < results.size(); ++i)
        threads.emplace_back([&, i] {
            for (int round = 0; round < 3; ++round) {
                // Opened anew each round, so preparing and freeing from the four threads
                // interleave, twelve sessions in all.
                compiler_session session;
                results[i] = zvl::msl_compiler::compile_shader("shared", textured_fragment, 1);
            }
        });
    // All threads must be finished before the results are read.
    for (auto& t : threads)
        t.join();
    for (const auto& r : results) {
        EXPECT_EQ(r, results[0]);
        EXPECT_EQ(lines(r, 2)[1], "//4");
    }
}

} // namespace
