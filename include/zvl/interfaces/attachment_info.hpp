#pragma once

#include <zvl/interfaces/asset_types.hpp>
#include <zvl/types/interfaces/value_records.hpp>

namespace zvl::interfaces {

// How a render pass treats one of its attachments: what it starts from,
// whether it keeps the result, the pixel format, the clear value and
// whether sampling the result uses mipmaps.
struct attachment_info {
    attachment_load_op load_behaviour = attachment_load_op::clear;
    attachment_store_op stored_behaviour = attachment_store_op::save;
    pixel_format_type format = pixel_format_type::rgba8;
    vec4 clear_color{0.f, 0.f, 0.f, 1.f};
    bool generate_mipmaps = false;

    friend bool operator==(const attachment_info&, const attachment_info&) = default;
};

} // namespace zvl::interfaces
