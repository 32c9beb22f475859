/*
 * Turns a pass description into the renderbuffers, textures and framebuffers it draws into, sized
 * from the output, and copies its color to other framebuffers. The constructor only records
 * formats, samplers, flags and size. create_attachments then makes the storage and notes its
 * names, and create_framebuffers must follow it because it attaches those names. Textures live in
 * a list passed in by the caller and may be sampled elsewhere, while the renderbuffers and
 * framebuffers belong to the pass and go with it. Multisampled passes draw into renderbuffers and
 * reach their textures through a second framebuffer, which resolve fills.
 */
#include "zvl/fxr/fxr_gl/gl_pass.hpp"

#include "zvl/fxr/device_bytes.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <stdexcept>

namespace zvl::fxr {

namespace {

// Within [1, max_side]; NaN gives 1. The float is compared before the
// conversion, which is undefined past the integer's range.
std::uint32_t rounded_size(float value, std::uint32_t max_side)
{
    const float rounded = std::round(value);
    // Written as a negated comparison because NaN fails every comparison and so lands here too, as
    // do zero and negative values.
    if (!(rounded >= 1.0f))
        return 1u;
    // A limit of 0 still gives 1, so no caller gets a zero side from here.
    if (rounded >= static_cast<float>(max_side))
        return std::max(max_side, 1u);
    return static_cast<std::uint32_t>(rounded);
}

gl_sampler_state attachment_sampler(const ::zvl::fxr::texture_info& texture)
{
    // Attachments take the mipmap filter variants only for a mip chain.
    return {gl_mag_filter(texture), gl_min_filter(texture, texture.mipmaps), gl_wrap(texture.wrap_s),
            gl_wrap(texture.wrap_t)};
}

// Load operations 0 and 1 set the clear flag of an attachment; any other value leaves it unset.
bool clears_on_begin(std::uint32_t load_op) { return load_op == 0 || load_op == 1; }

// Acts on whatever texture is bound to GL_TEXTURE_2D, so the caller binds the new texture first.
// The caller also sets the maximum level, which depends on whether the storage has a mip chain.
void set_sampler(const gl_sampler_state& sampler)
{
    gl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(sampler.mag_filter));
    gl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(sampler.min_filter));
    gl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(sampler.wrap_s));
    gl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(sampler.wrap_t));
    gl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
}

// Leaves the new renderbuffer bound; create_attachments puts the earlier binding back once it has
// made all of them. Sample counts 0 and 1 both give plain single-sample storage.
GLuint new_renderbuffer(GLsizei samples, GLenum format, GLsizei width, GLsizei height)
{
    GLuint name = 0;
    gl::glGenRenderbuffers(1, &name);
    gl::glBindRenderbuffer(GL_RENDERBUFFER, name);
    if (samples >= 2)
        gl::glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, format, width, height);
    else
        gl::glRenderbufferStorage(GL_RENDERBUFFER, format, width, height);
    return name;
}

// Zeroing the name makes a second call do nothing, so delete_objects can run in a resize and again
// in the destructor.
void delete_renderbuffer(GLuint& name)
{
    if (name != 0)
        gl::glDeleteRenderbuffers(1, &name);
    name = 0;
}

void delete_framebuffer(GLuint& name)
{
    if (name != 0)
        gl::glDeleteFramebuffers(1, &name);
    name = 0;
}

} // namespace

