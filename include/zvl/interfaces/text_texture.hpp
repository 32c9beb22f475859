#pragma once

#include <zvl/sdk_export.h>

#include <cstdint>
#include <memory>
#include <string>

namespace zvl::interfaces {

class image;
class resource;

// UTF-8 text drawn with a TrueType or OpenType font into a single-channel
// coverage texture: word-wrapped lines scaled to fill the height, centred
// both ways. Redrawn when the text, the font or the size changes, once all
// three are set. A font that cannot be opened throws std::runtime_error
// "stbtt_InitFont failed", and one with a glyph of the text whose outline
// cannot be read throws std::runtime_error "glyph <index> of the font cannot
// be read", from the setter that triggered the redraw; the new value is kept
// and the texture keeps its previous content.
class ZVL_SDK_EXPORT text_texture {
public:
    virtual ~text_texture() = default;

    // Takes the font from a background byte resource; waits for its
    // loading to finish and rethrows its failure. A resource of the current
    // font path is not taken again. A decoded-image resource or a null one
    // throws std::invalid_argument.
    virtual void load_resource(const std::shared_ptr<resource>& resource) = 0;
    virtual std::int32_t get_width() const = 0;
    virtual std::int32_t get_height() const = 0;
    // Values of 0 or less are ignored. The width is raised to a multiple of
    // 4; both are held to the GPU's largest texture side.
    virtual void set_width(std::int32_t width) = 0;
    virtual void set_height(std::int32_t height) = 0;
    virtual void set_text(const std::string& text) = 0;
    virtual std::string get_text() const = 0;
    // A font file of the effect.
    virtual void set_font(const std::string& path) = 0;
    virtual std::string get_font() const = 0;
    virtual std::shared_ptr<image> as_image() = 0;
};

} // namespace zvl::interfaces
