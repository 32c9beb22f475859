/*
 * Creates the effect's assets and keeps them by name, so that scene code can make, share and look
 * them up. Named assets live in one map per kind, where a create call first returns what the name
 * already holds; resources, render targets and audio tracks are made anew on each call. A new
 * object is registered only after its construction succeeded, so a throw leaves the name free.
 * Built-in meshes and materials come from tables of generators, creators and builders filled
 * through the constructor. Morphs share one static-position pass, built on first use.
 */
#include "zvl/scene/asset_manager.hpp"

#include "zvl/scene/internal/scene_errors.hpp"

#include "zvl/scene/fxr_render_engine.hpp"

#include "zvl/scene/internal/asset_manager/builtin_name.hpp"
#include "zvl/scene/internal/asset_manager/shader_files.hpp"
#include "zvl/scene/internal/assets/images/attachment.hpp"
#include "zvl/scene/internal/assets/images/camera_texture.hpp"
#include "zvl/scene/internal/assets/images/cubemap.hpp"
#include "zvl/scene/internal/assets/images/procedural_textures/procedural_texture.hpp"
#include "zvl/scene/internal/assets/images/procedural_textures/procedural_textures_ctor.hpp"
#include "zvl/scene/internal/assets/images/segmentation_masks/segmentation_mask.hpp"
#include "zvl/scene/internal/assets/images/text_texture.hpp"
#include "zvl/scene/internal/assets/images/texture.hpp"
#include "zvl/scene/internal/assets/images/video.hpp"
#include "zvl/scene/internal/assets/images/weighted_lut.hpp"
#include "zvl/scene/internal/assets/audio_track.hpp"
#include "zvl/scene/internal/assets/face.hpp"
#include "zvl/scene/internal/assets/hand.hpp"
#include "zvl/scene/internal/assets/materials/builtin_materials.hpp"
#include "zvl/scene/internal/assets/materials/builtin_shaders.hpp"
#include "zvl/scene/internal/assets/materials/material.hpp"
#include "zvl/scene/internal/assets/resource.hpp"
#include "zvl/scene/internal/io/effect_file.hpp"
#include "zvl/scene/internal/io/skinned_mesh_file.hpp"
#include "zvl/scene/internal/io/texture_file.hpp"
#include "zvl/scene/internal/assets/meshes/builtin_registry.hpp"
#include "zvl/scene/internal/assets/meshes/lashes_mesh.hpp"
#include "zvl/scene/internal/assets/meshes/mesh.hpp"
#include "zvl/scene/internal/assets/meshes/tracked_meshes.hpp"
#include "zvl/scene/internal/assets/morphing.hpp"
#include "zvl/scene/internal/assets/render_target.hpp"

#include <zvl/utils/errors.hpp>
#include <zvl/utils/resource_manager.hpp>
#include <zvl/utils/scoped_singleton.hpp>

#include <filesystem>
#include <stdexcept>

