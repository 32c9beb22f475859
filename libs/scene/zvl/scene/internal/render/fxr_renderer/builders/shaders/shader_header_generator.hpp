#pragma once

#include <zvl/renderer_common/shader_preprocessor.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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
    // Completes the header of a text once its source is preprocessed after
    // it (from header_end on), includes and all, with what the text alone
    // decides. The options are the source's.
    virtual void declare_uses(std::string& text, std::size_t header_end, resource_context* context,
                              const preprocessor_options& options) = 0;
    // Once every text of a load is converted: what they all declare alike
    // (the stages of a program must declare the same uniform block), from
    // what any of them uses; empty when each text declared its own.
    virtual std::string shared_block(const std::vector<std::string_view>& texts) = 0;
    // Puts the shared block into the header of a converted text.
    virtual void declare_block(std::string& text, const std::string& block, resource_context* context,
                               const preprocessor_options& options) = 0;
    virtual preprocessor_options make_preprocessor_options() = 0;
    virtual std::string preprocess(const std::string& text, const preprocessor_options& options,
                                   resource_context* context) = 0;
};

} // namespace zvl