// Two requested sides are taken as they are, without the limit. With one, the other follows the
// output's aspect ratio: for a 1920x1080 output, a requested width of 960 gives 1080 / 1920 * 960
// = 540. With none, both output sides are scaled, so 0.5 gives 960x540. A 0x0 output with one
// requested side divides 0 by 0, and rounded_size turns that NaN into 1.
std::pair<std::uint32_t, std::uint32_t> gl_pass_size(std::uint32_t requested_width, std::uint32_t requested_height,
                                                     float scale, std::uint32_t output_width,
                                                     std::uint32_t output_height, std::uint32_t max_side)
{
    const auto out_w = static_cast<float>(output_width);
    const auto out_h = static_cast<float>(output_height);
    if (requested_width != 0 && requested_height != 0)
        return {requested_width, requested_height};
    if (requested_width != 0)
        return {requested_width, rounded_size(out_h / out_w * static_cast<float>(requested_width), max_side)};
    if (requested_height != 0)
        return {rounded_size(out_w / out_h * static_cast<float>(requested_height), max_side), requested_height};
    return {rounded_size(out_w * scale, max_side), rounded_size(out_h * scale, max_side)};
}

gl_pass::gl_pass(const ::zvl::fxr::pass_info& pass, std::uint32_t output_width, std::uint32_t output_height,
                 const std::vector<::zvl::fxr::texture_info>& textures, std::uint32_t largest_side)
    : max_side(largest_side)
{
    // Checked before the loop below, which writes into arrays with a fixed number of attachment
    // slots.
    if (pass.color_attachments_.size() > max_color_attachments)
        throw std::runtime_error("Too many color attachments for render pass");
    requested_width = pass.width_;
    requested_height = pass.height_;
    scale = pass.scale_;
    samples = pass.samples_count_;
    allocated_on_first_use = pass.allocated_on_first_use_;
    std::tie(width, height) =
        gl_pass_size(requested_width, requested_height, scale, output_width, output_height, max_side);
    color_count = static_cast<std::uint32_t>(pass.color_attachments_.size());
    name = pass.name_;
    // Handler 0 is a valid list index, so unused slots need the explicit no_handler value.
    color_texture_handlers.fill(::zvl::fxr::no_handler);

    for (std::size_t i = 0; i < pass.color_attachments_.size(); ++i) {
        const ::zvl::fxr::attachment_info& attachment = pass.color_attachments_[i];
        color_formats[i] = gl_attachment_internal_format(attachment.format);
        color_pixel_bytes[i] = attachment_pixel_bytes(attachment.format);
        clear_colors[i] = attachment.clear_color;
        color_texture_handlers[i] = attachment.texture;
        // An attachment without a texture gets no sampler state: it will be a renderbuffer, which
        // can't be sampled. A handler past the texture list makes at() throw.
        if (attachment.texture != ::zvl::fxr::no_handler) {
            const ::zvl::fxr::texture_info& texture = textures.at(attachment.texture);
            color_samplers[i] = attachment_sampler(texture);
            // The flag is what storage_at and create_attachments consult later, so the bytes
            // counted and the levels made agree on whether there is a mip chain.
            if (texture.mipmaps)
                flags |= color_mipmap_flag(i);
        }
        if (clears_on_begin(attachment.load_op))
            flags |= color_clear_flag(i);
    }
    // A nonzero depth_format is how the later methods tell that the pass has a depth attachment.
    if (pass.depth_attachment_) {
        const ::zvl::fxr::attachment_info& depth = *pass.depth_attachment_;
        depth_format = gl_attachment_internal_format(depth.format);
        depth_pixel_bytes = attachment_pixel_bytes(depth.format);
        depth_texture_handler = depth.texture;
        if (depth.texture != ::zvl::fxr::no_handler)
            depth_sampler = attachment_sampler(textures.at(depth.texture));
        // The depth clear value travels in the first component of the clear color.
        clear_depth = depth.clear_color[0];
        if (clears_on_begin(depth.load_op))
            flags |= depth_clear_flag;
    }
}

