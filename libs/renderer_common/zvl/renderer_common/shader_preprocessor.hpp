#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zvl {

class resource_context;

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
};

// Appends to out the version, extension and define lines of the options,
// then the text with every #include line replaced by the included file,
// itself preprocessed with the same options, between "#line" directives
// that keep compiler messages pointing at the right lines. Quoted includes
// are read relative to options.file_path, angle includes from the built-in
// shader library "zvl_shaders/". Includes resolve only inside the search
// folders and the registered resource folders. Throws when an include is
// missing or refers back to itself; the output keeps what was appended.
void preprocess_shader(std::string& out, const char* text, size_t length, const preprocessor_options& options,
                       resource_context* context);

} // namespace zvl
