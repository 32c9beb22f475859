#pragma once

#include "zvl/scene/internal/render/fxr_renderer/builders/fxr_resources_manager.hpp"
#include "zvl/scene/internal/render/fxr_renderer/builders/shaders/shader_header_generator.hpp"

#include <zvl/fxr/frame_resources.hpp>

namespace zvl {

// The GLSL header of a scene's shaders: version and predefined macros, the
// per-draw index fxr_DrawID, one uniform block holding every parameter of
// the scene in the order of the uniform table, and a ZVL_HAS_PARAM_ marker
// per plain parameter. Back-end type 0 writes GLSL 4.10 core for OpenGL,
// type 1 GLSL 4.50 with Vulkan-style bindings for the Metal compiler.
class glsl3_shader_header_generator : public shader_header_generator {
public:
    glsl3_shader_header_generator(const ::zvl::fxr::frame_resources& frame_resources,
                                  const fxr_resources_manager& resources_manager, resource_context* context,
                                  int backend_type);

    std::string generate(const std::string& name, const std::string& source, int stage, resource_context* context,
                         const preprocessor_options& options) override;
    // Throws std::runtime_error for a back-end type other than 0 or 1.
    preprocessor_options make_preprocessor_options() override;
    std::string preprocess(const std::string& text, const preprocessor_options& options,
                           resource_context* context) override;

    // The header lines after the version and defines, as written before
    // preprocessing.
    std::string header_text() const;

private:
    const ::zvl::fxr::frame_resources& m_frame_resources;
    const fxr_resources_manager& m_resources_manager;
    resource_context* m_resource_context;
    int m_backend_type;
};

} // namespace zvl
