// Font bytes from effect content, drawn as a text texture draws them: a
// line with accents, a dash and an emoji, and two ASCII lines with kerned
// pairs, into small coverage buffers. "stbtt_InitFont failed" for a font,
// "glyph <index> of the font cannot be read" and outlines that take too
// much work are refusals; anything else escaping is a fault.
#include <zvl/scene/internal/assets/images/text/text_rendering.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace {

bool refusal(std::string_view text)
{
    return text == "stbtt_InitFont failed" || text == "the glyph outlines of the text take too much work to draw" ||
           (text.starts_with("glyph ") && text.ends_with(" of the font cannot be read"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> font(data, size);
    static const struct {
        const char* text;
        int alignment;
    } draws[] = {
        {"\xC3\xA9t\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x98\x80", 0}, // "été — 😀"
        {"AVAWAY To\nfi 0123", -1},
    };
    constexpr std::int32_t width = 64;
    constexpr std::int32_t height = 32;
    std::vector<std::uint8_t> pixels(width * height);
    for (const auto& draw : draws) {
        try {
            zvl::text::render_text(font, draw.text, pixels, width, height, draw.alignment);
        } catch (const std::runtime_error& e) {
            if (!refusal(e.what()))
                __builtin_trap();
        }
    }
    return 0;
}
