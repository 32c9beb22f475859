#pragma once

#include "zvl/scene/internal/render/fxr_renderer/builders/meshes/mesh_builder.hpp"
#include "zvl/scene/internal/render/fxr_renderer/builders/morphs/morph_builder.hpp"
#include "zvl/scene/internal/render/fxr_renderer/builders/parameters/parameters_builder.hpp"
#include "zvl/scene/internal/render/fxr_renderer/builders/passes/passes_builder.hpp"
#include "zvl/scene/internal/render/fxr_renderer/builders/render_commands/render_commands_encoder.hpp"
#include "zvl/scene/internal/render/fxr_renderer/builders/shaders/shader_builder.hpp"
#include "zvl/scene/internal/render/fxr_renderer/builders/shaders/shader_processor.hpp"
#include "zvl/scene/internal/render/fxr_renderer/builders/textures/textures_builder.hpp"

#include <zvl/interfaces/render_backend_type.hpp>

#include <memory>

namespace zvl {

class resource_context;

// The builders and command encoders that suit one GPU back end. Assets,
// the scene and the configuration reader create their GPU records through
// it while an effect loads.
class backend_context {
public:
    virtual ~backend_context() = default;

    virtual parameters_builder& get_parameters_builder() = 0;
    virtual mesh_builder& get_mesh_builder() = 0;
    virtual shader_builder& get_shader_builder() = 0;
    virtual textures_builder& get_textures_builder() = 0;
    virtual passes_builder& get_passes_builder() = 0;
    virtual render_commands_encoders_aggregate& get_commands_aggregate() = 0;
    virtual morph_builder& get_morph_builder() = 0;
    virtual shader_processor& get_shader_processor() = 0;
    virtual interfaces::render_backend_type get_backend_type() const = 0;
};

// The OpenGL and Metal contexts hold the same builders and differ only in
// their shader processor and in the type they report. Members are created
// in declaration order and destroyed in reverse.
class fxr_backend_context final : public backend_context {
public:
    // Type 0 processes shaders into GLSL 4.10 core text; type 1 into Metal
    // shading language through the GLSL compiler. Callers check the type.
    fxr_backend_context(interfaces::render_backend_type type, ::zvl::fxr::frame_resources& frame_resources,
                        fxr_resources_manager& resources_manager, resource_context* resource_context);
    ~fxr_backend_context() override;

    parameters_builder& get_parameters_builder() override { return m_parameters_builder; }
    mesh_builder& get_mesh_builder() override { return m_mesh_builder; }
    shader_builder& get_shader_builder() override { return m_shader_builder; }
    textures_builder& get_textures_builder() override { return m_textures_builder; }
    passes_builder& get_passes_builder() override { return m_passes_builder; }
    render_commands_encoders_aggregate& get_commands_aggregate() override { return *m_commands_aggregate; }
    morph_builder& get_morph_builder() override { return m_morph_builder; }
    shader_processor& get_shader_processor() override { return *m_shader_processor; }
    interfaces::render_backend_type get_backend_type() const override { return m_type; }

private:
    // The asset manager's static-position pass once, when it is pending and
    // built on the GPU; null otherwise.
    static_pos_pass_request* static_pos_request(scene& drawn);

    interfaces::render_backend_type m_type;
    // The effect's device memory: the builders charge their records to it
    // and the back end its objects.
    std::shared_ptr<fxr::device_account> m_account;
    mesh_builder m_mesh_builder;
    textures_builder m_textures_builder;
    parameters_builder m_parameters_builder;
    shader_builder m_shader_builder;
    std::unique_ptr<shader_processor> m_shader_processor;
    passes_builder m_passes_builder;
    morph_builder m_morph_builder;
    // Handed to the aggregate in the frame after an asset manager built its
    // static-position pass.
    static_pos_pass_request m_static_pos_request;
    std::unique_ptr<render_commands_encoders_aggregate> m_commands_aggregate;
};

} // namespace zvl
