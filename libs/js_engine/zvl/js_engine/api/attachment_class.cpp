/*
 * Binds the native attachment interface to the script class "Attachment", one row per method, so
 * that scripts can read and change its type, clear colour, size, filtering mode and info, or take
 * it as an image.
 */
#include "zvl/js_engine/internal/api/asset_classes.hpp"

#include <zvl/interfaces/attachment.hpp>

namespace zvl {

// Script names follow the native ones, so the pair for the type is uneven: `setType` writes and
// `getAttachmentType` reads. A new native method stays out of this class's reach for scripts until
// it gets a row here.
void register_attachment(js::bind::module& target)
{
    using interfaces::attachment;
    using js::bind::fwrapper;

    // The format getter has no row: scripts read the format from the info.
    js::bind::class_registrar<attachment>(target, "Attachment")
        .method("asImage", fwrapper<&attachment::as_image>{})
        .method("setType", fwrapper<&attachment::set_type>{})
        .method("getAttachmentType", fwrapper<&attachment::get_attachment_type>{})
        .method("setClearColor", fwrapper<&attachment::set_clear_color>{})
        .method("getClearColor", fwrapper<&attachment::get_clear_color>{})
        .method("setWidth", fwrapper<&attachment::set_width>{})
        .method("getWidth", fwrapper<&attachment::get_width>{})
        .method("setHeight", fwrapper<&attachment::set_height>{})
        .method("getHeight", fwrapper<&attachment::get_height>{})
        .method("getInfo", fwrapper<&attachment::get_info>{})
        .method("setInfo", fwrapper<&attachment::set_info>{})
        .method("setFilteringMode", fwrapper<&attachment::set_filtering_mode>{})
        .method("getFilteringMode", fwrapper<&attachment::get_filtering_mode>{})
        .method("setFormat", fwrapper<&attachment::set_format>{});
}

} // namespace zvl
