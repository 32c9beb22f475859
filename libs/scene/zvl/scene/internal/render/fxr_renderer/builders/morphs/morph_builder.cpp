/*
 * Builds a chain of four passes in which each later stage samples the texture the one before it
 * rendered: draw, horizontal blur, vertical blur, apply. create_morph makes the attachment
 * textures first, because both the pass and the shader descriptions refer to them, and then has
 * the context's builders create the passes, shaders and mesh. The handlers are gathered in a morph
 * view whose position in the resources manager is returned. The context and the manager are held
 * by plain pointer and must outlive the builder.
 */
#include "zvl/scene/internal/render/fxr_renderer/builders/morphs/morph_builder.hpp"

#include "zvl/scene/internal/render/fxr_renderer/builders/backend_context.hpp"

#include <zvl/interfaces/attachment_info.hpp>
#include <zvl/utils/resource_manager.hpp>

#include <array>
#include <string>

namespace zvl {

namespace {

constexpr const char* k_draw_pass = "morph_builder::DRAW_PASS";
constexpr const char* k_draw_color = "MORPH_DRAW_PASS_COLOR_ATTACHMENT";
constexpr const char* k_draw_depth = "MORPH_DRAW_PASS_DEPTH_ATTACHMENT";
constexpr const char* k_horizontal_pass = "morph_builder::BLUR_HOR_PASS";
constexpr const char* k_vertical_pass = "morph_builder::BLUR_VERT_PASS";
constexpr const char* k_apply_pass = "morph_builder::APPLY_PASS";
// Joined to a pass name to name its color texture, as in
// "morph_builder::APPLY_PASS_COLOR_ATTACHMENT".
constexpr const char* k_color_suffix = "_COLOR_ATTACHMENT";
constexpr const char* k_horizontal_shader = "morph_builder::HORIZONTAL_BLUR_SHADER";
constexpr const char* k_vertical_shader = "morph_builder::VERTICAL_BLUR_SHADER";
constexpr const char* k_apply_shader = "morph_builder::APPLY_SHADER";
constexpr const char* k_blur_mesh = "beauty_morph_builder::BLUR_DRAWABLE";
constexpr const char* k_blur_files = "zvl_shaders/zvl/lib/morph_blur";
constexpr const char* k_apply_files = "zvl_shaders/zvl/lib/morph_apply";
constexpr const char* k_source_sampler = "s_color_source";
constexpr const char* k_warp_sampler = "tex_warp";

// Scene numbering of formats and operations.
constexpr std::uint32_t k_rg16f = 6;
constexpr std::uint32_t k_rgba8 = 3;
constexpr std::uint32_t k_depth24 = 12;
constexpr std::uint32_t k_clear = 1;
constexpr std::uint32_t k_load = 2;
constexpr std::uint32_t k_save = 0;

// One triangle whose corners are far enough out to cover the viewport.
constexpr std::array<float, 6> k_covering_triangle{-1.0f, -1.0f, 3.0f, -1.0f, -1.0f, 3.0f};

// The texture an attachment renders into: its size and format come from
// the pass.
std::uint32_t attachment_texture(textures_builder& textures, const std::string& name)
{
    texture_upload upload;
    upload.name = name;
    upload.filtering = 1;
    return textures.create_texture(upload);
}

// A pass of the field: the draw pass's width and height, one sample.
pass_descriptor blur_pass(const char* name, std::uint32_t height, std::uint32_t texture)
{
    pass_descriptor pass{name, 0, height, 1.0f, 1, {}, std::nullopt};
    // Cleared at the start, so nothing of an earlier frame is blurred in, and saved at the end,
    // because the next stage samples the result.
    pass.color_attachments.push_back({"", k_rg16f, k_clear, k_save, {0.0f, 0.0f, 0.0f, 1.0f}, texture});
    return pass;
}

// Full-screen pass states; the library's own files, not the effect's.
material_description fullscreen_shader(const char* files)
{
    const resource_context library_only;
    material_description shader;
    shader.blend = 0;
    // The passes these shaders serve have no depth attachment, so depth is neither written nor
    // tested.
    shader.zwrite = false;
    shader.ztest = false;
    shader.colorwrite = true;
    // With back faces drawn, the winding of the covering triangle does not matter.
    shader.backfaces = true;
    shader.coverage = false;
    shader.topology = 0;
    shader.vertex_source = resource_manager::instance().read_resource_text(std::string(files) + ".vert", library_only);
    shader.fragment_source =
        resource_manager::instance().read_resource_text(std::string(files) + ".frag", library_only);
    return shader;
}

} // namespace

// Only addresses and numbers are stored; the context's builders are fetched in create_morph, so
// the context may still be under construction here.
morph_builder::morph_builder(backend_context& context, fxr_resources_manager& resources_manager,
                             std::uint32_t draw_pass_samples, std::uint32_t warp_draw_instances,
                             std::uint32_t blur_pass_height)
    : logged_object("morph_builder"), m_backend_context(&context), m_resources_manager(&resources_manager),
      m_draw_pass_samples(draw_pass_samples), m_warp_draw_instances(warp_draw_instances),
      m_blur_pass_height(blur_pass_height)
{}

morph_builder::~morph_builder() = default;

std::uint64_t morph_builder::create_morph()
{
    textures_builder& textures = m_backend_context->get_textures_builder();
    const std::uint32_t height = m_blur_pass_height;

    pass_descriptor draw{k_draw_pass, 0, height, 0.0f, m_draw_pass_samples, {}, std::nullopt};
    const std::uint32_t draw_texture = attachment_texture(textures, k_draw_color);
    // The half-float format keeps negative and fractional values that an 8-bit one would clip. The
    // texture is passed along because the horizontal blur samples it.
    draw.color_attachments.push_back({k_draw_color, k_rg16f, k_clear, k_save, {0.0f, 0.0f, 0.0f, 1.0f}, draw_texture});
    // Depth is cleared to 1, the far end of the usual range. It gets no texture from here, as no
    // later stage of the chain samples it.
    draw.depth_attachment = attachment_descriptor{k_draw_depth, k_depth24, k_clear, k_save, {1.0f, 0.0f, 0.0f, 1.0f}};

    const std::uint32_t horizontal_texture =
        attachment_texture(textures, std::string(k_horizontal_pass) + k_color_suffix);
    const pass_descriptor horizontal = blur_pass(k_horizontal_pass, height, horizontal_texture);
    const std::uint32_t vertical_texture = attachment_texture(textures, std::string(k_vertical_pass) + k_color_suffix);
    const pass_descriptor vertical = blur_pass(k_vertical_pass, height, vertical_texture);

    const std::uint32_t apply_texture = attachment_texture(textures, std::string(k_apply_pass) + k_color_suffix);
    // Width and height are both 0 because this pass takes the output's size, while the field's
    // passes fix their height and leave only the width open.
    pass_descriptor apply{k_apply_pass, 0, 0, 1.0f, 1, {}, std::nullopt};
    // Loaded, not cleared: what the attachment already holds stays wherever the apply shader does
    // not write.
    apply.color_attachments.push_back({"", k_rgba8, k_load, k_save, {0.0f, 0.0f, 0.0f, 1.0f}, apply_texture});

    // At the default height the define reads "zvl_MORPH_BLUR_PASS_HEIGHT float(320)", so the
    // shader gets a float from integer text. It has to agree with the height given to the blur
    // passes above.
    const std::string height_define = "zvl_MORPH_BLUR_PASS_HEIGHT float(" + std::to_string(height) + ")";
    // Both blur shaders read the same files and take the same define; here they differ only in
    // name and in the texture they sample. A file that cannot be read fails at this stage, when
    // the textures exist but no pass, shader or mesh does.
    material_description horizontal_shader = fullscreen_shader(k_blur_files);
    horizontal_shader.defines.push_back(height_define);
    material_description vertical_shader = fullscreen_shader(k_blur_files);
    vertical_shader.defines.push_back(height_define);
    material_description apply_shader = fullscreen_shader(k_apply_files);

    mesh_descriptor blur_mesh;
    blur_mesh.name = k_blur_mesh;
    blur_mesh.vertices_count = 3;
    blur_mesh.static_attributes.emplace_back(attribute_type::f32, 2u, false, "attrib_v");
    // Three corners of two floats are 24 bytes, the size of the whole array. The view does not own
    // them, which is fine for a constant that outlives the call. Without index data the mesh
    // builder makes one drawable of 3 vertices.
    blur_mesh.vertex_source_data = data_t::create_non_owning(k_covering_triangle.data(), sizeof(k_covering_triangle));

    // Each shader samples the stage before it and not its own pass's target, since reading a
    // texture while rendering into it is undefined.
    horizontal_shader.samplers.push_back({k_source_sampler, draw_texture});
    horizontal_shader.name = k_horizontal_shader;
    vertical_shader.samplers.push_back({k_source_sampler, horizontal_texture});
    vertical_shader.name = k_vertical_shader;
    apply_shader.samplers.push_back({k_warp_sampler, vertical_texture});
    apply_shader.name = k_apply_shader;

    passes_builder& passes = m_backend_context->get_passes_builder();
    morph_view view;
    view.draw_pass = passes.create_pass(draw);
    // Created ahead of the horizontal pass although it samples that pass's result. Code that runs
    // the chain must go by the view's fields, not by the order of the handlers.
    view.vertical_blur_pass = passes.create_pass(vertical);
    view.horizontal_blur_pass = passes.create_pass(horizontal);
    view.apply_pass = passes.create_pass(apply);

    shader_builder& shaders = m_backend_context->get_shader_builder();
    view.horizontal_blur_shader = shaders.create_shader(horizontal_shader);
    view.vertical_blur_shader = shaders.create_shader(vertical_shader);
    view.apply_shader = shaders.create_shader(apply_shader);

    view.blur_mesh = m_backend_context->get_mesh_builder().add_mesh(blur_mesh);

    // Added last, once all the builders have succeeded, so a throw above leaves no half-filled
    // view in the list. The first morph gets handler 0.
    m_resources_manager->morphs.push_back(view);
    return m_resources_manager->morphs.size() - 1;
}

} // namespace zvl
