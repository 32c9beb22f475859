#pragma once

#include <cstdint>
#include <vector>

namespace zvl::fxr {

// One step of a frame, five words. A frame is a list of them executed in
// order; it begins a pass before any draw or copy, and the pass begun last
// is the frame's result.
//   type 0, begin pass: b = pass position, c = 0xFFFFFFFF.
//   type 1, draw: a = shader, b = drawable, c = draw id (fxr_DrawID),
//           d = instance count (0: one non-instanced draw).
//   type 2, copy the current pass's colour into pass b, c = 0xFFFFFFFF.
//   type 3, set texture: sampler b of shader a samples texture c for the
//           rest of the frame (per-draw textures of pipelines shared by
//           several draws, such as each skinned model's bones).
//   type 4, sampler filter: sampler b of shader a reads the texel nearest
//           to each sample position when c = 1, and filters as its
//           texture does when c = 0, from then on. A draw whose sample
//           positions fall on texel centres reads the same values either
//           way; software rasterisers take the nearest texel for much
//           less than a filtered sample.
struct render_command {
    std::uint32_t type = 0;
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    std::uint32_t c = 0;
    std::uint32_t d = 0;

    friend bool operator==(const render_command&, const render_command&) = default;
};

enum render_command_type : std::uint32_t {
    begin_pass = 0,
    draw = 1,
    copy_pass = 2,
    set_texture = 3,
    sampler_filter = 4,
};

using render_commands = std::vector<render_command>;

} // namespace zvl::fxr
