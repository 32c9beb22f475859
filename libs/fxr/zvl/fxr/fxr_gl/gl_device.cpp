/*
 * Keeps a scene's OpenGL objects in lists indexed by handler and runs render commands against
 * them. Storage is charged to the device account before it is made, and a failed upload puts the
 * earlier charge back. execute sends the uniforms, resets the GL state, walks the commands with
 * one current pass and copies the last pass to the caller's framebuffer. A pass that shares no
 * attachment may wait: make_pass_storage makes it when it is first begun, copied to, sampled or
 * read. create_textures settles this, so it must run before create_framebuffers; buffers must
 * exist before drawables.
 */
#include "zvl/fxr/fxr_gl/gl_device.hpp"

#include "zvl/fxr/device_bytes.hpp"
#include "zvl/fxr/fx_gpu.hpp"
#include "zvl/fxr/fxr_gl/internal/compressed_format_list.hpp"
#include "zvl/fxr/internal/fxr_errors.hpp"
#include "zvl/fxr/fxr_gl/internal/ktx_gl_texture.hpp"

#include <zvl/utils/log.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string>
#include <stdexcept>

namespace zvl::fxr {

namespace {

// How one attribute type is described to glVertexAttribPointer or, when integer is set, to
// glVertexAttribIPointer, which takes no normalized argument and hands the shader integers.
struct attribute_declaration {
    GLint components;
    GLenum type;
    GLboolean normalized;
    bool integer; // glVertexAttribIPointer
};

// Indexed by ::zvl::fxr::attrib_type.
constexpr attribute_declaration k_attributes[] = {
    {1, GL_FLOAT, GL_FALSE, false},
    {2, GL_FLOAT, GL_FALSE, false},
    {3, GL_FLOAT, GL_FALSE, false},
    {4, GL_FLOAT, GL_FALSE, false},
    {1, GL_UNSIGNED_INT, GL_FALSE, true},
    {2, GL_UNSIGNED_INT, GL_FALSE, true},
    {3, GL_UNSIGNED_INT, GL_FALSE, true},
    {4, GL_UNSIGNED_INT, GL_FALSE, true},
    {2, GL_UNSIGNED_SHORT, GL_TRUE, false},
    {4, GL_UNSIGNED_SHORT, GL_TRUE, false},
    {4, GL_UNSIGNED_BYTE, GL_FALSE, true},
    {4, GL_UNSIGNED_BYTE, GL_TRUE, false},
    {4, GL_UNSIGNED_INT_2_10_10_10_REV, GL_FALSE, false}, // packed values reach the shader as floats
    {4, GL_UNSIGNED_INT_2_10_10_10_REV, GL_TRUE, false},
    {4, GL_INT_2_10_10_10_REV, GL_FALSE, false},
    {4, GL_INT_2_10_10_10_REV, GL_TRUE, false},
};

// Leaves nothing bound to the target. Null data reserves storage with undefined contents. An
// element-array binding belongs to the bound vertex array, so callers that make index buffers bind
// vertex array 0 first.
GLuint new_buffer(GLenum target, std::uint64_t size, const void* data, GLenum usage)
{
    GLuint name = 0;
    gl::glGenBuffers(1, &name);
    gl::glBindBuffer(target, name);
    gl::glBufferData(target, static_cast<GLsizeiptr>(size), data, usage);
    gl::glBindBuffer(target, 0);
    return name;
}

void delete_buffer(GLuint& name)
{
    if (name != 0)
        gl::glDeleteBuffers(1, &name);
    // With the name at 0, a second call does nothing.
    name = 0;
}

constexpr const char* k_uniforms_name = "the parameters' buffer";

// The name a refusal gives a record: its own, or its kind and position.
std::string record_name(const std::string& name, const char* kind, std::size_t position)
{
    return name.empty() ? std::string(kind) + " " + std::to_string(position) : name;
}

// The tag is local to the function, so it is built on first use, whatever the order in which other
// files' statics are initialised.
const log_tag& device_tag()
{
    static const log_tag tag("gl_device");
    return tag;
}

// Attributes of one stream are interleaved without padding, so the stride is the sum of their
// sizes. Sizes of 12 and 4 give a stride of 16, with the second attribute at offset 12. The
// offsets in setup_vertex_attribute grow by the same sizes and must keep doing so.
std::uint32_t attributes_stride(const std::vector<std::uint32_t>& attributes)
{
    std::uint32_t stride = 0;
    for (std::uint32_t type : attributes)
        stride += ::zvl::fxr::attrib_type_size(type);
    return stride;
}

} // namespace

// Lays the uniforms out one after another in a single block. Types 0 to 3 take 16, 32, 48 and 64
// bytes; a higher type gets an empty slot, so later handlers still match their positions. Uniforms
// of types 0, 3 and 1 land at offsets 0, 16 and 80 and need 112 bytes in all.
gl_uniform_storage::gl_uniform_storage(const std::vector<::zvl::fxr::uniform_info>& uniform_list,
                                       device_account& account)
{
    std::uint32_t total = 0;
    for (const ::zvl::fxr::uniform_info& uniform : uniform_list) {
        const std::uint32_t size = uniform.type <= 3 ? 16 * (uniform.type + 1) : 0;
        slots.emplace_back(total, size);
        total += size;
    }
    GLint alignment = 0;
    gl::glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &alignment);
    // If the driver gives no alignment the unit is 1, which keeps the division below valid.
    const auto unit = static_cast<std::uint32_t>(std::max(alignment, 1));
    // Rounds up to a whole number of units: 112 bytes with an alignment of 256 become 256. An
    // empty list still takes one unit, because glBindBufferRange rejects a size of 0.
    const std::uint32_t buffer_size = total == 0 ? unit : (total + unit - 1) / unit * unit;
    // Charged before the GL buffer exists: a refusal throws out of the constructor, the destructor
    // then does not run, and there is nothing to delete.
    account.charge(device_use::uniforms, 0, buffer_size, k_uniforms_name);
    cpu_copy.assign(buffer_size, 0);
    buffer = new_buffer(GL_UNIFORM_BUFFER, buffer_size, nullptr, GL_DYNAMIC_DRAW);
}