// Exactly the names that delete_objects deletes are exchanged for 0, so destroying the moved-from
// pass deletes nothing the new one uses. Texture names are plain copies because the destructor
// doesn't delete textures.
gl_pass::gl_pass(gl_pass&& other) noexcept
    : framebuffer(std::exchange(other.framebuffer, 0)),
      resolve_framebuffer(std::exchange(other.resolve_framebuffer, 0)), width(other.width), height(other.height),
      color_count(other.color_count), flags(other.flags), clear_colors(other.clear_colors),
      clear_depth(other.clear_depth), requested_width(other.requested_width), requested_height(other.requested_height),
      scale(other.scale), samples(other.samples), color_textures(other.color_textures),
      color_renderbuffers(std::exchange(other.color_renderbuffers, {})), depth_texture(other.depth_texture),
      depth_renderbuffer(std::exchange(other.depth_renderbuffer, 0)), color_formats(other.color_formats),
      depth_format(other.depth_format), color_pixel_bytes(other.color_pixel_bytes),
      depth_pixel_bytes(other.depth_pixel_bytes), name(std::move(other.name)),
      color_texture_handlers(other.color_texture_handlers), depth_texture_handler(other.depth_texture_handler),
      color_samplers(other.color_samplers), depth_sampler(other.depth_sampler),
      allocated_on_first_use(other.allocated_on_first_use), max_side(other.max_side)
{}

// A pass whose storage was never made has only zero names, for which no OpenGL call is issued.
gl_pass::~gl_pass() { delete_objects(); }

// Computes what create_attachments would need at a given size without making anything, so its
// cases must stay in step with that method. Textures are listed one by one with their handlers,
// while renderbuffers are summed into one figure.
gl_pass::storage_bytes gl_pass::storage_at(std::uint32_t pass_width, std::uint32_t pass_height) const
{
    storage_bytes bytes;
    const auto add_renderbuffer = [&](std::uint64_t pixel_bytes) {
        const std::uint64_t made = texture_bytes(pixel_bytes, pass_width, pass_height, 1, 1, false, samples);
        // The complement is the room left before the 64-bit sum wraps. With a sum 10 below the
        // maximum, the complement is 10, so adding 11 sticks at the maximum instead of wrapping to
        // a tiny size.
        bytes.renderbuffers = made > ~bytes.renderbuffers ? ~std::uint64_t{0} : bytes.renderbuffers + made;
    };
    for (std::size_t i = 0; i < color_count; ++i) {
        const std::uint32_t handler = color_texture_handlers[i];
        // The sample count is left out because the texture itself is single-sampled, even in a
        // multisampled pass.
        if (handler != ::zvl::fxr::no_handler)
            bytes.textures[bytes.texture_count++] = {handler,
                                                     texture_bytes(color_pixel_bytes[i], pass_width, pass_height, 1, 1,
                                                                   (flags & color_mipmap_flag(i)) != 0)};
        // A textured attachment of a multisampled pass counts twice: once for its texture and once
        // for the renderbuffer drawn into.
        if (handler == ::zvl::fxr::no_handler || multisampled())
            add_renderbuffer(color_pixel_bytes[i]);
    }
    if (depth_format != 0) {
        if (depth_texture_handler != ::zvl::fxr::no_handler)
            bytes.textures[bytes.texture_count++] = {
                depth_texture_handler, texture_bytes(depth_pixel_bytes, pass_width, pass_height, 1, 1, false)};
        else
            add_renderbuffer(depth_pixel_bytes);
    }
    return bytes;
}

// Runs the same calculation as resize but leaves the pass unchanged, so a caller can ask
// storage_at about the new size beforehand.
std::pair<std::uint32_t, std::uint32_t> gl_pass::size_for(std::uint32_t output_width, std::uint32_t output_height) const
{
    return gl_pass_size(requested_width, requested_height, scale, output_width, output_height, max_side);
}

// Attachment textures are left alone since they belong to the texture list; resize deletes them
// there through delete_own.
void gl_pass::delete_objects()
{
    delete_renderbuffer(depth_renderbuffer);
    for (GLuint& renderbuffer : color_renderbuffers)
        delete_renderbuffer(renderbuffer);
    delete_framebuffer(resolve_framebuffer);
    delete_framebuffer(framebuffer);
}

