/*
 * Binds the native camera composer interface to the script class "CameraComposer". Scripts mostly
 * write through it: the background image and video are the only things with a getter row.
 */
#include "zvl/js_engine/internal/api/asset_classes.hpp"

#include <zvl/interfaces/camera_composer.hpp>

namespace zvl {

void register_camera_composer(js::bind::module& target)
{
    using interfaces::camera_composer;
    using js::bind::fwrapper;

    // The two "ByFd" rows pass the address of a `descriptor_row` function instead of an `fwrapper`
    // object, so keep that form when changing them. The video has no setter row other than its
    // "ByFd" one. `setTransparencyFactor` drops the "bg" that the native name carries.
    js::bind::class_registrar<camera_composer>(target, "CameraComposer")
        .method("getBackgroundImage", fwrapper<&camera_composer::get_background_image>{})
        .method("getBackgroundVideo", fwrapper<&camera_composer::get_background_video>{})
        .method("setBackgroundImage", fwrapper<&camera_composer::set_background_image>{})
        .method("setBackgroundImageByFd", &js::bind::descriptor_row<&camera_composer::set_background_image_by_fd>)
        .method("setBackgroundVideoByFd", &js::bind::descriptor_row<&camera_composer::set_background_video_by_fd>)
        .method("enableBlur", fwrapper<&camera_composer::enable_blur>{})
        .method("setBlurRadius", fwrapper<&camera_composer::set_blur_radius>{})
        .method("setTransparencyFactor", fwrapper<&camera_composer::set_bg_transparency_factor>{})
        .method("setRotation", fwrapper<&camera_composer::set_rotation>{})
        .method("setScale", fwrapper<&camera_composer::set_scale>{})
        .method("setBackgroundColor", fwrapper<&camera_composer::set_background_color>{})
        .method("setClearColor", fwrapper<&camera_composer::set_clear_color>{})
        .method("setContentMode", fwrapper<&camera_composer::set_content_mode>{})
        .method("enableFilter", fwrapper<&camera_composer::enable_filter>{});
}

} // namespace zvl