gl_uniform_storage::~gl_uniform_storage() { delete_buffer(buffer); }

// Changes the CPU copy only, so several updates between two renders cost one transfer, and the
// last value wins. The handler must be a position in the list given to the constructor, and bytes
// must hold the whole slot.
void gl_uniform_storage::update(std::uint32_t uniform, const void* bytes)
{
    const auto [offset, size] = slots[uniform];
    if (size != 0)
        std::memcpy(cpu_copy.data() + offset, bytes, size);
}

// Sends the whole copy whether it changed or not. The indexed binding at point 0 is set again each
// time, because the host may have bound its own buffer there between renders.
void gl_uniform_storage::upload() const
{
    const auto size = static_cast<GLsizeiptr>(cpu_copy.size());
    gl::glBindBuffer(GL_UNIFORM_BUFFER, buffer);
    gl::glBufferSubData(GL_UNIFORM_BUFFER, 0, size, cpu_copy.data());
    gl::glBindBuffer(GL_UNIFORM_BUFFER, 0);
    gl::glBindBufferRange(GL_UNIFORM_BUFFER, 0, buffer, 0, size);
}

// Records into the bound vertex array and reads from the buffer bound to GL_ARRAY_BUFFER, so both
// must be bound before the call. offset is moved past the attribute, ready for the next one in the
// same stream.
void setup_vertex_attribute(GLuint location, std::uint32_t type, GLsizei stride, std::uint64_t& offset)
{
    gl::glEnableVertexAttribArray(location);
    if (type >= std::size(k_attributes))
        return;
    const attribute_declaration& declaration = k_attributes[type];
    // While a buffer is bound, GL takes this pointer as a byte offset into it, hence the cast from
    // a number.
    const auto* pointer = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(offset));
    // The plain call would convert integer values to floats, which an integer input in a shader
    // cannot read.
    if (declaration.integer)
        gl::glVertexAttribIPointer(location, declaration.components, declaration.type, stride, pointer);
    else
        gl::glVertexAttribPointer(location, declaration.components, declaration.type, declaration.normalized, stride,
                                  pointer);
    offset += ::zvl::fxr::attrib_type_size(type);
}

// Without an account the device makes one with the largest 64-bit limit, so the charging code
// needs no null checks. uniforms is built from *account, so account must stay declared before it
// in the class.
gl_device::gl_device(std::uint32_t output_width, std::uint32_t output_height,
                     const ::zvl::fxr::frame_resources& resources, std::shared_ptr<device_account> effect_account)
    : account(effect_account ? std::move(effect_account)
                             : std::make_shared<device_account>(std::numeric_limits<std::uint64_t>::max())),
      uniforms(resources.uniforms, *account)
{
    // Set before pass storage is charged, because storage that follows the output is excused up to
    // the output's room.
    account->set_output(output_width, output_height);
    passes.reserve(resources.passes.size());
    const auto max_side = static_cast<std::uint32_t>(std::max(current_gpu_limits().max_texture_size, 1));
    for (const ::zvl::fxr::pass_info& pass : resources.passes)
        passes.emplace_back(pass, output_width, output_height, resources.textures, max_side);
}

// Needs the context current. Passes are destroyed before the textures they use as attachments.
gl_device::~gl_device()
{
    if (!vertex_arrays.empty())
        gl::glDeleteVertexArrays(static_cast<GLsizei>(vertex_arrays.size()), vertex_arrays.data());
    for (GLuint& buffer : index_buffers)
        delete_buffer(buffer);
    for (gl_vertex_buffers& buffers : vertex_buffers) {
        delete_buffer(buffers.dynamic_buffer);
        delete_buffer(buffers.static_buffer);
    }
    passes.clear();
    for (gl_texture& texture : textures)
        texture.delete_own();
    // Programs live in a list of their own, which the pipelines are given when they are built, so
    // they are deleted from there and not by way of the pipelines.
    for (const gl_program_entry& entry : programs)
        if (entry.program != 0)
            gl::glDeleteProgram(entry.program);
}

// Calls f with the handler of each texture the pass attaches, colours first and depth last.
// Handlers past the texture list are skipped, and the depth handler counts only when the pass has
// a depth format. A texture attached twice is reported twice.
template <class F>
void gl_device::for_each_attachment_texture(const gl_pass& pass, F&& f) const
{
    for (std::size_t i = 0; i < pass.color_count; ++i)
        if (pass.color_texture_handlers[i] < textures.size())
            f(pass.color_texture_handlers[i]);
    if (pass.depth_format != 0 && pass.depth_texture_handler < textures.size())
        f(pass.depth_texture_handler);
}

