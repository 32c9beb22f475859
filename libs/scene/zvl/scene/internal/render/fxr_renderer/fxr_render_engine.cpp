/*
 * Drives a graphics back end through an effect's life: records gather in the assets builder,
 * build() has device objects made from them, and each draw encodes the scene into commands the
 * back end runs. The flag m_built splits the update methods in two: before it is set, changes go
 * to builder records or pending maps, and afterwards to the back end. Objects added after the
 * build are noticed by changed list sizes and made before the next frame is encoded. A pixel read
 * is requested first, served at the end of a draw, and then taken.
 */
#include "zvl/scene/fxr_render_engine.hpp"

#include "zvl/scene/internal/scene_errors.hpp"

#include "zvl/scene/asset_manager.hpp"
#include "zvl/scene/internal/render/fxr_renderer/builders/assets_builder.hpp"
#include "zvl/scene/internal/render/fxr_renderer/builders/meshes/mesh_descriptor.hpp"
#include "zvl/scene/internal/render/fxr_renderer/builders/textures/texture_upload.hpp"
#include "zvl/scene/internal/assets/images/attachment.hpp"
#include "zvl/scene/internal/assets/render_target.hpp"
#include "zvl/scene/internal/render/fxr_renderer/misc/half_float.hpp"
#include "zvl/scene/scene.hpp"
#include "zvl/scene/internal/render/fxr_renderer/misc/types_casts.hpp"

#include <zvl/fxr/gl/context_info.hpp>
#include <zvl/fxr/fxr_gl/fx_gpu_gl_impl.hpp>
#include <zvl/utils/errors.hpp>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace zvl {

namespace {

namespace errors = scene_errors::fxr_render_engine;
constexpr const char* k_no_metal = "the Metal back end is not available in this build";
constexpr const char* k_missing_sampler = "cannot find sampler %d in shader %s";
constexpr const char* k_pixel_outside = "pixel read outside render target";

// Pixels of this format arrive as four floats, 16 bytes in the table of source_pixel_bytes, and
// upload_raw_pixels converts them to half floats.
constexpr std::uint32_t k_rgba32f = 9;
// Stands in the pass field for "no request waiting", so this value cannot be used as a pass
// handler.
constexpr std::uint64_t k_no_pixel_read = ~std::uint64_t{0};

// Keeps the size handed to the back end above zero: an effect of 0 x 720 is created as 1 x 720.
std::uint32_t at_least_one(std::uint32_t size) { return size == 0 ? 1 : size; }

// The order matters: update_texture compares a handler with element 0, the texture count, to tell
// a made texture from one still waiting as a record.
std::array<std::size_t, 4> object_counts(const ::zvl::fxr::frame_resources& resources)
{
    return {resources.textures.size(), resources.vertex_sources.size(), resources.index_sources.size(),
            resources.drawables.size()};
}

// The factory the engine starts with. It refuses Metal with std::runtime_error, so a Metal engine
// needs another factory in m_gpu_factory before build().
std::unique_ptr<zvl::fxr::fx_gpu> default_gpu(const fxr_render_engine::gpu_request& request)
{
    if (request.type == interfaces::render_backend_type::metal)
        throw std::runtime_error(k_no_metal);
    return std::make_unique<zvl::fxr::fx_gpu_gl_impl>(request.width, request.height, request.resources,
                                                      request.account);
}

// Bytes per source pixel of a raw upload by pixel format type; 0 where the
// back end decides (formats it refuses).
std::uint64_t source_pixel_bytes(std::uint32_t format)
{
    constexpr std::uint64_t k_bytes[] = {1, 2, 3, 4, 4, 2, 4, 8, 4, 16};
    // A format past the table also gives 0, which makes upload_raw_pixels skip its length check.
    return format < std::size(k_bytes) ? k_bytes[format] : 0;
}

// The bytes a raw upload reads: rows of width x bpp, `row_stride` apart
// when given. False when the product leaves 64 bits.
bool needed_bytes(const texture_upload& upload, std::uint64_t pixel_bytes, std::uint64_t& out)
{
    const auto mul = [](std::uint64_t a, std::uint64_t b, std::uint64_t& r) {
        return !__builtin_mul_overflow(a, b, &r);
    };
    std::uint64_t row = 0;
    std::uint64_t rows = 0;
    if (!mul(upload.width, pixel_bytes, row) || !mul(upload.height, upload.depth, rows))
        return false;
    // An empty image reads nothing, and leaving here keeps rows - 1 from wrapping below.
    if (rows == 0 || row == 0) {
        out = 0;
        return true;
    }
    // A stride shorter than a row is raised to the row's length, so the figure never assumes
    // overlapping rows.
    const std::uint64_t stride = upload.row_stride != 0 ? std::max<std::uint64_t>(upload.row_stride, row) : row;
    std::uint64_t before_last = 0;
    if (!mul(stride, rows - 1, before_last))
        return false;
    // The last row counts without its padding: width 3 at 4 bytes, two rows and stride 16 need 16
    // + 12 = 28 bytes, not 32.
    return !__builtin_add_overflow(before_last, row, &out);
}

} // namespace

