/*
 * Encodes the scene's render list task by task and stops a frame before its pixel cost passes a
 * fixed limit. Preprocessing records the cost data of each pass and makes copy shaders for the
 * layers that have morphing enabled, stored by task position. Encoding numbers the tasks the same
 * way, so it finds those shaders again. For each active layer it emits the pass begin when the
 * target changes, then bone textures and draws, then the morph, then the copy to the blit target.
 * Draw records are cached in the layer and rebuilt only when it asks for that.
 */
#include "zvl/scene/internal/render/fxr_renderer/builders/render_commands/main_render_commands_encoder.hpp"

#include "zvl/scene/internal/scene_errors.hpp"

#include "zvl/scene/asset_manager.hpp"
#include "zvl/scene/internal/assets/gpu_limits.hpp"
#include "zvl/scene/internal/assets/images/texture.hpp"
#include "zvl/scene/internal/assets/materials/material.hpp"
#include "zvl/scene/internal/assets/meshes/mesh.hpp"
#include "zvl/scene/internal/assets/render_target.hpp"
#include "zvl/scene/internal/render/fxr_renderer/builders/backend_context.hpp"
#include "zvl/scene/internal/components/mesh_instance.hpp"
#include "zvl/scene/internal/render/fxr_renderer/builders/render_commands/render_list_walk.hpp"
#include "zvl/scene/internal/scene/layer.hpp"
#include "zvl/scene/internal/scene/render_list.hpp"
#include "zvl/scene/scene.hpp"
#include "zvl/scene/internal/updaters/updater_support.hpp"

#include <zvl/utils/resource_manager.hpp>

#include <algorithm>

