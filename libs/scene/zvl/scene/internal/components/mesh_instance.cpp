#include "zvl/scene/internal/components/mesh_instance.hpp"

#include "zvl/scene/internal/scene_errors.hpp"

#include "zvl/scene/internal/assets/face.hpp"
#include "zvl/scene/internal/assets/images/attachment.hpp"
#include "zvl/scene/internal/animation/physics_simulator.hpp"
#include "zvl/scene/internal/animation/pma_braces.hpp"
#include "zvl/scene/internal/assets/images/texture.hpp"
#include "zvl/scene/internal/assets/materials/material.hpp"
#include "zvl/scene/internal/assets/meshes/mesh.hpp"
#include "zvl/scene/internal/entity/entity.hpp"

#include "zvl/scene/internal/entity/tracker_ancestor.hpp"
#include "zvl/scene/scene.hpp"

#include <zvl/interfaces/face_tracker.hpp>
#include <zvl/interfaces/material.hpp>
#include <zvl/platform/steady_clock.hpp>
#include <zvl/utils/errors.hpp>
#include <zvl/utils/log.hpp>

#include <algorithm>
#include <stdexcept>

namespace zvl::components {

namespace {

namespace errors = scene_errors::mesh_instance;
constexpr const char* k_not_simulated = "bones of mesh %s are not simulated: %s";
// Skinned materials read the bone matrices of the playing track here.
constexpr const char* bones_sampler = "zvl_BONES";
// A face's auto-morph results, bound from the face-tracker ancestor.
constexpr const char* uv_morph_sampler = "zvl_UVMORPH";
constexpr const char* morph_sampler = "zvl_MORPH";
constexpr const char* uv_morph_fisheye_sampler = "zvl_UVMORPH_FISHEYE";

const log_tag& instance_tag()
{
    static const log_tag tag("mesh_instance");
    return tag;
}

// The mesh's animation tracks, when it is one of ours.
const std::vector<skinned_mesh_animation>* tracks_of(const std::shared_ptr<interfaces::mesh>& mesh)
{
    const auto* asset = dynamic_cast<const assets::mesh*>(mesh.get());
    return asset ? &asset->animations() : nullptr;
}

// The mesh as one of ours when it has animation tracks.
const assets::mesh* animated(const std::shared_ptr<interfaces::mesh>& mesh)
{
    const auto* asset = dynamic_cast<const assets::mesh*>(mesh.get());
    return asset && !asset->animations().empty() ? asset : nullptr;
}

// The instances each draw of the material encodes; one without a material
// of ours, as the frame bound counts every sub-geometry.
std::uint64_t instances_of(const std::shared_ptr<interfaces::material>& material)
{
    const auto* own = dynamic_cast<const assets::material*>(material.get());
    return assets::drawn_instances(own != nullptr ? own->instance_count() : 0);
}

// The vertices each sub-geometry of the mesh draws, by position; none for a
// mesh of another kind or without data yet.
std::vector<std::uint32_t> elements_of(const std::shared_ptr<interfaces::mesh>& mesh, std::size_t names)
{
    const auto* own = dynamic_cast<const assets::mesh*>(mesh.get());
    std::vector<std::uint32_t> elements = own != nullptr ? own->sub_geometry_elements() : std::vector<std::uint32_t>{};
    elements.resize(names, 0);
    return elements;
}

// Whether the entity draws the instance: it holds it as its mesh instance.
bool holds(const entity& owner, const mesh_instance& instance)
{
    return owner.component(interfaces::component_type::mesh_instance).get() ==
           static_cast<const interfaces::component*>(static_cast<const component_base*>(&instance));
}

} // namespace

mesh_instance::mesh_instance() : m_creation_time(platform::system_steady_clock().now())
{
    m_materials.max_load_factor(1.0f);
}

void mesh_instance::set_sub_geometry_material(const std::string& name,
                                              const std::shared_ptr<interfaces::material>& material)
{
    if (!m_mesh)
        return;
    const auto found = m_materials.find(name);
    if (found != m_materials.end() && found->second.draws != 0) {
        const std::uint64_t draws = found->second.draws;
        const std::uint64_t vertices = found->second.vertices;
        const std::uint64_t before = instances_of(found->second.material);
        const std::uint64_t after = instances_of(material);
        const frame_draws next{m_draws.commands, m_draws.instances - draws * before + draws * after,
                               m_draws.vertices - vertices * before + vertices * after};
        charge_owners(next);
        m_draws = next;
        found->second.material = material;
        redraw_owners();
    } else {
        m_materials[name].material = material;
    }
    // Skinning samples the simulated bones when there are any, else the
    // current track's frames.
    const auto* mesh = animated(m_mesh);
    if (!mesh || !material)
        return;
    if (m_physics_simulator && mesh->hierarchy_texture())
        material->add_image(bones_sampler, mesh->hierarchy_texture()->as_image());
    else
        material->add_image(bones_sampler, mesh->get_animation_texture(m_track)->as_image());
}

std::shared_ptr<interfaces::material> mesh_instance::get_sub_geometry_material(const std::string& name) const
{
    const auto found = m_materials.find(name);
    return found == m_materials.end() ? nullptr : found->second.material;
}

std::vector<std::shared_ptr<interfaces::material>> mesh_instance::get_materials() const
{
    std::vector<std::shared_ptr<interfaces::material>> result;
    result.reserve(m_materials.size());
    for (const auto& [name, set] : m_materials)
        result.push_back(set.material);
    return result;
}

void mesh_instance::set_mesh(const std::shared_ptr<interfaces::mesh>& mesh)
{
    if (mesh == m_mesh)
        return;
    std::vector<std::string> names;
    if (mesh)
        names = mesh->get_sub_geometries();
    const std::vector<std::uint32_t> elements = elements_of(mesh, names.size());
    // Every sub-geometry starts without a material: one instance each.
    frame_draws next{names.size(), names.size(), 0};
    for (const std::uint32_t count : elements)
        next.vertices += count;
    charge_owners(next);
    m_mesh = mesh;
    m_materials.clear();
    m_draws = next;
    for (std::size_t i = 0; i < names.size(); ++i) {
        slot& named = m_materials[std::move(names[i])];
        ++named.draws;
        named.vertices += elements[i];
    }
    redraw_owners();
    if (!mesh)
        return;
    // The mesh tells its instances of the sub-geometries its first data
    // fixes, and of the vertices later data gives them.
    if (auto* own = dynamic_cast<assets::mesh*>(mesh.get()))
        own->shown_by(weak_from_this());
    simulate(mesh);
}

frame_draws mesh_instance::draws_showing(const std::vector<std::string>& names,
                                         const std::vector<std::uint32_t>& elements) const
{
    // Exact in 64 bits: a sub-geometry draws fewer than 2^32 elements at
    // most 2^16 times, so the sum wraps only past 2^16 sub-geometries,
    // which the command bound refuses in the same check.
    frame_draws draws{names.size(), 0, 0};
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto found = m_materials.find(names[i]);
        const std::uint64_t instances = instances_of(found == m_materials.end() ? nullptr : found->second.material);
        draws.instances += instances;
        draws.vertices += std::uint64_t{i < elements.size() ? elements[i] : 0u} * instances;
    }
    return draws;
}

