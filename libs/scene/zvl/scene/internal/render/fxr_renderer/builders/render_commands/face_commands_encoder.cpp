/*
 * Records which face morph results the scene's materials and morphs need, then encodes the passes
 * that produce them. Preprocessing sets two flags from sampler names and morph types, and encoding
 * reads them on each call, so it emits nothing until preprocessing has found a need. For each
 * tracked face one mesh is drawn through up to two passes, each with its own target and shader.
 */
#include "zvl/scene/internal/render/fxr_renderer/builders/render_commands/face_commands_encoder.hpp"

#include "zvl/scene/asset_manager.hpp"
#include "zvl/scene/internal/assets/materials/material.hpp"
#include "zvl/scene/internal/assets/meshes/mesh.hpp"
#include "zvl/scene/internal/components/face_tracker.hpp"
#include "zvl/scene/internal/entity/entity_walk.hpp"
#include "zvl/scene/scene.hpp"
#include "zvl/scene/internal/updaters/updater_support.hpp"

#include <zvl/interfaces/face.hpp>
#include <zvl/interfaces/morphing.hpp>

namespace zvl {

namespace {

constexpr const char* k_morph_sampler = "zvl_MORPH";
constexpr const char* k_uv_morph_sampler = "zvl_UVMORPH";
constexpr const char* k_uv_morph_fisheye_sampler = "zvl_UVMORPH_FISHEYE";

} // namespace

// The flags are only raised here, never lowered, so a repeated call adds to what earlier calls
// found.
void face_commands_encoder::preprocess(scene& scene)
{
    const asset_manager* assets = scene.assets();
    if (assets == nullptr)
        return;
    for (const auto& [name, material] : assets->materials()) {
        for (const std::string& sampler : material->get_samplers()) {
            if (sampler == k_morph_sampler)
                m_needs_morph = true;
            else if (sampler == k_uv_morph_sampler || sampler == k_uv_morph_fisheye_sampler)
                m_needs_uv_morph = true;
            // Both flags are set, so no further sampler or morph can change the result.
            if (m_needs_morph && m_needs_uv_morph)
                return;
        }
    }
    // Mesh and lips morphs read the tracked face from the fisheye pass.
    if (!m_needs_uv_morph)
        for (const auto& [name, morph] : assets->morphs())
            if (morph->get_type() != interfaces::morphing_type::beauty)
                m_needs_uv_morph = true;
}

void face_commands_encoder::encode_commands(scene& scene, ::zvl::fxr::render_commands& commands)
{
    if (!m_needs_morph && !m_needs_uv_morph)
        return;
    for_each_descendant(*scene.root(), [&](entity& e) {
        const auto* tracker = component_as<components::face_tracker>(e, interfaces::component_type::face_tracker);
        if (tracker == nullptr)
            return;
        // The local pointer keeps the face alive while the raw pointer from the cast is used.
        const auto face = tracker->get_face();
        // A null face also ends here, since dynamic_cast of a null pointer gives null.
        const auto* passes = dynamic_cast<const face_auto_morph_source*>(face.get());
        if (passes == nullptr)
            return;
        const auto* mesh = dynamic_cast<const assets::mesh*>(face->get_face_mesh().get());
        // A negative handle must not reach the cast below, where it would become a huge unsigned
        // value.
        if (mesh == nullptr || mesh->render_handle() < 0)
            return;
        const mesh_view& view = m_resources_manager.get_mesh(static_cast<std::uint64_t>(mesh->render_handle()));
        if (m_needs_morph)
            encode_pass(passes->auto_morph_pass(), view, commands);
        if (m_needs_uv_morph)
            encode_pass(passes->fisheye_auto_morph_pass(), view, commands);
    });
}

void face_commands_encoder::encode_pass(face_auto_morph_source::pass pass, const mesh_view& mesh,
                                        ::zvl::fxr::render_commands& commands) const
{
    // The pass is begun even when the mesh has no drawables. The draws after it go into that pass,
    // so the begin has to come first.
    encode_pass_begin(pass.pass_handle, commands);
    for (std::uint32_t drawable : mesh.drawables)
        encode_draw(pass.shader_handle, drawable, 0, commands);
}

} // namespace zvl
