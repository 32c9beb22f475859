/*
 * Builds and encodes a pyramid blur made of full-screen passes. The constructor creates the
 * targets, attachments and materials for the maximum level count and chains them, so that each
 * later pass samples what the pass before it drew. set_source then supplies the picture, without
 * which nothing is encoded. set_level_count changes only a number, so rewire has to follow before
 * the next encode, or the first running upscale pass samples an attachment that does not fit the
 * count. The encoder keeps a reference to the blur and reads its count, source and passes anew at
 * each encode.
 */
#include "zvl/scene/internal/assets/images/procedural_textures/background_blur.hpp"

#include "zvl/scene/internal/assets/images/attachment.hpp"
#include "zvl/scene/internal/assets/materials/builtin_shaders.hpp"
#include "zvl/scene/internal/assets/materials/material.hpp"
#include "zvl/scene/internal/assets/meshes/generators.hpp"
#include "zvl/scene/internal/assets/meshes/mesh.hpp"
#include "zvl/scene/internal/assets/render_target.hpp"

namespace zvl::assets {

namespace {

constexpr const char* k_downscale_sampler = "s_downscale_tex";
constexpr const char* k_upscale_sampler = "s_upscale_tex";
constexpr const char* k_source_sampler = "s_src_tex";

// The passes share one full-screen state; the caller binds the inputs afterwards, because they
// differ from pass to pass.
std::shared_ptr<material> pass_material(const std::string& name, fxr_render_engine& engine, const std::string& vertex,
                                        const std::string& fragment)
{
    auto made = std::make_shared<material>(name, engine, vertex, fragment);
    made->set_state(k_fullscreen_pass_state);
    return made;
}

// The caller keeps the attachment as well, since the next pass samples it.
std::shared_ptr<render_target> pass_target(const std::string& name, fxr_render_engine& engine, float scale,
                                           const std::shared_ptr<attachment>& output)
{
    auto made = std::make_shared<render_target>(name, &engine, size_2d{}, size_2d{}, size_2d{}, scale);
    made->add_attachment(output);
    // Drawn only while the background is blurred.
    made->allocate_on_first_use();
    return made;
}

} // namespace

background_blur::background_blur(const std::string& name, fxr_render_engine& engine)
{
    m_downscale_targets.reserve(k_max_levels);
    m_downscale_attachments.reserve(k_max_levels);
    m_downscale_materials.reserve(k_max_levels);
    const builtin_program downscale = read_builtin_program("bg_blur_downscale");
    // Pass i draws at 1 / (2 << i) of full size: 1/2, 1/4, 1/8 and 1/16 for i = 0 to 3. All four
    // are built whatever the level count, so a change of count needs no new assets.
    for (int i = 0; i < k_max_levels; ++i) {
        const std::string index = std::to_string(i);
        // "donwscale" is the name effects and tools know these passes by.
        auto pass = pass_material(name + "_bg_blur_donwscale_" + index, engine, downscale.vertex, downscale.fragment);
        // This runs before the pass's own attachment is pushed, so back() is the output of the
        // previous pass. Pass 0 has no input yet and gets the source from set_source.
        if (!m_downscale_attachments.empty())
            pass->add_image(k_downscale_sampler, m_downscale_attachments.back());
        m_downscale_materials.push_back(pass);
        m_downscale_attachments.push_back(
            std::make_shared<attachment>(name + "_downscale_attachment_" + index, &engine));
        m_downscale_targets.push_back(pass_target(name + "_downscale_RT_" + index, engine,
                                                  1.0f / static_cast<float>(2 << i), m_downscale_attachments.back()));
    }

    const std::string upscale_vertex = read_builtin_shader("bg_blur_upscale.vert");
    const std::string upscale_fragment = read_builtin_shader("bg_blur_upscale.frag");
    const std::string apply_fragment = read_builtin_shader("bg_blur_upscale_apply.frag");
    m_upscale_targets.reserve(k_max_levels);
    m_upscale_attachments.reserve(k_max_levels);
    m_upscale_materials.reserve(k_max_levels);
    // Pass j draws at 1 / (1 << (3 - j)): 1/8, 1/4, 1/2 and 1 for j = 0 to 3. The full-size pass
    // thus stays at index 3, and a shorter chain drops passes at the front.
    for (int j = 0; j < k_max_levels; ++j) {
        const std::string index = std::to_string(j);
        auto pass = pass_material(name + "_bg_blur_upscale_" + index, engine, upscale_vertex,
                                  j < k_max_levels - 1 ? upscale_fragment : apply_fragment);
        // Wired for the full four levels, the initial m_levels: pass 0 starts from the smallest
        // downscale output, the others from the previous upscale output.
        pass->add_image(k_upscale_sampler,
                        m_upscale_attachments.empty() ? m_downscale_attachments.back() : m_upscale_attachments.back());
        m_upscale_materials.push_back(pass);
        auto output = std::make_shared<attachment>(name + "_upscale_attachment_" + index, &engine);
        output->set_filtering_mode(interfaces::texture_filtering_mode::linear);
        m_upscale_attachments.push_back(output);
        m_upscale_targets.push_back(pass_target(name + "_upscale_RT_" + index, engine,
                                                1.0f / static_cast<float>(1 << (k_max_levels - 1 - j)), output));
    }

    const std::string mesh_name = name + "_mesh";
    m_mesh = std::make_shared<mesh>(mesh_name, &engine, m_resource_context);
    m_mesh->set_data(builtin_meshes::full_screen_triangle(mesh_name, false));
}

background_blur::~background_blur()
{
    m_source.reset();
    // The encoder refers to this blur and its assets, so it goes before them.
    m_encoder.reset();
    m_mesh.reset();
    m_upscale_materials.clear();
    m_upscale_attachments.clear();
    m_upscale_targets.clear();
    m_downscale_materials.clear();
    m_downscale_attachments.clear();
    m_downscale_targets.clear();
}

void background_blur::set_source(const std::shared_ptr<attachment>& source)
{
    // The source is bound in two materials besides being kept in m_source. Swapping it here keeps
    // both bindings in step with the pointer the encoder tests.
    m_downscale_materials.front()->add_image(k_downscale_sampler, source);
    m_upscale_materials.back()->add_image(k_source_sampler, source);
    m_source = source;
}

void background_blur::rewire()
{
    const int n = m_levels;
    const int first = k_max_levels - n;
    // The first running upscale pass starts from the smallest picture drawn. With n = 2, pass 2
    // reads downscale attachment 1, at 1/4 size; with n = 1, the apply pass itself reads downscale
    // attachment 0.
    m_upscale_materials[static_cast<std::size_t>(first)]->add_image(
        k_upscale_sampler, m_downscale_attachments[static_cast<std::size_t>(n - 1)]);
    // A pass that was first under a smaller count still reads a downscale attachment. Going from 2
    // levels to 4, pass 2 has to return to upscale attachment 1.
    for (int j = first + 1; j < k_max_levels; ++j)
        m_upscale_materials[static_cast<std::size_t>(j)]->add_image(
            k_upscale_sampler, m_upscale_attachments[static_cast<std::size_t>(j - 1)]);
}

background_blur::background_blur_commands_encoder*
background_blur::get_or_create_encoder(fxr_resources_manager& resources)
{
    // Later calls return the same encoder and ignore the resources they are given.
    if (!m_encoder)
        m_encoder = std::make_unique<background_blur_commands_encoder>(resources, *this);
    return m_encoder.get();
}

void background_blur::background_blur_commands_encoder::encode_pass(const render_target& target,
                                                                    const material& pass_material,
                                                                    ::zvl::fxr::render_commands& commands) const
{
    encode_pass_begin(static_cast<std::uint64_t>(target.pass_handle()), commands);
    const mesh_view& view = m_resources_manager.get_mesh(static_cast<std::uint64_t>(m_blur.m_mesh->render_handle()));
    for (std::uint32_t drawable : view.drawables)
        encode_draw(static_cast<std::uint32_t>(pass_material.pipeline_handle()), drawable, 0, commands);
}

void background_blur::background_blur_commands_encoder::encode_commands(scene&, ::zvl::fxr::render_commands& commands)
{
    // Callers keep n at 4 or below; a larger one would run past the downscale lists and make the
    // first upscale index negative.
    const int n = m_blur.m_levels;
    if (!m_blur.m_source || n <= 0)
        return;
    // Each pass samples what the one before it drew, so the order is fixed. Two levels draw at 1/2
    // and 1/4, then at 1/2 and full size.
    for (int i = 0; i < n; ++i)
        encode_pass(*m_blur.m_downscale_targets[static_cast<std::size_t>(i)],
                    *m_blur.m_downscale_materials[static_cast<std::size_t>(i)], commands);
    for (int j = k_max_levels - n; j < k_max_levels; ++j)
        encode_pass(*m_blur.m_upscale_targets[static_cast<std::size_t>(j)],
                    *m_blur.m_upscale_materials[static_cast<std::size_t>(j)], commands);
}

} // namespace zvl::assets