// Works in four steps: find the owner of each attachment, take waiting away from passes that share
// one, charge the storage of the passes, then make attachments and the remaining textures. It
// reads the pass records, so those must be complete before the call.
void gl_device::create_textures(const ::zvl::fxr::frame_resources& resources)
{
    // Textures past the end of a shorter new list give up their GL objects here, before resize
    // drops the records that name them.
    for (std::size_t i = resources.textures.size(); i < textures.size(); ++i)
        textures[i].delete_own();
    textures.resize(resources.textures.size());

    // A texture attached to several passes is cleared when each of them
    // is made: those passes are all made now, as the draws expect.
    attachment_owners.assign(textures.size(), ::zvl::fxr::no_handler);
    constexpr std::uint32_t shared = ::zvl::fxr::no_handler - 1;
    for (std::size_t p = 0; p < passes.size(); ++p)
        for_each_attachment_texture(passes[p], [&](std::uint32_t texture) {
            // The first use stores the pass and a further one turns the entry into the shared
            // marker. For a texture attached by passes 0 and 2 the entry goes from no_handler to 0
            // to shared, and a third pass leaves it at shared.
            std::uint32_t& owner = attachment_owners[texture];
            owner = owner == ::zvl::fxr::no_handler ? static_cast<std::uint32_t>(p) : shared;
        });
    // Later lookups want a single pass or none, so a shared texture ends up with no owner.
    for (std::uint32_t& owner : attachment_owners) {
        if (owner == shared)
            owner = ::zvl::fxr::no_handler;
    }
    // A pass may wait only if it is the sole owner of each texture it attaches. Sampling a texture
    // leads back to one owner, so with a shared texture the right pass to make could not be found.
    for (std::size_t p = 0; p < passes.size(); ++p)
        for_each_attachment_texture(passes[p], [&](std::uint32_t texture) {
            if (attachment_owners[texture] != p)
                passes[p].allocated_on_first_use = false;
        });

    // Every pass's storage is charged before any is made, those made on
    // first use too: a refusal costs nothing, and no later draw is refused.
    for (std::size_t p = 0; p < passes.size(); ++p)
        charge_pass_storage(p, passes[p].width, passes[p].height);

    // Waiting passes are left out here; make_pass_storage gives them attachments and framebuffers
    // together.
    for (gl_pass& pass : passes)
        if (!pass.waits_for_first_use())
            pass.create_attachments(textures);

    // Comes after the attachments, because make_texture creates an empty texture only where no
    // name is set and no waiting pass will supply one.
    for (std::size_t i = 0; i < resources.textures.size(); ++i)
        make_texture(i, resources.textures[i]);
}

// Charges the pass's textures under their own handlers and its renderbuffers under the pass, as
// one unit. If one charge is refused, the amounts held before are put back and the exception goes
// on to the caller, so the account never shows half a pass.
void gl_device::charge_pass_storage(std::size_t index, std::uint32_t width, std::uint32_t height)
{
    const gl_pass& pass = passes[index];
    const gl_pass::storage_bytes bytes = pass.storage_at(width, height);
    const std::string what = record_name(pass.name, "render target", index);
    // Storage sized by the host's frames is excused up to the output's room.
    const bool follows = pass.follows_output();
    std::array<std::pair<std::uint32_t, std::uint64_t>, gl_pass::max_color_attachments + 1> before{};
    std::size_t charged = 0;
    const auto pass_handler = static_cast<std::uint32_t>(index);
    const std::uint64_t pass_before = account->charge_of(device_use::pass, pass_handler);
    try {
        // charged counts the textures whose charge went through. If the third is refused it stands
        // at 2, and the handler below restores entries 1 and 0.
        for (; charged < bytes.texture_count; ++charged) {
            const auto [texture, texture_bytes] = bytes.textures[charged];
            before[charged] = {texture, account->charge_of(device_use::texture, texture)};
            account->charge_as(fxr_errors::kind_render_targets, device_use::texture, texture, texture_bytes, what,
                               follows);
        }
        account->charge_as(fxr_errors::kind_render_targets, device_use::pass, pass_handler, bytes.renderbuffers, what,
                           follows);
    } catch (...) {
        // Going backwards matters if a texture is listed twice: its oldest amount is then restored
        // last and stays.
        for (std::size_t i = charged; i-- > 0;)
            account->charge_unchecked(device_use::texture, before[i].first, before[i].second, follows);
        account->charge_unchecked(device_use::pass, pass_handler, pass_before, follows);
        throw;
    }
}

// Sampler settings come first because the KTX load reads them from the record. A record with
// container data is then loaded from it, and one with neither a name nor a waiting owner gets an
// empty 2D texture. Anything else is left alone, since it has an object already or will get one
// from its pass.
void gl_device::make_texture(std::size_t index, const ::zvl::fxr::texture_info& info)
{
    gl_texture& texture = textures[index];
    gl_take_sampler_state(texture, info);
    if (!info.data.empty()) {
        account->charge(device_use::texture, static_cast<std::uint32_t>(index),
                        ktx_device_bytes_with(info.data.data(), info.data.size(), texture.mipmaps,
                                              &internal::compressed_format_list()),
                        record_name(info.name, "texture", index));
        // The old object is deleted only after the load has succeeded, so an exception leaves the
        // record naming what it named before.
        const auto [target, name] =
            load_ktx_gl_texture(info.data.data(), info.data.size(), texture.mipmaps, texture.mag_filter,
                                texture.min_filter, texture.wrap_s, texture.wrap_t, texture.wrap_r);
        texture.delete_own();
        texture.target = target;
        texture.own_name = name;
        texture.bound_name = name;
    } else if (texture.bound_name == 0 && !waits_for_owner(index)) {
        gl_create_own_texture(texture, GL_TEXTURE_2D);
    }
}

