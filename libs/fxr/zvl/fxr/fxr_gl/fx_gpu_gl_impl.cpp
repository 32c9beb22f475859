/*
 * Forwards the back-end operations to one gl_device, which holds the GL objects and does the work.
 * The constructor builds that device with its uniform storage and pass records; create_resources
 * then adds textures, framebuffers, pipelines, buffers and drawables, and only after that can a
 * frame be rendered. Little is decided here: output sizes are raised to at least 1, sizes are cast
 * to GL types, and external textures and sampler bindings are written straight into the device's
 * lists. The output size is stored here too, because render_and_read uses it as its target
 * rectangle.
 */
#include "zvl/fxr/fxr_gl/fx_gpu_gl_impl.hpp"

#include "zvl/fxr/fxr_gl/gl_device.hpp"
#include "zvl/fxr/gl/gl_functions.hpp"

#include <algorithm>

namespace zvl::fxr {

namespace {

constexpr std::int32_t k_min_texture_size = 16384; // OpenGL 4.1 GL_MAX_TEXTURE_SIZE minimum
constexpr std::int32_t k_min_samples = 4;          // OpenGL 4.1 GL_MAX_SAMPLES minimum

// Gives the driver's value for one limit, or the fallback when there is no usable answer. A driver
// that reports 8 samples gives 8; without a context the 0 stays in place and the result is 4.
std::int32_t query(GLenum name, std::int32_t fallback)
{
    // The entry points are function pointers, null until they are loaded, so this test must come
    // before the call.
    if (gl::glGetIntegerv == nullptr)
        return fallback;
    GLint value = 0;
    gl::glGetIntegerv(name, &value);
    // No current context leaves the value untouched.
    return value > 0 ? value : fallback;
}

} // namespace

gpu_limits current_gpu_limits()
{
    return {query(GL_MAX_TEXTURE_SIZE, k_min_texture_size), query(GL_MAX_SAMPLES, k_min_samples)};
}

// The device and the stored size get the same raised values, so an output of 0 by 640 is 1 by 640
// in both. A null account is passed on, and gl_device then makes one of its own.
fx_gpu_gl_impl::fx_gpu_gl_impl(std::uint32_t width, std::uint32_t height, const ::zvl::fxr::frame_resources& resources,
                               std::shared_ptr<device_account> account)
    : m_device(std::make_unique<gl_device>(std::max(width, 1u), std::max(height, 1u), resources, std::move(account))),
      m_width(std::max(width, 1u)), m_height(std::max(height, 1u))
{}

// Defined here because unique_ptr needs the complete gl_device type to delete it.
fx_gpu_gl_impl::~fx_gpu_gl_impl() = default;

void fx_gpu_gl_impl::resize(std::uint32_t width, std::uint32_t height)
{
    m_width = std::max(width, 1u);
    m_height = std::max(height, 1u);
    m_device->resize(m_width, m_height);
}

void fx_gpu_gl_impl::update_texture(std::uint32_t texture, std::uint32_t format, std::uint32_t width,
                                    std::uint32_t height, std::uint32_t depth, std::uint64_t row_stride,
                                    const void* pixels, const charge_terms& terms)
{
    m_device->upload_texture(texture, format, width, height, depth, row_stride, pixels, terms);
}

void fx_gpu_gl_impl::set_external_texture(std::uint32_t texture, std::uint32_t native_name)
{
    // Only bound_name changes. own_name still holds any texture the device made itself, so the
    // external object is not taken over.
    m_device->textures.at(texture).bound_name = native_name;
}

void fx_gpu_gl_impl::load_ktx_texture(std::uint32_t texture, const void* bytes, std::uint64_t size,
                                      const charge_terms& terms)
{
    m_device->load_ktx_texture(texture, bytes, size, terms);
}

void fx_gpu_gl_impl::update_vertex_source(std::uint32_t vertex_source, const void* bytes)
{
    m_device->update_vertex_source(vertex_source, bytes);
}

// The unnamed last parameter is the index element size. It is not needed for the upload, since
// set_index_range and create_drawables decide how a drawable reads its indices.
void fx_gpu_gl_impl::upload_mesh(std::uint32_t vertex_source, const void* vertex_bytes, std::uint64_t vertex_size,
                                 std::uint32_t index_source, const void* index_bytes, std::uint64_t index_size,
                                 std::uint32_t)
{
    m_device->upload_mesh(vertex_source, vertex_bytes, vertex_size, index_source, index_bytes, index_size);
}

void fx_gpu_gl_impl::set_index_range(std::uint32_t drawable, std::uint32_t count, std::uint32_t first,
                                     std::uint32_t index_element_size)
{
    m_device->set_index_range(drawable, count, first, index_element_size);
}

void fx_gpu_gl_impl::update_uniform(std::uint32_t uniform, const void* bytes)
{
    m_device->uniforms.update(uniform, bytes);
}

void fx_gpu_gl_impl::set_sampler_texture(std::uint32_t shader, std::uint32_t sampler, std::uint32_t texture)
{
    // The same slot is filled by the set_texture command, so whichever came last counts. The
    // texture handler is stored as given.
    m_device->pipelines.at(shader).textures.at(sampler) = texture;
}

void fx_gpu_gl_impl::render_to_framebuffer(std::uint32_t width, std::uint32_t height,
                                           const ::zvl::fxr::render_commands& commands)
{
    m_device->execute({0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height)}, commands);
}

