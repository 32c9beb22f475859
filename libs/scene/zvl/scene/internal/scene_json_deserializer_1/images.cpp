/*
 * Builds an image object for each entry of the "images" section under "assets" and enters it in
 * m_images under its name, where get_materials later looks up the images of its samplers; so this
 * step has to run before that one. The "type" word picks the branch that creates the image and
 * reads its settings. Settings are applied at once, while reading of image files is queued in
 * m_deferred_actions. Links from procedural textures to their source images wait in a local list
 * until the whole section has been read. A missing mandatory member or an unknown type ends the
 * load with an exception.
 */
#include "zvl/scene/scene.hpp"

#include "zvl/scene/internal/scene_errors.hpp"
#include "zvl/scene/internal/scene_json_deserializer_1/json_reading.hpp"
#include "zvl/scene/internal/scene_json_deserializer_1/scene_json_deserializer_1.hpp"

#include "zvl/scene/internal/assets/images/cubemap.hpp"
#include "zvl/scene/internal/assets/images/image.hpp"
#include "zvl/scene/internal/assets/images/procedural_textures/procedural_texture.hpp"
#include "zvl/scene/internal/assets/images/segmentation_masks/segmentation_mask_names.hpp"
#include "zvl/scene/fxr_render_engine.hpp"

#include <zvl/interfaces/asset_manager.hpp>
#include <zvl/interfaces/camera_texture.hpp>
#include <zvl/interfaces/cubemap.hpp>
#include <zvl/interfaces/image.hpp>
#include <zvl/interfaces/procedural_texture.hpp>
#include <zvl/interfaces/segmentation_mask.hpp>
#include <zvl/interfaces/text_texture.hpp>
#include <zvl/interfaces/texture.hpp>
#include <zvl/interfaces/weighted_lut.hpp>
#include <zvl/utils/errors.hpp>

#include <functional>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include "zvl/scene/internal/render/fxr_renderer/builders/textures/texture_upload.hpp"

