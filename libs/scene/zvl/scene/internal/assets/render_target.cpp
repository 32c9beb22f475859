/*
 * Keeps one render pass of the engine in step with a table of up to four attachments. The
 * constructor creates the pass, and its handle then leads every later call back to it. Size, scale
 * and sample count are written straight into the pass record, before and after the engine is
 * built. Attachment changes go through the passes builder only until the engine is built; after
 * that only the table and the counts here change. The force-load and force-save flags are read
 * when an attachment is described, so they must be set before it is added or updated.
 */
#include "zvl/scene/internal/assets/render_target.hpp"

#include "zvl/scene/internal/scene_errors.hpp"

#include "zvl/scene/internal/assets/gpu_limits.hpp"
#include "zvl/scene/internal/assets/images/attachment.hpp"
#include "zvl/scene/fxr_render_engine.hpp"

#include <zvl/utils/errors.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include "zvl/scene/internal/render/fxr_renderer/builders/assets_builder.hpp"

namespace zvl::assets {

namespace {

namespace errors = scene_errors::render_target;
constexpr const char* k_no_place = "array::at";

// Equal to max_color_attachments: the first place after the three reserved for colour.
constexpr std::uint32_t k_depth_place = 3;
constexpr std::uint32_t k_no_texture = 0xFFFFFFFFu;
constexpr std::uint32_t k_depth_index = 0xFFFFFFFFu; // the pass builder ignores it for depth

// Gives the image as the concrete attachment class, sharing ownership, or throws; the result is
// never null. `line` is the number reported in the error, so each caller passes its own.
std::shared_ptr<attachment> attachment_of(const std::shared_ptr<interfaces::image>& image, int line)
{
    if (image == nullptr)
        raise<std::invalid_argument>(errors::k_source, line, errors::k_null_attachment);
    // Called for its throw alone; the result is dropped.
    image->as_attachment(); // "Bad asset cast" for every other kind
    auto target = std::dynamic_pointer_cast<attachment>(image);
    // Reached by an image that passes as an attachment through the interface but is of another
    // class.
    if (target == nullptr)
        raise<std::logic_error>(errors::k_source, line, errors::k_not_attachment);
    return target;
}

} // namespace

// The logged_object base is initialised before the members, so `name` is still whole when the log
// name is built and is moved from only afterwards. The engine pointer is not owned and is used by
// nearly every method, so the engine must outlive this object.
render_target::render_target(std::string name, fxr_render_engine* engine, size_2d extent, size_2d base_size,
                             size_2d current_size, float scale)
    : logged_object("assets::render_target " + name), m_name(std::move(name)), m_scale(scale),
      m_width(static_cast<std::int32_t>(extent.width)), m_height(static_cast<std::int32_t>(extent.height)),
      m_current_size(current_size), m_base_size(base_size), m_render_engine(engine)
{
    pass_descriptor pass;
    pass.name = m_name;
    pass.width = extent.width;
    pass.height = extent.height;
    pass.scale = m_scale;
    pass.samples_count = 1;
    m_pass_handle = m_render_engine->get_assets_builder().get_backend_context().get_passes_builder().create_pass(pass);
}

render_target::~render_target() = default;

bool render_target::engine_built() const { return m_render_engine->is_built(); }

// Writes all four values each time, so every setter can share it after changing its own member.
// The record is looked up anew through the handle on each call, and `at` throws if the view's
// index is not in the table.
void render_target::write_pass_geometry()
{
    assets_builder& builder = m_render_engine->get_assets_builder();
    const pass_view& view = builder.get_resources_manager().get_pass(static_cast<std::uint64_t>(m_pass_handle));
    ::zvl::fxr::pass_info& pass = builder.get_resources().passes.at(view.pass);
    pass.width_ = static_cast<std::uint32_t>(m_width);
    pass.height_ = static_cast<std::uint32_t>(m_height);
    pass.scale_ = m_scale;
    pass.samples_count_ = static_cast<std::uint32_t>(m_samples_count);
}

void render_target::allocate_on_first_use()
{
    assets_builder& builder = m_render_engine->get_assets_builder();
    const pass_view& view = builder.get_resources_manager().get_pass(static_cast<std::uint64_t>(m_pass_handle));
    builder.get_resources().passes.at(view.pass).allocated_on_first_use_ = true;
}

void render_target::set_samples_count(std::int32_t count)
{
    m_samples_count = supported_samples_count(count, current_gpu_limits().max_samples);
    // Each change of samples, extent or scale puts the current size back to the base size.
    m_current_size = m_base_size;
    write_pass_geometry();
}

void render_target::set_extent(std::int32_t width, std::int32_t height)
{
    const std::int32_t max_side = current_gpu_limits().max_texture_size;
    // Out-of-range sides are clamped, not refused: with a limit of 4096, a width of 5000 becomes
    // 4096 and -5 becomes 0.
    m_width = std::clamp(width, 0, max_side);
    m_height = std::clamp(height, 0, max_side);
    m_current_size = m_base_size;
    write_pass_geometry();
}

void render_target::set_scale(float scale)
{
    // The pass is the output size times the scale; the back end holds the
    // product to its largest texture.
    if (!(scale > 0.0f) || !std::isfinite(scale))
        raise<std::invalid_argument>(errors::k_source, errors::k_bad_scale_line, errors::k_bad_scale);
    // Zero, negative, NaN and infinite scales have thrown by now, leaving the old scale and the
    // pass untouched.
    m_scale = scale;
    m_current_size = m_base_size;
    write_pass_geometry();
}

attachment_descriptor render_target::describe(const attachment& target) const
{
    const interfaces::attachment_info info = target.get_info();
    attachment_descriptor descriptor;
    descriptor.name = target.get_name();
    descriptor.format = static_cast<std::uint32_t>(info.format);
    // The force flags win over the attachment's own load and store behaviour.
    descriptor.load_op =
        static_cast<std::uint32_t>(m_force_load ? interfaces::attachment_load_op::load : info.load_behaviour);
    descriptor.store_op =
        static_cast<std::uint32_t>(m_force_save ? interfaces::attachment_store_op::save : info.stored_behaviour);
    descriptor.clear_color = {info.clear_color.x, info.clear_color.y, info.clear_color.z, info.clear_color.w};
    descriptor.texture = static_cast<std::uint32_t>(target.get_texture_handle());
    return descriptor;
}

// Compares identity, not names, and returns -1 when absent. Callers pass a non-null pointer; a
// null one would match the first empty place.
int render_target::place_of(const attachment* target) const
{
    for (std::size_t i = 0; i < m_attachments.size(); ++i)
        if (m_attachments[i].get() == target)
            return static_cast<int>(i);
    return -1;
}

void render_target::add_attachment(const std::shared_ptr<interfaces::image>& image)
{
    const std::shared_ptr<attachment> target = attachment_of(image, errors::k_add_attachment_line);
    // Adding an attachment twice is a no-op, so it takes one place and is counted once.
    if (place_of(target.get()) >= 0)
        return;
    attachment_descriptor descriptor = describe(*target);
    std::uint32_t place = 0;
    bool is_color = true;
    switch (target->get_attachment_type()) {
    case interfaces::attachment_type::color:
        // Checked before anything changes, so a refused fifth attachment
        // leaves room for the next one after a removal.
        if (m_color_count >= m_attachments.size())
            throw std::out_of_range(k_no_place);
        // Colours are packed from place 0, so the count is also the next index: with two held, the
        // new one goes to place 2.
        place = m_color_count;
        break;
    case interfaces::attachment_type::depth:
        if (m_depth_count >= 1)
            throw std::out_of_range(k_no_place);
        place = k_depth_place;
        is_color = false;
        // The depth descriptor names no texture: the handle read by describe() is overwritten
        // before the pass sees it. The attachment itself is cut to 1 by 1.
        descriptor.texture = k_no_texture;
        target->set_width(1);
        target->set_height(1);
        break;
    default:
        // Other kinds are ignored without an error.
        return;
    }
    if (!engine_built())
        m_render_engine->get_assets_builder().get_backend_context().get_passes_builder().add_attachment(
            static_cast<std::uint64_t>(m_pass_handle), is_color, descriptor);
    // Done after the builder call, so if that throws, the table and the counts stay as they were.
    m_attachments[place] = target;
    ++(is_color ? m_color_count : m_depth_count);
}

void render_target::remove_attachment(const std::shared_ptr<interfaces::image>& image)
{
    const std::shared_ptr<attachment> target = attachment_of(image, errors::k_remove_attachment_line);
    passes_builder& passes = m_render_engine->get_assets_builder().get_backend_context().get_passes_builder();
    const auto pass = static_cast<std::uint64_t>(m_pass_handle);

    if (target->get_attachment_type() == interfaces::attachment_type::depth) {
        // Only the depth attachment this target holds leaves the pass.
        if (m_attachments[k_depth_place] != target)
            return;
        if (!engine_built())
            passes.remove_attachment(pass, k_depth_index, false);
        m_attachments[k_depth_place].reset();
        --m_depth_count;
        return;
    }
    if (target->get_attachment_type() != interfaces::attachment_type::color)
        return;

    // Found before the shift below, because the builder needs the place as it was.
    const int found = place_of(target.get());
    if (found < 0)
        return;
    const auto place = static_cast<std::uint32_t>(found);
    if (!engine_built())
        passes.remove_attachment(pass, place, true);
    // The colour places run up to place 3 unless the depth attachment holds
    // it; the ones after the freed place move down, as in the pass.
    const std::shared_ptr<attachment>& fourth = m_attachments[k_depth_place];
    // An empty place 3 counts as colour when no depth is held; the shift then just moves an empty
    // pointer down.
    const bool fourth_is_color =
        fourth != nullptr ? fourth->get_attachment_type() == interfaces::attachment_type::color : m_depth_count == 0;
    const std::uint32_t last = fourth_is_color ? k_depth_place : max_color_attachments - 1;
    if (place > last) {
        m_attachments[place].reset();
        return;
    }
    // With colours A, B, C and a depth at place 3, `last` is 2: removing A moves B to 0 and C to
    // 1, empties place 2 and leaves the depth where it is.
    for (std::uint32_t i = place; i < last; ++i)
        m_attachments[i] = std::move(m_attachments[i + 1]);
    m_attachments[last].reset();
    --m_color_count;
}

std::vector<std::shared_ptr<interfaces::image>> render_target::get_attachments() const
{
    // Yields four entries, null for an empty place, so an index in the result is the place number.
    return {m_attachments.begin(), m_attachments.end()};
}

void render_target::request_read_pixel(std::int32_t x, std::int32_t y)
{
    // Checked before the casts to unsigned, where -1 would turn into 4294967295.
    if (x < 0 || y < 0)
        raise<std::invalid_argument>(errors::k_source, errors::k_negative_pixel_line, errors::k_negative_pixel);
    m_render_engine->request_read_pixel(static_cast<std::uint64_t>(m_pass_handle), static_cast<std::uint32_t>(x),
                                        static_cast<std::uint32_t>(y));
}

void render_target::update_attachment(const std::shared_ptr<attachment>& changed)
{
    const int found = place_of(changed.get());
    if (found < 0)
        return;
    const auto place = static_cast<std::uint32_t>(found);
    const bool is_color = changed->get_attachment_type() == interfaces::attachment_type::color;
    // Runs before the test for a built engine, so a changed kind is reported even when the pass is
    // no longer updated.
    if (!((place < max_color_attachments && is_color) || (place >= max_color_attachments && !is_color)))
        raise_assert<std::logic_error>(errors::k_source, errors::k_type_changed_line, errors::k_type_changed,
                                       errors::k_type_changed_condition);
    if (!engine_built())
        m_render_engine->get_assets_builder().get_backend_context().get_passes_builder().set_attachment(
            static_cast<std::uint64_t>(m_pass_handle), place, is_color, describe(*changed));
}

// `name` must not be null, since a std::string is made from it.
std::shared_ptr<render_target> make_render_target(const char* name, fxr_render_engine* engine, size_2d extent,
                                                  size_2d base_size, size_2d current_size, float scale)
{
    return std::make_shared<render_target>(std::string(name), engine, extent, base_size, current_size, scale);
}

} // namespace zvl::assets