bool fx_gpu_gl_impl::render_and_read(const ::zvl::fxr::render_commands& commands, std::span<std::uint8_t> pixels)
{
    // execute also copies the last pass into the bound draw framebuffer; read_pixels then reads
    // the pass itself, not that copy.
    m_device->execute({0, 0, static_cast<GLsizei>(m_width), static_cast<GLsizei>(m_height)}, commands);
    return read_pixels(pixels);
}

std::uint32_t fx_gpu_gl_impl::bound_framebuffer()
{
    GLint framebuffer = 0;
    // This name has the same value as GL_DRAW_FRAMEBUFFER_BINDING, so a different read framebuffer
    // does not change the answer.
    gl::glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    return static_cast<std::uint32_t>(framebuffer);
}

void fx_gpu_gl_impl::blit_to_framebuffer(std::uint32_t framebuffer, std::uint32_t width, std::uint32_t height)
{
    m_device->blit_last_pass(framebuffer, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
}

bool fx_gpu_gl_impl::read_pixels(std::span<std::uint8_t> pixels) { return m_device->read_pixels(pixels); }

std::uint32_t fx_gpu_gl_impl::read_pixel(std::uint64_t pass, std::uint32_t x, std::uint32_t y)
{
    return m_device->read_pixel(pass, x, y);
}

void* fx_gpu_gl_impl::native_device() { return nullptr; }

void fx_gpu_gl_impl::create_pipelines(const ::zvl::fxr::frame_resources& resources)
{
    m_device->create_pipelines(resources);
}

void fx_gpu_gl_impl::create_textures(const ::zvl::fxr::frame_resources& resources)
{
    m_device->create_textures(resources);
}

void fx_gpu_gl_impl::create_framebuffers(const ::zvl::fxr::frame_resources& resources)
{
    m_device->create_framebuffers(resources);
}

void fx_gpu_gl_impl::create_buffers(const ::zvl::fxr::frame_resources& resources)
{
    // With true the call ends in glFinish and returns after the GPU has taken the data;
    // create_resources passes false and does not wait.
    m_device->create_buffers(resources, true);
}

void fx_gpu_gl_impl::create_drawables(const ::zvl::fxr::frame_resources& resources)
{
    m_device->create_drawables(resources);
}

void fx_gpu_gl_impl::create_resources(const ::zvl::fxr::frame_resources& resources)
{
    // Textures go first because create_textures settles which passes wait for their first use and
    // makes the attachments of the others, which the framebuffers need. Drawables go last because
    // their vertex arrays record the names of the buffers.
    m_device->create_textures(resources);
    m_device->create_framebuffers(resources);
    m_device->create_pipelines(resources);
    m_device->create_buffers(resources, false);
    m_device->create_drawables(resources);
}

void fx_gpu_gl_impl::create_added_resources(const ::zvl::fxr::frame_resources& resources)
{
    m_device->create_added_resources(resources);
}

} // namespace zvl::fxr
