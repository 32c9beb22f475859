/*
 * Creates the render targets of the "render_targets" section and registers them in
 * m_render_targets, where the render list later finds them by name. An entry is either a plain
 * list of attachment names or an object that adds size, scale, sample count and load and save
 * flags. Numbers are checked before they reach the target, and a bad one throws with the entry's
 * name in the message. Attachments are looked up in m_images, so they must be registered before
 * this runs.
 */
#include "zvl/scene/scene.hpp"

#include "zvl/scene/internal/scene_errors.hpp"
#include "zvl/scene/internal/scene_json_deserializer_1/json_reading.hpp"
#include "zvl/scene/internal/scene_json_deserializer_1/scene_json_deserializer_1.hpp"

#include "zvl/scene/internal/assets/render_target.hpp"

#include <zvl/interfaces/asset_manager.hpp>
#include <zvl/interfaces/render_target.hpp>
#include <zvl/utils/errors.hpp>

#include <stdexcept>

namespace zvl {

namespace {

using config_reading::find_member;

namespace errors = scene_errors::render_targets;

// Sample counts the back ends make: 1, 2, 4 or 8.
std::int32_t read_samples_count(const nlohmann::json& value, const std::string& item)
{
    const std::int32_t count = config_reading::read_bounded(value, "samples_count", item, 1, 8);
    // A power of two has a single bit set, so clearing its lowest bit leaves zero: 4 & 3 is 0 and
    // passes, while 6 & 5 is 4 and throws.
    if ((count & (count - 1)) != 0)
        raise<std::runtime_error>(config_reading::k_source, errors::k_samples_line,
                                  format(errors::k_samples_out_of_range, item.c_str()));
    return count;
}

// A positive scale no larger than the largest texture side: the pass is
// the output size times it, so any larger one exceeds every texture.
float read_scale(const nlohmann::json& value, const std::string& item, std::int32_t max_side)
{
    const double scale = value.get<double>();
    // Written as a negated comparison so that NaN is refused as well; scale <= 0.0 would let it
    // through. The check is done in double, before the narrowing to float.
    if (!(scale > 0.0) || scale > static_cast<double>(max_side))
        raise<std::runtime_error>(config_reading::k_source, errors::k_scale_line,
                                  format(errors::k_scale_out_of_range, item.c_str()));
    return static_cast<float>(scale);
}

} // namespace

void scene_json_deserializer_1::get_render_targets(const nlohmann::json& root)
{
    auto manager = m_scene->get_asset_manager();
    const nlohmann::json* section = find_member(root, "render_targets");
    if (section == nullptr)
        return;
    const std::int32_t max_side = config_reading::max_texture_side();

    for (const auto& item : section->items()) {
        const std::string name = item.key();
        const nlohmann::json& value = item.value();
        // An object with "attachments" carries options; anything else is
        // the list of attachment names itself.
        const nlohmann::json* listed = find_member(value, "attachments");
        // Null for the plain form, which then skips the whole options block: ["color", "depth"]
        // has no options, {"attachments": ["color"], "scale": 0.5} does.
        const nlohmann::json* options = listed != nullptr ? &value : nullptr;
        const auto attachment_names = (listed != nullptr ? *listed : value).get<std::vector<std::string>>();

        auto target = manager->create_render_target(name);
        if (options != nullptr) {
            const nlohmann::json* width = find_member(*options, "width");
            const nlohmann::json* height = find_member(*options, "height");
            // Width and height work only as a pair; one without the other is ignored and not even
            // range-checked.
            if (width != nullptr && height != nullptr)
                target->set_extent(config_reading::read_bounded(*width, "width", name, 1, max_side),
                                   config_reading::read_bounded(*height, "height", name, 1, max_side));
            if (const nlohmann::json* scale = find_member(*options, "scale"))
                target->set_scale(read_scale(*scale, name, max_side));
            if (const nlohmann::json* samples = find_member(*options, "samples_count"))
                target->set_samples_count(read_samples_count(*samples, name));
            // With an options object both flags are always written, as false where the key is
            // missing. The plain list form does not touch them.
            bool force_load = false;
            bool force_save = false;
            if (const nlohmann::json* flag = find_member(*options, "force_load"))
                force_load = flag->get<bool>();
            if (const nlohmann::json* flag = find_member(*options, "force_save"))
                force_save = flag->get<bool>();
            // The two setters are called on the concrete class, so a target of another type goes
            // without them.
            if (auto concrete = std::dynamic_pointer_cast<assets::render_target>(target)) {
                concrete->set_force_load(force_load);
                concrete->set_force_save(force_save);
            }
        }
        // Attachments are added in the order listed. get_attachments runs before this reader and
        // get_images after it, so a name that only the images section registers is not found and
        // throws.
        for (const std::string& attachment : attachment_names)
            target->add_attachment(find_or_throw(m_images, attachment));
        config_reading::mark_serializable(target);
        m_render_targets.emplace(name, target);
    }
}

} // namespace zvl
