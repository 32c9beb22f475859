#pragma once

#include "zvl/scene/internal/render/fxr_renderer/builders/shaders/shader_compiler.hpp"
#include "zvl/scene/internal/render/fxr_renderer/builders/shaders/shader_header_generator.hpp"

#include <memory>
#include <string>

namespace zvl {

// Turns an effect's GLSL stage into the text its back end builds. The
// OpenGL form is the scene's header followed by the preprocessed source;
// once the load's declarations are in (complete), the two have their
// macros expanded as one text (the header's macros reach into the
// source), so that the driver compiles exactly the text the bounds
// measured.
class shader_processor {
public:
    virtual ~shader_processor() = default;

    // The name and stage play no part in the OpenGL form.
    virtual std::string process(const std::string& name, const std::string& source, int stage,
                                resource_context* context, const preprocessor_options& options);
    // Makes a processed text, with the declarations its load shares, what
    // the back end is handed: the OpenGL form expands its macros (see
    // expand_shader_macros; options.includes charges the load's distinct
    // texts). Throws as the expansion does.
    virtual void complete(std::string& text, const preprocessor_options& options);
    // Bracket one series of process() calls; the second runs also when the
    // series failed.
    virtual void begin_compilation() {}
    virtual void end_compilation() {}

    void set_header_generator(std::unique_ptr<shader_header_generator> generator)
    {
        m_header_generator = std::move(generator);
    }
    shader_header_generator* header_generator() const noexcept { return m_header_generator.get(); }

protected:
    // Header then source; throws std::logic_error without a generator.
    std::string header_and_source(const std::string& name, const std::string& source, int stage,
                                  resource_context* context, const preprocessor_options& options);

    std::unique_ptr<shader_header_generator> m_header_generator;
};

// The Metal back end's processor: GLSL 4.50 text compiled to Metal shading
// language, unless the source is generated Metal text already. The text
// keeps its macros (measured against the bounds): the GLSL compiler it is
// handed to defines those of Vulkan's rules, which the OpenGL form has not.
class spirv_shader_processor final : public shader_processor {
public:
    explicit spirv_shader_processor(std::unique_ptr<shader_compiler> compiler) : m_compiler(std::move(compiler)) {}
    // The compiler goes first, then the header generator.
    ~spirv_shader_processor() override { m_compiler.reset(); }

    std::string process(const std::string& name, const std::string& source, int stage, resource_context* context,
                        const preprocessor_options& options) override;
    // Metal text stays as the compiler made it.
    void complete(std::string&, const preprocessor_options&) override {}
    void begin_compilation() override { m_compiler->prepare(); }
    void end_compilation() override { m_compiler->release(); }

private:
    std::unique_ptr<shader_compiler> m_compiler;
};

} // namespace zvl
