/*
 * Carries plain or skinned geometry into the render engine and keeps what later calls need: the
 * handle, the sub-geometry names with the vertices they draw, the bones and the animation
 * textures. upload_data turns a skinned record into mesh_data, passes it to set_data, then uploads
 * the tracks as half-float textures. set_data adds or updates the engine's mesh inside
 * charged_change, which first charges the instances showing the mesh and undoes that on failure;
 * its members change only once the engine has taken the data. Per-frame writes reach the same
 * handle through write_dynamic_vertices.
 */
#include "zvl/scene/internal/assets/meshes/mesh.hpp"

#include "zvl/scene/internal/scene_errors.hpp"

#include "zvl/scene/internal/assets/images/texture.hpp"
#include "zvl/scene/internal/components/mesh_instance.hpp"
#include "zvl/scene/internal/render/fxr_renderer/misc/half_float.hpp"
#include "zvl/scene/internal/render/fxr_renderer/builders/meshes/mesh_descriptor.hpp"
#include "zvl/scene/fxr_render_engine.hpp"

#include <zvl/utils/errors.hpp>

#include <algorithm>
#include <stdexcept>
#include "zvl/scene/internal/render/fxr_renderer/builders/assets_builder.hpp"

namespace zvl::assets {

namespace {

namespace errors = scene_errors::mesh;
// The suffix carries no track number, so the textures of all tracks of one mesh share a name; they
// are told apart by their index in m_animation_textures.
constexpr const char* k_animation_texture_suffix = "_anim_tex";
constexpr const char* k_hierarchy_texture_suffix = "_hierarchy";

// More vertices than 16-bit indices can address.
constexpr std::size_t k_max_16bit_vertices = 65536;
// A bone's 3x4 matrix takes three RGBA texels.
constexpr std::uint32_t k_texels_per_bone = 3;
// Three texels of four channels. It must agree with k_texels_per_bone and with the 12-float
// matrices of skinned_mesh_animation::frames.
constexpr std::size_t k_floats_per_bone = 12;

// Keeps the order of the layout, because attributes are packed without gaps and an attribute's
// offset follows from those before it.
std::vector<mesh_attribute> attributes_of(const vertex_layout& layout)
{
    std::vector<mesh_attribute> result;
    result.reserve(layout.attributes.size());
    for (const vertex_attribute& a : layout.attributes)
        result.emplace_back(a.type, a.components, a.normalized, a.name);
    return result;
}

// Must mirror skinned_vertex member by member, since bytes_of copies the vertices raw: a reordered
// or resized attribute here would make the GPU read the wrong bytes. Bone indices stay
// unnormalised because they are used as whole numbers, while a weight byte of 255 reads as 1.0.
vertex_layout skinned_layout()
{
    vertex_layout layout;
    layout.add(attribute_type::f32, 3, "attrib_pos");
    layout.add(attribute_type::packed_s10_10_10_2, 1, "attrib_n", true);
    layout.add(attribute_type::packed_s10_10_10_2, 1, "attrib_t", true);
    layout.add(attribute_type::u16_normalized, 2, "attrib_uv", true);
    layout.add(attribute_type::u8, 4, "attrib_bones");
    layout.add(attribute_type::u8, 4, "attrib_weights", true);
    return layout;
}

// Copies the elements' memory as it stands, so T must be trivially copyable and already laid out
// as the GPU expects. An empty vector gives an empty result.
template <class T>
std::vector<std::uint8_t> bytes_of(const std::vector<T>& values)
{
    const auto* first = reinterpret_cast<const std::uint8_t*>(values.data());
    return {first, first + values.size() * sizeof(T)};
}

// The vertices each of `names` sub-geometries draws once the descriptor
// reaches the render engine: sub-geometry i draws drawable i, whose range is
// the descriptor's i-th; without ranges the one drawable covers the whole
// mesh (its indices, else its vertices), and a sub-geometry without a
// drawable draws nothing.
std::vector<std::uint32_t> drawn_elements(const mesh_descriptor& descriptor, std::size_t names)
{
    // Starting from zero covers the names that get no drawable below.
    std::vector<std::uint32_t> elements(names, 0);
    if (descriptor.sub_geometries.empty()) {
        // With no names the vector is empty and has no first element to write. Example: 600 bytes
        // of 16-bit indices and three names give {300, 0, 0}.
        if (names != 0)
            elements[0] = descriptor.index_source_data.data == nullptr
                              ? descriptor.vertices_count
                              : static_cast<std::uint32_t>(descriptor.index_source_data.size /
                                                           (descriptor.index_type == 1 ? 4 : 2));
        return elements;
    }
    // Stops at the shorter of the two lists, so surplus ranges are ignored and surplus names keep
    // zero.
    for (std::size_t i = 0; i < names && i < descriptor.sub_geometries.size(); ++i)
        elements[i] = descriptor.sub_geometries[i].count;
    return elements;
}

} // namespace

mesh::mesh(const std::string& name, fxr_render_engine* engine, resource_context& context)
    : logged_object("assets::mesh " + name), m_resource_context(context), m_name(name), m_render_engine(engine)
{}

// Copies the source key too, so giving the new mesh the data it already shows does nothing. The
// geometry counts as shared only if the source has a handle; two meshes without one each add their
// own later. The list of showing instances is not copied, as those show the source.
mesh::mesh(const std::string& name, mesh& source)
    : logged_object("assets::mesh " + name), m_resource_context(source.m_resource_context), m_name(name),
      m_animations(source.m_animations), m_bone_parents(source.m_bone_parents), m_bone_matrices(source.m_bone_matrices),
      m_bone_names(source.m_bone_names), m_bone_count(source.m_bone_count),
      m_sub_geometry_names(source.m_sub_geometry_names), m_sub_geometry_elements(source.m_sub_geometry_elements),
      m_source_key(source.m_source_key), m_render_handle(source.m_render_handle),
      m_dynamic_stream_size(source.m_dynamic_stream_size), m_geometry_shared(source.m_render_handle != -1),
      m_render_engine(source.m_render_engine), m_animation_textures(source.m_animation_textures)
{
    // The source must be marked as well, or its next set_data would update the common handle in
    // place and change what this mesh shows. The |= keeps a mark left by an earlier copy.
    source.m_geometry_shared |= m_geometry_shared;
    if (source.m_hierarchy_texture != nullptr)
        make_hierarchy_texture();
}

// Point filtering keeps the sampler from blending neighbouring texels, which hold parts of
// matrices and not colours. A repeated call puts a new texture in the member; whoever holds the
// old pointer keeps the old texture.
void mesh::make_hierarchy_texture()
{
    m_hierarchy_texture =
        std::make_shared<texture>(m_name + k_hierarchy_texture_suffix, m_render_engine, m_resource_context);
    m_hierarchy_texture->set_filtering(interfaces::texture_filtering_mode::point);
}

mesh::~mesh() = default;

std::vector<std::string> mesh::get_animations() const
{
    std::vector<std::string> names;
    names.reserve(m_animations.size());
    for (const auto& track : m_animations)
        names.push_back(track.name);
    return names;
}

void mesh::update(interfaces::scene&, frame_data&, const std::shared_ptr<interfaces::entity>&) {}

// No length is passed on, so the caller must supply the stream's full size. Without an engine or
// back end the call returns quietly and the bytes are dropped, not kept for later.
void mesh::write_dynamic_vertices(const void* bytes) const
{
    if (m_render_engine == nullptr || m_render_engine->backend() == nullptr)
        return;
    const mesh_view& view = m_render_engine->get_assets_builder().get_resources_manager().get_mesh(
        static_cast<std::uint64_t>(m_render_handle));
    m_render_engine->backend_with_added_objects()->update_vertex_source(view.vertex_source, bytes);
}

bool mesh::replace_dynamic_vertices(std::span<const std::byte> bytes) const
{
    // The zero test is needed on its own: an empty span would otherwise match the size of a stream
    // that does not exist and go on to the back end.
    if (m_dynamic_stream_size == 0 || bytes.size() != m_dynamic_stream_size)
        return false;
    write_dynamic_vertices(bytes.data());
    return true;
}

template <class Change>
void mesh::charged_change(const std::vector<std::string>& names, const std::vector<std::uint32_t>& elements,
                          Change&& change)
{
    // Holding shared pointers keeps the instances alive until the names are adopted or the charges
    // undone, and fixes one list for all three passes.
    const std::vector<std::shared_ptr<components::mesh_instance>> showing = showing_instances();
    std::vector<frame_draws> before;
    before.reserve(showing.size());
    try {
        for (const auto& instance : showing) {
            // Read before charging, since this is the state restore_owners has to bring back.
            const frame_draws previous = instance->drawn();
            instance->charge_owners(instance->draws_showing(names, elements));
            // Recorded only after the charge succeeded, so on a throw the list covers just the
            // instances that were charged. The reserve above keeps this step from having to
            // allocate.
            before.push_back(previous);
        }
        // Runs after every charge has passed, so a refused draw never gets as far as the render
        // engine.
        change();
    } catch (...) {
        for (std::size_t i = 0; i < before.size(); ++i)
            showing[i]->restore_owners(before[i]);
        throw;
    }
    // Reached only when the change succeeded; after a failure the instances still hold their old
    // names.
    for (const auto& instance : showing)
        instance->adopt_names(names, elements);
}

// The first data and later data take different paths: the first fixes names and order, later data
// is rearranged to fit them. Checks that can refuse the data come before the engine is touched.
void mesh::set_data(const mesh_data& data)
{
    if (data.source_key == m_source_key)
        return;
    if (m_render_engine == nullptr)
        raise<std::logic_error>(errors::k_source, errors::k_no_engine_line, errors::k_no_engine);

    mesh_descriptor descriptor;
    descriptor.name = m_name;
    // Points into `data` without copying, so the descriptor must not be used after this call
    // returns.
    descriptor.vertex_source_data = data_t::create_non_owning(data.vertices.bytes.data(), data.vertices.bytes.size());
    descriptor.static_attributes = attributes_of(data.vertices.static_layout);
    descriptor.dynamic_attributes = attributes_of(data.vertices.dynamic_layout);
    descriptor.vertices_count = data.vertices.vertex_count;
    // Without index bytes the source stays unset, which drawn_elements takes as a mesh drawn
    // straight from its vertices.
    if (!data.indices.bytes.empty())
        descriptor.index_source_data = data_t::create_non_owning(data.indices.bytes.data(), data.indices.bytes.size());
    descriptor.index_type = data.indices.index_type;

    // A handle of -1 means that no data has been taken yet. If add_mesh throws, the handle stays
    // -1 and the next data is treated as the first again.
    if (m_render_handle == -1) {
        for (const index_range& range : data.indices.ranges)
            descriptor.sub_geometries.push_back({range.first, range.count});
        std::vector<std::uint32_t> elements = drawn_elements(descriptor, data.sub_geometry_names.size());
        // The instances showing the mesh draw its sub-geometries from now
        // on: charged before the mesh takes them, taken back on failure.
        charged_change(data.sub_geometry_names, elements, [&] {
            m_render_handle =
                m_render_engine->get_assets_builder().get_backend_context().get_mesh_builder().add_mesh(descriptor);
        });
        m_sub_geometry_names = data.sub_geometry_names;
        m_sub_geometry_elements = std::move(elements);
    } else {
        if (data.sub_geometry_names.size() != m_sub_geometry_names.size())
            raise<std::runtime_error>(errors::k_source, errors::k_material_count_line, errors::k_material_count);
        // Sub-geometries keep their positions, and so their material bindings.
        descriptor.sub_geometries.assign(data.sub_geometry_names.size(), {});
        // Looks up each of the mesh's names in the new data and puts the matching range in the
        // mesh's slot. Example: the mesh has {skin, hair}, the data {hair, skin} with ranges {0,
        // 30} and {30, 60}; skin is found at position 1, so slot 0 gets {30, 60} and slot 1 gets
        // {0, 30}.
        for (std::size_t i = 0; i < m_sub_geometry_names.size(); ++i) {
            const auto& names = data.sub_geometry_names;
            const auto found = std::find(names.begin(), names.end(), m_sub_geometry_names[i]);
            if (found == names.end())
                raise<std::runtime_error>(
                    errors::k_source, errors::k_missing_material_line,
                    format(errors::k_missing_material, m_sub_geometry_names[i].c_str(), data.source_key.c_str()));
            const auto position = static_cast<std::size_t>(found - names.begin());
            if (position < data.indices.ranges.size())
                descriptor.sub_geometries[i] = {data.indices.ranges[position].first,
                                                data.indices.ranges[position].count};
        }
        // The same sub-geometries, drawing the new data's vertices.
        std::vector<std::uint32_t> elements = drawn_elements(descriptor, m_sub_geometry_names.size());
        charged_change(m_sub_geometry_names, elements, [&] {
            // Shared geometry is left alone and a new mesh is added, which changes this mesh's
            // handle while the other keeps the old one. Unshared geometry is updated in place
            // under the same handle.
            if (m_geometry_shared)
                m_render_handle =
                    m_render_engine->get_assets_builder().get_backend_context().get_mesh_builder().add_mesh(descriptor);
            else
                m_render_engine->update_mesh(static_cast<std::uint64_t>(m_render_handle), descriptor);
        });
        m_sub_geometry_elements = std::move(elements);
        // The handle now belongs to this mesh alone, so later data may update it in place.
        m_geometry_shared = false;
    }
    // Example: 700 vertices with a dynamic stride of 32 give 22400 bytes. An empty dynamic layout
    // has stride 0 and gives 0, which replace_dynamic_vertices refuses.
    m_dynamic_stream_size = static_cast<std::size_t>(data.vertices.vertex_count) * data.vertices.dynamic_layout.stride;
    // Set last, so that data which failed above can be tried again under the same key.
    m_source_key = data.source_key;
}

void mesh::shown_by(std::weak_ptr<components::mesh_instance> instance)
{
    // Pruning waits until the list has doubled, which keeps the average cost of a call constant.
    // The first prune comes at 16 entries; if 10 survive it, the next comes at 36.
    if (m_shown_by.size() >= 2 * m_shown_by_after_prune + 16) {
        std::erase_if(m_shown_by, [this](const std::weak_ptr<components::mesh_instance>& known) {
            const auto live = known.lock();
            // Drops instances that are gone or now show another mesh. One that returns to this
            // mesh has to be registered again.
            return live == nullptr || live->get_mesh().get() != this;
        });
        m_shown_by_after_prune = m_shown_by.size();
    }
    m_shown_by.push_back(std::move(instance));
}

std::vector<std::shared_ptr<components::mesh_instance>> mesh::showing_instances() const
{
    std::vector<std::shared_ptr<components::mesh_instance>> showing;
    for (const auto& known : m_shown_by)
        if (auto live = known.lock(); live && live->get_mesh().get() == this)
            showing.push_back(std::move(live));
    // An instance that showed another mesh in between is listed twice.
    std::sort(showing.begin(), showing.end());
    // Removes only neighbours, hence the sort before it. The result is ordered by address, not by
    // registration.
    showing.erase(std::unique(showing.begin(), showing.end()), showing.end());
    return showing;
}

void mesh::upload_data(const std::string& path, skinned_mesh_data& data)
{
    // Frame rows are frames / bones: refuse before anything reaches the
    // render engine.
    if (!data.animations.empty() && data.bone_count == 0)
        raise<std::invalid_argument>(errors::k_source, errors::k_no_bones_line,
                                     format(errors::k_no_bones, m_name.c_str()));

    mesh_data geometry;
    // Filled field by field: the sized constructor would zero the bytes
    // only to have them overwritten.
    geometry.vertices.static_layout = skinned_layout();
    geometry.vertices.vertex_count = static_cast<std::uint32_t>(data.vertices.size());
    geometry.vertices.bytes = bytes_of(data.vertices);
    // Exactly 65536 vertices still fit, as the highest index is then 65535.
    if (data.vertices.size() > k_max_16bit_vertices) {
        geometry.indices.index_type = 1;
        geometry.indices.bytes = bytes_of(data.indices32);
    } else {
        geometry.indices.index_type = 0;
        geometry.indices.bytes = bytes_of(data.indices16);
    }
    for (const skinned_sub_geometry& sub : data.sub_geometries)
        geometry.indices.ranges.push_back({sub.first, sub.count});
    geometry.sub_geometry_names = data.sub_geometry_names;
    geometry.source_key = path;
    // Comes before the textures and the skeleton, so refused geometry leaves the old ones in
    // place. For an unchanged path it returns early, yet the steps below still run.
    set_data(geometry);

    // Must precede the moves below: it reads the tracks and bone matrices from `data`.
    upload_animation_textures(data);
    make_hierarchy_texture();

    m_bone_count = data.bone_count;
    m_animations = std::move(data.animations);
    m_bone_parents = std::move(data.bone_parents);
    m_bone_matrices = std::move(data.bone_matrices);
    m_bone_names = std::move(data.bone_names);
}

void mesh::upload_animation_textures(skinned_mesh_data& data)
{
    const std::size_t tracks = data.animations.size();
    // One conversion buffer for all tracks: the engine has copied the
    // pixels when an upload returns.
    std::vector<std::uint16_t> halves;
    for (std::size_t i = 0; i < tracks; ++i) {
        // The index grows by one each round, so one push is enough to make slot i exist. Textures
        // from an earlier upload are filled again.
        if (i == m_animation_textures.size())
            m_animation_textures.push_back(
                std::make_shared<texture>(m_name + k_animation_texture_suffix, m_render_engine, m_resource_context));
        texture& target = *m_animation_textures[i];
        target.set_filtering(interfaces::texture_filtering_mode::point);

        skinned_mesh_animation& track = data.animations[i];
        // A trailing partial frame (fewer matrices than bones) has no row.
        const std::size_t rows = track.frames.size() / data.bone_count;
        // Example: 50 bones and 1520 matrices give 30 rows and 18000 floats, a texture of 150 by
        // 30 texels; the last 20 matrices are left out. The division is sound because upload_data
        // refuses tracks without bones.
        const std::size_t floats = rows * data.bone_count * k_floats_per_bone;
        halves.resize(floats);
        // front() on an empty vector is undefined, so an empty track passes null with a count of
        // zero.
        floats_to_halves(track.frames.empty() ? nullptr : track.frames.front().data(), halves.data(), floats);
        target.upload_pixels(data_t::create_non_owning(halves.data(), floats * sizeof(std::uint16_t)),
                             static_cast<std::int32_t>(data.bone_count * k_texels_per_bone),
                             static_cast<std::int32_t>(rows), interfaces::pixel_format_type::rgba16f);

        // Without a skeleton nothing on the processor reads the frames again.
        if (data.bone_matrices.empty()) {
            track.frames.clear();
            // clear() alone would keep the memory allocated. The track's name, times and frame
            // count remain.
            track.frames.shrink_to_fit();
        }
    }
    // Drops the textures left over when an earlier upload had more tracks.
    m_animation_textures.resize(tracks);
}

// The reference points into the vector, which a later upload may resize; copy the pointer to keep
// it longer.
const std::shared_ptr<texture>& mesh::get_animation_texture(std::uint32_t track) const
{
    if (track >= m_animation_textures.size())
        raise_assert<std::logic_error>(errors::k_source, errors::k_invalid_track_line, errors::k_invalid_track,
                                       errors::k_invalid_track_condition);
    return m_animation_textures[track];
}

} // namespace zvl::assets
