#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace zvl {

class resource_context;

// The include files of one effect load, so that each include is resolved
// once per including location and each file read once, however many lines
// and shaders name it, and the text the load's calls appended, bounded by
// max_preprocessed_load_size. One cache serves one resource context and
// one set of search folders; a file changed during the load is not read
// again.
class shader_include_cache {
public:
    shader_include_cache();
    ~shader_include_cache();
    shader_include_cache(const shader_include_cache&) = delete;
    shader_include_cache& operator=(const shader_include_cache&) = delete;

    // Lookups of an include name made so far (one per name and including
    // location), and files read (one per file found).
    std::size_t includes_resolved() const noexcept;
    std::size_t files_read() const noexcept;
    // Bytes appended by every call made with this cache, refused ones
    // included.
    std::size_t text_appended() const noexcept;
    // Bytes of the distinct texts that calls expanding macros made with
    // this cache (each text counted once however many calls made it).
    std::size_t text_expanded() const noexcept;
    // Bytes the expansions of distinct texts made with this cache (a text
    // handed again is not expanded again), against max_expanded_load_size.
    std::size_t expansion_work() const noexcept;

    // Known only to the preprocessor.
    struct entries;
    entries& contents() noexcept { return *m_entries; }

private:
    std::unique_ptr<entries> m_entries;
};

struct preprocessor_options {
    // 0 "#version 300 es", 1 "#version 410 core", 2 "#version 450", 3 none.
    int version = 3;
    bool resolve_includes = true;
    // Folder URLs searched, besides the resource folders, for the duration
    // of the call.
    std::vector<std::string> search_folders;
    // Where the text comes from (a file, possibly "file://"-prefixed, or a
    // folder); quoted includes are looked up relative to it.
    std::string file_path;
    // Each a macro name, optionally followed by a space and its value.
    std::vector<std::string> defines;
    std::vector<std::string> extensions;
    // Names the GL compiler defines, each as 1, besides those of the
    // #version line: those of the context's extensions, which a text may
    // test. The expansion defines them as the compiler would; nothing
    // writes them into the text.
    std::vector<std::string> compiler_macros;
    // Whether the text's lines are numbered from 1 whatever out holds before
    // them (the shader's header, the version, extension and define lines):
    // a "#line" directive then goes before the text, so that the
    // compiler's messages and the refusals name the lines of its file.
    bool number_text_lines = false;
    // Includes already read during this load, not owned; null keeps them
    // for the one call.
    shader_include_cache* includes = nullptr;
    // Whether out, the text the caller put before the call's text
    // included, is replaced by that text with its macros expanded, which
    // is what the GL compiler is then handed (see preprocess_shader).
    // Without it the macros stay, and are only measured: for a text that a
    // later call expands with the rest of its shader.
    bool expand_macros = false;
};

// The most one call appends: far above any real shader (the library's own
// reach a few kilobytes with their header, a long generated one a megabyte),
// and small enough that a text multiplied by its includes is refused
// before it costs the compiler seconds and the process gigabytes.
inline constexpr std::size_t max_preprocessed_shader_size = std::size_t{8} << 20;

// The most the calls sharing one shader_include_cache (one load's shaders)
// append together: eight shaders at the bound above, far above a real
// effect (its shaders a few kilobytes each with their header), and small
// enough that many shaders each just under the bound are refused before
// they cost the compiler seconds and the process gigabytes.
inline constexpr std::size_t max_preprocessed_load_size = std::size_t{64} << 20;

// The most the macro expansions of one load's distinct texts make together:
// as much as one shader may. A real effect's texts expand to tens of
// kilobytes each; variants of a text that expands to megabytes are each
// expanded, and each costs the load tens of milliseconds.
inline constexpr std::size_t max_expanded_load_size = std::size_t{8} << 20;

// Appends to out the version, extension and define lines of the options,
// then the text with every #include line replaced by the included file,
// itself preprocessed with the same options, between "#line" directives
// that keep compiler messages pointing at the right lines. Quoted includes
// are read relative to options.file_path, angle includes from the built-in
// shader library "zvl_shaders/". Includes resolve only inside the search
// folders and the registered resource folders. Throws when an include is
// missing or refers back to itself, when the call would append more than
// max_preprocessed_shader_size bytes, when it would take the calls of
// options.includes past max_preprocessed_load_size, or when the whole of
// out (what it held before, the shader's header, and what the call
// appended) with its macros expanded passes max_preprocessed_shader_size
// bytes; the output keeps what was appended.
//
// With options.expand_macros, out is then replaced by the whole of it with
// its macros expanded, so that the compiler expands nothing and compiles
// exactly what was measured: no macro is left, only #version, #extension,
// #pragma and #line lines stay, and each line of the text keeps its line,
// so compiler messages point where they did. It also throws when the
// text holds an #error, a malformed directive or invocation or an
// unterminated group ("Shader preprocessing failed: <file path>:<line>:
// <what>"), and when the expansion, of a text not expanded by an earlier
// call of options.includes, would take their expansions past
// max_expanded_load_size ("Shader texts of the effect with their macros
// expanded exceed 8 MiB: <file path>"); out then keeps the text before
// expansion.
void preprocess_shader(std::string& out, const char* text, size_t length, const preprocessor_options& options,
                       resource_context* context);

// Replaces a whole shader text (what preprocess_shader calls without
// options.expand_macros made of it, and whatever the caller added since)
// by the text with its macros expanded, as options.expand_macros would:
// for a caller that completes the text before the compiler is handed it.
// Throws as preprocess_shader does then, naming options.file_path; the text
// keeps its macros then.
void expand_shader_macros(std::string& text, const preprocessor_options& options);

} // namespace zvl
