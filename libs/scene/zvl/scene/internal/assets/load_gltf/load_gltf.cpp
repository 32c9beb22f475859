/*
 * Imports a glTF or GLB model into the scene's objects, or shows an earlier import again under
 * another entry without reading the file. An import parses, checks the geometry against the device
 * account when there is a render engine, decodes, packs and bakes, then registers the mesh, the
 * materials and the instance. That last order matters: described materials find images by name and
 * the instance finds materials by name, both in the destination's maps. The returned model carries
 * the mesh, morph-target image, first animation and material records that the second path starts
 * from.
 */
#include "zvl/scene/internal/assets/load_gltf/load_gltf.hpp"

#include "zvl/scene/asset_manager.hpp"
#include "zvl/scene/fxr_render_engine.hpp"
#include "zvl/scene/internal/assets/images/texture.hpp"
#include "zvl/scene/internal/scene_errors.hpp"
#include "zvl/scene/internal/assets/load_gltf/material_overrides.hpp"
#include "zvl/scene/internal/assets/load_gltf/model_files.hpp"
#include "zvl/scene/internal/assets/load_gltf/scene_materials.hpp"
#include "zvl/scene/internal/assets/meshes/mesh.hpp"
#include "zvl/scene/internal/components/mesh_instance.hpp"
#include "zvl/scene/internal/io/effect_file.hpp"

#include <zvl/renderer_common/gltf_import.hpp>
#include <zvl/utils/errors.hpp>
#include <zvl/utils/resource_manager.hpp>

#include <nlohmann/json.hpp>

#include <cstring>
#include <filesystem>

