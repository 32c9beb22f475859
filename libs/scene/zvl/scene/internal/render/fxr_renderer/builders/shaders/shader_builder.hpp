#pragma once

#include "zvl/scene/internal/render/fxr_renderer/builders/shaders/material_description.hpp"

#include <zvl/fxr/frame_resources.hpp>
#include <zvl/utils/log.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace zvl {

class backend_context;
class resource_context;

// What converting a shader record needs besides its texts.
struct shader_source_files {
    std::string vertex_path;
    std::string fragment_path;
    std::vector<std::string> defines;
};

// Fills a shader record and its files record from a material's description.
// Throws std::runtime_error for a blending mode the framework lacks.
void fill_shader_resources(const material_description& description, ::zvl::fxr::shader_info& record,
                           shader_source_files& files);

// Creates the shader records of the frame resources while the effect loads
// and, once at the GPU build, replaces their GLSL by the back end's text.
// Invariant: files record i belongs to shader record i.
class shader_builder : logged_object {
public:
    shader_builder(::zvl::fxr::frame_resources& frame_resources, backend_context& context,
                   resource_context* resource_context);
    ~shader_builder() override;

    // Returns the new shader handler.
    std::uint32_t create_shader(const material_description& description);
    // The handler must name an existing shader record.
    void add_sampler(std::uint32_t shader_handler, const ::zvl::fxr::sampler_info& sampler);
    // Erases the sampler at the position; later ones move down.
    void remove_sampler(std::uint32_t shader_handler, std::uint32_t sampler_index);

    // Runs the back end's shader processor over every record, vertex then
    // fragment text, once per distinct text: records with the same source
    // text, file path and defines share the converted text. Then every
    // converted text takes the declarations the header generator has them
    // share, and the processor completes it (see shader_processor::complete);
    // records whose completed texts are equal share one. A failure leaves
    // the records converted so far and propagates; the processor's
    // end_compilation has run either way.
    void compile_shaders();
    // The names the GL compiler defines for the context's extensions, in
    // vertex and in fragment shaders: the expansion of their macros defines
    // them too. None until set.
    void set_compiler_macros(std::vector<std::string> vertex, std::vector<std::string> fragment);

    // The distinct texts the last compile_shaders converted.
    std::size_t converted_texts() const noexcept { return m_converted_texts; }

    // For a record created outside create_shader (the same steps inlined).
    std::vector<shader_source_files>& shader_files() noexcept { return m_shader_files; }

private:
    ::zvl::fxr::frame_resources& m_frame_resources;
    backend_context& m_backend_context;
    resource_context* m_resource_context;
    std::vector<shader_source_files> m_shader_files;
    std::size_t m_converted_texts = 0;
    // By stage: 0 vertex, 1 fragment.
    std::vector<std::string> m_compiler_macros[2];
};

} // namespace zvl