// The sizes of the device's lists mark where the new records begin: with 10 textures held and 12
// in the resources, positions 10 and 11 are made. This works only if records are appended, never
// inserted or removed.
void gl_device::create_added_resources(const ::zvl::fxr::frame_resources& resources)
{
    // No pass has an added texture as attachment: passes are made once.
    for (std::size_t i = textures.size(); i < resources.textures.size(); ++i) {
        // Both lists grow before the texture is made, so they stay indexed by the same handler
        // even if make_texture throws.
        textures.emplace_back();
        attachment_owners.push_back(::zvl::fxr::no_handler);
        try {
            make_texture(i, resources.textures[i]);
        } catch (const std::exception& e) {
            // The texture stays, empty, so its handler and the ones after
            // it still name objects of this device.
            log_error(device_tag(), "texture %zu not made: %s", i, e.what());
            account->release(device_use::texture, static_cast<std::uint32_t>(i));
            gl_create_own_texture(textures[i], GL_TEXTURE_2D);
        }
    }
    gl::glBindVertexArray(0);
    // Buffers before drawables, because an added drawable may use a source added in the same call.
    add_buffers(resources, vertex_buffers.size(), index_buffers.size());
    add_drawables(resources, drawables.size());
}

void gl_device::create_framebuffers(const ::zvl::fxr::frame_resources& resources)
{
    // The shorter of the two lists bounds the loop, so a pass without a record on this device is
    // not touched.
    const std::size_t count = std::min(resources.passes.size(), passes.size());
    for (std::size_t i = 0; i < count; ++i)
        if (!passes[i].waits_for_first_use())
            passes[i].create_framebuffers(textures);
}

// True while the texture's only owner has not been made yet. A texture past the list or without a
// single owner yields no_handler, which is past the passes and gives false.
bool gl_device::waits_for_owner(std::size_t texture) const
{
    const std::uint32_t owner =
        texture < attachment_owners.size() ? attachment_owners[texture] : ::zvl::fxr::no_handler;
    return owner < passes.size() && passes[owner].waits_for_first_use();
}

// Returns at once unless the pass still waits, so callers simply call it before each use. It
// changes the write masks and may change bindings, so bind what you need after it, not before.
void gl_device::make_pass_storage(std::size_t index)
{
    gl_pass& pass = passes.at(index);
    if (!pass.waits_for_first_use())
        return;
    // The initial clear covers every channel and the whole depth, whatever
    // masks the draws before left; each draw sets its own masks again.
    gl::glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl::glDepthMask(GL_TRUE);
    // The framebuffers refer to the attachments, so those are made first.
    pass.create_attachments(textures);
    pass.create_framebuffers(textures);
}

// A draw may sample the target of a pass that no command has begun yet. Making that pass here
// gives the draw a cleared texture in place of one without storage.
void gl_device::make_sampled_storage(const gl_pipeline& pipeline)
{
    for (std::size_t i = 0; i < pipeline.sampler_count; ++i)
        if (waits_for_owner(pipeline.textures[i]))
            make_pass_storage(attachment_owners[pipeline.textures[i]]);
}

// Adds one pipeline for each shader in list order, so on a new device a shader's handler is also
// its pipeline's handler.
void gl_device::create_pipelines(const ::zvl::fxr::frame_resources& resources)
{
    pipelines.reserve(pipelines.size() + resources.shaders.size());
    for (const ::zvl::fxr::shader_info& shader : resources.shaders)
        pipelines.emplace_back(shader, programs);
}

void gl_device::create_buffers(const ::zvl::fxr::frame_resources& resources, bool finish)
{
    // Element-array bindings below must not land in a vertex array object
    // left bound by a render or by the host.
    gl::glBindVertexArray(0);
    add_buffers(resources, 0, 0);
    if (finish)
        gl::glFinish();
}

// Appends GL buffers for the sources from the given positions on. Those positions must equal the
// current list sizes, or handlers and buffers no longer match. A vertex source may have a
// per-frame buffer, reserved without data, and a static one filled at once; a missing stream keeps
// its default name.
void gl_device::add_buffers(const ::zvl::fxr::frame_resources& resources, std::size_t first_vertex_source,
                            std::size_t first_index_source)
{
    for (std::size_t v = first_vertex_source; v < resources.vertex_sources.size(); ++v) {
        const ::zvl::fxr::vertex_source& source = resources.vertex_sources[v];
        // ~x is the largest 64-bit value minus x, so this finds a sum that would wrap and charges
        // the maximum instead. In 8 bits, static data of 200 leaves room for 55; a per-frame size
        // of 60 would wrap to a harmless-looking 4.
        const std::uint64_t bytes = source.dynamic_data_size > ~std::uint64_t{source.static_data.size()}
                                        ? ~std::uint64_t{0}
                                        : source.dynamic_data_size + source.static_data.size();
        account->charge(device_use::vertices, static_cast<std::uint32_t>(v), bytes,
                        record_name(source.name, "vertex data", v));
        gl_vertex_buffers buffers;
        if (source.dynamic_data_size != 0) {
            // Kept because update_vertex_source needs it as the upload size and upload_mesh adds
            // it to its charge.
            buffers.dynamic_size = source.dynamic_data_size;
            buffers.dynamic_buffer = new_buffer(GL_ARRAY_BUFFER, source.dynamic_data_size, nullptr, GL_DYNAMIC_DRAW);
        }
        if (!source.static_data.empty())
            buffers.static_buffer =
                new_buffer(GL_ARRAY_BUFFER, source.static_data.size(), source.static_data.data(), GL_STATIC_DRAW);
        vertex_buffers.push_back(buffers);
    }
    for (std::size_t i = first_index_source; i < resources.index_sources.size(); ++i) {
        const ::zvl::fxr::index_source& source = resources.index_sources[i];
        account->charge(device_use::indices, static_cast<std::uint32_t>(i), source.data.size(),
                        record_name(source.name, "index data", i));
        // A source without data gets a buffer as well, so positions in this list stay equal to the
        // handlers.
        index_buffers.push_back(
            new_buffer(GL_ELEMENT_ARRAY_BUFFER, source.data.size(), source.data.data(), GL_STATIC_DRAW));
    }
}