namespace zvl {

namespace {

constexpr std::string_view k_glb_extension = ".glb";
constexpr const char* k_blend_shapes_suffix = "_blend_shapes";
constexpr const char* k_mesh_instance_suffix = "_mesh_instance";

// The match is case-sensitive: "a.glb" gives the GLB container, while "a.GLB" or a name without an
// extension is parsed as JSON text.
gltf::container container_of(const std::string& file_path)
{
    return file_path.size() > 3 && std::string_view(file_path).ends_with(k_glb_extension) ? gltf::container::glb
                                                                                          : gltf::container::json;
}

// Only the parser's own error is rewritten, so that the message names the file. A failed lookup or
// read of the model itself happens before the try block and reaches the caller unchanged. Files
// the model refers to are resolved against its own folder: for "models/hero/a.gltf" that is
// "models/hero", and for a bare "a.gltf" it is empty.
std::unique_ptr<gltf::model_import> parse(const gltf_destination& d, const gltf_mesh_entry& entry)
{
    auto& resources = scoped_singleton<resource_manager>::instance();
    const Url found = io::find_effect_file(d.context, entry.file_path);
    const std::vector<std::uint8_t> bytes = resources.read_resource(found.to_string());
    const std::string model_folder = std::filesystem::path(entry.file_path).parent_path().string();
    try {
        return std::make_unique<gltf::model_import>(bytes, container_of(entry.file_path),
                                                    gltf_files::model_uri_reader(d.context, model_folder));
    } catch (const gltf::parse_error& e) {
        raise<std::runtime_error>(
            gltf_errors::source, gltf_errors::parse_failed_line,
            format(gltf_errors::parse_failed.data(), e.reader_text().c_str(), entry.file_path.c_str()));
    }
}

// Index buffers, names, bone parents and joint matrices are moved out of the arguments, so the
// caller must not use them afterwards. Vertices, ranges and bone matrices are copied.
skinned_mesh_data upload_record(gltf::packed_mesh& packed, std::list<gltf::baked_animation>& baked,
                                gltf::physics_bones& bones)
{
    skinned_mesh_data data;
    // The vertices are copied as raw bytes, so both structs must keep the same field layout. The
    // assertion catches only a difference in size, not fields that were swapped.
    static_assert(sizeof(skinned_vertex) == sizeof(gltf::packed_vertex));
    data.vertices.resize(packed.vertices.size());
    // An empty vector may return a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (!packed.vertices.empty())
        std::memcpy(data.vertices.data(), packed.vertices.data(), packed.vertices.size() * sizeof(skinned_vertex));
    data.indices16 = std::move(packed.indices16);
    data.indices32 = std::move(packed.indices32);
    data.sub_geometries.reserve(packed.sub_geometries.size());
    for (const gltf::sub_geometry_range& range : packed.sub_geometries)
        data.sub_geometries.push_back({range.first, range.count, range.material});
    data.bone_count = packed.joint_count;
    data.sub_geometry_names = std::move(packed.sub_geometry_names);
    // A model without joints has no matrices to animate.
    if (packed.joint_count != 0) {
        for (gltf::baked_animation& a : baked)
            data.animations.push_back(
                {a.name, a.duration, a.frame_duration, std::move(a.joint_matrices), a.frame_count});
    }
    data.bone_parents = std::move(bones.parents);
    data.bone_names = std::move(bones.names);
    data.bone_matrices.reserve(bones.matrices.size());
    for (const glm::mat4& m : bones.matrices) {
        // glm stores a matrix column by column, so the 16 floats starting at m[0][0] are the four
        // columns in order, with the translation in elements 12 to 14.
        std::array<float, 16> columns{};
        std::memcpy(columns.data(), &m[0][0], sizeof columns);
        data.bone_matrices.push_back(columns);
    }
    return data;
}

// The mesh and the morph-target texture, into `imported`.
void make_mesh(const gltf_destination& d, const gltf_mesh_entry& entry, gltf::packed_mesh& packed,
               std::list<gltf::baked_animation>& baked, gltf::physics_bones& bones, gltf_imported_model& imported)
{
    imported.mesh = d.assets.create_static_mesh(entry.mesh_name);
    skinned_mesh_data data = upload_record(packed, baked, bones);
    std::dynamic_pointer_cast<assets::mesh>(imported.mesh)->upload_data(entry.file_path, data);
    // Emplace keeps an older mesh of the same name in the map. The new one still goes on through
    // `imported`, and that is the mesh the instance gets.
    d.meshes.emplace(entry.mesh_name, imported.mesh);

    if (packed.morph_target_count != 0) {
        const std::string name = entry.mesh_name + k_blend_shapes_suffix;
        imported.blend_shapes = d.assets.create_image(name, interfaces::image_type::texture);
        const auto texture = std::dynamic_pointer_cast<assets::texture>(imported.blend_shapes->as_texture());
        // No mips, no tiling and point filtering keep neighbouring texels from being blended,
        // since they hold morph-target data rather than a picture. The options are set before the
        // upload.
        texture->set_mips(false);
        texture->set_tiling(false);
        texture->set_filtering(interfaces::texture_filtering_mode::point);
        texture->upload_container_view(packed.morph_texture.data(), packed.morph_texture.size());
        d.images.emplace(name, imported.blend_shapes);
    }
}

// The records' scene materials: from the configuration's description of
// their name or of the entry's first material, else the glTF defaults.
// With `images_of`, each record's slot images are uploaded before its
// material, as a material may name them.
void make_materials(const gltf_destination& d, const nlohmann::json& material_configs,
                    const std::vector<gltf::material_record>& records, const gltf_mesh_entry& entry,
                    const std::string* images_of)
{
    // Shared by all records of this call, so that upload_slot_images can see what earlier records
    // have already made.
    gltf_scene::slot_images made;
    for (const gltf::material_record& record : records) {
        if (images_of != nullptr)
            gltf_scene::upload_slot_images(record, d, *images_of, made);
        const nlohmann::json* description =
            gltf_scene::find_material_description(material_configs, record.name, entry.material_names);
        std::shared_ptr<interfaces::material> material =
            description != nullptr ? gltf_scene::make_described_material(record.name, *description, d)
                                   : gltf_scene::make_default_material(record, d, entry.use_physics);
        // When two records share a name, the first material stays in the map and is the one the
        // mesh instance finds. The later one is still built.
        d.materials.emplace(record.name, material);
    }
}

// Must run after make_materials, because each sub-geometry takes the material registered under its
// own name. A name without one gets a null material, and a name registered by an earlier model
// gets that model's material.
void make_mesh_instance(const gltf_destination& d, const gltf_mesh_entry& entry,
                        const std::shared_ptr<interfaces::mesh>& mesh, const std::string& first_animation)
{
    const std::shared_ptr<interfaces::mesh_instance> instance = interfaces::mesh_instance::create();
    instance->set_mesh(mesh);
    for (const std::string& name : mesh->get_sub_geometries()) {
        const auto found = d.materials.find(name);
        instance->set_sub_geometry_material(name, found == d.materials.end() ? nullptr : found->second);
    }
    instance->set_visible(true);
    if (!first_animation.empty())
        instance->animation_change(first_animation, interfaces::animation_mode::loop);
    d.components.emplace(entry.mesh_name + k_mesh_instance_suffix, instance->as_component());
}

} // namespace

gltf_imported_model load_gltf(const gltf_destination& destination, const nlohmann::json& material_configs,
                              const gltf_mesh_entry& entry)
{
    const std::unique_ptr<gltf::model_import> model = parse(destination, entry);
    if (!model->has_scene())
        raise_assert<std::logic_error>(gltf_errors::source, gltf_errors::no_scene_line, gltf_errors::no_scene,
                                       gltf_errors::no_scene_condition);
    // A model whose geometry cannot fit beside the effect's is refused from
    // its accessors, before it is decoded.
    if (fxr_render_engine* engine = destination.assets.render_engine())
        engine->device_account_link()->check(fxr::device_use::vertices, fxr::no_handler, model->least_geometry_bytes(),
                                             entry.file_path);
    // A shared workspace lets the models of one load reuse the import tables. Without one, the
    // model provides its own.
    if (destination.workspace != nullptr)
        model->decode(entry.file_path, *destination.workspace);
    else
        model->decode(entry.file_path);
    // This is a reference into the model, so the slots added next and the uploads in
    // make_materials work on the model's own records until they are moved out at the end.
    std::vector<gltf::material_record>& records = model->materials();
    gltf_scene::add_default_slots(records, destination);
    model->add_default_records();
    gltf::packed_mesh packed = model->pack();
    std::list<gltf::baked_animation> baked = model->bake(entry.use_physics);
    // Without physics the bones stay empty, and the uploaded mesh then has no bone parents, names
    // or matrices.
    gltf::physics_bones bones = entry.use_physics ? model->physics() : gltf::physics_bones{};

    gltf_imported_model imported;
    imported.first_animation = baked.empty() ? std::string() : baked.front().name;
    make_mesh(destination, entry, packed, baked, bones, imported);
    // The file path is passed so that slot images are uploaded here. This must come before the
    // textures are cleared below.
    make_materials(destination, material_configs, records, entry, &entry.file_path);
    make_mesh_instance(destination, entry, imported.mesh, imported.first_animation);

    // The pixels have served their purpose once the images are uploaded. Dropping them keeps a
    // retained import small, while names and the other record fields remain for
    // show_imported_gltf.
    imported.materials = std::move(records);
    for (gltf::material_record& record : imported.materials)
        record.textures.clear();
    return imported;
}

void show_imported_gltf(const gltf_destination& destination, const nlohmann::json& material_configs,
                        const gltf_imported_model& imported, const gltf_mesh_entry& entry)
{
    // The instance below uses this mesh directly, so it shows the right geometry even if the map
    // already held another mesh of that name.
    const std::shared_ptr<interfaces::mesh> mesh =
        destination.assets.create_shared_mesh(entry.mesh_name, imported.mesh);
    destination.meshes.emplace(entry.mesh_name, mesh);
    if (imported.blend_shapes != nullptr) {
        const std::string name = entry.mesh_name + k_blend_shapes_suffix;
        destination.assets.add_image_name(name, imported.blend_shapes);
        destination.images.emplace(name, imported.blend_shapes);
    }
    // Null skips the image upload: the records carry no textures any more, and their images were
    // registered by the import under names taken from the materials, not from this entry.
    make_materials(destination, material_configs, imported.materials, entry, nullptr);
    make_mesh_instance(destination, entry, mesh, imported.first_animation);
}

} // namespace zvl
