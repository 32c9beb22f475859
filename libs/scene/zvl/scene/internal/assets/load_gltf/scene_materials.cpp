/*
 * Turns glTF material records into scene materials in steps that build on each other.
 * add_default_slots fills in missing texture slots and, for transmissive records, makes a shared
 * background attachment. upload_slot_images then gives the textures their images and files these
 * in the destination's map as "<record>_<slot>". make_default_material makes no images itself: it
 * looks them up in that map by the same names. A name absent from the map leaves its sampler
 * without an image, so the order of the calls matters.
 */
#include "zvl/scene/internal/assets/load_gltf/scene_materials.hpp"

#include "zvl/scene/asset_manager.hpp"
#include "zvl/scene/internal/assets/images/texture.hpp"
#include "zvl/scene/internal/scene_errors.hpp"
#include "zvl/scene/internal/parameter.hpp"

#include <zvl/interfaces/attachment.hpp>
#include <zvl/interfaces/material.hpp>
#include <zvl/interfaces/render_target.hpp>
#include <zvl/utils/errors.hpp>

#include <algorithm>

namespace zvl::gltf_scene {

namespace {

using gltf::material_type;

constexpr const char* k_background_image = "zvl_transmission_background";
// The name the attachment image is created under; the map files the same image under
// k_background_image.
constexpr const char* k_background_attachment = "transmission_background";
constexpr const char* k_background_target = "zvl_transmission_bg";

// Indexed by the numeric value of material_type, so the order here must follow the enum.
// make_default_material refuses a value past the end before it indexes.
constexpr const char* k_shader_paths[] = {
    "$resources$/zvl_shaders/zvl/lib/gltf",
    "$resources$/zvl_shaders/zvl/lib/gltf_spec_gloss",
    "$resources$/zvl_shaders/zvl/lib/gltf_transmissive",
};
// Goes on the vertex path only: with physics, the first type pairs the vertex shader
// "gltf_physics" with the fragment shader "gltf".
constexpr const char* k_physics_suffix = "_physics";

// Which types bind a sampler.
constexpr unsigned k_metallic = 1u << 0;
constexpr unsigned k_spec_gloss = 1u << 1;
constexpr unsigned k_transmissive = 1u << 2;
constexpr unsigned k_every_type = k_metallic | k_spec_gloss | k_transmissive;

// One sampler of the glTF shaders and where its image comes from. `types` is a mask of the bits
// above, and a material gets the binding only when the bit of its own type is set.
struct sampler_binding {
    const char* sampler;
    const char* image; // a slot of the record when slot is set, else a name in the images map; null: no image
    bool slot;
    unsigned types;
};

// In binding order: the shaders number their samplers in this order.
constexpr sampler_binding k_bindings[] = {
    {"diffuse", "diffuse", true, k_spec_gloss},
    {"spec_gloss", "spec_gloss", true, k_spec_gloss},
    {"base_color", "base_color", true, k_metallic | k_transmissive},
    {"metallic_roughness", "metallic_roughness", true, k_metallic | k_transmissive},
    {"normal", "normal", true, k_every_type},
    {"tex_ibl_diff", "ibl_diff.ktx", false, k_every_type},
    {"tex_ibl_spec", "ibl_spec.ktx", false, k_every_type},
    {"zvl_BONES", nullptr, false, k_every_type},
    {"emissive", "emissive", true, k_every_type},
    {"transmissive", "transmissive", true, k_transmissive},
    {"background", k_background_image, false, k_transmissive},
};

constexpr float k_spec_aa_strength = 0.5f;

// Enum value n becomes bit n, so value 2 gives 4, which is k_transmissive. The masks above are
// right only while they keep the enum's order.
unsigned type_bit(material_type type) { return 1u << static_cast<unsigned>(type); }

// A slot the record already has stays untouched. Each default is a texture object of its own, so
// upload_slot_images, which shares by address, makes a separate image for it.
void add_slot(gltf::material_record& record, const char* key)
{
    if (!record.textures.contains(key))
        record.textures.emplace(key, std::make_shared<const gltf::texture_record>(gltf::default_slot(key)));
}

void add_background(const gltf_destination& d)
{
    // Runs for each transmissive record, but the first run leaves the image in the map and later
    // ones stop here. The image alone decides, because the render target is entered in the same
    // run.
    if (d.images.contains(k_background_image))
        return;
    std::shared_ptr<interfaces::image> image =
        d.assets.create_image(k_background_attachment, interfaces::image_type::attachment);
    const std::shared_ptr<interfaces::attachment> attachment = image->as_attachment();
    attachment->set_type(interfaces::attachment_type::color);
    interfaces::attachment_info info;
    info.load_behaviour = interfaces::attachment_load_op::dont_care;
    info.stored_behaviour = interfaces::attachment_store_op::save;
    info.format = interfaces::pixel_format_type::rgba8;
    info.clear_color = {0.f, 0.f, 0.f, 1.f};
    info.generate_mipmaps = true;
    attachment->set_info(info);
    // Trilinear filtering blends between mip levels, so it relies on generate_mipmaps being set
    // above.
    attachment->set_filtering_mode(interfaces::texture_filtering_mode::trilinear);
    d.images.emplace(k_background_image, image);
    const std::shared_ptr<interfaces::render_target> target = d.assets.create_render_target(k_background_target);
    target->add_attachment(image);
    d.render_targets.emplace(k_background_target, target);
}

std::shared_ptr<interfaces::image> find_image(const gltf_destination& d, const std::string& name)
{
    const auto found = d.images.find(name);
    return found == d.images.end() ? nullptr : found->second;
}

// Doubles as the check of the component count: 3, or any other count without a format here, raises
// an error, so the size arithmetic in upload_slot_images only meets 1, 2 or 4. The name and the
// path serve the message alone.
interfaces::pixel_format_type pixel_format(std::int32_t components, const std::string& image_name,
                                           const std::string& file_path)
{
    switch (components) {
    case 1:
        return interfaces::pixel_format_type::r8;
    case 2:
        return interfaces::pixel_format_type::rg8;
    case 4:
        return interfaces::pixel_format_type::rgba8;
    default:
        raise<std::runtime_error>(gltf_errors::source, gltf_errors::bad_components_line,
                                  format(gltf_errors::bad_components.data(), image_name.c_str(), file_path.c_str()));
    }
}

} // namespace

void add_default_slots(std::vector<gltf::material_record>& records, const gltf_destination& destination)
{
    for (gltf::material_record& record : records) {
        if (record.type != material_type::metallic_roughness) {
            add_slot(record, "diffuse");
            add_slot(record, "spec_gloss");
        } else {
            add_slot(record, "base_color");
            add_slot(record, "metallic_roughness");
        }
        add_slot(record, "normal");
        add_slot(record, "emissive");
        if (record.type == material_type::transmissive) {
            add_slot(record, "transmissive");
            // The background belongs to the destination and not to a record: it is filed without a
            // record name, and the transmissive materials made for this destination sample the
            // same image.
            add_background(destination);
        }
    }
}

// `made` is keyed by the address of a texture, so the records must stay alive while the map is in
// use. Textures are shared across records only if the same map is passed for each of them.
void upload_slot_images(const gltf::material_record& record, const gltf_destination& destination,
                        const std::string& file_path, slot_images& made)
{
    // Keys in order, so that repeated loads create and log alike.
    std::vector<const std::string*> keys;
    for (const auto& [key, slot] : record.textures)
        keys.push_back(&key);
    std::sort(keys.begin(), keys.end(), [](const std::string* a, const std::string* b) { return *a < *b; });

    for (const std::string* key : keys) {
        const std::shared_ptr<const gltf::texture_record>& shared = record.textures.at(*key);
        const gltf::texture_record& slot = *shared;
        const std::string name = record.name + "_" + *key;
        // A texture that an earlier slot uploaded is shown by this slot too,
        // whether or not its name is taken: a taken name keeps its own image
        // in the registry, while the load's materials find the shared one
        // under the name.
        const auto earlier = made.find(shared.get());
        if (earlier != made.end()) {
            destination.assets.add_image_name(name, earlier->second);
            destination.images.insert_or_assign(name, earlier->second);
            continue;
        }
        std::shared_ptr<interfaces::image> image =
            destination.assets.create_image(name, interfaces::image_type::texture);
        const auto texture = std::dynamic_pointer_cast<assets::texture>(image->as_texture());
        texture->set_mips(true);
        texture->set_tiling(false);
        texture->set_filtering(interfaces::texture_filtering_mode::linear);
        const interfaces::pixel_format_type format = pixel_format(slot.components, name, file_path);

        // A slot whose pixels do not cover its size shows its default pixel
        // instead of letting the engine read past them.
        const std::uint64_t needed =
            slot.width > 0 && slot.height > 0
                ? std::uint64_t(slot.width) * std::uint64_t(slot.height) * std::uint64_t(slot.components)
                : 0;
        const gltf::texture_record fallback = gltf::default_slot(*key);
        // A 2x2 slot of 4 components needs 16 bytes: with 12 in `pixels` the default is shown,
        // with 20 the slot itself. A side of zero or less makes `needed` 0 and selects the default
        // too; the sides are tested before the casts, which would turn a negative one into a huge
        // unsigned number.
        const gltf::texture_record& shown = needed != 0 && slot.pixels.size() >= needed ? slot : fallback;
        // Computed from the size of the picture shown and not from pixels.size(), so surplus bytes
        // in a slot are not lent.
        const std::uint64_t bytes = std::uint64_t(shown.width) * std::uint64_t(shown.height) *
                                    std::uint64_t(&shown == &slot ? slot.components : 4);
        // The bytes are lent for the call: the engine copies what it keeps.
        texture->upload_pixels(data_t::create_non_owning(shown.pixels.data(), static_cast<std::size_t>(bytes)),
                               shown.width, shown.height, format);
        destination.images.emplace(name, image);
        // From now on a slot holding the same texture pointer takes the early branch above and
        // uploads nothing.
        made.emplace(shared.get(), image);
    }
}

std::shared_ptr<interfaces::material> make_default_material(const gltf::material_record& record,
                                                            const gltf_destination& destination, bool use_physics)
{
    // Checked before it serves as an index here and as a shift count in type_bit.
    const auto type = static_cast<std::uint32_t>(record.type);
    if (type >= std::size(k_shader_paths))
        raise<std::runtime_error>(gltf_errors::source, gltf_errors::unknown_material_type_line,
                                  gltf_errors::unknown_material_type);
    const std::string fragment_path = k_shader_paths[type];
    const std::string vertex_path = use_physics ? fragment_path + k_physics_suffix : fragment_path;
    std::shared_ptr<interfaces::material> material =
        destination.assets.create_material_ext(record.name, vertex_path, fragment_path, 0, {});

    interfaces::state state;
    // "alpha" turns on blending and "mask" turns on coverage; another mode string leaves both off.
    // Depth is written in each case, for blended materials as well.
    state.blending = record.alpha_mode == "alpha" ? interfaces::blending_mode::alpha : interfaces::blending_mode::off;
    state.z_write = true;
    state.z_test = true;
    state.color_write = true;
    state.back_faces = record.double_sided;
    state.coverage = record.alpha_mode == "mask";
    material->set_state(state);

    for (const sampler_binding& b : k_bindings) {
        if ((b.types & type_bit(record.type)) == 0)
            continue;
        std::shared_ptr<interfaces::image> image;
        if (b.image != nullptr)
            image = find_image(destination, b.slot ? record.name + "_" + b.image : std::string(b.image));
        // Added even when no image was found: a sampler's position is its number in the shader, so
        // leaving one out would shift those after it. For metallic_roughness, base_color is 0,
        // normal is 2 and zvl_BONES is 5, although zvl_BONES has no image yet.
        material->add_image(b.sampler, image);
    }

    std::shared_ptr<parameter> strength = make_parameter("zvl_spec_aa_strength");
    strength->set_vector4({k_spec_aa_strength, 0.f, 0.f, 0.f});
    material->add_parameter(strength);
    return material;
}

} // namespace zvl::gltf_scene
