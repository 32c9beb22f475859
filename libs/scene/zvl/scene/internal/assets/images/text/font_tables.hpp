#pragma once

#include <cstdint>
#include <span>

namespace zvl::text {

// Whether every offset stb_truetype trusts in a font at offset 0 of the
// bytes stays inside them: the table directory, the metrics of hhea, maxp
// and hmtx, the character map subtable the font would be read with, loca
// against glyf, and the pair list of a kern table. Font files come from
// effect content, so nothing of them is believed before this says yes.
// Glyph outlines, CFF data and GPOS are not walked.
bool font_tables_sound(std::span<const std::uint8_t> font);

} // namespace zvl::text
