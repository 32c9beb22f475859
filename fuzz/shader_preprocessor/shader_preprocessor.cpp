// An effect's shader text through the shader preprocessor, as the shader
// builder hands it over: includes resolve through the confined lookup in a
// temporary effect folder made at start-up, beside a resource folder with a
// built-in shader library and a file outside both that no include may reach.
// The text is expanded after a header as the scene writes it; what the
// compiler is handed holds no macro and nothing left to expand.

#include <zvl/renderer_common/shader_preprocessor.hpp>
#include <zvl/test_support/resource_files.hpp>
#include <zvl/test_support/temp_folder.hpp>
#include <zvl/utils/resource_manager.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;

// Written only into the file outside the effect and resource folders.
constexpr const char* k_outside_marker = "OUTSIDE_THE_CONFINED_FOLDERS";

// Its folder is removed with everything in it when the process exits.
struct environment {
    zvl::test::temp_folder folder;
    const fs::path root = folder.path();
    zvl::resource_manager resources;
    zvl::resource_context context;

    fs::path effect() const { return root / "effect"; }
};

environment* g_environment = nullptr;

// Quoted includes relative to the including file, a chain through a
// subfolder, a way up with "..", a cycle, a built-in library file, a chain
// whose every file includes the next twice (2^20 lines written out), and
// the file no include may reach.
void make_folders(const fs::path& root)
{
    const fs::path effect = root / "effect";
    zvl::test::write_file(effect / "shaders/inc/common.glsl",
                          "#include \"deep/x.glsl\"\nfloat common_value() { return 1.0; }\n");
    zvl::test::write_file(effect / "shaders/inc/deep/x.glsl", "#define DEEP 1\n");
    zvl::test::write_file(effect / "shared.glsl", "uniform vec4 shared_color;\n");
    zvl::test::write_file(effect / "shaders/a.glsl", "#include \"b.glsl\"\n");
    zvl::test::write_file(effect / "shaders/b.glsl", "#include \"a.glsl\"\n");
    zvl::test::write_file(root / "resources/zvl_shaders/zvl/lib/util.glsl",
                          "#include <zvl/lib/inner.glsl>\nvec3 util();\n");
    zvl::test::write_file(root / "resources/zvl_shaders/zvl/lib/inner.glsl", "vec3 inner();\n");
    constexpr int fan_out_levels = 20;
    for (int i = 0; i < fan_out_levels; ++i) {
        const std::string next = "#include \"f" + std::to_string(i + 1) + ".glsl\"\n";
        zvl::test::write_file(effect / ("shaders/fan/f" + std::to_string(i) + ".glsl"), next + next);
    }
    zvl::test::write_file(effect / ("shaders/fan/f" + std::to_string(fan_out_levels) + ".glsl"), "// leaf\n");
    zvl::test::write_file(root / "outside.glsl", k_outside_marker);
}

std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// The header the scene puts before every shader: a version line and
// macros the shader may use.
constexpr const char* k_header = "#version 410 core\n#define zvl_MV zvl_MV_[fxr_DrawID]\n"
                                 "#define zvl_MVP (zvl_PTR * zvl_PROJ * zvl_MV)\n#define FXR\n";

[[noreturn]] void fail(const char* what)
{
    std::fputs(what, stderr);
    std::abort();
}

// Every line that starts with "#" is one the compiler reads itself.
void check_directives(const std::string& out)
{
    constexpr const char* kept[] = {"#version ", "#extension ", "#pragma ", "#line "};
    for (std::size_t start = 0; start < out.size();) {
        std::size_t end = out.find('\n', start);
        if (end == std::string::npos)
            end = out.size();
        const std::string_view line(out.data() + start, end - start);
        if (line.starts_with("#") &&
            std::none_of(std::begin(kept), std::end(kept), [&](const char* k) { return line.starts_with(k); }))
            fail("an expanded text kept a directive the compiler would read\n");
        start = end + 1;
    }
}

void run(const std::string& text, const std::string& file_path, zvl::shader_include_cache& includes, bool expand)
{
    zvl::preprocessor_options options;
    options.version = 3;
    options.resolve_includes = true;
    options.defines = {"ZVL_FUZZ 1"};
    options.file_path = file_path;
    options.includes = &includes;
    options.expand_macros = expand;
    // As the scene calls it: numbered from the text's own first line, with
    // names the GL compiler defines.
    options.number_text_lines = true;
    options.compiler_macros = {"GL_ARB_gpu_shader5", "GL_EXT_shader_integer_mix"};
    std::string out = expand ? k_header : "";
    bool made = false;
    try {
        zvl::preprocess_shader(out, text.data(), text.size(), options, &g_environment->context);
        made = true;
    } catch (const std::runtime_error&) {
        // A missing or cyclic include, a text its includes or macros make
        // too large, or a directive the compiler refuses: the material
        // fails to load.
    } catch (const std::invalid_argument&) {
        // A name the confined lookup refuses.
    }
    if (made && expand) {
        check_directives(out);
        // Nothing is left to expand: the text expands to itself.
        zvl::preprocessor_options again;
        again.resolve_includes = false;
        again.expand_macros = true;
        std::string twice;
        try {
            zvl::preprocess_shader(twice, out.data(), out.size(), again, nullptr);
        } catch (const std::runtime_error&) {
            fail("an expanded text was refused when expanded again\n");
        }
        if (twice != out)
            fail("an expanded text changed when expanded again\n");
    }
    // The text itself may hold the marker: only a copy more than it holds
    // came from the outside file.
    if (count(out, k_outside_marker) > count(text, k_outside_marker)) {
        std::fputs("an include reached a file outside the effect and resource folders\n", stderr);
        std::abort();
    }
    // A refused call keeps what it appended after the header; a text
    // handed on holds the header too.
    const std::size_t kept_bound = zvl::max_preprocessed_shader_size + (made ? 0 : std::strlen(k_header));
    if (out.size() > kept_bound || includes.text_appended() > zvl::max_preprocessed_load_size ||
        includes.text_expanded() > zvl::max_preprocessed_load_size)
        fail("a shader or its load kept more text than its bound\n");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static environment made;
    g_environment = &made;
    make_folders(g_environment->root);
    // As the utility manager sets it up: host paths, then the resource
    // folder; the effect folder is the context's, as an effect load sets it.
    g_environment->resources.add_url_scheme_handler("file");
    g_environment->resources.add_resource_path("file:///");
    g_environment->resources.add_resource_path("file://" + (g_environment->root / "resources").string());
    g_environment->resources.set_use_cache(false);
    g_environment->context.prefixes = {"file://" + g_environment->effect().string()};
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    // A material names its shader relative to the effect folder; the
    // preprocessor also takes the file's full path. Both are shaders of
    // one load.
    zvl::shader_include_cache includes;
    run(text, "shaders/effect.frag", includes, false);
    run(text, (g_environment->effect() / "shaders/effect.frag").string(), includes, true);
    return 0;
}