void mesh_instance::adopt_names(const std::vector<std::string>& names, const std::vector<std::uint32_t>& elements)
{
    m_draws = draws_showing(names, elements);
    // Later data keeps the names and changes only their vertices.
    for (auto& [name, set] : m_materials)
        set.draws = set.vertices = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        slot& named = m_materials[names[i]];
        ++named.draws;
        named.vertices += i < elements.size() ? elements[i] : 0u;
    }
    redraw_owners();
}

std::vector<std::shared_ptr<entity>> mesh_instance::holding_owners() const
{
    std::vector<std::shared_ptr<entity>> holding;
    for (const std::weak_ptr<entity>& weak : m_owners)
        if (std::shared_ptr<entity> owner = weak.lock(); owner && holds(*owner, *this))
            holding.push_back(std::move(owner));
    std::sort(holding.begin(), holding.end());
    holding.erase(std::unique(holding.begin(), holding.end()), holding.end());
    return holding;
}

void mesh_instance::redraw_owners() const
{
    for (const std::shared_ptr<entity>& owner : holding_owners())
        owner->redraw_in_layers();
}

void mesh_instance::restore_owners(const frame_draws& previous)
{
    for (const std::shared_ptr<entity>& owner : holding_owners())
        owner->restore_draws(previous);
}

void mesh_instance::charge_owners(const frame_draws& next)
{
    std::vector<std::pair<std::shared_ptr<entity>, frame_draws>> charged;
    try {
        for (std::shared_ptr<entity>& owner : holding_owners()) {
            const frame_draws previous = owner->counted_draws();
            owner->charge_draws(next);
            charged.emplace_back(std::move(owner), previous);
        }
    } catch (...) {
        for (const auto& [owner, previous] : charged)
            owner->restore_draws(previous);
        throw;
    }
}