fxr_render_engine::fxr_render_engine(extent effect_size, extent surface_size,
                                     interfaces::render_backend_type backend_type, resource_context* context,
                                     bool present_drawable)
    : logged_object("render_engine"), m_surface_size(surface_size), m_effect_size(effect_size),
      m_backend_type(backend_type), m_present_drawable(present_drawable), m_gpu_factory(default_gpu),
      m_assets_builder(std::make_unique<assets_builder>(context))
{
    m_assets_builder->select_backend(backend_type);
    if (backend_type == interfaces::render_backend_type::opengl)
        gl::context_info::instance();
}

fxr_render_engine::~fxr_render_engine()
{
    // Before any member goes: what they destroy may ask whether the engine
    // is still there.
    m_observed.reset();
}

// Runs the action and hands its result through. An exception is logged and thrown on, so the
// caller still sees the failure and the rest of the action is left undone.
template <class F>
auto fxr_render_engine::logged(F&& action) -> decltype(action())
{
    try {
        return action();
    } catch (const std::exception& e) {
        log_error(tag(), "%s", e.what());
        throw;
    } catch (...) {
        log_error(tag(), "UNKNOWN ERROR.");
        throw;
    }
}

// Guards the creation of kinds of object that must exist before the build: once m_built is set it
// throws std::logic_error with the kind and the name.
void fxr_render_engine::refuse_after_build(const char* kind, const std::string& name) const
{
    if (m_built)
        throw std::logic_error(format(errors::k_created_after_build, kind, name.c_str()));
}

void fxr_render_engine::build(const render_surface& surface, scene& scene)
{
    // The builders have handed their records over: building again would
    // replace them by the emptied pools.
    if (m_built)
        return;
    logged([&] {
        // The context's macros reach the shader builder before prepare_resources starts the
        // builders' own build step.
        if (m_backend_type == interfaces::render_backend_type::opengl) {
            const gl::context_info& info = gl::context_info::instance();
            m_assets_builder->get_backend_context().get_shader_builder().set_compiler_macros(
                info.shader_macros.vertex, info.shader_macros.fragment);
        }
        const ::zvl::fxr::frame_resources& resources = prepare_resources(scene);
        create_gpu(resources, surface);
        // The OpenGL back end makes its objects in this separate call. For other types the factory
        // has the resources in its request.
        if (m_backend_type == interfaces::render_backend_type::opengl)
            m_backend->create_resources(resources);
        // Comes after the back end has been given the resources, which still need their contents
        // until then.
        m_assets_builder->free_uploaded_data();
        // Recorded so that the first frame finds equal counts and does not make the same objects
        // again.
        m_made_objects = object_counts(resources);
        // Must be set before the pending values are applied: otherwise set_parameter would store
        // them into the very map being walked instead of sending them to the back end.
        m_built = true;
        apply_pending_updates();
    });
}

// Has the back end make what joined the resource lists since the last time. It compares sizes
// alone, so a changed record in a list of the same length goes unnoticed here.
void fxr_render_engine::make_added_objects()
{
    if (!m_built || !m_backend)
        return;
    const ::zvl::fxr::frame_resources& resources = m_assets_builder->get_resources();
    const std::array<std::size_t, 4> counts = object_counts(resources);
    if (counts == m_made_objects)
        return;
    m_backend->create_added_resources(resources);
    m_assets_builder->free_uploaded_data();
    // Updated last: if the back end throws, the old counts remain and the next call tries again.
    m_made_objects = counts;
}