void gl_pass::create_attachments(std::vector<gl_texture>& textures)
{
    // Making the storage rebinds both of these targets, so the caller's bindings are read first
    // and put back at the end.
    GLint saved_renderbuffer = 0;
    GLint saved_texture = 0;
    gl::glGetIntegerv(GL_RENDERBUFFER_BINDING, &saved_renderbuffer);
    gl::glGetIntegerv(GL_TEXTURE_BINDING_2D, &saved_texture);
    const auto w = static_cast<GLsizei>(width);
    const auto h = static_cast<GLsizei>(height);
    const auto n = static_cast<GLsizei>(samples);

    for (std::size_t i = 0; i < color_count; ++i) {
        const std::uint32_t handler = color_texture_handlers[i];
        if (handler != ::zvl::fxr::no_handler) {
            gl_texture& texture = textures.at(handler);
            // Storage is made once per texture; an external texture bound
            // before the pass's storage was made stays what draws sample.
            if (texture.own_name == 0) {
                gl::glGenTextures(1, &texture.own_name);
                gl::glBindTexture(GL_TEXTURE_2D, texture.own_name);
                const bool mip_chain = (flags & color_mipmap_flag(i)) != 0;
                GLsizei levels = 1;
                // Halves the longer side down to 1, adding a level each time. For 800x600 the
                // sides run 800, 400, 200, 100, 50, 25, 12, 6, 3, 1, which makes 10 levels.
                if (mip_chain)
                    for (std::uint32_t size = std::max(width, height); size > 1; size /= 2)
                        ++levels;
                gl::glTexStorage2D(GL_TEXTURE_2D, levels, color_formats[i], w, h);
                set_sampler(color_samplers[i]);
                // Without a chain the range is cut to level 0, the one level that has storage.
                // 1000 is OpenGL's default, which leaves the whole chain usable.
                gl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, mip_chain ? 1000 : 0);
                texture.target = GL_TEXTURE_2D;
                if (texture.bound_name == 0)
                    texture.bound_name = texture.own_name;
            }
            // The pass draws into the texture's own storage even when bound_name refers to an
            // external texture.
            color_textures[i] = texture.own_name;
        }
        // Multisampled drawing needs a renderbuffer beside the texture, because the texture from
        // glTexStorage2D holds one sample per pixel.
        if (handler == ::zvl::fxr::no_handler || multisampled())
            color_renderbuffers[i] = new_renderbuffer(n, color_formats[i], w, h);
    }

    if (depth_format != 0) {
        if (depth_texture_handler != ::zvl::fxr::no_handler) {
            // Only color is resolved from multisampled storage, so a sampled depth texture could
            // never be filled and the combination is refused.
            if (multisampled())
                throw std::runtime_error("MSAA not supported for depth texture attachments");
            gl_texture& texture = textures.at(depth_texture_handler);
            if (texture.own_name == 0) {
                gl::glGenTextures(1, &texture.own_name);
                gl::glBindTexture(GL_TEXTURE_2D, texture.own_name);
                gl::glTexStorage2D(GL_TEXTURE_2D, 1, depth_format, w, h);
                set_sampler(depth_sampler);
                gl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
                // Sampling through a shadow sampler then returns the result of comparing a
                // reference with the stored depth, passing when the reference is less or equal,
                // rather than the depth itself.
                gl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
                gl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
                texture.target = GL_TEXTURE_2D;
                if (texture.bound_name == 0)
                    texture.bound_name = texture.own_name;
            }
            depth_texture = texture.own_name;
        } else {
            depth_renderbuffer = new_renderbuffer(n, depth_format, w, h);
        }
    }

    gl::glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(saved_renderbuffer));
    gl::glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(saved_texture));
}

