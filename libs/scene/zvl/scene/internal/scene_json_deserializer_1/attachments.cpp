/*
 * Turns each entry of the "attachments" section into a color or depth image that can be rendered
 * to. get_attachments reads the settings of an entry, checks its type, creates the image through
 * the asset manager, configures it through its attachment interface and stores it in m_images
 * under the entry's key. Most optional settings fall back to a default when absent or unknown,
 * while a missing or unknown type stops the loading with an exception.
 */
#include "zvl/scene/scene.hpp"

#include "zvl/scene/internal/scene_errors.hpp"
#include "zvl/scene/internal/scene_json_deserializer_1/json_reading.hpp"
#include "zvl/scene/internal/scene_json_deserializer_1/scene_json_deserializer_1.hpp"

#include <zvl/interfaces/asset_manager.hpp>
#include <zvl/interfaces/attachment.hpp>
#include <zvl/interfaces/image.hpp>
#include <zvl/utils/errors.hpp>

#include <stdexcept>
#include <string_view>

namespace zvl {

namespace {

using namespace config_reading;
using namespace interfaces;

namespace errors = scene_errors::attachments;

constexpr word<attachment_type> k_types[] = {{"color", attachment_type::color}, {"depth", attachment_type::depth}};
// Clearing has no word here because it is the fallback get_attachments passes, so writing "clear"
// has the same effect as leaving the key out. Storing works the same way with save.
constexpr word<attachment_load_op> k_load_ops[] = {{"dont_care", attachment_load_op::dont_care},
                                                   {"load", attachment_load_op::load}};
constexpr word<attachment_store_op> k_store_ops[] = {{"discard", attachment_store_op::discard}};
// The 8-bit RGBA format is the fallback and therefore not listed.
constexpr word<pixel_format_type> k_formats[] = {{"r8", pixel_format_type::r8},
                                                 {"rg8", pixel_format_type::rg8},
                                                 {"r16f", pixel_format_type::r16f},
                                                 {"rg16f", pixel_format_type::rg16f},
                                                 {"rgba16f", pixel_format_type::rgba16f}};

// A word of an optional key mapped through its table; an absent key or a
// word outside the table gives the fallback.
template <class T, std::size_t N>
T optional_word(const nlohmann::json& item, const char* key, const word<T> (&table)[N], T fallback)
{
    const nlohmann::json* value = find_member(item, key);
    if (value == nullptr)
        return fallback;
    // The fallback covers unknown words, not wrong types: a number or an object under the key
    // makes get throw.
    const T* found = lookup(table, value->get<std::string>());
    return found != nullptr ? *found : fallback;
}

// One element: that grey, opaque. Otherwise the leading elements replace
// the components of opaque black.
interfaces::vec4 clear_color(const nlohmann::json& clear)
{
    const auto& values = config_reading::array_elements(clear);
    // A single value is a special case, since the general path would give red: [0.5] becomes (0.5,
    // 0.5, 0.5, 1).
    if (values.size() == 1) {
        const float v = values[0].get<float>();
        return {v, v, v, 1.f};
    }
    float components[4] = {0.f, 0.f, 0.f, 1.f};
    // [0.2, 0.4] gives (0.2, 0.4, 0, 1), an empty array leaves opaque black, and elements past the
    // fourth are ignored.
    for (std::size_t i = 0; i < values.size() && i < 4; ++i)
        components[i] = values[i].get<float>();
    return {components[0], components[1], components[2], components[3]};
}

} // namespace

void scene_json_deserializer_1::get_attachments(const nlohmann::json& root)
{
    const nlohmann::json* section = config_reading::find_asset_section(root, "attachments", errors::k_assets_line);
    // The section is optional; without it m_images stays untouched.
    if (section == nullptr)
        return;
    auto manager = m_scene->get_asset_manager();
    const std::int32_t max_side = config_reading::max_texture_side();

    for (const auto& item : section->items()) {
        const std::string name = item.key();
        const nlohmann::json& value = item.value();
        // The one mandatory key: at throws when it is absent.
        const std::string type_word = value.at("type").get<std::string>();

        // A copy for each entry, so an override below does not reach the default or the next
        // entry. Width and height are overridden separately: {"width": 256} keeps the default
        // height. A "size" that is not an object is ignored.
        auto [width, height] = m_default_attachment_size;
        if (const nlohmann::json* size = find_member(value, "size"); size != nullptr && size->is_object()) {
            if (const nlohmann::json* w = find_member(*size, "width"))
                width = config_reading::read_bounded(*w, "width", name, 1, max_side);
            if (const nlohmann::json* h = find_member(*size, "height"))
                height = config_reading::read_bounded(*h, "height", name, 1, max_side);
        }
        std::string filtering = "point";
        if (const nlohmann::json* f = find_member(value, "filtering"))
            filtering = f->get<std::string>();
        const auto load_op = optional_word(value, "load_state", k_load_ops, attachment_load_op::clear);
        const auto store_op = optional_word(value, "store_state", k_store_ops, attachment_store_op::save);

        // Checked before create_image, so an unknown type leaves no half-configured image for this
        // entry. The pointer is dereferenced below, which relies on raise throwing.
        const attachment_type* type = lookup(k_types, type_word);
        if (type == nullptr)
            raise<std::runtime_error>(k_source, errors::k_invalid_type_line, errors::k_invalid_type + type_word);

        std::shared_ptr<interfaces::image> image;
        if (*type == attachment_type::color) {
            const auto format = optional_word(value, "format", k_formats, pixel_format_type::rgba8);
            bool mipmaps = false;
            if (const nlohmann::json* m = find_member(value, "generate_mipmaps"))
                mipmaps = m->get<bool>();
            image = manager->create_image(name, image_type::attachment);
            auto target = image->as_attachment();
            target->set_type(attachment_type::color);
            target->set_info({load_op, store_op, format, {0.f, 0.f, 0.f, 1.f}, mipmaps});
            // Comes after set_info, which already carries opaque black as the clear value for
            // entries without "clear".
            if (const nlohmann::json* clear = find_member(value, "clear"))
                target->set_clear_color(clear_color(*clear));
            // "point" applies when the key is absent; a word outside the table skips the call and
            // leaves the image's own mode in place.
            if (auto mode = lookup(config_reading::k_filtering_words, filtering))
                target->set_filtering_mode(*mode);
        } else {
            // Depth images have a fixed format and no mipmaps; "format", "generate_mipmaps" and
            // "filtering" have no effect on them.
            image = manager->create_image(name, image_type::attachment);
            auto target = image->as_attachment();
            target->set_type(attachment_type::depth);
            // The first value is the clear depth: without "clear" the far
            // plane, so that draws tested with "less" pass.
            target->set_info({load_op, store_op, pixel_format_type::depth24, {1.f, 0.f, 0.f, 1.f}, false});
            // Just the first component matters as depth, so [0.5] and [0.5, 0, 0, 1] clear to the
            // same value.
            if (const nlohmann::json* clear = find_member(value, "clear"))
                target->set_clear_color(clear_color(*clear));
        }
        auto target = image->as_attachment();
        target->set_width(width);
        target->set_height(height);
        config_reading::mark_serializable(image);
        // Stored once fully configured. If a later entry throws, the attachments stored so far
        // remain in m_images.
        m_images.emplace(name, image);
    }
}

} // namespace zvl