void gl_device::create_drawables(const ::zvl::fxr::frame_resources& resources) { add_drawables(resources, 0); }

// Makes one vertex array for each drawable. The array records the attribute pointers and the index
// buffer, so a draw only has to bind the array.
void gl_device::add_drawables(const ::zvl::fxr::frame_resources& resources, std::size_t first)
{
    // If first lies past the end the count is 0; the plain subtraction would wrap to a huge number
    // and make the reserve fail.
    const std::size_t added = resources.drawables.size() > first ? resources.drawables.size() - first : 0;
    drawables.reserve(drawables.size() + added);
    vertex_arrays.reserve(vertex_arrays.size() + added);
    for (std::size_t d = first; d < resources.drawables.size(); ++d) {
        const ::zvl::fxr::drawable_info& info = resources.drawables[d];
        GLuint vertex_array = 0;
        gl::glGenVertexArrays(1, &vertex_array);
        vertex_arrays.push_back(vertex_array);
        gl::glBindVertexArray(vertex_array);

        const std::uint32_t v = info.vertex_source;
        if (v < resources.vertex_sources.size() && v < vertex_buffers.size()) {
            const ::zvl::fxr::vertex_source& source = resources.vertex_sources[v];
            // Locations run on across both streams while the offset starts again at 0 in each
            // buffer. With two per-frame attributes at locations 0 and 1, the first static one
            // gets location 2 at offset 0.
            GLuint location = 0;
            const auto declare = [&](const std::vector<std::uint32_t>& attributes, GLuint buffer) {
                if (attributes.empty())
                    return;
                const auto stride = static_cast<GLsizei>(attributes_stride(attributes));
                gl::glBindBuffer(GL_ARRAY_BUFFER, buffer);
                std::uint64_t offset = 0;
                for (std::uint32_t type : attributes)
                    setup_vertex_attribute(location++, type, stride, offset);
            };
            declare(source.dynamic_attributes, vertex_buffers[v].dynamic_buffer);
            declare(source.static_attributes, vertex_buffers[v].static_buffer);
            gl::glBindBuffer(GL_ARRAY_BUFFER, 0);
        }

        gl_drawable drawable;
        drawable.count = info.count;
        drawable.vertex_array = vertex_array;
        const std::uint32_t i = info.index_source;
        if (i < index_buffers.size()) {
            // Must happen while the drawable's vertex array is bound, because the array is what
            // remembers the index buffer.
            gl::glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, index_buffers[i]);
            const bool wide = i < resources.index_sources.size() && resources.index_sources[i].is_32bit;
            // For indexed draws start is a byte offset: first 6 becomes 12 with 16-bit indices and
            // 24 with 32-bit ones. Without indices it stays a vertex number.
            drawable.start = info.first * (wide ? 4 : 2);
            drawable.index_type = wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
        } else {
            drawable.start = info.first;
        }
        // The array is unbound first. Clearing the element-array binding while the array is still
        // bound would erase the index buffer it has just recorded.
        gl::glBindVertexArray(0);
        gl::glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        drawables.push_back(drawable);
    }
}

// Treats the passes one at a time: a refusal is logged, that pass keeps its size and storage, and
// the rest go on. Afterwards passes may therefore have sizes that belong to different outputs.
void gl_device::resize(std::uint32_t output_width, std::uint32_t output_height)
{
    account->set_output(output_width, output_height);
    for (std::size_t p = 0; p < passes.size(); ++p) {
        gl_pass& pass = passes[p];
        const auto [width, height] = pass.size_for(output_width, output_height);
        // A pass whose size does not change keeps its attachments and their contents, and its
        // charge is left as it is.
        if (width == pass.width && height == pass.height)
            continue;
        try {
            charge_pass_storage(p, width, height);
        } catch (const std::exception& e) {
            log_error(device_tag(), "render target %zu keeps %ux%u: %s", p, pass.width, pass.height, e.what());
            continue;
        }
        // A waiting pass has no attachments to replace. It only takes the new size, and its
        // storage is made at that size later.
        if (pass.waits_for_first_use())
            pass.resize_waiting(output_width, output_height);
        else
            pass.resize(output_width, output_height, textures);
    }
}

// Charges the new contents first, then loads them into a new GL object, and only then deletes the
// old one. A refusal or a failed load therefore leaves the texture as it was. An unknown handler
// throws std::out_of_range.
void gl_device::load_ktx_texture(std::uint32_t texture_handler, const void* bytes, std::uint64_t size,
                                 const charge_terms& terms)
{
    gl_texture& texture = textures.at(texture_handler);
    const std::uint64_t before = account->charge_of(device_use::texture, texture_handler);
    account->charge(device_use::texture, texture_handler,
                    ktx_device_bytes_with(bytes, size, texture.mipmaps, &internal::compressed_format_list()), terms);
    std::pair<std::uint32_t, std::uint32_t> made;
    try {
        made = load_ktx_gl_texture(bytes, size, texture.mipmaps, texture.mag_filter, texture.min_filter, texture.wrap_s,
                                   texture.wrap_t, texture.wrap_r);
    } catch (...) {
        // The texture keeps its contents, and their charge.
        account->charge_unchecked(device_use::texture, texture_handler, before);
        throw;
    }
    const auto [target, name] = made;
    texture.delete_own();
    texture.target = target;
    texture.own_name = name;
    texture.bound_name = name;
    // These fields described storage made by an earlier upload. The container brought its own
    // format and size, so the old values must not be taken for those of the new object.
    texture.storage_format = 0;
    texture.width = 0;
    texture.height = 0;
    texture.depth = 0;
}