// Needs the names recorded by create_attachments. Each new framebuffer gets its attachments and
// the main one is cleared at once, so the first draw doesn't meet undefined contents.
void gl_pass::create_framebuffers(std::vector<gl_texture>&)
{
    GLint saved_draw = 0;
    gl::glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &saved_draw);
    // Restoring in a destructor covers the throw further down as well as the normal return.
    struct restore_draw_binding {
        GLint name;
        ~restore_draw_binding() { gl::glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(name)); }
    } restore{saved_draw};

    gl::glGenFramebuffers(1, &framebuffer);
    gl::glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    for (std::size_t i = 0; i < color_count; ++i) {
        const GLenum attachment = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i);
        const bool textured = color_texture_handlers[i] != ::zvl::fxr::no_handler;
        if (textured && !multisampled()) {
            gl::glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, attachment, GL_TEXTURE_2D, color_textures[i], 0);
        } else {
            // One textured attachment in a multisampled pass is enough to need the resolve
            // framebuffer, which is then shared by all color attachments.
            if (textured && resolve_framebuffer == 0)
                gl::glGenFramebuffers(1, &resolve_framebuffer);
            gl::glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, attachment, GL_RENDERBUFFER, color_renderbuffers[i]);
        }
    }
    if (depth_format != 0) {
        if (depth_texture != 0)
            gl::glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depth_texture, 0);
        else
            gl::glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                          depth_renderbuffer);
    }
    // A new framebuffer draws to color attachment 0 alone, so a single attachment needs no call.
    // This comes before the clears because glClearBufferfv addresses color by draw buffer index,
    // not by attachment.
    if (color_count >= 2) {
        static constexpr GLenum buffers[] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2,
                                             GL_COLOR_ATTACHMENT3};
        gl::glDrawBuffers(static_cast<GLsizei>(color_count), buffers);
    }

    // The initial clear, whatever the load operations say.
    for (std::size_t i = 0; i < color_count; ++i)
        gl::glClearBufferfv(GL_COLOR, static_cast<GLint>(i), clear_colors[i].data());
    if (depth_format != 0)
        gl::glClearBufferfv(GL_DEPTH, 0, &clear_depth);

    if (resolve_framebuffer != 0) {
        gl::glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolve_framebuffer);
        for (std::size_t i = 0; i < color_count; ++i) {
            // Once a resolve framebuffer exists, every color attachment must have a texture; a mix
            // of textured and untextured ones is refused.
            if (color_textures[i] == 0)
                throw std::runtime_error("Not all MSAA attachments have associated resolve textures");
            gl::glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i),
                                       GL_TEXTURE_2D, color_textures[i], 0);
        }
    }
}

// Replaces the storage when the computed size changes, which loses the old contents and gives the
// attachments their initial clear again. An unchanged size returns early, so a pass with two
// requested sides keeps its storage through output changes.
void gl_pass::resize(std::uint32_t output_width, std::uint32_t output_height, std::vector<gl_texture>& textures)
{
    const auto size = gl_pass_size(requested_width, requested_height, scale, output_width, output_height, max_side);
    if (size == std::pair(width, height))
        return;
    // Storage from glTexStorage2D can't change size, so the textures are deleted and made anew.
    // This has to precede create_attachments, which makes storage only for textures whose own_name
    // is 0.
    for (std::size_t i = 0; i < color_count; ++i) {
        if (color_textures[i] != 0)
            textures.at(color_texture_handlers[i]).delete_own();
        color_textures[i] = 0;
    }
    if (depth_format != 0 && depth_texture != 0)
        textures.at(depth_texture_handler).delete_own();
    depth_texture = 0;
    delete_objects();
    // Set before the two calls below, which take their dimensions from these fields.
    std::tie(width, height) = size;
    create_attachments(textures);
    create_framebuffers(textures);
}

// Only records the size, with no OpenGL call. It suits a pass whose storage isn't made yet, since
// create_attachments will read the new values; existing storage would keep its old dimensions.
void gl_pass::resize_waiting(std::uint32_t output_width, std::uint32_t output_height)
{
    std::tie(width, height) =
        gl_pass_size(requested_width, requested_height, scale, output_width, output_height, max_side);
}

