/*
 * Copies mesh descriptors into engine-side records. add_mesh reserves a vertex source and, for an
 * indexed mesh, an index source; build_mesh then charges the device account, fills the records and
 * makes one drawable per range. Vertex sources live in the frame resources throughout, while index
 * sources and drawables live in the pools until move_to_frame_resources and in the frame
 * resources' lists afterwards. A handler alone does not tell which store holds its record;
 * m_handed_over does.
 */
#include "zvl/scene/internal/render/fxr_renderer/builders/meshes/mesh_builder.hpp"

#include "zvl/scene/internal/scene_errors.hpp"

#include <zvl/utils/errors.hpp>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace zvl {

namespace {

namespace errors = scene_errors::mesh_builder;

} // namespace

// The pools start their records blank: an index source without data, and a drawable that names no
// source and covers no elements. Replacing a null account here lets the rest of the class use
// m_account without a test.
mesh_builder::mesh_builder(attribute_cast_t attribute_cast, ::zvl::fxr::frame_resources& frame_resources,
                           fxr_resources_manager& resources_manager, std::shared_ptr<fxr::device_account> account)
    : logged_object("mesh_builder"), m_index_source_pool([] {
          return ::zvl::fxr::index_source{{0, 0}, false, {}};
      }),
      m_drawable_pool([] {
          return ::zvl::fxr::drawable_info{::zvl::fxr::no_handler, ::zvl::fxr::no_handler, 0, 0};
      }),
      m_frame_resources(frame_resources), m_resources_manager(resources_manager),
      m_attribute_cast(std::move(attribute_cast)),
      m_account(account ? std::move(account)
                        : std::make_shared<fxr::device_account>(std::numeric_limits<std::uint64_t>::max()))
{}

mesh_builder::~mesh_builder() = default;

std::uint32_t mesh_builder::add_mesh(const mesh_descriptor& descriptor)
{
    const auto vertex_source = static_cast<std::uint32_t>(m_frame_resources.vertex_sources.size());
    m_frame_resources.vertex_sources.emplace_back();
    // Only the pointer decides whether the mesh is indexed; the size is
    // checked when the view is built.
    std::uint32_t index_source = ::zvl::fxr::no_handler;
    if (descriptor.index_source_data.data != nullptr) {
        if (m_handed_over) {
            index_source = static_cast<std::uint32_t>(m_frame_resources.index_sources.size());
            m_frame_resources.index_sources.emplace_back();
        } else {
            index_source = m_index_source_pool.acquire().handler;
        }
    }
    mesh_view view{vertex_source, index_source, {}};
    build_mesh(view, descriptor);
    // Stored only once it is built, so a throw from build_mesh gives out no mesh handler; the
    // source records reserved above stay.
    m_resources_manager.meshes.push_back(std::move(view));
    return static_cast<std::uint32_t>(m_resources_manager.meshes.size() - 1);
}

