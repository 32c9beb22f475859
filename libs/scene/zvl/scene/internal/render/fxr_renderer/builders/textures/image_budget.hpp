#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace zvl {

// The bytes one effect's textures hold, bounded as a whole: every content
// upload a texture takes (a file, pixels made by code, a glTF slot, a text,
// a video frame) is charged to its texture handler, replacing what the
// handler held before, so an image reloaded any number of times holds one
// charge. A handler released before the GPU build gives its charge back;
// afterwards the back end keeps the texture, and the charge stays with it.
// Camera frames and their masks are the host's, sized by its frames, and
// are not charged. Render thread (or the loading thread before the
// activation), as the textures builder that owns it.
class image_budget {
public:
    // The default figure: two images at the per-image pixel budget
    // (image_pixel_budget(), 8192 x 8192 unless the SDK configuration says
    // otherwise) as 4-byte pixels. A model's textures may take one such
    // image (the glTF import's own bound) and a single file another, with
    // every texture of the effect besides sharing the rest; effects take a
    // few megabytes.
    static std::uint64_t default_limit();

    // A handler no texture has yet: it holds nothing.
    static constexpr std::uint32_t k_new_texture = ~std::uint32_t{0};

    explicit image_budget(std::uint64_t limit) : m_limit(limit) {}

    // Refuses, before anything is made, to let the handler hold `bytes`
    // in place of its present charge when the whole would pass the limit:
    // zvl::limit_error naming `what`, the bytes asked and the limit.
    void check(std::uint32_t handler, std::uint64_t bytes, std::string_view what) const;
    // Sets the handler's charge; check() first.
    void charge(std::uint32_t handler, std::uint64_t bytes);
    void release(std::uint32_t handler);

    std::uint64_t limit() const noexcept { return m_limit; }
    std::uint64_t charged() const noexcept { return m_charged; }
    std::uint64_t charge_of(std::uint32_t handler) const noexcept
    {
        return handler < m_by_handler.size() ? m_by_handler[handler] : 0;
    }
    // Handlers holding a charge above zero.
    std::size_t textures_charged() const noexcept { return m_textures; }

private:
    std::uint64_t m_limit;
    std::uint64_t m_charged = 0;
    std::size_t m_textures = 0;
    std::vector<std::uint64_t> m_by_handler;
};

} // namespace zvl