// Gives access to the back end with the waiting objects made first, so handlers added after the
// build already have theirs. Null until a back end has been created.
zvl::fxr::fx_gpu* fxr_render_engine::backend_with_added_objects()
{
    make_added_objects();
    return m_backend.get();
}

::zvl::fxr::frame_resources& fxr_render_engine::prepare_resources(scene& scene)
{
    m_assets_builder->get_backend_context().get_commands_aggregate().preprocess(scene);
    m_assets_builder->prepare_build();
    ::zvl::fxr::frame_resources& resources = m_assets_builder->get_resources();
    // Passes that render into an attachment regenerate its mipmaps when the
    // attachment asks for them.
    if (const asset_manager* assets = scene.assets())
        for (const auto& target : assets->render_targets())
            for (const auto& image : target->get_attachments()) {
                // An image of another class, or an attachment with a negative handle, has no
                // texture record to mark and is skipped by the range test below.
                const auto* attached = dynamic_cast<const assets::attachment*>(image.get());
                const std::int64_t texture = attached != nullptr ? attached->get_texture_handle() : -1;
                if (texture >= 0 && static_cast<std::uint64_t>(texture) < resources.textures.size())
                    resources.textures[static_cast<std::size_t>(texture)].mipmaps =
                        attached->get_info().generate_mipmaps;
            }
    return resources;
}

void fxr_render_engine::create_gpu(const ::zvl::fxr::frame_resources& resources, const render_surface& surface)
{
    // The request carries the textures builder's own device account, so that records charged while
    // loading and textures made later count against one limit.
    const gpu_request request{m_assets_builder->get_backend_context().get_backend_type(),
                              at_least_one(m_effect_size.width),
                              at_least_one(m_effect_size.height),
                              resources,
                              surface,
                              m_present_drawable,
                              device_account_link()};
    std::unique_ptr<zvl::fxr::fx_gpu> backend = m_gpu_factory(request);
    m_backend = std::move(backend);
}

// Replays what was set before the build, now through the built paths. Sampler indices stored
// unchecked are checked here: a missing sampler gives a warning, while a bad shader handler throws
// and makes build() fail.
void fxr_render_engine::apply_pending_updates()
{
    for (const auto& [list, values] : m_pending_parameters)
        for (const auto& [position, value] : values)
            set_parameter(list, position, value.data());
    for (const auto& [shader, samplers] : m_pending_samplers)
        for (const auto& [sampler, texture] : samplers)
            set_shader_texture_built(shader, sampler, texture);
}

void fxr_render_engine::encode_frame(scene& scene)
{
    // Comes before encoding because the commands may refer to objects added since the last frame.
    make_added_objects();
    m_commands.clear();
    m_assets_builder->get_backend_context().get_commands_aggregate().encode_commands(scene, m_commands);
}

// The request is taken before it is served: one the back end refuses (a
// pixel past the pass as sized at this draw) is dropped with a warning
// instead of failing this draw and every later one.
void fxr_render_engine::serve_pixel_read()
{
    // The common case: no read was requested since the last one was served.
    if (m_pending_pixel_read.pass == k_no_pixel_read)
        return;
    const pending_pixel_read request = m_pending_pixel_read;
    m_pending_pixel_read.pass = k_no_pixel_read;
    try {
        // If this throws, m_read_pixel and m_read_pixel_ready stay as they were, so an earlier
        // result not yet taken can still be taken. Exceptions other than std::runtime_error pass
        // on to the draw.
        m_read_pixel = m_backend->read_pixel(request.pass, request.x, request.y);
    } catch (const std::runtime_error&) {
        log_warning(tag(), k_pixel_outside);
        return;
    }
    m_read_pixel_ready = true;
}

std::uint32_t fxr_render_engine::draw(scene& scene, std::span<std::uint8_t> pixels)
{
    return logged([&] {
        // Drawing without a back end is an error here, since the caller expects pixels;
        // draw_to_framebuffer returns silently in the same case.
        if (!m_backend)
            raise<std::logic_error>(errors::k_source, errors::k_no_backend_line, errors::k_no_backend);
        encode_frame(scene);
        const std::uint32_t result = m_backend->render_and_read(m_commands, pixels) ? 1 : 0;
        // Served after rendering, so the value read belongs to the frame just drawn.
        serve_pixel_read();
        return result;
    });
}