void mesh_instance::simulate(const std::shared_ptr<interfaces::mesh>& mesh)
{
    // A mesh without a skeleton leaves the simulator in place.
    const auto* asset = dynamic_cast<const assets::mesh*>(mesh.get());
    if (!asset || asset->bone_parents().empty())
        return;
    // Built from a short track the simulator would read past its frames:
    // such a mesh plays its tracks instead.
    if (const char* reason =
            physics_simulator::unsupported(asset->bone_count(), asset->animations(), asset->bone_parents(),
                                           asset->bone_matrices(), asset->bone_names())) {
        m_physics_simulator.reset();
        log_warning(instance_tag(), k_not_simulated, asset->get_name().c_str(), reason);
        return;
    }
    m_physics_simulator = std::make_shared<physics_simulator>(
        asset->bone_count(), asset->animations(), asset->bone_parents(), asset->bone_matrices(), asset->bone_names());
}

std::shared_ptr<interfaces::physics_simulator> mesh_instance::get_physics_simulator() const
{
    return m_physics_simulator;
}

void mesh_instance::animation_change(const std::string& name, interfaces::animation_mode mode)
{
    const auto* tracks = tracks_of(m_mesh);
    if (!tracks)
        return;
    const auto found = std::find_if(tracks->begin(), tracks->end(),
                                    [&name](const skinned_mesh_animation& track) { return track.name == name; });
    if (found == tracks->end())
        return;
    m_track = static_cast<std::uint32_t>(found - tracks->begin());
    m_animation_name = name;
    m_clock.change(mode, found->end_time, found->frame_duration, found->frame_count);
    // Simulated bones do not come from the tracks.
    if (!m_physics_simulator)
        bind_bones();
}

void mesh_instance::bind_bones()
{
    const auto* mesh = animated(m_mesh);
    if (!mesh)
        return;
    const std::shared_ptr<interfaces::image> bones = mesh->get_animation_texture(m_track)->as_image();
    for (const auto& [name, set] : m_materials)
        if (set.material)
            set.material->add_image(bones_sampler, bones);
}

void mesh_instance::animation_play()
{
    m_clock.last_frame_time = -1;
    m_clock.paused = false;
}

void mesh_instance::set_procedural_animation(std::int32_t type, const std::shared_ptr<interfaces::scene>& scene)
{
    if (type != 0)
        return;
    auto* effect = dynamic_cast<zvl::scene*>(scene.get());
    if (effect == nullptr)
        throw std::invalid_argument(errors::no_scene);
    m_procedural_animation = std::make_shared<pma_braces>(*effect);
}

void mesh_instance::set_entity(const std::weak_ptr<interfaces::entity>& owner)
{
    if (auto alive = owner.lock()) {
        bind_face_textures(alive);
        // Entities that let the instance go, and entities bound again, are
        // forgotten as the list doubles.
        if (m_owners.size() >= 2 * m_owners_after_prune + 16) {
            std::vector<std::weak_ptr<entity>> kept;
            for (const std::shared_ptr<entity>& owner : holding_owners())
                kept.push_back(owner);
            m_owners = std::move(kept);
            m_owners_after_prune = m_owners.size();
        }
        if (auto typed = std::dynamic_pointer_cast<entity>(alive))
            m_owners.push_back(typed);
    }
    component_base::set_entity(owner);
}

void mesh_instance::bind_face_textures(const std::shared_ptr<interfaces::entity>& owner)
{
    // The morph textures of a face-tracker ancestor come from its face
    // asset; an ancestor without a face has none to give.
    const auto* face = assets::tracked_face_above(owner);
    if (face == nullptr)
        return;
    const std::pair<const char*, std::shared_ptr<interfaces::image>> bindings[] = {
        {uv_morph_sampler, face->active_set().texture},
        {morph_sampler, face->plain_set().texture},
        {uv_morph_fisheye_sampler, face->fisheye_set().texture},
    };
    for (const auto& [sampler_name, set] : m_materials) {
        const std::shared_ptr<interfaces::material>& material = set.material;
        if (material == nullptr)
            continue;
        const std::vector<std::string> samplers = material->get_samplers();
        for (const auto& [sampler, texture] : bindings)
            if (std::find(samplers.begin(), samplers.end(), sampler) != samplers.end())
                material->add_image(sampler, texture);
    }
}

} // namespace zvl::components
