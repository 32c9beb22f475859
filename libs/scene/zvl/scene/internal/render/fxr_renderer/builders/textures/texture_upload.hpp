#pragma once

#include <zvl/fxr/device_account.hpp>
#include <zvl/types/data_t.hpp>

#include <cstdint>
#include <string>

namespace zvl {

// A texture's description and contents as image assets hand them to the
// render engine.
struct texture_upload {
    std::string name;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t depth = 1;
    std::uint32_t layers = 1;
    std::uint32_t texture_type = 0; // 2: a cubemap (six faces); other values one face
    std::uint32_t format = 0;       // zvl::interfaces::pixel_format_type of raw pixels
    std::int32_t filtering = 0;     // 0 nearest, 1 linear, 2 linear with linear mipmap filtering
    std::uint8_t tiling = 0;        // 0 clamp to edge, other values repeat
    bool mips = false;
    bool is_container = false;    // `data` is a whole KTX or KTX2 file
    data_t data;                  // empty when only the sampler state changes
    std::uint64_t row_stride = 0; // bytes per source row; 0: rows tightly packed
    // Whose the contents are: the effect's content (charged to its device
    // account, refused past it), the library's own (a placeholder pixel:
    // counted, never refused), or the host's (a camera frame or its mask,
    // sized by the host's frames: not counted).
    fxr::charge_kind charge = fxr::charge_kind::content;
    // The bytes the upload's source holds in the effect's device account (an
    // image resource's decoded pixels), which the texture's copy stands for
    // once the source goes: left out of the others when the upload is
    // checked. Borrowed for the call.
    const fxr::device_hold* source_hold = nullptr;
};

} // namespace zvl