void gl_device::upload_texture(std::uint32_t texture_handler, std::uint32_t format, std::uint32_t width,
                               std::uint32_t height, std::uint32_t depth, std::uint64_t row_stride, const void* pixels,
                               const charge_terms& terms)
{
    gl_texture& texture = textures.at(texture_handler);
    // Remembered so that a failed upload can put it back; otherwise the account would go on
    // counting storage that was not made.
    const std::uint64_t before = account->charge_of(device_use::texture, texture_handler);
    account->charge(device_use::texture, texture_handler,
                    texture_bytes(attachment_pixel_bytes(format), width, height, depth, 1, texture.mipmaps), terms);
    try {
        gl_upload_texture(texture, format, width, height, depth, row_stride, pixels);
    } catch (...) {
        account->charge_unchecked(device_use::texture, texture_handler, before);
        throw;
    }
}

// No size is passed, so bytes must hold the whole stream of dynamic_size bytes: 100 vertices with
// 24 per-frame bytes each need 2400.
void gl_device::update_vertex_source(std::uint32_t vertex_source, const void* bytes)
{
    const gl_vertex_buffers& buffers = vertex_buffers.at(vertex_source);
    if (buffers.dynamic_buffer == 0)
        return; // no per-frame stream: nothing to update
    gl::glBindBuffer(GL_ARRAY_BUFFER, buffers.dynamic_buffer);
    gl::glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(buffers.dynamic_size), bytes);
    gl::glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Replaces the contents of existing buffers and keeps their names, so vertex arrays that recorded
// those names read the new data without being rebuilt. Drawables keep their old count and start
// until set_index_range changes them.
void gl_device::upload_mesh(std::uint32_t vertex_source, const void* vertex_bytes, std::uint64_t vertex_size,
                            std::uint32_t index_source, const void* index_bytes, std::uint64_t index_size)
{
    // Both halves are charged before either is replaced.
    const bool vertices = vertex_size != 0 && vertex_source < vertex_buffers.size();
    const bool indices = index_size != 0 && index_source < index_buffers.size();
    const auto vertex_handler = static_cast<std::uint32_t>(vertex_source);
    const std::uint64_t vertices_before = account->charge_of(device_use::vertices, vertex_handler);
    if (vertices) {
        // Both streams of a vertex source share one charge, so the per-frame size is added to the
        // new static size; without it the per-frame buffer would drop out of the account. A sum
        // that would wrap is charged as the maximum, as in add_buffers.
        const std::uint64_t dynamic = vertex_buffers[vertex_source].dynamic_size;
        account->charge(device_use::vertices, vertex_handler,
                        vertex_size > ~dynamic ? ~std::uint64_t{0} : vertex_size + dynamic,
                        record_name({}, "vertex data", vertex_source));
    }
    if (indices) {
        try {
            account->charge(device_use::indices, index_source, index_size, record_name({}, "index data", index_source));
        } catch (...) {
            // Nothing has been uploaded yet, so taking back the vertex charge restores the state
            // before the call.
            account->charge_unchecked(device_use::vertices, vertex_handler, vertices_before);
            throw;
        }
    }
    if (vertices) {
        gl::glBindBuffer(GL_ARRAY_BUFFER, vertex_buffers[vertex_source].static_buffer);
        gl::glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertex_size), vertex_bytes, GL_STATIC_DRAW);
        gl::glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
    if (indices) {
        // Not into whatever vertex array object is bound.
        gl::glBindVertexArray(0);
        gl::glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, index_buffers[index_source]);
        gl::glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(index_size), index_bytes, GL_STATIC_DRAW);
        gl::glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
}

// Stores start in the form draw expects. first 100 with element size 2 gives byte offset 200; with
// element size 0 it stays vertex 100, and index_type 0 selects the draw calls without indices. A
// non-zero element size other than 4 is read as 16-bit.
void gl_device::set_index_range(std::uint32_t drawable_handler, std::uint32_t count, std::uint32_t first,
                                std::uint32_t index_element_size)
{
    gl_drawable& drawable = drawables.at(drawable_handler);
    drawable.count = count;
    drawable.start = index_element_size == 0 ? first : first * index_element_size;
    drawable.index_type = index_element_size == 0 ? 0 : index_element_size == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
}

// A handler past its list names a record this device was never given:
// the command is skipped instead of reading out of range. Each command
// type is reported once per device, not on every frame that repeats it.
bool gl_device::handlers_in_range(const ::zvl::fxr::render_command& command)
{
    const char* list = nullptr;
    std::uint32_t handler = 0;
    std::size_t size = 0;
    // Keeps only the first handler found out of range, so a draw with a bad pipeline and a bad
    // drawable reports the pipeline.
    const auto check = [&](const char* name, std::uint32_t value, std::size_t count) {
        if (list == nullptr && value >= count) {
            list = name;
            handler = value;
            size = count;
        }
    };
    switch (command.type) {
    case ::zvl::fxr::begin_pass:
    case ::zvl::fxr::copy_pass:
        check("pass", command.b, passes.size());
        break;
    case ::zvl::fxr::draw:
        check("pipeline", command.a, pipelines.size());
        check("drawable", command.b, drawables.size());
        break;
    case ::zvl::fxr::set_texture:
    case ::zvl::fxr::sampler_filter:
        // The sampler position is tested later by set_texture and set_sampler_filter, which ignore
        // one the pipeline lacks without logging it.
        check("pipeline", command.a, pipelines.size());
        break;
    default:
        break;
    }
    if (list == nullptr)
        return true;
    // One bit for each command type: type 3 uses 1 << 3, which is 8. Once the bit is set, later
    // commands of that type are skipped silently.
    const std::uint32_t bit = 1u << command.type;
    if ((reported_bad_commands & bit) == 0) {
        reported_bad_commands |= bit;
        log_error(device_tag(), "render command of type %u skipped: %s %u of %zu", command.type, list, handler, size);
    }
    return false;
}

