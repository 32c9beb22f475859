/*
 * Binds the image kinds that hold or produce texture content: Texture, Cubemap, CameraTexture and
 * TextTexture. Each class has an asImage row, which lets a script pass the object on where an
 * Image is wanted. None of them has a create row here. Rows go through fwrapper, apart from
 * Texture's loadByFd, whose descriptor has to be admitted before the texture sees it.
 */
#include "zvl/js_engine/internal/api/asset_classes.hpp"

#include <zvl/interfaces/camera_texture.hpp>
#include <zvl/interfaces/cubemap.hpp>
#include <zvl/interfaces/text_texture.hpp>
#include <zvl/interfaces/texture.hpp>

namespace zvl {

using js::bind::fwrapper;

void register_texture(js::bind::module& target)
{
    using interfaces::texture;

    // loadByFd uses descriptor_row, which converts all arguments once, passes the descriptor to
    // check_script_descriptor and only then calls load_by_fd. If the check throws, the texture is
    // not called and the script gets the result of guard_failure. A plain fwrapper row would leave
    // out that check.
    js::bind::class_registrar<texture>(target, "Texture")
        .method("load", fwrapper<&texture::load>{})
        .method("loadResource", fwrapper<&texture::load_resource>{})
        .method("loadByFd", &js::bind::descriptor_row<&texture::load_by_fd>)
        .method("asImage", fwrapper<&texture::as_image>{})
        .method("getWidth", fwrapper<&texture::get_width>{})
        .method("getHeight", fwrapper<&texture::get_height>{})
        .method("getLayers", fwrapper<&texture::get_layers>{})
        .method("setMips", fwrapper<&texture::set_mips>{})
        .method("hasMips", fwrapper<&texture::has_mips>{})
        .method("setTiling", fwrapper<&texture::set_tiling>{})
        .method("getTiling", fwrapper<&texture::get_tiling>{})
        .method("setFiltering", fwrapper<&texture::set_filtering>{})
        .method("getFilteringMode", fwrapper<&texture::get_filtering_mode>{})
        .method("getFileName", fwrapper<&texture::get_file_name>{});
}

void register_cubemap(js::bind::module& target)
{
    using interfaces::cubemap;

    js::bind::class_registrar<cubemap>(target, "Cubemap")
        .method("asImage", fwrapper<&cubemap::as_image>{})
        .method("loadResource", fwrapper<&cubemap::load_resource>{})
        .method("load", fwrapper<&cubemap::load>{});
}

void register_camera_texture(js::bind::module& target)
{
    using interfaces::camera_texture;

    // The CameraTextureFormat enum gives scripts the names for the format numbers, such as UV for
    // 3.
    js::bind::class_registrar<camera_texture>(target, "CameraTexture")
        .method("asImage", fwrapper<&camera_texture::as_image>{})
        .method("getFormat", fwrapper<&camera_texture::get_format>{})
        .method("setFormat", fwrapper<&camera_texture::set_format>{});
}

void register_text_texture(js::bind::module& target)
{
    using interfaces::text_texture;

    // Width and height can be set here, whereas Texture offers only the reading rows for them.
    js::bind::class_registrar<text_texture>(target, "TextTexture")
        .method("asImage", fwrapper<&text_texture::as_image>{})
        .method("getWidth", fwrapper<&text_texture::get_width>{})
        .method("getHeight", fwrapper<&text_texture::get_height>{})
        .method("setWidth", fwrapper<&text_texture::set_width>{})
        .method("setHeight", fwrapper<&text_texture::set_height>{})
        .method("setText", fwrapper<&text_texture::set_text>{})
        .method("getText", fwrapper<&text_texture::get_text>{})
        .method("setFont", fwrapper<&text_texture::set_font>{})
        .method("loadResource", fwrapper<&text_texture::load_resource>{})
        .method("getFont", fwrapper<&text_texture::get_font>{});
}

} // namespace zvl