namespace zvl {

namespace {

using namespace config_reading;
using namespace interfaces;

namespace errors = scene_errors::images;


// Matched exactly by lookup. A word outside this table fails the load in get_images, whereas an
// unknown filtering word is passed over.
constexpr word<camera_texture_format> k_camera_formats[] = {{"y", camera_texture_format::y},
                                                            {"u", camera_texture_format::u},
                                                            {"v", camera_texture_format::v},
                                                            {"uv", camera_texture_format::uv},
                                                            {"rgba", camera_texture_format::rgba}};

template <std::size_t N>
bool listed(const std::string_view (&names)[N], std::string_view name)
{
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// The standard leaves the message of a failed at() to each library, so throwing a fixed text by
// hand gives the same report on any of them.
constexpr const char* k_unknown_algorithm = "unordered_map::at: key not found";

// Built once for the whole process.
procedural_algorithm_type procedural_algorithm(const std::string& word)
{
    static const std::unordered_map<std::string, procedural_algorithm_type> algorithms{
        {"camera_composer", procedural_algorithm_type::camera_composer}};
    // The match is exact and case-sensitive. An unknown word throws std::out_of_range, which is a
    // std::logic_error, so a handler for std::runtime_error does not catch it, although it does
    // catch the report for a missing "algorithm".
    auto found = algorithms.find(word);
    if (found == algorithms.end())
        throw std::out_of_range(k_unknown_algorithm);
    return found->second;
}

// The GPU texture of a camera plane exists from the load on: an empty,
// linearly filtered texture that each frame's camera image replaces.
void register_camera_texture(fxr_render_engine& engine, const std::shared_ptr<interfaces::image>& image)
{
    auto concrete = std::dynamic_pointer_cast<assets::image>(image);
    // A negative handle has to be turned away before the cast to unsigned below: -1 would become
    // 4294967295 and address some other texture slot. Such an image, or one of another class, is
    // skipped without an error.
    if (concrete == nullptr || concrete->get_texture_handle() < 0)
        return;
    texture_upload upload;
    upload.name = image->get_name();
    upload.filtering = static_cast<std::int32_t>(texture_filtering_mode::linear);
    engine.update_texture(static_cast<std::uint32_t>(concrete->get_texture_handle()), upload);
}

} // namespace

// Each branch either sets `image` or throws, so the common steps after the branches can rely on
// it. Nothing is rolled back on an exception: images entered before the failing one stay in
// m_images.
void scene_json_deserializer_1::get_images(const nlohmann::json& root)
{
    // Null means that "assets" or "images" is absent, which is a valid scene without images. An
    // "assets" of another type than object has already thrown inside the call.
    const nlohmann::json* section = config_reading::find_asset_section(root, "images", errors::k_assets_line);
    if (section == nullptr)
        return;
    auto manager = m_scene->get_asset_manager();
    // Source images of procedural textures, looked up after the whole
    // section so that any image of it may be named.
    std::vector<std::function<void()>> source_lookups;

    // The JSON library keeps object members sorted by key, so images are created in name order and
    // not as written: "b" listed before "a" is still read after it.
    for (const auto& item : section->items()) {
        const std::string name = item.key();
        const nlohmann::json& value = item.value();
        // find_member also returns null when the entry is not an object, so an entry such as "x":
        // 5 fails here with the same report as one without a type.
        const nlohmann::json* type_member = find_member(value, "type");
        if (type_member == nullptr)
            raise<std::logic_error>(k_source, errors::k_no_type_line, errors::k_no_type_condition);
        const std::string type = type_member->get<std::string>();

        std::shared_ptr<interfaces::image> image;
        if (type == "texture") {
            image = manager->create_image(name, image_type::texture);
            auto texture = image->as_texture();
            const nlohmann::json* mips = find_member(value, "mips");
            // Mips are set in either case, to false when the member is absent. Tiling and
            // filtering below are touched only when written, so otherwise the texture keeps its
            // own defaults.
            texture->set_mips(mips != nullptr && mips->get<bool>());
            if (const nlohmann::json* tiled = find_member(value, "tiled"))
                texture->set_tiling(tiled->get<bool>());
            // An unknown filtering word is ignored and leaves the filtering as it was.
            if (const nlohmann::json* filter = find_member(value, "filter"))
                if (const auto* mode = lookup(config_reading::k_filtering_words, filter->get<std::string>()))
                    texture->set_filtering(*mode);
            const nlohmann::json* file = find_member(value, "file_name");
            if (file == nullptr)
                raise<std::runtime_error>(k_source, errors::k_no_file_line, errors::k_no_file + name);
            // The file is read (through the effect's confined look-up) and
            // decoded in the background while the rest is read.
            auto resource = manager->create_resource(file->get<std::string>());
            // The shared pointers are captured by value, so texture and resource stay alive until
            // the action has run, and the action needs neither the JSON nor m_images.
            m_deferred_actions.emplace_back([texture, resource] { texture->load_resource(resource); });
        } else if (type == "camera") {
            // A missing format is reported before create_image is called, an unknown format word
            // only after it.
            const nlohmann::json* format_member = find_member(value, "format");
            if (format_member == nullptr)
                raise<std::runtime_error>(k_source, errors::k_no_format_line, errors::k_no_format + name);
            const std::string format_word = format_member->get<std::string>();
            image = manager->create_image(name, image_type::camera_texture);
            const auto* format = lookup(k_camera_formats, format_word);
            if (format == nullptr)
                raise<std::runtime_error>(k_source, errors::k_bad_format_line, errors::k_bad_format + name);
            image->as_camera_texture()->set_format(*format);
            // Done during the load itself and not queued, since no file has to be read for a
            // camera plane.
            register_camera_texture(m_scene->render_engine(), image);
        } else if (type == "segmentation_mask") {
            const nlohmann::json* mask_name = find_member(value, "recognizer_feature_name");
            if (mask_name == nullptr)
                raise<std::runtime_error>(k_source, errors::k_no_mask_name_line, errors::k_no_mask_name + name);
            const std::string mask_word = mask_name->get<std::string>();
            image = manager->create_segmentation_mask(name, segmentation_mask_type_from_name(mask_word));
            // Without the member the mask keeps the active state it was created with.
            if (const nlohmann::json* active = find_member(value, "active"))
                image->as_segmentation_mask()->set_active(active->get<bool>());
        } else if (type == "procedural_texture") {
            const nlohmann::json* algorithm = find_member(value, "algorithm");
            if (algorithm == nullptr)
                raise<std::runtime_error>(k_source, errors::k_no_algorithm_line, errors::k_no_algorithm + name);
            // The algorithm word is resolved as an argument, thus before the call: an unknown word
            // throws without a texture having been created.
            image = m_scene->get_asset_manager()->create_procedural_texture(
                name, procedural_algorithm(algorithm->get<std::string>()));
            // The name is copied into the closure and resolved only after the loop. Capturing
            // `this` is fine because the list is local and runs before this method returns.
            if (const nlohmann::json* source = find_member(value, "src_image"))
                source_lookups.emplace_back([this, source_name = source->get<std::string>(), image] {
                    image->as_procedural_texture()->set_src_image(find_or_throw(m_images, source_name));
                });
            // The bounds are those of std::int64_t itself, so only values that do not fit are
            // refused: 9223372036854775808 throws instead of wrapping to a negative key. A
            // fraction is cut, so 2.9 becomes 2.
            if (const nlohmann::json* sort = find_member(value, "sort"))
                if (auto concrete = std::dynamic_pointer_cast<assets::procedural_texture>(image))
                    concrete->set_order_key(config_reading::read_bounded_64(*sort, "sort", name,
                                                                            std::numeric_limits<std::int64_t>::min(),
                                                                            std::numeric_limits<std::int64_t>::max()));
        } else if (type == "cubemap") {
            image = manager->create_image(name, image_type::cubemap);
            auto cube = image->as_cubemap();
            // The filtering has no setter of the interface; it applies from
            // the cubemap's next load on.
            if (const nlohmann::json* filter = find_member(value, "filter"))
                if (const auto* mode = lookup(config_reading::k_filtering_words, filter->get<std::string>()))
                    if (auto concrete = std::dynamic_pointer_cast<assets::cubemap>(image))
                        concrete->set_filtering(*mode);
            const nlohmann::json* file = find_member(value, "file_name");
            if (file == nullptr)
                raise<std::runtime_error>(k_source, errors::k_no_ktx_file_line, errors::k_no_ktx_file + name);
            auto resource = manager->create_resource(file->get<std::string>());
            // Queued after the filtering has been set, so the load already works with it.
            m_deferred_actions.emplace_back([cube, resource] { cube->load_resource(resource); });
        } else if (type == "lut") {
            image = manager->create_image(name, image_type::lut);
            auto lut = image->as_weighted_lut();
            // The file is optional here, unlike for textures and cubemaps: without it no load is
            // queued, and the weight is still applied.
            if (const nlohmann::json* file = find_member(value, "file_name")) {
                auto resource = manager->create_resource(file->get<std::string>());
                m_deferred_actions.emplace_back([lut, resource] { lut->load_resource(resource); });
            }
            if (const nlohmann::json* weight = find_member(value, "weight"))
                lut->set_weight(weight->get<float>());
        } else if (type == "text_texture") {
            image = manager->create_image(name, image_type::text_texture);
            auto text = image->as_text_texture();
            const nlohmann::json* font = find_member(value, "font");
            const std::string font_path = font != nullptr ? font->get<std::string>() : std::string();
            // The full range of std::int32_t, so read_bounded only refuses what the type cannot
            // hold: a width of 3000000000 throws.
            constexpr std::int32_t lowest = std::numeric_limits<std::int32_t>::min();
            constexpr std::int32_t highest = std::numeric_limits<std::int32_t>::max();
            if (const nlohmann::json* width = find_member(value, "width"))
                text->set_width(config_reading::read_bounded(*width, "width", name, lowest, highest));
            if (const nlohmann::json* height = find_member(value, "height"))
                text->set_height(config_reading::read_bounded(*height, "height", name, lowest, highest));
            if (const nlohmann::json* words = find_member(value, "text"))
                text->set_text(words->get<std::string>());
            // Without a font the resource has no path and the deferred load
            // finds nothing new to take.
            auto resource = manager->create_resource(font_path);
            // Size and text are set by now, before the load can run.
            m_deferred_actions.emplace_back([text, resource] { text->load_resource(resource); });
        } else {
            // The report carries the unknown type word, not the name of the image.
            raise<std::runtime_error>(k_source, errors::k_bad_type_line, errors::k_bad_type + type);
        }

        config_reading::mark_serializable(image);
        // Entered only once its branch has finished, so an image whose reading throws is never
        // found by name.
        m_images.emplace(name, image);
    }

    // With m_images complete, "a" may name "b" as its source although "a" was read first. A name
    // that is not in the map fails in find_or_throw.
    for (const auto& lookup_source : source_lookups)
        lookup_source();
}

} // namespace zvl