// Finishes the current pass before starting the next, so that the next can sample its results. The
// resolve comes before the mipmaps, because the smaller levels are built from the resolved image.
// current is empty for the first pass of a frame, and then there is nothing to finish.
void gl_device::begin_pass(std::optional<std::size_t>& current, std::size_t next)
{
    if (current) {
        const gl_pass& finished = passes[*current];
        if (finished.resolve_framebuffer != 0) {
            finished.resolve();
            gl::glBindFramebuffer(GL_DRAW_FRAMEBUFFER, finished.framebuffer);
        }
        for (std::size_t i = 0; i < finished.color_count; ++i) {
            if (finished.flags & gl_pass::color_mipmap_flag(i)) {
                gl::glBindTexture(GL_TEXTURE_2D, finished.color_textures[i]);
                gl::glGenerateMipmap(GL_TEXTURE_2D);
            }
        }
    }
    // Done before the framebuffer is bound below, because making a pass's framebuffers binds them.
    make_pass_storage(next);
    const gl_pass& pass = passes[next];
    gl::glBindFramebuffer(GL_DRAW_FRAMEBUFFER, pass.framebuffer);
    gl::glViewport(0, 0, static_cast<GLsizei>(pass.width), static_cast<GLsizei>(pass.height));
    // An attachment without its clear flag keeps what earlier passes or frames left in it.
    for (std::size_t i = 0; i < pass.color_count; ++i) {
        if (pass.flags & gl_pass::color_clear_flag(i)) {
            // Clears obey the write masks, so a mask left by the last draw would leave some
            // channels uncleared.
            gl::glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            gl::glClearBufferfv(GL_COLOR, static_cast<GLint>(i), pass.clear_colors[i].data());
        }
    }
    if (pass.flags & gl_pass::depth_clear_flag) {
        gl::glDepthMask(GL_TRUE);
        gl::glClearBufferfv(GL_DEPTH, 0, &pass.clear_depth);
    }
    current = next;
}

// Indexes the lists without checks, so the command must have passed handlers_in_range first. a is
// the pipeline, b the drawable and d the instance count; c is handed on to the pipeline.
void gl_device::draw(const ::zvl::fxr::render_command& command, gl_pipeline_state& state, GLuint& bound_vertex_array)
{
    const gl_pipeline& pipeline = pipelines[command.a];
    // Must come before apply, which is given the textures: one owned by a waiting pass has no
    // storage until this call.
    make_sampled_storage(pipeline);
    pipeline.apply(state, textures, nearest_samplers, command.c);
    const gl_drawable& drawable = drawables[command.b];
    // Skips binding the same array twice. This holds only while no other step in the command loop
    // binds a vertex array.
    if (drawable.vertex_array != bound_vertex_array) {
        gl::glBindVertexArray(drawable.vertex_array);
        bound_vertex_array = drawable.vertex_array;
    }
    const GLenum mode = pipeline.state.topology;
    const auto count = static_cast<GLsizei>(drawable.count);
    const auto instances = static_cast<GLsizei>(command.d);
    if (drawable.index_type != 0) {
        const auto* offset = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(drawable.start));
        // An instance count of 0 asks for a plain draw, not for an empty one.
        if (instances != 0)
            gl::glDrawElementsInstanced(mode, count, drawable.index_type, offset, instances);
        else
            gl::glDrawElements(mode, count, drawable.index_type, offset);
    } else {
        const auto first = static_cast<GLint>(drawable.start);
        if (instances != 0)
            gl::glDrawArraysInstanced(mode, first, count, instances);
        else
            gl::glDrawArrays(mode, first, count);
    }
}

void gl_device::set_texture(const ::zvl::fxr::render_command& command)
{
    // A sampler the pipeline was not built with has no slot to fill.
    if (command.a >= pipelines.size() || command.b >= pipelines[command.a].sampler_count)
        return;
    // The binding outlives the frame: the slot keeps this texture until another command or
    // set_sampler_texture changes it.
    pipelines[command.a].textures[command.b] = command.c;
}

void gl_device::set_sampler_filter(const ::zvl::fxr::render_command& command)
{
    if (command.a >= pipelines.size() || command.b >= pipelines[command.a].sampler_count)
        return;
    // Each sampler has one bit, 4 for sampler 2. A c of 1 sets it and any other value clears it,
    // so a mask of 5 becomes 1 when sampler 2 goes back to its texture's own filter. The mask is
    // kept from frame to frame.
    const std::uint32_t bit = 1u << command.b;
    std::uint32_t& nearest = pipelines[command.a].nearest_samplers;
    nearest = command.c == 1 ? nearest | bit : nearest & ~bit;
}

