#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace zvl {

// The bytes of a texture file (".ktx", ".ktx2", or an image) that an effect
// names. Effect content is untrusted, so the name resolves only through the
// resource manager's confined lookup: inside the effect folder and the
// registered resource folders. The GPU back end takes the bytes; it never
// reads files itself. Throws std::invalid_argument for a name that leaves
// its folder and the resource manager's not-found error for a missing one.
std::vector<std::uint8_t> read_effect_texture_file(std::string_view effect_folder, std::string_view name);

} // namespace zvl