void fxr_render_engine::draw_to_framebuffer(scene& scene)
{
    if (!m_backend)
        return;
    logged([&] {
        encode_frame(scene);
        // Uses the surface's size, whereas the back end was created with the effect's size.
        m_backend->render_to_framebuffer(m_surface_size.width, m_surface_size.height, m_commands);
        serve_pixel_read();
    });
}

void fxr_render_engine::set_parameter(std::uint64_t list_handler, std::uint32_t position, const void* value)
{
    const params_list_view& list = m_assets_builder->get_resources_manager().get_params_list(list_handler);
    if (m_built) {
        // Once built, array elements are expected among the entries, so one check covers both
        // named entries and elements.
        if (position >= list.entries.size())
            raise_assert<std::logic_error>(errors::k_source, errors::k_no_entry_line, errors::k_no_entry,
                                           errors::k_no_entry_condition);
        m_backend->update_uniform(list.entries[position].uniform, value);
        return;
    }
    // Before the build an array list has its named entries only; its
    // elements follow them once the uniform table is made.
    std::uint32_t type = 0;
    // With two named entries and an array of four, positions 0 and 1 take their entry's type, 2 to
    // 5 the array's type, and 6 is refused. The subtraction cannot wrap, because the first test
    // has already failed.
    if (position < list.entries.size())
        type = list.entries[position].type;
    else if (list.is_array && position - list.entries.size() < list.array_size)
        type = list.array_type;
    else
        raise_assert<std::logic_error>(errors::k_source, errors::k_no_entry_line, errors::k_no_entry,
                                       errors::k_no_entry_condition);
    std::array<std::uint8_t, 64> slot{};
    // Copies 16 bytes for type 0, 32 for 1, 48 for 2 and 64 for 3 or more, which exactly fills the
    // slot. The value must point to at least that many readable bytes. The rest of the slot stays
    // zero.
    std::memcpy(slot.data(), value, 16 * (std::min<std::uint32_t>(type, 3) + 1));
    // A later value for the same position replaces the earlier one, so the build applies just the
    // last.
    m_pending_parameters[list_handler][position] = slot;
}

// Removes a named entry while the list can still change. After the build, or for a position past
// the named entries, it does nothing.
void fxr_render_engine::remove_parameter_entry(std::uint64_t list_handler, std::uint32_t position)
{
    if (m_built)
        return;
    params_list_view& list = m_assets_builder->get_resources_manager().get_params_list(list_handler);
    if (position >= list.entries.size())
        return;
    list.entries.erase(list.entries.begin() + position);
    // Pending values follow their entries, so none lands on a neighbour's.
    const auto pending = m_pending_parameters.find(list_handler);
    if (pending == m_pending_parameters.end())
        return;
    std::unordered_map<std::uint32_t, std::array<std::uint8_t, 64>> moved;
    // Removing position 1 from values at 0, 1 and 3 leaves them at 0 and 2. Values of array
    // elements shift too, since elements are counted after the named entries.
    for (const auto& [p, value] : pending->second)
        if (p != position)
            moved.emplace(p > position ? p - 1 : p, value);
    pending->second = std::move(moved);
}

void fxr_render_engine::set_shader_texture(std::uint32_t shader_handler, std::uint32_t sampler,
                                           std::uint32_t texture_handler)
{
    // Before the build the choice is stored unchecked, keyed by shader and sampler, and the last
    // texture set wins.
    if (m_built)
        set_shader_texture_built(shader_handler, sampler, texture_handler);
    else
        m_pending_samplers[shader_handler][sampler] = texture_handler;
}

void fxr_render_engine::set_shader_texture_built(std::uint32_t shader_handler, std::uint32_t sampler,
                                                 std::uint32_t texture_handler)
{
    const auto& shaders = m_assets_builder->get_resources().shaders;
    if (shader_handler >= shaders.size())
        raise<std::logic_error>(errors::k_source, errors::k_bad_shader_line, errors::k_bad_shader);
    const ::zvl::fxr::shader_info& shader = shaders[shader_handler];
    // A missing sampler is tolerated with a warning and leaves the back end untouched, unlike the
    // unknown shader handler above, which throws.
    if (sampler >= shader.samplers.size()) {
        log_warning(tag(), k_missing_sampler, static_cast<int>(sampler), shader.name.c_str());
        return;
    }
    m_backend->set_sampler_texture(shader_handler, sampler, texture_handler);
}

