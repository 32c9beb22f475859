/*
 * Joins the scene's header and one stage's preprocessed source into a single text. The base
 * processor returns that text as it is, while the Metal one passes it through its compiler. A
 * header generator must be set before a text is joined, or std::logic_error is thrown.
 */
#include "zvl/scene/internal/render/fxr_renderer/builders/shaders/shader_processor.hpp"

#include <stdexcept>
#include <string_view>

namespace zvl {

namespace {

constexpr std::string_view k_generated_metal = "//ZVLMetal";

} // namespace

std::string shader_processor::header_and_source(const std::string& name, const std::string& source, int stage,
                                                resource_context* context, const preprocessor_options& options)
{
    if (!m_header_generator)
        throw std::logic_error("shader processor has no header generator");
    std::string result = m_header_generator->generate(name, source, stage, context, options);
    // Taken before the source is appended, because declare_uses needs the position where the
    // header ends and the source begins.
    const std::size_t header_end = result.size();
    preprocess_shader(result, source.data(), source.size(), options, context);
    m_header_generator->declare_uses(result, header_end, context, options);
    return result;
}

std::string shader_processor::process(const std::string& name, const std::string& source, int stage,
                                      resource_context* context, const preprocessor_options& options)
{
    return header_and_source(name, source, stage, context, options);
}

void shader_processor::complete(std::string& text, const preprocessor_options& options)
{
    expand_shader_macros(text, options);
}

std::string spirv_shader_processor::process(const std::string& name, const std::string& source, int stage,
                                            resource_context* context, const preprocessor_options& options)
{
    // Text that begins with the marker skips the header generator and the compiler, so it works
    // with no generator set.
    if (source.starts_with(k_generated_metal))
        return source;
    return m_compiler->compile(name, header_and_source(name, source, stage, context, options), stage);
}

} // namespace zvl
