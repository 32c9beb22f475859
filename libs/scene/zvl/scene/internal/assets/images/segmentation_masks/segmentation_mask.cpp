/*
 * Puts a recognizer mask on the GPU together with the numbers needed to sample it. The constructor
 * creates the parameter block and sets the texture's format before a mask arrives. A derived kind
 * then calls show, which either puts up the placeholder or hands over the mask's pixels and writes
 * its size, value, flag and transform through set_nn_parameters. The transform depends on the
 * camera image, the mask's own transformation and the effect size, so it is computed again for
 * each mask shown.
 */
#include "zvl/scene/internal/assets/images/segmentation_masks/segmentation_mask.hpp"

#include "zvl/scene/internal/assets/images/segmentation_masks/segmentation_mask_names.hpp"
#include "zvl/scene/internal/parameter.hpp"
#include "zvl/scene/internal/render/fxr_renderer/builders/parameters/parameters_block.hpp"
#include "zvl/scene/fxr_render_engine.hpp"

#include <zvl/types/full_image.hpp>
#include <zvl/types/transformation.hpp>

#include <zvl/fxr/fx_gpu.hpp>
#include "zvl/scene/internal/render/fxr_renderer/builders/textures/texture_upload.hpp"

namespace zvl::assets {

namespace {

constexpr std::uint32_t k_r8 = static_cast<std::uint32_t>(interfaces::pixel_format_type::r8);

interfaces::mat4x4 identity()
{
    interfaces::mat4x4 m;
    m.m[0] = m.m[5] = m.m[10] = m.m[15] = 1.f;
    return m;
}

} // namespace

segmentation_mask::segmentation_mask(std::string name, fxr_render_engine* engine,
                                     interfaces::segmentation_mask_type type)
    : image(std::move(name), engine, true), m_mask_type(type)
{
    m_parameters = std::make_shared<parameters_block>(get_name() + "_nn_parameters", *engine);
    // The parameters are named after the mask type, the block after the image. This lookup throws
    // for a value outside the types, so construction fails there.
    const std::string mask_name = segmentation_mask_type_to_name(type);
    m_transform = make_parameter(mask_name + "_nn_transform");
    m_transform->set_mat4x4(identity());
    m_meta = make_parameter(mask_name + "_nn_meta");
    m_meta->set_vector4({0.f, 0.f, 0.f, 0.f});
    m_parameters->add_parameter(m_transform);
    m_parameters->add_parameter(m_meta);

    texture_upload settings;
    settings.name = get_name();
    settings.format = k_r8;
    settings.filtering = static_cast<std::int32_t>(interfaces::texture_filtering_mode::linear);
    engine->update_texture(static_cast<std::uint32_t>(get_texture_handle()), settings);
}

segmentation_mask::~segmentation_mask() = default;

void segmentation_mask::upload_placeholder()
{
    if (get_texture_handle() == k_no_texture)
        return;
    // Static because the upload below only borrows its address; a plain local would be gone once
    // this function returns.
    static constexpr std::uint8_t k_hidden = 0;
    texture_upload upload;
    upload.name = get_name();
    upload.width = 1;
    upload.height = 1;
    upload.format = k_r8;
    upload.filtering = static_cast<std::int32_t>(interfaces::texture_filtering_mode::point);
    upload.data = data_t::create_non_owning(&k_hidden, 1);
    // Uploaded every frame without a mask: never refused, whatever the
    // effect holds.
    upload.charge = fxr::charge_kind::library;
    render_engine()->update_texture(static_cast<std::uint32_t>(get_texture_handle()), upload);
}

interfaces::mat4x4 segmentation_mask::compute_nn_transform(const full_image_t& camera,
                                                           const transformation& mask_transform,
                                                           std::uint32_t mask_width, std::uint32_t mask_height,
                                                           extent effect_size)
{
    // A render engine made with an empty size must not stop the frame.
    const std::uint32_t effect_width = effect_size.width == 0 ? 1 : effect_size.width;
    const std::uint32_t effect_height = effect_size.height == 0 ? 1 : effect_size.height;

    const pixel_rect& roi = camera.full_roi;
    // The crop keeps the camera region's full height and takes the effect's aspect ratio. A
    // 1280x720 region at x 0 with a 720x1280 effect gives 720 * 720 / 1280 = 405 pixels of width,
    // starting at 640 - 202 = 438. The product is taken in 64 bits because it can overflow 32.
    const auto crop_width = static_cast<std::uint32_t>(
        static_cast<std::uint64_t>(static_cast<std::uint32_t>(roi.height)) * effect_width / effect_height);
    const pixel_rect crop{roi.x + roi.width / 2 - static_cast<std::int32_t>(crop_width / 2), roi.y,
                          static_cast<std::int32_t>(crop_width), roi.height};
    const transformation to_crop(roi, crop, transformation::deg_0, false, false);
    const transformation to_clip(crop, pixel_rect{-1, -1, 2, 2}, transformation::deg_0, false, true);

    transformation::mat_t video = camera.camera_transform.get_mat();
    video[2] *= 2.f;
    video[5] *= 2.f;

    // Read from left to right: mask pixels to camera pixels, into the crop, to the clip square,
    // then through the camera transform. The inverse therefore leads from a screen position back
    // to a mask pixel.
    const transformation to_screen = mask_transform.inverse() >> to_crop >> to_clip >> transformation(video);
    const transformation from_screen = to_screen.inverse();
    // An affine map is fixed by where it takes the origin and the two unit points: p10 - p00 is
    // the x column, p01 - p00 the y column and p00 the offset.
    const point2d p00 = from_screen * point2d{0.f, 0.f};
    const point2d p10 = from_screen * point2d{1.f, 0.f};
    const point2d p01 = from_screen * point2d{0.f, 1.f};

    const float scale = static_cast<float>(crop_width) / static_cast<float>(roi.width);
    const auto mw = static_cast<float>(mask_width);
    const auto mh = static_cast<float>(mask_height);
    interfaces::mat4x4 m;
    // Dividing by the mask size turns mask pixels into texture coordinates: an offset of 64 in a
    // mask 256 wide becomes 0.25. Only the x column is scaled, as the crop differs from the region
    // in width but not in height.
    m.m[0] = scale * (p10.x - p00.x) / mw;
    m.m[1] = (p01.x - p00.x) / mw;
    m.m[2] = p00.x / mw;
    m.m[4] = scale * (p10.y - p00.y) / mh;
    m.m[5] = (p01.y - p00.y) / mh;
    m.m[6] = p00.y / mh;
    m.m[10] = 1.f;
    m.m[15] = 1.f;
    return m;
}

void segmentation_mask::set_nn_parameters(const mask_view& mask, const interfaces::mat4x4& transform)
{
    m_meta->set_vector4({static_cast<float>(mask.width), static_cast<float>(mask.height),
                         static_cast<float>(mask.value), mask.flag ? 1.f : 0.f});
    m_transform->set_mat4x4(transform);
}

void segmentation_mask::show(const full_image_t& camera, const mask_view* mask)
{
    // Returns before the parameters are written, so the size, value, flag and transform stay those
    // of the last mask shown.
    if (mask == nullptr) {
        upload_placeholder();
        return;
    }
    m_mask_width = mask->width;
    m_mask_height = mask->height;
    if (get_texture_handle() != k_no_texture) {
        const auto handle = static_cast<std::uint32_t>(get_texture_handle());
        if (mask->bytes != nullptr) {
            texture_upload upload;
            upload.width = mask->width;
            upload.height = mask->height;
            upload.format = k_r8;
            upload.data = data_t::create_non_owning(mask->bytes->data(), mask->bytes->size());
            upload.charge = fxr::charge_kind::host;
            render_engine()->update_texture(handle, upload);
        } else if (render_engine()->is_built() && render_engine()->backend() != nullptr) {
            // Without a built engine and a backend this step is skipped, yet the parameters below
            // are still written for the mask.
            render_engine()->backend_with_added_objects()->set_external_texture(handle, mask->gpu_texture);
        }
    }
    static const transformation k_identity;
    const transformation& mask_transform = mask->transform != nullptr ? *mask->transform : k_identity;
    set_nn_parameters(*mask, compute_nn_transform(camera, mask_transform, m_mask_width, m_mask_height,
                                                  render_engine()->effect_size()));
}

} // namespace zvl::assets