void fxr_render_engine::remove_shader_sampler(std::uint32_t shader_handler, std::uint32_t sampler)
{
    // The sampler list can change before the build only; later calls are ignored.
    if (m_built)
        return;
    m_assets_builder->get_backend_context().get_shader_builder().remove_sampler(shader_handler, sampler);
}

void fxr_render_engine::update_texture(std::uint32_t texture_handler, const texture_upload& upload)
{
    // Whichever takes the contents charges them first: the builder for a
    // record (a texture added after the build waits, as a record, for the
    // next frame to make it), else the back end.
    if (!m_built || texture_handler >= m_made_objects[0]) {
        m_assets_builder->get_backend_context().get_textures_builder().update_texture(texture_handler, upload);
        return;
    }
    const fxr::device_account& account = m_assets_builder->get_backend_context().get_textures_builder().account();
    // The source's bytes are excused only when they are held in this same account. A hold in
    // another account was never counted here, so excusing it would let the upload past the limit.
    const fxr::charge_terms terms{
        upload.name,
        upload.source_hold != nullptr && upload.source_hold->held_in(account) ? upload.source_hold->bytes() : 0,
        upload.charge};
    // A container describes its own size and format, so the upload's width, height and format are
    // not passed on.
    if (upload.is_container)
        m_backend->load_ktx_texture(texture_handler, upload.data.data, upload.data.size, terms);
    else
        upload_raw_pixels(texture_handler, upload, terms);
}

void fxr_render_engine::check_texture_bytes(std::uint32_t texture_handler, std::uint64_t bytes,
                                            std::string_view what)
{
    m_assets_builder->get_backend_context().get_textures_builder().account().check(fxr::device_use::texture,
                                                                                   texture_handler, bytes, what);
}

std::shared_ptr<fxr::device_account> fxr_render_engine::device_account_link() const
{
    return m_assets_builder->get_backend_context().get_textures_builder().shared_account();
}

void fxr_render_engine::upload_raw_pixels(std::uint32_t texture_handler, const texture_upload& upload,
                                          const fxr::charge_terms& terms)
{
    const ::zvl::fxr::attachment_format format = fxr_attachment_format_cast(upload.format);
    const bool floats = upload.format == k_rgba32f;
    // The converted rows are half as long as the float rows, so a stride
    // given for the floats would be wrong for the upload.
    if (floats && upload.row_stride != 0)
        raise<std::invalid_argument>(errors::k_source, errors::k_float_row_stride_line, errors::k_float_row_stride);
    std::uint64_t needed = 0;
    const std::uint64_t pixel_bytes = source_pixel_bytes(upload.format);
    // The data may be longer than needed but not shorter, or the back end would read past its end.
    // Formats with a pixel size of 0 are left for the back end to judge.
    if (pixel_bytes != 0 && (!needed_bytes(upload, pixel_bytes, needed) || upload.data.size < needed))
        raise<std::invalid_argument>(errors::k_source, errors::k_short_texture_data_line, errors::k_short_texture_data);

    const void* pixels = upload.data.data;
    if (floats) {
        // Given strides were refused above, so the rows are packed and this is the exact number of
        // floats: a 2 x 2 image needs 64 bytes, which is 16 floats and becomes 32 bytes of halves.
        const std::size_t count = needed / sizeof(float);
        if (m_half_float_capacity < count) {
            m_half_float_buffer.reset();
            m_half_float_buffer = std::make_unique<std::uint16_t[]>(count);
            m_half_float_capacity = count;
        }
        floats_to_halves(reinterpret_cast<const float*>(upload.data.data), m_half_float_buffer.get(), count);
        pixels = m_half_float_buffer.get();
    }
    // For converted pixels the pointer leads into a buffer that the next float upload reuses, so
    // it is lent for this call alone.
    m_backend->update_texture(texture_handler, static_cast<std::uint32_t>(format), upload.width, upload.height,
                              upload.depth, upload.row_stride, pixels, terms);
}

