/*
 * Forwards descriptor_row's check to resource_manager, which keeps that header out of
 * asset_classes.hpp.
 */
#include "zvl/js_engine/internal/api/asset_classes.hpp"

#include "zvl/utils/resource_manager.hpp"

namespace zvl::js::bind {

void check_script_descriptor(context& ctx, int fd) { resource_manager::check_effect_descriptor(fd, ctx.resources()); }

} // namespace zvl::js::bind