void mesh_builder::build_mesh(mesh_view& view, const mesh_descriptor& descriptor)
{
    ::zvl::fxr::vertex_source& source = m_frame_resources.vertex_sources.at(view.vertex_source);
    // Charged before the reset below, so that a refused refill leaves the old vertex source as it
    // was.
    charge(view, descriptor);
    // The attribute lists and names are only appended to below, so a refill has to start from an
    // empty record.
    source = ::zvl::fxr::vertex_source{};
    source.name = descriptor.name;

    // Dynamic names go into attribute_names ahead of the static ones: with two dynamic attributes,
    // the first static name is at index 2.
    std::uint64_t dynamic_stride = 0;
    for (const mesh_attribute& attribute : descriptor.dynamic_attributes) {
        const auto [type, size] = m_attribute_cast(attribute);
        source.dynamic_attributes.push_back(static_cast<std::uint32_t>(type));
        dynamic_stride += size;
        source.attribute_names.push_back(std::get<3>(attribute));
    }
    for (const mesh_attribute& attribute : descriptor.static_attributes) {
        const auto [type, size] = m_attribute_cast(attribute);
        source.static_attributes.push_back(static_cast<std::uint32_t>(type));
        source.attribute_names.push_back(std::get<3>(attribute));
    }
    // The bytes are copied, as are the indices below, so the descriptor's buffers need to live
    // only until this call returns.
    source.static_data.assign(descriptor.vertex_source_data.data,
                              descriptor.vertex_source_data.data + descriptor.vertex_source_data.size);
    // Only a size is recorded, as the dynamic data comes later. Attributes of 12 and 8 bytes give
    // a stride of 20, and 100 vertices then take 2000 bytes.
    source.dynamic_data_size = dynamic_stride * descriptor.vertices_count;

    if (view.index_source != ::zvl::fxr::no_handler) {
        const data_t& indices = descriptor.index_source_data;
        // A view that owns an index source stays indexed, so a refill must bring indices again.
        // From add_mesh the pointer is not null, and only a size of zero fails here.
        if (indices.data == nullptr || indices.size == 0)
            raise<std::logic_error>(errors::k_source, errors::k_no_index_data_line, errors::k_no_index_data);
        ::zvl::fxr::index_source& record = m_handed_over ? m_frame_resources.index_sources.at(view.index_source)
                                                         : m_index_source_pool.get(view.index_source);
        record.data.assign(indices.data, indices.data + indices.size);
        record.is_32bit = descriptor.index_type == 1;
        record.name = descriptor.name;
    }

    // New handlers are appended, so ones left from an earlier build would stay in front of them.
    if (!view.drawables.empty())
        raise<std::logic_error>(errors::k_source, errors::k_drawables_left_line, errors::k_drawables_left);

    // Makes one drawable over the view's sources, in whichever store is current, and lists its
    // handler in the view.
    const auto add_drawable = [&](std::uint32_t count, std::uint32_t first) {
        const ::zvl::fxr::drawable_info drawable{view.vertex_source, view.index_source, count, first};
        std::uint32_t handler = 0;
        if (m_handed_over) {
            handler = static_cast<std::uint32_t>(m_frame_resources.drawables.size());
            m_frame_resources.drawables.push_back(drawable);
        } else {
            auto acquired = m_drawable_pool.acquire();
            acquired.resource = drawable;
            handler = acquired.handler;
        }
        view.drawables.push_back(handler);
        log_info(tag(), "mesh %s drawable added. id: %d", descriptor.name.c_str(), static_cast<int>(handler));
    };
    if (descriptor.sub_geometries.empty()) {
        // One range over the whole mesh: all its indices when it has some,
        // else all its vertices.
        std::uint32_t count = descriptor.vertices_count;
        if (view.index_source != ::zvl::fxr::no_handler) {
            // The size is in bytes: 72 bytes hold 36 16-bit indices or 18 32-bit ones. The
            // division drops an incomplete last index.
            const std::size_t element = descriptor.index_type == 1 ? 4 : 2;
            count = static_cast<std::uint32_t>(descriptor.index_source_data.size / element);
        }
        add_drawable(count, 0);
        return;
    }
    // Reserves room for all the handlers at once. The list is known to be empty here, so the swap
    // loses nothing.
    if (view.drawables.capacity() < descriptor.sub_geometries.size()) {
        std::vector<std::uint32_t> fresh;
        fresh.reserve(descriptor.sub_geometries.size());
        view.drawables.swap(fresh);
    }
    // The ranges become separate drawables over the same sources, in the descriptor's order.
    for (const sub_geometry_range& range : descriptor.sub_geometries)
        add_drawable(range.count, range.first);
}

void mesh_builder::charge(const mesh_view& view, const mesh_descriptor& descriptor)
{
    // The buffers the back end will make: the static stream as given, the
    // per-frame stream at its stride for every vertex, and the indices.
    std::uint64_t dynamic_stride = 0;
    for (const mesh_attribute& attribute : descriptor.dynamic_attributes)
        dynamic_stride += m_attribute_cast(attribute).second;
    std::uint64_t dynamic = 0;
    std::uint64_t vertices = 0;
    // A total that does not fit in 64 bits is charged as the largest value; a wrapped sum could
    // look small enough to be accepted.
    if (__builtin_mul_overflow(dynamic_stride, std::uint64_t{descriptor.vertices_count}, &dynamic) ||
        __builtin_add_overflow(dynamic, std::uint64_t{descriptor.vertex_source_data.size}, &vertices))
        vertices = std::numeric_limits<std::uint64_t>::max();
    const auto vertex_handler = static_cast<std::uint32_t>(view.vertex_source);
    // Kept for the catch below: if a refilled mesh was charged 1000 bytes and its new indices are
    // refused, it goes back to 1000, not to zero.
    const std::uint64_t before = m_account->charge_of(fxr::device_use::vertices, vertex_handler);
    m_account->charge(fxr::device_use::vertices, vertex_handler, vertices, descriptor.name);
    if (view.index_source == ::zvl::fxr::no_handler)
        return;
    try {
        // A null pointer counts as zero bytes here; build_mesh rejects it after the charge.
        m_account->charge(fxr::device_use::indices, view.index_source,
                          descriptor.index_source_data.data != nullptr ? descriptor.index_source_data.size : 0,
                          descriptor.name);
    } catch (...) {
        // Going back to an amount held before skips the limit check, so the refusal being handled
        // is the error the caller sees.
        m_account->charge_unchecked(fxr::device_use::vertices, vertex_handler, before);
        throw;
    }
}

// Takes a pool handler, so it belongs to the time before move_to_frame_resources, which empties
// the pool. The account knows the charge by the same handler.
void mesh_builder::release_index_source(std::uint32_t handler)
{
    m_index_source_pool.release(handler);
    m_account->release(fxr::device_use::indices, handler);
}

void mesh_builder::move_to_frame_resources()
{
    // Assigning replaces both lists whole, so this has to run once and before anything is appended
    // to them; a second call would overwrite the records handed over.
    m_frame_resources.drawables = m_drawable_pool.take_resources();
    m_frame_resources.index_sources = m_index_source_pool.take_resources();
    // From here on, add_mesh and build_mesh use the frame resources' lists in place of the pools.
    m_handed_over = true;
}

} // namespace zvl
