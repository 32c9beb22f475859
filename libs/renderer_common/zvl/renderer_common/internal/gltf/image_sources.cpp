/*
 * Finds images whose bytes were already decoded and remembers which image holds their pixels. The
 * calls build on one another: key_of hashes the bytes, share looks for an equal source, and on a
 * miss fits checks the pixel budget and add files the new source under the same key. Once the
 * copies are known, share_textures redirects the model's textures to the decoded images.
 */
#include "zvl/renderer_common/internal/gltf/image_sources.hpp"

#include "zvl/renderer_common/internal/gltf/limits.hpp"

#include <algorithm>
#include <functional>
#include <string_view>

namespace zvl::gltf {

std::size_t image_sources::key_of(std::span<const std::uint8_t> bytes)
{
    return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::optional<int> image_sources::share(int index, std::span<const std::uint8_t> bytes, std::size_t key)
{
    const auto [first, last] = m_by_hash.equal_range(key);
    for (auto it = first; it != last; ++it) {
        const source& s = m_sources[it->second];
        // Different bytes can have the same hash, so the full comparison decides. A copy is not
        // filed as a source, so it points straight at a decoded image.
        if (std::ranges::equal(s.bytes(), bytes)) {
            m_copies[index] = s.image;
            return s.image;
        }
    }
    return std::nullopt;
}

bool image_sources::fits(std::size_t pixels) const
{
    // Subtracting from the limit cannot overflow as long as the total stays within it. After four
    // 4096 x 4096 images the remainder is 0.
    return pixels <= limits::model_image_pixels - m_tally.image_pixels;
}

void image_sources::add(int index, std::span<const std::uint8_t> bytes, std::size_t key, bool kept, std::size_t pixels)
{
    source s;
    s.image = index;
    if (kept)
        s.kept = bytes;
    else
        s.copy.assign(bytes.begin(), bytes.end());
    // The size is the new source's position only until the push_back below.
    m_by_hash.emplace(key, m_sources.size());
    m_sources.push_back(std::move(s));
    ++m_tally.image_decodes;
    m_tally.image_pixels += pixels;
}

void image_sources::share_textures(tinygltf::Model& model) const
{
    if (m_copies.empty())
        return;
    for (tinygltf::Texture& texture : model.textures) {
        const auto found = m_copies.find(texture.source);
        if (found != m_copies.end())
            texture.source = found->second;
    }
}

} // namespace zvl::gltf
