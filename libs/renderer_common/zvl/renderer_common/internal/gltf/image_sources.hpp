#pragma once

#include "zvl/renderer_common/internal/gltf/tally.hpp"

#include <tiny_gltf.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

namespace zvl::gltf {

// The images one parse has decoded, by the bytes they were decoded from:
// images whose sources hold the same bytes (one buffer view, views over the
// same bytes, or the same file) are decoded once, and the model's pixels
// are bounded over its distinct sources.
class image_sources {
public:
    explicit image_sources(import_tally& tally) : m_tally(tally) {}

    // What share and add file the bytes under, computed once per image.
    static std::size_t key_of(std::span<const std::uint8_t> bytes);
    // The earlier image decoded from the same bytes; the image `index` is
    // then taken as that image's copy.
    std::optional<int> share(int index, std::span<const std::uint8_t> bytes, std::size_t key);
    // Whether a decode of `pixels` more stays within the model's limit.
    bool fits(std::size_t pixels) const;
    // Records the decode of image `index`. Bytes that stay in the model's
    // buffers while it is parsed (`kept`) are compared in place; others are
    // copied.
    void add(int index, std::span<const std::uint8_t> bytes, std::size_t key, bool kept, std::size_t pixels);
    // Points every texture whose image is a copy at the image that holds the
    // pixels (the copies hold none).
    void share_textures(tinygltf::Model& model) const;

private:
    struct source {
        std::span<const std::uint8_t> kept;
        std::vector<std::uint8_t> copy;
        int image = -1;
        std::span<const std::uint8_t> bytes() const { return copy.empty() ? kept : std::span(copy); }
    };

    import_tally& m_tally;
    std::vector<source> m_sources;
    std::unordered_multimap<std::size_t, std::size_t> m_by_hash; // hash of the bytes -> position in m_sources
    std::unordered_map<int, int> m_copies;                       // image -> image holding its pixels
};

} // namespace zvl::gltf