// Runs one frame: saves the caller's draw framebuffer, brings GL to a known state, uploads the
// uniforms, carries out the commands in order and copies the pass that is current at the end into
// the target rectangle.
void gl_device::execute(const rectangle& target, const ::zvl::fxr::render_commands& commands)
{
    // Read before a pass binds its own framebuffer, since it is both the destination of the final
    // copy and the binding to put back.
    GLint saved = 0;
    gl::glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &saved);

    // The host may have left GL in a different state. These settings are the starting point that
    // default_pipeline.state stands for, so a change to one needs the same change to the other.
    gl::glDisable(GL_DEPTH_TEST);
    gl::glDisable(GL_CULL_FACE);
    gl::glDisable(GL_BLEND);
    gl::glBlendEquation(GL_FUNC_ADD);
    gl::glBlendFunc(GL_ONE, GL_ZERO);
    gl::glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    gl::glDepthMask(GL_TRUE);
    gl::glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    gl::glDepthFunc(GL_LESS);
    gl_pipeline_state state = default_pipeline.state;
    // Generated vertex arrays never have the name 0, so the first draw always binds its own.
    GLuint bound_vertex_array = 0;

    // Sent once, before the commands: none of the command types handled below changes a uniform,
    // so the draws of a frame all see the same values.
    uniforms.upload();

    std::optional<std::size_t> current;
    for (const ::zvl::fxr::render_command& command : commands) {
        // Only the faulty command is dropped and the frame goes on. After a dropped begin_pass the
        // pass before it stays current.
        if (!handlers_in_range(command))
            continue;
        switch (command.type) {
        case ::zvl::fxr::begin_pass:
            begin_pass(current, command.b);
            break;
        case ::zvl::fxr::draw:
            draw(command, state, bound_vertex_array);
            break;
        case ::zvl::fxr::copy_pass:
            // Without a current pass there is nothing to copy from.
            if (current) {
                // The destination may never have been drawn to, so its storage has to be made
                // before it can take the copy.
                make_pass_storage(command.b);
                passes[*current].blit_to(passes[command.b]);
            }
            break;
        case ::zvl::fxr::set_texture:
            set_texture(command);
            break;
        case ::zvl::fxr::sampler_filter:
            set_sampler_filter(command);
            break;
        default:
            break;
        }
    }

    if (current) {
        passes[*current].blit_to_framebuffer(static_cast<GLuint>(saved), target.x, target.y, target.width,
                                             target.height);
        gl::glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(saved));
        gl::glViewport(target.x, target.y, target.width, target.height);
    }
    // read_pixels and blit_last_pass go by this. A frame that began no pass empties it, and both
    // then do nothing until a later frame begins one.
    last_pass = current;
    // A bound sampler object overrides the texture's own filter, so one left behind would alter
    // what the host draws next.
    nearest_samplers.unbind_all();
    // Later buffer updates must not change the last draw's vertex array.
    gl::glBindVertexArray(0);
}

// Works on the last pass at its own size, which can differ from the output size. The span may be
// larger than needed; bytes past the image are not touched.
bool gl_device::read_pixels(std::span<std::uint8_t> pixels)
{
    if (!last_pass)
        return true;
    const gl_pass& pass = passes[*last_pass];
    // A pass of 640 by 360 has rows of 2560 bytes and needs 921600 in all. Multiplying as size_t
    // keeps large passes from wrapping at 32 bits.
    const std::size_t row_bytes = std::size_t{pass.width} * 4;
    const std::size_t total = row_bytes * pass.height;
    if (pixels.size() < total || pixels.data() == nullptr)
        return false;

    gl::glBindFramebuffer(GL_READ_FRAMEBUFFER, pass.framebuffer);
    // glReadPixels cannot read a multisampled framebuffer, so such a pass is resolved first. That
    // can change the draw binding, which belongs to the caller here and is put back.
    if (pass.resolve_framebuffer != 0) {
        GLint saved_draw = 0;
        gl::glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &saved_draw);
        pass.resolve();
        gl::glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(saved_draw));
    }
    // Rows of 4-byte pixels already fit GL's default pack alignment of 4, so no padding falls
    // between them.
    gl::glReadPixels(0, 0, static_cast<GLsizei>(pass.width), static_cast<GLsizei>(pass.height), GL_RGBA,
                     GL_UNSIGNED_BYTE, pixels.data());

    // OpenGL returns the bottom row first; callers get the top row first.
    for (std::size_t r = 0; r < pass.height / 2; ++r)
        std::swap_ranges(pixels.begin() + r * row_bytes, pixels.begin() + (r + 1) * row_bytes,
                         pixels.begin() + (pass.height - 1 - r) * row_bytes);
    return true;
}

// Reads from any pass, not just the last one. y goes to glReadPixels unchanged and so counts from
// the bottom row, while read_pixels puts the top row first.
std::uint32_t gl_device::read_pixel(std::uint64_t pass_index, std::uint32_t x, std::uint32_t y)
{
    if (pass_index >= passes.size())
        throw std::runtime_error("read_pixel: no such pass");
    const gl_pass& pass = passes[pass_index];
    if (x >= pass.width || y >= pass.height)
        throw std::runtime_error("read_pixel: pixel outside the pass");
    // A pass that still waits has no framebuffer to read. Making it here means its pixels hold the
    // initial clear.
    make_pass_storage(pass_index);
    gl::glBindFramebuffer(GL_READ_FRAMEBUFFER, pass.framebuffer);
    if (pass.resolve_framebuffer != 0) {
        GLint saved_draw = 0;
        gl::glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &saved_draw);
        pass.resolve();
        gl::glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(saved_draw));
    }
    // The bytes arrive in memory as red, green, blue, alpha, so on a little-endian machine red is
    // the lowest byte of the number.
    std::uint32_t value = 0;
    gl::glReadPixels(static_cast<GLint>(x), static_cast<GLint>(y), 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &value);
    return value;
}

// Repeats only the final copy of execute and runs no commands, so the image is that of the last
// render even if uniforms or textures have changed since.
void gl_device::blit_last_pass(GLuint framebuffer, GLsizei width, GLsizei height)
{
    if (!last_pass)
        return;
    passes[*last_pass].blit_to_framebuffer(framebuffer, 0, 0, width, height);
    // The given framebuffer is left bound for drawing, whatever the copy bound on its way.
    gl::glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
}

} // namespace zvl::fxr