// Call only when resolve_framebuffer is nonzero, as both callers check. Source and destination
// rectangles are equal because a multisampled blit can't scale. On return the resolve framebuffer
// is bound for reading, ready for the caller's next blit, and also for drawing, so the caller must
// rebind that target.
void gl_pass::resolve() const
{
    const auto w = static_cast<GLint>(width);
    const auto h = static_cast<GLint>(height);
    gl::glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    gl::glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolve_framebuffer);
    gl::glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    gl::glBindFramebuffer(GL_READ_FRAMEBUFFER, resolve_framebuffer);
}

// Copies color only, stretched over the whole destination. With equal sizes the blit reads a
// multisampled framebuffer directly and resolves on the way; with different sizes the samples must
// be resolved first, since OpenGL rejects a scaled multisampled blit.
void gl_pass::blit_to(const gl_pass& destination) const
{
    gl::glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    const bool same = width == destination.width && height == destination.height;
    if (resolve_framebuffer != 0 && !same)
        resolve();
    gl::glBindFramebuffer(GL_DRAW_FRAMEBUFFER, destination.framebuffer);
    gl::glBlitFramebuffer(0, 0, static_cast<GLint>(width), static_cast<GLint>(height), 0, 0,
                          static_cast<GLint>(destination.width), static_cast<GLint>(destination.height),
                          GL_COLOR_BUFFER_BIT, same ? GL_NEAREST : GL_LINEAR);
    // This pass's framebuffer is left as the draw target, not the binding found on entry.
    gl::glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
}

// Fills the target rectangle completely, cutting equal strips off two opposite sides of the pass
// where the aspect ratios differ, rather than adding bars.
void gl_pass::blit_to_framebuffer(GLuint target, GLint x, GLint y, GLsizei target_width, GLsizei target_height) const
{
    gl::glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    const float pass_w = static_cast<float>(width);
    const float pass_h = static_cast<float>(height);
    const float a = pass_w / pass_h;
    const float b = static_cast<float>(target_width) / static_cast<float>(target_height);
    GLint x0 = 0, y0 = 0, x1 = static_cast<GLint>(width), y1 = static_cast<GLint>(height);
    bool exact = false;
    // The pass is wider than the target, so its left and right are cut. A 1920x1080 pass on a
    // 1080x1080 target has k = 0.5625, giving x0 = 420 and x1 = 1500: 1080 columns from the
    // middle. The added 0.5 rounds to the nearest column.
    if (a > b) {
        const float k = b / a;
        x0 = static_cast<GLint>((1.0f - k) * pass_w * 0.5f + 0.5f);
        x1 = static_cast<GLint>((1.0f + k) * pass_w * 0.5f + 0.5f);
        // With equal heights the cropped width also matches the target's, up to rounding, so
        // pixels map one to one and nearest filtering suffices.
        exact = static_cast<std::uint32_t>(target_height) == height;
    } else {
        // The pass is as wide as the target or narrower, so the top and bottom are cut. A
        // 1000x1000 pass on a 1600x800 target has k = 0.5 and keeps rows 250 to 750, scaled
        // linearly because the widths differ. Equal aspect ratios give k = 1 and cut nothing.
        const float k = a / b;
        y0 = static_cast<GLint>((1.0f - k) * pass_h * 0.5f + 0.5f);
        y1 = static_cast<GLint>((1.0f + k) * pass_h * 0.5f + 0.5f);
        exact = static_cast<std::uint32_t>(target_width) == width;
    }
    // Scaling needs single-sampled input, so resolve runs first and moves the read binding to the
    // resolved copy.
    if (resolve_framebuffer != 0 && !exact)
        resolve();
    gl::glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target);
    gl::glBlitFramebuffer(x0, y0, x1, y1, x, y, x + target_width, y + target_height, GL_COLOR_BUFFER_BIT,
                          exact ? GL_NEAREST : GL_LINEAR);
    gl::glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
}

} // namespace zvl::fxr