namespace zvl {

namespace {

namespace errors = scene_errors::main_render_commands;

using interfaces::component_type;

// Skinned materials read the bone matrices here.
constexpr std::string_view k_bones_sampler = "zvl_BONES";

constexpr const char* k_copy_shader = "ZVL::RENDER::COPY_PIXELS_SHADER";
constexpr const char* k_copy_vertex = "zvl_shaders/zvl/lib/copy_pixels.vert";
constexpr const char* k_copy_fragment = "zvl_shaders/zvl/lib/copy_pixels.frag";
constexpr const char* k_copy_source = "tex_src";
constexpr const char* k_apply_frame = "tex_frame";
constexpr const char* k_late_morphing = "morphing enabled after the build is ignored on layer %s";

struct copy_pixels_sources {
    std::string vertex;
    std::string fragment;
};

// The library's own copy program, never an effect's file of that name.
copy_pixels_sources load_copy_pixels_sources()
{
    // A default context names no effect, so the lookup is not tied to one.
    const resource_context library_only;
    return {resource_manager::instance().read_resource_text(k_copy_vertex, library_only),
            resource_manager::instance().read_resource_text(k_copy_fragment, library_only)};
}

// A full-screen copy of the texture onto the current pass, pixel for pixel.
material_description copy_shader(const copy_pixels_sources& sources, std::uint32_t texture)
{
    // Both copy directions use this name and these sources; only the sampled texture differs.
    // Depth test and depth write are off, so the copy neither depends on the depth buffer nor
    // changes it.
    material_description shader;
    shader.name = k_copy_shader;
    shader.vertex_source = sources.vertex;
    shader.fragment_source = sources.fragment;
    shader.blend = 0;
    shader.zwrite = false;
    shader.ztest = false;
    shader.colorwrite = true;
    shader.backfaces = true;
    shader.coverage = false;
    shader.topology = 0;
    shader.samplers.push_back({k_copy_source, texture});
    return shader;
}

components::mesh_instance* drawn_mesh_of(const entity& e)
{
    return component_as<components::mesh_instance>(e, component_type::mesh_instance);
}

// The draws of every entity of the layer: its mesh's sub-geometries that
// the task lets through and that have a material.
void rebuild_draws(layer& drawn, const render_task& task)
{
    for (layer::entry& entry : drawn.entries()) {
        // Cleared before the checks, so an entity that has lost its mesh ends up with no draws
        // rather than its old ones.
        entry.draws.clear();
        const components::mesh_instance* instance = drawn_mesh_of(*entry.member);
        if (instance == nullptr || !instance->get_mesh())
            continue;
        const std::vector<std::string> names = instance->get_mesh()->get_sub_geometries();
        // The index counts every sub-geometry, including those skipped, because encoding uses it
        // to pick the mesh's drawable. With names a, b, c and a task that lets only c through, the
        // record holds 2, not 0.
        for (std::size_t k = 0; k < names.size(); ++k) {
            // Without a filter every name passes; a filter that is present but empty lets none
            // through.
            if (task.sub_geometries && std::find(task.sub_geometries->begin(), task.sub_geometries->end(), names[k]) ==
                                           task.sub_geometries->end())
                continue;
            // A sub-geometry with no material, or with one of another class, gives null and is not
            // recorded.
            auto* material = dynamic_cast<assets::material*>(instance->get_sub_geometry_material(names[k]).get());
            if (material != nullptr)
                entry.draws.push_back({static_cast<std::uint32_t>(k), material});
        }
    }
    drawn.draw_records_rebuilt();
}

// The texture of the instance's bones: the simulated hierarchy while it has
// a simulator, else its track's frames; null for a mesh without bones.
const assets::texture* bones_of(const components::mesh_instance& instance, const assets::mesh& mesh)
{
    // This test comes before the simulator one, so a mesh with bones but no animations gives null
    // even when simulated.
    if (mesh.bone_count() == 0 || mesh.animations().empty())
        return nullptr;
    if (instance.simulator())
        return mesh.hierarchy_texture().get();
    // With two animations, tracks 0 and 1 are valid and 2 gives null.
    if (instance.track() >= mesh.animations().size())
        return nullptr;
    return mesh.get_animation_texture(instance.track()).get();
}

// Materials shared by several skinned instances hold one "zvl_BONES"
// texture, the last one bound: each instance sets its own before its draws.
void encode_bones(const components::mesh_instance& instance, const assets::mesh& mesh, const layer::entry& entry,
                  ::zvl::fxr::render_commands& commands)
{
    const assets::texture* bones = bones_of(instance, mesh);
    // A texture without a handle is skipped, since its negative value would turn into a huge
    // unsigned one in the command.
    if (bones == nullptr || bones->get_texture_handle() < 0)
        return;
    const assets::material* previous = nullptr;
    for (const layer_draw_record& draw : entry.draws) {
        // Only the previous material is remembered, so a run of equal materials binds once. Draws
        // with materials A, A, B, A give three binds, provided each has a pipeline and the bones
        // sampler.
        if (draw.material == previous || draw.material->pipeline_handle() < 0)
            continue;
        previous = draw.material;
        // Materials that do not sample the bones have no position and get no command.
        if (const std::optional<std::uint32_t> position = draw.material->sampler_position(k_bones_sampler))
            commands.push_back({::zvl::fxr::set_texture, static_cast<std::uint32_t>(draw.material->pipeline_handle()),
                                *position, static_cast<std::uint32_t>(bones->get_texture_handle()), 0});
    }
}

} // namespace

void main_render_commands_encoder::preprocess(scene& scene)
{
    const render_list& list = render_list_of(scene, errors::k_source, errors::k_main_list_line);
    // The last encoder's preparation: every pass of the build is made.
    m_max_side = static_cast<std::uint32_t>(std::max(assets::current_gpu_limits().max_texture_size, 1));
    // The attachments with mipmaps, by pass: their textures are not yet
    // handed over, the render targets tell.
    std::vector<std::uint32_t> mipmapped(m_frame_resources.passes.size(), 0);
    // Without an asset manager each pass keeps the value 0, meaning no mipmapped attachments.
    if (const asset_manager* assets = scene.assets())
        for (const auto& target : assets->render_targets())
            if (target->pass_handle() >= 0) {
                const std::uint32_t pass =
                    m_resources_manager.get_pass(static_cast<std::uint64_t>(target->pass_handle())).pass;
                if (pass < mipmapped.size())
                    mipmapped[pass] = mipmapped_attachments(*target);
            }
    // Refilled in pass order, so that index p here is index p in the frame's passes; pixels_of
    // relies on this.
    m_pass_pixels.clear();
    m_pass_pixels.reserve(m_frame_resources.passes.size());
    for (std::size_t p = 0; p < m_frame_resources.passes.size(); ++p)
        m_pass_pixels.emplace_back(m_frame_resources.passes[p], m_max_side, mipmapped[p]);
    // Counts skipped tasks too, because encode_commands looks the shaders up by the same count. If
    // only the third of three tasks has morphing, its key is 2.
    std::uint64_t position = 0;
    for (const render_task& task : list.tasks()) {
        const std::uint64_t i = position++;
        const layer* drawn = layer_of(task);
        // Layers without morphing at this point get no copy shaders; encode_morph then leaves them
        // unmorphed if it is enabled later.
        if (drawn == nullptr || !drawn->is_morphing_enabled())
            continue;
        const std::uint32_t target_pass =
            m_resources_manager.get_pass(static_cast<std::uint64_t>(target_of(task.target).pass_handle())).pass;
        const morph_view& morph = m_resources_manager.get_morph(drawn->morph_handle());
        const std::uint32_t apply_pass = m_resources_manager.get_pass(morph.apply_pass).pass;
        // Both passes need a color attachment at index 0; at() throws std::out_of_range otherwise.
        const std::uint32_t target_texture = m_frame_resources.passes.at(target_pass).color_attachments_.at(0).texture;
        const std::uint32_t apply_texture = m_frame_resources.passes.at(apply_pass).color_attachments_.at(0).texture;
        const copy_pixels_sources sources = load_copy_pixels_sources();
        shader_builder& shaders = m_backend_context.get_shader_builder();
        copy_shaders copies;
        // The first copy reads the target and is drawn into the apply pass; the second reads the
        // apply texture and is drawn back into the target.
        copies.into_apply = shaders.create_shader(copy_shader(sources, target_texture));
        copies.back = shaders.create_shader(copy_shader(sources, apply_texture));
        m_morph_copy_shaders[i] = copies;
        // The apply shader also samples the target's texture, which holds the layer's finished
        // draws when the shader runs.
        m_frame_resources.shaders.at(morph.apply_shader).samplers.push_back({k_apply_frame, target_texture});
    }
}

void main_render_commands_encoder::encode_commands(scene& scene, ::zvl::fxr::render_commands& commands)
{
    const render_list& list = render_list_of(scene, errors::k_source, errors::k_offscreen_list_line);
    const extent output = scene.render_engine().effect_size();
    // The target of the pass now open, compared by address. It starts as null, so the first
    // encoded task begins a pass.
    const assets::render_target* current = nullptr;
    std::uint64_t charged = 0;
    bool cut = false;
    std::uint64_t position = 0;
    for (const render_task& task : list.tasks()) {
        const std::uint64_t i = position++;
        layer* drawn = layer_of(task);
        // Skipped tasks cost nothing and leave the open pass as it is, but their position has
        // already been counted.
        if (drawn == nullptr || !drawn->is_active())
            continue;

        const assets::render_target& target = target_of(task.target);
        const assets::render_target* blit = task.blit_target ? &target_of(task.blit_target) : nullptr;
        const std::uint32_t target_pass =
            m_resources_manager.get_pass(static_cast<std::uint64_t>(target.pass_handle())).pass;
        // The 0 is a filler; the value is read only when there is a blit target.
        const std::uint32_t blit_pass =
            blit != nullptr ? m_resources_manager.get_pass(static_cast<std::uint64_t>(blit->pass_handle())).pass : 0;
        // Each term stays below 2^34 (a 16384-pixel square, five attachments
        // of eight samples), so the sum of two never wraps.
        const std::uint64_t cost = (&target != current ? pixels_of(target_pass).begin(output.width, output.height) : 0) +
                                   (blit != nullptr ? pixels_of(blit_pass).copy(output.width, output.height) : 0);
        // The charged sum never exceeds the limit, so the subtraction cannot wrap. With a limit of
        // 100 and 90 charged, a cost of 10 still fits and 11 cuts the frame.
        if (cost > k_max_frame_pixels - charged) {
            report_cut_frame(list, output.width, output.height, i);
            cut = true;
            // All later tasks are dropped as well, even cheap ones, while the commands of earlier
            // tasks stay.
            break;
        }
        charged += cost;

        // Comes after the limit check, so a task that is cut does not rebuild its layer. It must
        // precede the walk below, which reads the records.
        if (drawn->needs_rebuild())
            rebuild_draws(*drawn, task);
        // Consecutive tasks on one target share a pass begin: targets A, A, B, A give three. The
        // cost above uses the same comparison, so a begin is charged exactly when it is emitted
        // here.
        if (&target != current) {
            commands.push_back({::zvl::fxr::begin_pass, 0, target_pass, 0xFFFFFFFFu, 0});
            current = &target;
        }

        // Entries without draw records encode nothing: only the others are
        // walked, once per task.
        drawn->for_each_drawing_entry([&](const layer::entry& entry) {
            entity& member = *entry.member;
            const components::mesh_instance* instance = drawn_mesh_of(member);
            // Visibility and activity are tested on every encode rather than stored in the draw
            // records, so changing them needs no rebuild for this test.
            if (instance == nullptr || !instance->is_visible() || !member.is_active())
                return;
            const auto* mesh = dynamic_cast<const assets::mesh*>(instance->get_mesh().get());
            // A mesh without data has nothing to draw yet.
            if (mesh == nullptr || mesh->render_handle() < 0)
                return;
            const mesh_view& view = m_resources_manager.get_mesh(static_cast<std::uint64_t>(mesh->render_handle()));
            // An entity without a draw index uses 0.
            const auto draw_id = static_cast<std::uint32_t>(member.draw_index().value_or(0));
            // Has to come before this entity's draws, as the next entity may bind other bones to
            // the same material.
            encode_bones(*instance, *mesh, entry, commands);
            // at() throws std::out_of_range if a record's sub-geometry has no drawable in the mesh
            // view.
            for (const layer_draw_record& draw : entry.draws)
                encode_draw(static_cast<std::uint32_t>(draw.material->pipeline_handle()),
                            view.drawables.at(draw.sub_geometry), draw_id, commands,
                            static_cast<std::uint32_t>(draw.material->instance_count()));
        });

        // Placed between the layer's draws and the blit: the morph reads the finished draws, and
        // the copy that follows comes after the morphed result.
        if (drawn->is_morphing_enabled())
            encode_morph(*drawn, i, target, commands);

        if (blit != nullptr)
            commands.push_back({::zvl::fxr::copy_pass, 0, blit_pass, 0xFFFFFFFFu, 0});
    }
    // After a cut this holds the cost of the tasks that were encoded, without the one that did not
    // fit.
    m_frame_pixels = charged;
    // A frame that fits re-arms the report, so the next cut is logged again.
    if (!cut)
        m_reported_cut = false;
}

pass_pixels main_render_commands_encoder::pixels_of(std::uint32_t pass) const
{
    // The table is filled by preprocess, so a pass added after it lies beyond the end.
    if (pass < m_pass_pixels.size())
        return m_pass_pixels[pass];
    // Only a frame encoded without a build reaches a pass the build did not
    // see; it is counted as its record says now.
    return pass_pixels(m_frame_resources.passes.at(pass), m_max_side);
}

void main_render_commands_encoder::report_cut_frame(const render_list& list, std::uint32_t output_width,
                                                    std::uint32_t output_height, std::uint64_t task_position)
{
    // One message per unbroken run of cut frames: for cut, cut, full, cut, the first and the
    // fourth are logged.
    if (m_reported_cut)
        return;
    m_reported_cut = true;
    log_error(m_tag, errors::k_frame_pixels, list.get_name().c_str(),
              static_cast<unsigned long long>(k_max_frame_pixels), output_width, output_height,
              static_cast<unsigned long long>(task_position));
}

void main_render_commands_encoder::encode_morph(layer& drawn, std::uint64_t task_position,
                                                const assets::render_target& target,
                                                ::zvl::fxr::render_commands& commands)
{
    // The shaders are missing when morphing was off during preprocess. The layer's own draws are
    // already encoded by now and remain as they are.
    const auto copies = m_morph_copy_shaders.find(task_position);
    if (copies == m_morph_copy_shaders.end() || !m_resources_manager.has_morph(drawn.morph_handle())) {
        if (drawn.take_late_morphing_warning())
            log_warning(m_tag, k_late_morphing, drawn.get_name().c_str());
        return;
    }
    const morph_view& morph = m_resources_manager.get_morph(drawn.morph_handle());
    const mesh_view& blur = m_resources_manager.get_mesh(morph.blur_mesh);
    // The apply pass first receives a copy of the frame. Drawing the morph straight into the
    // target would sample a texture while rendering to it, which graphics APIs leave undefined.
    encode_pass_begin(morph.apply_pass, commands);
    for (std::uint32_t drawable : blur.drawables)
        encode_draw(static_cast<std::uint32_t>(copies->second.into_apply), drawable, 0, commands);
    // Drawn after the copy, so the morph lands on top of the copied frame.
    for (std::uint32_t drawable : blur.drawables)
        encode_draw(static_cast<std::uint32_t>(morph.apply_shader), drawable, 0, commands);
    // Reopening the target serves the copy back and also keeps encode_commands right: it still
    // takes this target as the open pass and begins no new one for a next task on it.
    encode_pass_begin(static_cast<std::uint64_t>(target.pass_handle()), commands);
    for (std::uint32_t drawable : blur.drawables)
        encode_draw(static_cast<std::uint32_t>(copies->second.back), drawable, 0, commands);
}

} // namespace zvl
