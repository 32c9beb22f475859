#pragma once

#include "zvl/js_engine/js_binder.hpp"

#include <cstdint>
#include <utility>
#include <vector>

namespace zvl {

// Registration blocks of the asset classes: the asset manager, resources,
// the camera, and the image kinds scripts reach through Image's casts.
void register_asset_manager(js::bind::module& target);
void register_resource(js::bind::module& target);
void register_camera(js::bind::module& target);
void register_attachment(js::bind::module& target);
void register_cubemap(js::bind::module& target);
void register_image(js::bind::module& target);
void register_procedural_texture(js::bind::module& target);
void register_camera_composer(js::bind::module& target);
void register_text_texture(js::bind::module& target);
void register_camera_texture(js::bind::module& target);
void register_texture(js::bind::module& target);

} // namespace zvl

namespace zvl::js::bind {

// Admits a descriptor that a script hands over in place of a file name: it
// must name a regular file of the effect's folders or of a resource folder
// (the context's resource context decides which folders are the
// effect's). Throws std::invalid_argument otherwise; reads nothing.
void check_script_descriptor(context& ctx, int fd);

// The row of a member whose first argument is a descriptor. Every argument
// is converted once, so the number admitted is the number the member gets
// (a script's valueOf cannot answer twice).
template <auto F>
value descriptor_row(context& ctx, const object&, object& self, const std::vector<value>& args) noexcept
{
    using traits = callable<decltype(F)>;
    using params = typename traits::params;
    try {
        auto receiver = read_receiver<typename traits::owner>(self);
        auto indices = []<class... A>(type_list<A...>) { return std::index_sequence_for<A...>{}; };
        return call_converted<void>(ctx, args, params{}, indices(params{}), [&](std::int32_t fd, auto... rest) {
            check_script_descriptor(ctx, fd);
            (receiver.get()->*F)(fd, rest...);
        });
    } catch (...) {
        return guard_failure(ctx);
    }
}

} // namespace zvl::js::bind
