/*
 * Exposes the native image and procedural texture interfaces to scripts. Both classes are built
 * the same way: a registrar on the given module, then rows pairing a script name with a native
 * member function. An image row that starts with "as" asks the native image for one of its more
 * specific forms, and a procedural texture has asImage for the way back.
 */
#include "zvl/js_engine/internal/api/asset_classes.hpp"

#include <zvl/interfaces/image.hpp>
#include <zvl/interfaces/procedural_texture.hpp>

namespace zvl {

void register_image(js::bind::module& target)
{
    using interfaces::image;
    using js::bind::fwrapper;

    // The script name getImageType differs from the native get_type, so a search for one does not
    // find the other.
    js::bind::class_registrar<image>(target, "Image")
        .method("getName", fwrapper<&image::get_name>{})
        .method("getImageType", fwrapper<&image::get_type>{})
        .method("asAttachment", fwrapper<&image::as_attachment>{})
        .method("asCubemap", fwrapper<&image::as_cubemap>{})
        .method("asSegmentationMask", fwrapper<&image::as_segmentation_mask>{})
        .method("asTexture", fwrapper<&image::as_texture>{})
        .method("asVideo", fwrapper<&image::as_video>{})
        .method("asWeightedLut", fwrapper<&image::as_weighted_lut>{})
        .method("asCameraTexture", fwrapper<&image::as_camera_texture>{})
        .method("asTextTexture", fwrapper<&image::as_text_texture>{})
        .method("asProceduralTexture", fwrapper<&image::as_procedural_texture>{});
}

void register_procedural_texture(js::bind::module& target)
{
    using interfaces::procedural_texture;
    using js::bind::fwrapper;

    // Here too the script's getAlgorithmType follows the native name, and the source image has
    // both a reading and a writing row.
    js::bind::class_registrar<procedural_texture>(target, "ProceduralTexture")
        .method("getAlgorithmType", fwrapper<&procedural_texture::get_algorithm_type>{})
        .method("asCameraComposer", fwrapper<&procedural_texture::as_camera_composer>{})
        .method("getSrcImage", fwrapper<&procedural_texture::get_src_image>{})
        .method("setSrcImage", fwrapper<&procedural_texture::set_src_image>{})
        .method("asImage", fwrapper<&procedural_texture::as_image>{});
}

} // namespace zvl
