/*
 * Runs a glTF import in stages over one shared state. The constructor parses the bytes into a
 * model, and decode turns that model into hierarchy, skins, joints, meshes, animations and
 * materials. The packing, baking and physics calls work on what decode stored, so they come after
 * it. add_default_records changes meshes and materials in place, and pack sees the added records
 * only if it runs later.
 */
#include "zvl/renderer_common/gltf_import.hpp"

#include "zvl/renderer_common/internal/gltf/animations.hpp"
#include "zvl/renderer_common/internal/gltf/baking.hpp"
#include "zvl/renderer_common/internal/renderer_common_errors.hpp"
#include "zvl/renderer_common/internal/gltf/hierarchy.hpp"
#include "zvl/renderer_common/internal/gltf/joints.hpp"
#include "zvl/renderer_common/internal/gltf/materials.hpp"
#include "zvl/renderer_common/internal/gltf/meshes.hpp"
#include "zvl/renderer_common/internal/gltf/packing.hpp"
#include "zvl/renderer_common/internal/gltf/parse.hpp"
#include "zvl/renderer_common/internal/gltf/skins.hpp"
#include "zvl/renderer_common/internal/gltf/tangents.hpp"

#include <zvl/utils/errors.hpp>

#include <unordered_set>

namespace zvl::gltf {

namespace {

// Joint numbers are bytes in the packed vertices.
constexpr std::size_t k_max_joints = 256;

constexpr float k_unit_scale = 1000.f;        // metres of the file to the scene's millimetres
constexpr float k_quarter_turn = 0.70710677f; // cos and sin of 45 degrees

// Stands in for the error callback of load_meshes and read_animations. Dropping the text does not
// hide a primitive without positions, because load_meshes raises right after calling it.
void ignore_text(std::string) {}

} // namespace

// The message gets a prefix for what(), while the reader's own text is kept separately.
parse_error::parse_error(const std::string& reader_text)
    : std::runtime_error("glTF model cannot be read: " + reader_text), m_reader_text(reader_text)
{}

struct import_workspace::state {
    tangent_workspace tangents;
};

import_workspace::import_workspace() : m(std::make_unique<state>()) {}

// Defined here because unique_ptr needs the complete state type to delete it; the same holds for
// model_import.
import_workspace::~import_workspace() = default;

std::size_t import_workspace::cleared_slots() const noexcept { return cleared_table_slots(m->tangents); }

std::size_t import_workspace::held_slots() const noexcept { return held_table_slots(m->tangents); }

// The one tally goes to parsing, skins, meshes, animations, materials and baking, so their charges
// add up for the whole model.
struct model_import::state {
    import_tally tally;
    tinygltf::Model model;
    std::shared_ptr<hierarchical_node> root;
    std::vector<skin> skins;
    std::vector<joint> joints;
    std::vector<mesh_data> meshes;
    std::vector<animation> animations;
    std::vector<material_record> materials;
};

model_import::model_import(std::span<const std::uint8_t> bytes, container kind, const uri_reader& read_uri)
    : m(std::make_unique<state>())
{
    m->model = parse_model(bytes, read_uri, kind, m->tally);
}

model_import::~model_import() = default;

bool model_import::has_scene() const { return !m->model.scenes.empty(); }

// Works from the counts the accessors declare, so it needs the parsed model but no decode. A
// primitive of 7 vertices without indices counts as 6, each with 2 bytes for its index.
std::uint64_t model_import::least_geometry_bytes() const { return least_packed_bytes(m->model, sizeof(packed_vertex)); }

void model_import::decode(const std::string& file_path)
{
    import_workspace work;
    decode(file_path, work);
}

void model_import::decode(const std::string& file_path, import_workspace& work)
{
    // The hierarchy comes first because skins and animations are read against its nodes.
    m->root = build_hierarchy(m->model);
    m->skins = read_skins(m->model, m->root, m->tally);
    std::size_t distinct = 0;
    {
        // Counts nodes, not skin entries: a node used by two skins counts once. Empty joints are
        // passed over here and refused by collect_joints. 256 distinct joints pass and 257 raise,
        // before the joint list is built.
        std::unordered_set<std::int32_t> seen;
        for (const skin& s : m->skins)
            for (const auto& node : s.joints)
                if (node && seen.insert(node->index).second)
                    ++distinct;
    }
    if (distinct > k_max_joints)
        raise<std::runtime_error>(errors::load_unit, errors::too_many_joints_line,
                                  format(errors::too_many_joints, file_path.c_str()));
    m->joints = collect_joints(m->skins);
    update_world_matrices(*m->root);
    m->meshes = load_meshes(m->model, m->skins, ignore_text, work.m->tangents, m->tally);
    m->root->scale = glm::vec3(k_unit_scale);
    // With x and w both at 0.7071 the quaternion is a 90 degree turn about x, which takes +y to
    // +z. Together with the scale, a point one metre up the file's y axis comes out 1000 along z.
    m->root->rotation.x = k_quarter_turn;
    m->root->rotation.y = 0.f;
    m->root->rotation.z = 0.f;
    m->root->rotation.w = k_quarter_turn;
    // The root's scale and rotation have just changed, so the world matrices computed above are
    // stale for the whole tree.
    update_world_matrices(*m->root);
    m->animations = read_animations(m->model, m->root, ignore_text, m->tally);
    m->materials = convert_materials(m->model, m->tally);
}

std::vector<material_record>& model_import::materials() { return m->materials; }

void model_import::add_default_records()
{
    // Existing names are claimed first, so a default record cannot take the name of a material
    // from the file.
    unique_names names;
    for (const material_record& r : m->materials)
        names.claim(r.name);
    for (mesh_data& mesh : m->meshes) {
        for (sub_geometry_data& g : mesh.sub_geometries) {
            // The cast turns -1 into 4294967295, so a missing material fails the same test as a
            // number past the list. After the loop every number is in range, and a second call
            // adds nothing.
            if (static_cast<std::uint32_t>(g.material) < m->materials.size())
                continue;
            const std::size_t position = m->materials.size();
            material_record record;
            record.name = names.claim("default_" + std::to_string(position));
            for (const char* key : {"base_color", "metallic_roughness", "normal", "emissive"})
                record.textures[key] = std::make_shared<const texture_record>(default_slot(key));
            m->materials.push_back(std::move(record));
            g.material = static_cast<std::int32_t>(position);
        }
    }
}

packed_mesh model_import::pack() const { return pack_mesh(m->meshes, m->joints, m->skins, m->materials); }

std::list<baked_animation> model_import::bake(bool use_physics)
{
    return bake_bone_animations(m->animations, m->joints, m->root, use_physics, m->tally);
}

physics_bones model_import::physics() const { return make_physics_bones(m->joints); }

} // namespace zvl::gltf