void fxr_render_engine::update_mesh(std::uint64_t mesh_handler, const mesh_descriptor& descriptor)
{
    fxr_resources_manager& manager = m_assets_builder->get_resources_manager();
    if (!m_built) {
        mesh_builder& builder = m_assets_builder->get_backend_context().get_mesh_builder();
        mesh_view& view = manager.get_mesh(mesh_handler);
        // Without new indices the old index source is given back, and no_handler then marks the
        // mesh as drawn by vertices alone.
        if (descriptor.index_source_data.data == nullptr && view.index_source != ::zvl::fxr::no_handler) {
            builder.release_index_source(view.index_source);
            view.index_source = ::zvl::fxr::no_handler;
        }
        for (std::uint32_t drawable : view.drawables)
            builder.drawable_pool().release(drawable);
        // The released drawables may be handed out again, so the view must forget them before the
        // mesh is rebuilt.
        view.drawables.clear();
        builder.build_mesh(view, descriptor);
        return;
    }
    // The mesh itself may have been added after the build, and its buffers must exist before
    // contents are uploaded to them.
    make_added_objects();
    const mesh_view& view = manager.get_mesh(mesh_handler);
    const bool whole_mesh = descriptor.sub_geometries.empty();
    // Each drawable takes the range at its own position, so fewer ranges would be read past their
    // end. Extra ranges are ignored.
    if (!whole_mesh && descriptor.sub_geometries.size() < view.drawables.size())
        raise<std::logic_error>(errors::k_source, errors::k_short_sub_geometries_line, errors::k_short_sub_geometries);
    // A mesh drawn without indices takes none, whatever the descriptor has.
    const bool indexed = descriptor.index_source_data.data != nullptr && view.index_source != ::zvl::fxr::no_handler;
    // Index type 1 means 4 bytes per index, any other value 2, and 0 tells the back end there are
    // no indices.
    const std::uint32_t element_size = !indexed ? 0 : descriptor.index_type == 1 ? 4 : 2;
    m_backend->upload_mesh(view.vertex_source, descriptor.vertex_source_data.data, descriptor.vertex_source_data.size,
                           view.index_source, indexed ? descriptor.index_source_data.data : nullptr,
                           indexed ? descriptor.index_source_data.size : 0, element_size);
    for (std::size_t i = 0; i < view.drawables.size(); ++i) {
        if (whole_mesh) {
            // For an indexed mesh the count comes from the data's size: 1200 bytes of 2-byte
            // indices give 600. The division is reached only when element_size is not 0.
            const auto count = indexed ? static_cast<std::uint32_t>(descriptor.index_source_data.size / element_size)
                                       : descriptor.vertices_count;
            m_backend->set_index_range(view.drawables[i], count, 0, element_size);
        } else {
            const sub_geometry_range& range = descriptor.sub_geometries[i];
            m_backend->set_index_range(view.drawables[i], range.count, range.first, element_size);
        }
    }
}

// Grows the buffer to at least the given size and never shrinks it. The new memory is zeroed and
// the old contents are not carried over.
void fxr_render_engine::reserve_pixel_buffer(pixel_buffer& buffer, std::size_t size)
{
    if (buffer.capacity >= size)
        return;
    // Allocated before the buffer is touched, so a failed allocation leaves it as it was.
    auto* fresh = new std::uint8_t[size]();
    std::uint8_t* old = buffer.data;
    auto old_deleter = std::move(buffer.deleter);
    buffer.data = fresh;
    // Old memory goes through the deleter it came with, which need not be delete[]. Without one it
    // is not freed here and stays with its owner.
    if (old != nullptr && old_deleter)
        old_deleter(old);
    buffer.deleter = [](std::uint8_t* p) { delete[] p; };
    buffer.capacity = size;
}

void fxr_render_engine::request_read_pixel(std::uint64_t pass_handler, std::uint32_t x, std::uint32_t y)
{
    // There is room for one request: a second one before the next draw replaces the first.
    m_pending_pixel_read = {pass_handler, x, y};
}

std::optional<std::uint32_t> fxr_render_engine::take_read_pixel()
{
    if (!m_read_pixel_ready)
        return std::nullopt;
    // Each result is handed out once; further calls return nothing until a draw has served another
    // request.
    m_read_pixel_ready = false;
    return m_read_pixel;
}

} // namespace zvl
