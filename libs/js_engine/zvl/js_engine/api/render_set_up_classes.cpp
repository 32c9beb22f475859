/*
 * Binds the script classes Layer, RenderList and RenderTarget, with which a script sets up what is
 * drawn and where. Each function opens a class_registrar for one interface and chains one row per
 * script method, pairing a script name with a native member. The pairing is not checked by the
 * compiler: a row that names the wrong member still builds. Layer and RenderList also get a create
 * row made from the factories passed in, since there is no receiver to call a member on yet.
 */
#include "zvl/js_engine/internal/api/scene_tree_classes.hpp"

#include <zvl/interfaces/image.hpp>
#include <zvl/interfaces/layer.hpp>
#include <zvl/interfaces/render_list.hpp>
#include <zvl/interfaces/render_target.hpp>

namespace zvl {

void register_layer(js::bind::module& target, const api_factories& factories)
{
    using interfaces::layer;
    using js::bind::fwrapper;

    // create is built from the factory, the other rows from members of layer. The strings are what
    // scripts call, so changing one breaks the scripts that use it even though the native side
    // still builds.
    js::bind::class_registrar<layer>(target, "Layer")
        .method("create", js::bind::make_function_method(factories.make_layer))
        .method("setName", fwrapper<&layer::set_name>{})
        .method("getName", fwrapper<&layer::get_name>{})
        .method("setActive", fwrapper<&layer::set_active>{})
        .method("isActive", fwrapper<&layer::is_active>{})
        .method("enableMorphing", fwrapper<&layer::enable_morphing>{})
        .method("isMorphingEnabled", fwrapper<&layer::is_morphing_enabled>{});
}

// A sub-geometry list that does not convert (null, a number, a text, an
// array-like object too long to read) gives a task over every sub-geometry
// rather than a failed call: the optional conversion leaves it empty.
// addTask answers undefined: scripts find their tasks through
// getTasksCount, the native index stays native.
void register_render_list(js::bind::module& target, const api_factories& factories)
{
    using interfaces::render_list;
    using js::bind::fwrapper;

    js::bind::class_registrar<render_list>(target, "RenderList")
        .method("create", js::bind::make_function_method(factories.make_render_list))
        .method("setName", fwrapper<&render_list::set_name>{})
        .method("getName", fwrapper<&render_list::get_name>{})
        .method("addTask",
                [](js::context& ctx, const js::object&, js::object& self, const std::vector<js::value>& args) {
                    // add_task goes through invoke instead of an fwrapper row, because such a row
                    // would pass the member's result on to the script.
                    js::bind::invoke<render_list>(ctx, self, args, &render_list::add_task);
                    return js::value::undefined(ctx);
                })
        .method("getTaskLayer", fwrapper<&render_list::get_task_layer>{})
        .method("getTaskTarget", fwrapper<&render_list::get_task_target>{})
        .method("getTasksCount", fwrapper<&render_list::get_tasks_count>{})
        .method("getTaskSubGeometries", fwrapper<&render_list::get_task_sub_geometries>{})
        .method("clear", fwrapper<&render_list::clear>{});
}

// This block takes no factories and declares no create row, so a script has to be given its
// RenderTarget by some other call.
void register_render_target(js::bind::module& target)
{
    using interfaces::render_target;
    using js::bind::fwrapper;

    js::bind::class_registrar<render_target>(target, "RenderTarget")
        .method("getName", fwrapper<&render_target::get_name>{})
        .method("setSamplesCount", fwrapper<&render_target::set_samples_count>{})
        .method("getSamplesCount", fwrapper<&render_target::get_samples_count>{})
        .method("setExtent", fwrapper<&render_target::set_extent>{})
        .method("getWidth", fwrapper<&render_target::get_width>{})
        .method("getHeight", fwrapper<&render_target::get_height>{})
        .method("setScale", fwrapper<&render_target::set_scale>{})
        .method("getScale", fwrapper<&render_target::get_scale>{})
        .method("addAttachment", fwrapper<&render_target::add_attachment>{})
        .method("removeAttachment", fwrapper<&render_target::remove_attachment>{})
        .method("getAttachments", fwrapper<&render_target::get_attachments>{})
        .method("requestReadPixel", fwrapper<&render_target::request_read_pixel>{});
}

} // namespace zvl
