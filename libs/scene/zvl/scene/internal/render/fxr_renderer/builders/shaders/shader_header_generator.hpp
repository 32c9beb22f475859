#pragma once

#include <zvl/renderer_common/shader_preprocessor.hpp>

#include <string>

namespace zvl {

class resource_context;

// Writes the text every effect shader of a scene is compiled after.
class shader_header_generator {
public:
    virtual ~shader_header_generator() = default;

    // The preprocessed header; the arguments are those of
    // shader_processor::process, which the header does not depend on.
    virtual std::string generate(const std::string& name, const std::string& source, int stage,
                                 resource_context* context, const preprocessor_options& options) = 0;
    virtual preprocessor_options make_preprocessor_options() = 0;
    virtual std::string preprocess(const std::string& text, const preprocessor_options& options,
                                   resource_context* context) = 0;
};

} // namespace zvl
