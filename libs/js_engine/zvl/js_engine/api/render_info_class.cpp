#include "zvl/js_engine/internal/api/script_classes.hpp"

#include <zvl/interfaces/render_info.hpp>

namespace zvl {

// Scripts never hold a RenderInfo: its functions are called on the class
// object and read no receiver.
void register_render_info(js::bind::module& target)
{
    using interfaces::render_info;
    using js::bind::fwrapper;

    js::bind::class_registrar<render_info>(target, "RenderInfo")
        .method("getZorVersion", fwrapper<&render_info::get_zor_version>{})
        .method("getPlatform", fwrapper<&render_info::get_platform>{})
        .method("getEngineVersion", fwrapper<&render_info::get_engine_version>{});
}

} // namespace zvl
