#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zvl {

// One attachment of a render target, in the scene's numbering.
struct attachment_descriptor {
    std::string name;                    // not kept in the pass
    std::uint32_t format = 3;            // zvl::interfaces::pixel_format_type
    std::uint32_t load_op = 0;           // DONT_CARE 0, CLEAR 1, LOAD 2
    std::uint32_t store_op = 0;          // SAVE 0, DISCARD 1
    std::array<float, 4> clear_color{};  // or the clear depth in the first value
    std::uint32_t texture = 0xFFFFFFFFu; // textures-builder handler, or none
};

// A render target as the passes builder turns it into a render pass.
struct pass_descriptor {
    std::string name;
    std::uint32_t width = 0; // 0: derived from the output size
    std::uint32_t height = 0;
    float scale = 1.0f; // factor of the output size when neither is given
    std::uint32_t samples_count = 1;
    std::vector<attachment_descriptor> color_attachments;
    std::optional<attachment_descriptor> depth_attachment;
};

} // namespace zvl