namespace zvl {

namespace {

namespace errors = scene_errors::asset_manager;
constexpr const char* k_unavailable = "%s is not available in this build";
constexpr const char* k_skinned_extension = ".zskm";
constexpr const char* k_not_a_mesh = "upload_mesh_data needs a mesh of this asset manager";
constexpr const char* k_not_a_shown_mesh = "create_shared_mesh needs a mesh of this asset manager";
constexpr const char* k_static_pos_mesh = "!zvl_satic_pos_mesh";
// The path picks the generator "meshes/static_pos" through parse_builtin_name, while the name
// above is the mesh's key in m_meshes. The two are independent.
constexpr const char* k_static_pos_mesh_path = "$builtin$meshes/static_pos";
constexpr const char* k_static_pos_target = "face static pos rt";
constexpr const char* k_static_pos_texture = "static pos texture";
constexpr const char* k_static_pos_program = "static_pos";

// Per image type: what the kind is called in the log, and whether this
// build makes it. Types 2 and 8 have their own create operations.
struct image_kind {
    const char* name;
    bool available;
};
// Indexed by the numeric image type, so the order of the entries must follow the enum. The null
// name at index 2 makes create_image refuse that type, and type 8 is refused because the table
// ends at 7.
constexpr image_kind k_image_kinds[] = {
    {"attachment", true},     {"cubemap", true}, {nullptr, false},       {"texture", true},
    {"camera texture", true}, {"video", true},   {"weighted lut", true}, {"text texture", true},
};

// Never returns, which lets make_image end its switch here without a return value.
[[noreturn]] void unavailable(const char* kind) { throw std::runtime_error(format(k_unavailable, kind)); }

// Looks a name up without inserting it, as operator[] would. The result is a copy of the stored
// pointer, so the caller shares ownership, and null means the name is free.
template <class Map>
auto find_in(const Map& map, const std::string& name) -> typename Map::mapped_type
{
    auto found = map.find(name);
    return found == map.end() ? nullptr : found->second;
}

} // namespace

// Files a creator for one mesh class under its built-in name. The lambda asks for engine() when a
// mesh is made, not when it is registered, so the constructor can register creators before a
// render engine is set.
template <class Mesh>
void asset_manager::reg_builtin_mesh_creator(const std::string& builtin_name)
{
    register_builtin_mesh_creator(builtin_name, [this](const std::string& name) -> std::shared_ptr<interfaces::mesh> {
        return std::make_shared<Mesh>(name, &engine(), m_resource_context);
    });
}

asset_manager::asset_manager(asset_manager_delegate& delegate, video_player& video_player, audio_manager& audio_manager,
                             resource_context& resource_context)
    : logged_object("asset_manager"), m_delegate(delegate), m_resource_context(resource_context),
      m_video_player(video_player), m_audio_manager(audio_manager)
{
    // Generators only fill the data of a mesh that already exists, through upload_mesh_data. The
    // creators registered below make whole mesh objects of their own class for
    // create_dynamic_mesh. The two tables are searched separately, so a name in one is unknown to
    // the other.
    for (const auto& [name, generate] : builtin_meshes::generators())
        m_builtin_mesh_generators.emplace(name, generate);
    assets::register_builtin_materials(*this);
    reg_builtin_mesh_creator<assets::lashes_mesh>("meshes/lashes");
    reg_builtin_mesh_creator<assets::face_lms_mesh>("meshes/landmarks");
    reg_builtin_mesh_creator<assets::face_box_mesh>("meshes/face_box");
    reg_builtin_mesh_creator<assets::nail_mesh>("meshes/tex_nails");
    reg_builtin_mesh_creator<assets::body_lms_mesh>("meshes/body_lms");
}

asset_manager::~asset_manager() = default;

// The checked way to the render engine: throws std::logic_error while none is set. Code that needs
// a reference, or must not go on without an engine, calls this instead of reading m_render_engine.
fxr_render_engine& asset_manager::engine() const
{
    if (m_render_engine == nullptr)
        raise<std::logic_error>(errors::k_source, errors::k_no_engine_line, errors::k_no_engine);
    return *m_render_engine;
}

// Builds the object for a type and registers nothing; create_image checks the type beforehand and
// stores the result. The cases differ in what they hand on: attachments and camera textures need
// just the engine, file-backed kinds also the resource context, and videos the player too.
std::shared_ptr<interfaces::image> asset_manager::make_image(const std::string& name, interfaces::image_type type)
{
    switch (type) {
    case interfaces::image_type::attachment:
        return std::make_shared<assets::attachment>(name, &engine());
    case interfaces::image_type::camera_texture:
        return std::make_shared<assets::camera_texture>(name, &engine());
    case interfaces::image_type::texture:
        return std::make_shared<assets::texture>(name, &engine(), m_resource_context);
    case interfaces::image_type::video:
        return std::make_shared<assets::video>(name, &engine(), m_resource_context, m_video_player);
    case interfaces::image_type::cubemap:
        return std::make_shared<assets::cubemap>(name, &engine(), m_resource_context);
    case interfaces::image_type::lut:
        return std::make_shared<assets::weighted_lut>(name, &engine(), m_resource_context);
    case interfaces::image_type::text_texture:
        return std::make_shared<assets::text_texture>(name, &engine(), m_resource_context);
    default:
        unavailable(k_image_kinds[static_cast<std::size_t>(type)].name);
    }
}

// Gets or creates an image by name. A taken name returns its image whatever type is asked for, so
// the type is checked for new names only.
std::shared_ptr<interfaces::image> asset_manager::create_image(const std::string& name, interfaces::image_type type)
{
    if (auto existing = find_in(m_images, name))
        return existing;
    // The unsigned cast turns a negative value into a very large index, so the one bound check
    // covers both ends. The null test must come second, as it reads the table.
    const auto index = static_cast<std::uint32_t>(type);
    if (index >= std::size(k_image_kinds) || k_image_kinds[index].name == nullptr)
        raise<std::runtime_error>(errors::k_source, errors::k_invalid_image_type_line, errors::k_invalid_image_type);
    auto made = make_image(name, type);
    log_info(tag(), "%s `%s` created", k_image_kinds[index].name, name.c_str());
    m_images.emplace(name, made);
    return made;
}

// Resources are not registered: two calls with the same path give two objects, and the caller's
// pointer is what keeps one alive.
std::shared_ptr<interfaces::resource> asset_manager::create_resource(const std::string& path)
{
    // An image holds its decoded bytes in the effect's device account, taken
    // from the file's header before the decode is queued.
    if (assets::is_decoded_image_name(path))
        return std::make_shared<assets::image_resource>(path, m_resource_context, engine().device_account_link());
    // This branch does not touch engine(), so plain bytes can be requested before a render engine
    // is set, while a decoded image would throw there.
    return std::make_shared<assets::bytes_resource>(path, m_resource_context);
}

// Masks share m_images with the other image kinds, so a name held by a texture is an error here,
// not a second entry. For a name that is already a mask, the requested mask type is not compared
// and the first mask is returned.
std::shared_ptr<interfaces::image> asset_manager::create_segmentation_mask(const std::string& name,
                                                                           interfaces::segmentation_mask_type type)
{
    if (auto existing = find_in(m_images, name)) {
        if (existing->get_type() != interfaces::image_type::segmentation_mask)
            raise<std::logic_error>(errors::k_source, errors::k_not_a_mask_line, errors::k_not_a_mask);
        return existing;
    }
    // A mask type outside the known kinds makes nothing: the caller gets no
    // image and the name stays free.
    std::shared_ptr<interfaces::image> made = assets::make_segmentation_mask(name, type, &engine());
    if (made == nullptr)
        return nullptr;
    log_info(tag(), "segmentation mask `%s` created", name.c_str());
    m_images.emplace(name, made);
    return made;
}

// Follows the mask rules for a taken name: another image kind throws, and an existing procedural
// texture is returned without comparing algorithms. That lookup comes before the build check, so
// existing textures can still be fetched after the engine's build.
std::shared_ptr<interfaces::image> asset_manager::create_procedural_texture(const std::string& name,
                                                                            interfaces::procedural_algorithm_type type)
{
    if (auto existing = find_in(m_images, name)) {
        if (existing->get_type() != interfaces::image_type::procedural_texture)
            raise<std::logic_error>(errors::k_source, errors::k_not_procedural_line, errors::k_not_procedural);
        return existing;
    }
    // Its passes draw with pipelines of their own.
    engine().refuse_after_build("procedural texture", name);
    // Number of camera composers already in m_images, handed to the factory along with the type.
    // The first composer gets 0, the second 1; for other algorithms the count stays 0. The cast
    // yields null for other image classes, which are skipped. It must run before the new texture
    // is registered, or the texture would count itself.
    std::size_t composers = 0;
    if (type == interfaces::procedural_algorithm_type::camera_composer)
        for (const auto& [taken, image] : m_images)
            if (auto* texture = dynamic_cast<assets::procedural_texture*>(image.get()))
                composers += texture->get_algorithm_type() == interfaces::procedural_algorithm_type::camera_composer;
    std::shared_ptr<interfaces::image> made =
        assets::make_procedural_texture(name, engine(), &m_resource_context, m_video_player, type, composers);
    m_images.emplace(name, made);
    log_info(tag(), "procedural texture `%s` created", name.c_str());
    return made;
}

// Does not look for an existing target: the same name twice gives two targets, and
// find_render_target then returns the older one.
std::shared_ptr<interfaces::render_target> asset_manager::create_render_target(const std::string& name)
{
    engine().refuse_after_build("render target", name);
    // The surface size is read once, at creation. A later change of the surface does not reach the
    // target through this code.
    const auto [width, height] = m_delegate.get_surface_size();
    auto target = std::make_shared<assets::render_target>(
        name, &engine(), assets::size_2d{}, assets::size_2d{width, height}, assets::size_2d{width, height}, 1.0f);
    log_info(tag(), "render target `%s` loaded", name.c_str());
    m_render_targets.push_back(target);
    return target;
}

std::shared_ptr<interfaces::audio_track> asset_manager::create_audio_track(const std::string& name)
{
    // A taken name keeps its track; the caller still gets a new one.
    auto made = std::make_shared<assets::audio_track>(m_resource_context, *this, &m_audio_manager);
    // With emplace a second track of the same name is not stored, so it lives only as long as its
    // caller holds it.
    m_audio_tracks.emplace(name, made);
    return made;
}

// Shares m_faces with get_or_create_empty_face, so whichever call comes first decides what the
// name holds. After an empty face was made under a name, this returns that empty face.
std::shared_ptr<interfaces::face> asset_manager::create_face(const std::string& name)
{
    if (auto existing = find_in(m_faces, name))
        return existing;
    // Its auto-morph passes draw with pipelines of their own.
    engine().refuse_after_build("face", name);
    auto made = std::make_shared<assets::face>(name, &engine());
    m_faces.emplace(name, made);
    return made;
}

// Needs neither the engine nor the build check, so a placeholder can be made at any time, even
// before an engine is set.
std::shared_ptr<interfaces::face> asset_manager::get_or_create_empty_face(const std::string& name)
{
    if (auto existing = find_in(m_faces, name))
        return existing;
    auto made = std::make_shared<assets::empty_face>(name);
    m_faces.emplace(name, made);
    return made;
}

// Gets or creates a morph. All morphs of this manager read the same static-position attachment,
// which the first one causes to be built. The type matters for new names only, since a taken name
// returns its morph at once.
std::shared_ptr<interfaces::morphing> asset_manager::create_morph(const std::string& name,
                                                                  interfaces::morphing_type type)
{
    if (auto existing = find_in(m_morphs, name))
        return existing;
    // Checked first: an unknown type must leave no static-position pass.
    assets::check_morphing_type(type);
    engine().refuse_after_build("morph", name);
    // Refers to the member itself, not to a copy. It comes after the type and build checks,
    // because it registers a mesh and creates GPU-side objects that a refused morph should not
    // leave behind.
    static_pos_pass& static_pos = setup_static_pos_pass();
    const std::string program = assets::morphing_program(type);
    // Both stages share a base name and differ in the extension. The texts come through the cache,
    // so a second morph with the same program reads no file.
    assets::builtin_program texts{morph_shader_text(program + ".vert"), morph_shader_text(program + ".frag")};
    auto made = std::make_shared<assets::morphing>(name, type, std::move(texts), static_pos.attachment, &engine());
    m_morphs.emplace(name, made);
    return made;
}

const std::string& asset_manager::morph_shader_text(const std::string& file_name)
{
    // The file is read before emplace can insert anything, so a failed read leaves no entry and
    // the next request tries again.
    auto found = m_morph_shader_texts.find(file_name);
    if (found == m_morph_shader_texts.end())
        found = m_morph_shader_texts.emplace(file_name, assets::read_builtin_shader(file_name)).first;
    return found->second;
}

std::shared_ptr<interfaces::mesh> asset_manager::create_static_mesh(const std::string& name)
{
    if (auto existing = find_in(m_meshes, name))
        return existing;
    // Hands on the engine pointer as it is, without the check in engine(), so this function does
    // not itself insist on an engine being set.
    auto made = std::make_shared<assets::mesh>(name, m_render_engine, m_resource_context);
    m_meshes.emplace(name, made);
    log_info(tag(), "mesh `%s` created", name.c_str());
    return made;
}

// Makes a mesh under a new name from an existing one. The source is examined only if the name is
// free. A null source and a mesh of another class both end in the same std::invalid_argument,
// since the cast gives null for either.
std::shared_ptr<interfaces::mesh> asset_manager::create_shared_mesh(const std::string& name,
                                                                    const std::shared_ptr<interfaces::mesh>& source)
{
    if (auto existing = find_in(m_meshes, name))
        return existing;
    auto shown = std::dynamic_pointer_cast<assets::mesh>(source);
    if (shown == nullptr)
        throw std::invalid_argument(k_not_a_shown_mesh);
    auto made = std::make_shared<assets::mesh>(name, *shown);
    m_meshes.emplace(name, made);
    log_info(tag(), "mesh `%s` created", name.c_str());
    return made;
}

// Adds another name for an image made elsewhere. A taken name keeps its image and nothing is
// reported, so callers that care must look the name up first.
void asset_manager::add_image_name(const std::string& name, const std::shared_ptr<interfaces::image>& image)
{
    m_images.emplace(name, image);
}

// Here path selects the mesh class and name is the key it is stored under. For
// "$builtin$meshes/lashes" the creator "meshes/lashes" is run. A path without the marker, or one
// with no creator, gives null instead of a throw, and the name stays free.
std::shared_ptr<interfaces::mesh> asset_manager::create_dynamic_mesh(const std::string& name, const std::string& path)
{
    if (auto existing = find_in(m_meshes, name))
        return existing;
    const std::optional<std::string> builtin_name = parse_builtin_name(path);
    if (!builtin_name)
        return nullptr;
    auto creator = m_builtin_mesh_creators.find(*builtin_name);
    if (creator == m_builtin_mesh_creators.end())
        return nullptr;
    auto made = creator->second(name);
    if (made == nullptr)
        return nullptr;
    m_meshes.emplace(name, made);
    log_info(tag(), "mesh `%s` created", name.c_str());
    return made;
}

std::shared_ptr<interfaces::hand> asset_manager::create_hand(const std::string& name)
{
    if (auto existing = find_in(m_hands, name))
        return existing;
    // The registry name stays the registry's: the hand itself is unnamed.
    auto made = std::make_shared<assets::hand>();
    m_hands.emplace(name, made);
    log_info(tag(), "hand `%s` created", name.c_str());
    return made;
}

// Fills an existing mesh from a generator or from a skinned mesh file, depending on whether the
// path has the built-in marker. A null mesh or one of another class throws before the path is
// looked at.
void asset_manager::upload_mesh_data(const std::shared_ptr<interfaces::mesh>& mesh, const std::string& path)
{
    auto target = std::dynamic_pointer_cast<assets::mesh>(mesh);
    if (target == nullptr)
        throw std::invalid_argument(k_not_a_mesh);
    if (const std::optional<std::string> builtin_name = parse_builtin_name(path)) {
        auto generator = m_builtin_mesh_generators.find(*builtin_name);
        if (generator == m_builtin_mesh_generators.end())
            raise<std::runtime_error>(errors::k_source, errors::k_unknown_builtin_mesh_line,
                                      format(errors::k_unknown_builtin_mesh, builtin_name->c_str()));
        // The whole path is the source key: extensions make distinct keys.
        target->set_data(generator->second(path, true));
    } else {
        // Case-sensitive, as the files are named.
        if (std::filesystem::path(path).extension() != k_skinned_extension)
            raise<std::logic_error>(errors::k_source, errors::k_not_implemented_line, errors::k_not_implemented);
        // A mesh whose source key already equals the path is left alone, which saves the lookup,
        // read and parse. The generated branch above has no such test and runs its generator on
        // each call.
        if (path != target->source_key()) {
            const Url found = io::find_effect_file(m_resource_context, path);
            const std::vector<std::uint8_t> bytes =
                scoped_singleton<resource_manager>::instance().read_resource(found.to_string());
            // Parsing is finished before the target is touched, so a throw while finding, reading
            // or parsing the file leaves the mesh with its former data.
            skinned_mesh_data data = read_skinned_mesh(bytes.data(), bytes.size(), path);
            target->upload_data(path, data);
        }
    }
    log_info(tag(), "%s loaded.", path.c_str());
}

std::shared_ptr<interfaces::material> asset_manager::create_material(const std::string& name, const std::string& path)
{
    // One base path serves both stages: "fx/glow" leads to "fx/glow.vert" and "fx/glow.frag". The
    // material gets an instance count of 0 and no defines.
    return create_material_ext(name, path, path, 0, {});
}

// Gets or creates a material, either from a built-in builder or from two shader files. The
// instance count is validated first, so a bad count throws even for a taken name. An existing
// material is returned with its own shaders, defines and count; the arguments do not change it.
std::shared_ptr<interfaces::material> asset_manager::create_material_ext(const std::string& name,
                                                                         const std::string& vertex_path,
                                                                         const std::string& fragment_path,
                                                                         std::int32_t instance_count,
                                                                         const std::vector<std::string>& defines)
{
    // The configuration's bound, for a script's material too: each draw of
    // the material encodes this many instances.
    if (instance_count < 0 || instance_count > assets::k_max_instance_count)
        raise<std::out_of_range>(errors::k_source, errors::k_instance_count_line,
                                 format(errors::k_instance_count, name.c_str()));
    if (auto existing = find_in(m_materials, name))
        return existing;
    engine().refuse_after_build("material", name);
    std::shared_ptr<assets::material> made;
    // The marker is looked for in the material's name, not in its shader paths. A built-in name
    // without a builder is an error and does not fall back to shader files.
    if (const std::optional<std::string> builtin_name = parse_builtin_name(name)) {
        auto builder = m_builtin_materials_builders.find(*builtin_name);
        if (builder == m_builtin_materials_builders.end())
            raise_assert<std::logic_error>(errors::k_source, errors::k_no_builtin_material_line,
                                           errors::k_no_builtin_material, errors::k_no_builtin_material_condition);
        // The builder receives the full name, marker included, and the vertex path as its only
        // path.
        made = builder->second(name, vertex_path);
        if (made == nullptr)
            raise_assert<std::logic_error>(errors::k_source, errors::k_builtin_material_not_made_line,
                                           errors::k_no_builtin_material,
                                           errors::k_builtin_material_not_made_condition);
    } else {
        // Both texts are read before anything is registered.
        const shader_base vertex = resolve_shader_base(name, vertex_path);
        // Each stage resolves on its own, so one can come from the effect and the other from the
        // resource folders. An empty path falls back to the material's name: "glow" with two empty
        // paths reads "glow.vert" and "glow.frag".
        const shader_base fragment = resolve_shader_base(name, fragment_path);
        ::zvl::fxr::shader_text vertex_source = read_shader_file(m_shader_texts, m_resource_context, vertex, ".vert");
        ::zvl::fxr::shader_text fragment_source =
            read_shader_file(m_shader_texts, m_resource_context, fragment, ".frag");
        made = std::make_shared<assets::material>(name, engine(), std::move(vertex_source), std::move(fragment_source),
                                                  vertex.path, fragment.path, defines);
    }
    // Set for both kinds of material, so a built-in one also ends up with the count of this call,
    // and before the material can be found by name.
    made->set_instance_count(instance_count);
    m_materials.emplace(name, made);
    log_info(tag(), "material `%s` created", name.c_str());
    return made;
}

std::shared_ptr<interfaces::image> asset_manager::find_image(const std::string& name) const
{
    return find_in(m_images, name);
}

// Linear search over a list, because render target names may repeat; the first one created wins.
// The static-position target is not in this list and cannot be found here.
std::shared_ptr<interfaces::render_target> asset_manager::find_render_target(const std::string& name) const
{
    for (const auto& target : m_render_targets)
        if (target->get_name() == name)
            return target;
    return nullptr;
}

std::shared_ptr<interfaces::audio_track> asset_manager::find_audio_track(const std::string& name) const
{
    // Gives the first track made under the name; later ones of that name were never stored.
    return find_in(m_audio_tracks, name);
}

std::shared_ptr<interfaces::face> asset_manager::find_face(const std::string& name) const
{
    return find_in(m_faces, name);
}

std::shared_ptr<interfaces::hand> asset_manager::find_hand(const std::string& name) const
{
    return find_in(m_hands, name);
}

std::shared_ptr<interfaces::morphing> asset_manager::find_morph(const std::string& name) const
{
    return find_in(m_morphs, name);
}

std::shared_ptr<interfaces::mesh> asset_manager::find_mesh(const std::string& name) const
{
    return find_in(m_meshes, name);
}

std::shared_ptr<interfaces::material> asset_manager::find_material(const std::string& name) const
{
    return find_in(m_materials, name);
}

// Builds the shared pass once and then returns the same member. The attachment is the sign that it
// is built. Target, texture and material are held by the pass alone, while the mesh is also
// registered in m_meshes.
asset_manager::static_pos_pass& asset_manager::setup_static_pos_pass()
{
    if (m_static_pos_pass.attachment != nullptr)
        return m_static_pos_pass;
    constexpr assets::size_2d k_size{512, 512};
    // If a later step throws, this mesh stays registered. The next attempt gets it back by name
    // and uploads its data again, so a retry starts cleanly.
    auto mesh = create_static_mesh(k_static_pos_mesh);
    upload_mesh_data(mesh, k_static_pos_mesh_path);
    auto target = std::make_shared<assets::render_target>(k_static_pos_target, &engine(), k_size, k_size, k_size, 1.0f);
    auto texture = std::make_shared<assets::attachment>(k_static_pos_texture, &engine());
    texture->set_clear_color({0.f, 0.f, 0.f, 1.f});
    // Positions in model units: 8-bit colour would clip them.
    texture->set_format(interfaces::pixel_format_type::rgba16f);
    target->add_attachment(texture);
    assets::builtin_program program = assets::read_builtin_program(k_static_pos_program);
    auto material =
        std::make_shared<assets::material>(std::string("zvl_shaders/zvl/lib/") + k_static_pos_program, engine(),
                                           std::move(program.vertex), std::move(program.fragment));
    material->set_state(assets::k_fullscreen_pass_state);
    // Assigned only now, so a failure above leaves the pass unbuilt.
    m_static_pos_pass = {std::move(texture), std::move(target), std::move(material), std::move(mesh), true};
    return m_static_pos_pass;
}

void asset_manager::register_builtin_mesh_creator(const std::string& builtin_name, builtin_mesh_creator creator)
{
    // Assignment through operator[] replaces an earlier creator, so the last registration of a
    // name wins. Meshes already made are not affected.
    m_builtin_mesh_creators[builtin_name] = std::move(creator);
}

void asset_manager::register_builtin_material(const std::string& builtin_name, builtin_material_builder builder)
{
    // Replaces an earlier builder of the same name, as for mesh creators. The key is the name
    // without its marker, since that is what create_material_ext searches for.
    m_builtin_materials_builders[builtin_name] = std::move(builder);
}

} // namespace zvl
