#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace zvl {

class image_budget;

// Bytes held apart from every texture (an image resource's decoded pixels),
// taken from an effect's budget by image_budget::hold and given back when
// the hold goes: from any thread, and also once the budget is gone (the
// hold's link to it is weak). An empty hold holds nothing.
class image_hold {
public:
    image_hold() = default;
    ~image_hold();
    image_hold(image_hold&& other) noexcept;
    image_hold& operator=(image_hold&& other) noexcept;
    image_hold(const image_hold&) = delete;
    image_hold& operator=(const image_hold&) = delete;

    std::uint64_t bytes() const noexcept { return m_bytes; }
    // Whether the bytes are held in `budget` (and it still lives).
    bool held_in(const image_budget& budget) const noexcept;

private:
    friend class image_budget;
    image_hold(std::weak_ptr<image_budget> budget, std::uint64_t bytes) noexcept
        : m_budget(std::move(budget)), m_bytes(bytes)
    {}
    void give_back() noexcept;

    std::weak_ptr<image_budget> m_budget;
    std::uint64_t m_bytes = 0;
};

// The bytes one effect's textures hold, bounded as a whole: every content
// upload a texture takes (a file, pixels made by code, a glTF slot, a text,
// a video frame) is charged to its texture handler, replacing what the
// handler held before, so an image reloaded any number of times holds one
// charge. A handler released before the GPU build gives its charge back;
// afterwards the back end keeps the texture, and the charge stays with it.
// Camera frames and their masks are the host's, sized by its frames, and
// are not charged. Decoded pixels kept apart from any texture (an image
// resource a script or the host holds) are held in the budget too, beside
// the textures' charges (image_hold). Render thread (or the loading thread
// before the activation), as the textures builder that owns it; a hold
// alone is given back from any thread.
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
    // `excused` bytes held apart are left out of the others: those of the
    // upload's own source (an image resource's pixels, which the texture's
    // copy stands for once the source goes), at most `bytes` of them.
    void check(std::uint32_t handler, std::uint64_t bytes, std::string_view what, std::uint64_t excused = 0) const;
    // Sets the handler's charge; check() first.
    void charge(std::uint32_t handler, std::uint64_t bytes);
    void release(std::uint32_t handler);

    // Checks `bytes` as check() does for a new texture and holds them
    // apart from the textures until the hold goes; past the limit,
    // zvl::limit_error naming `what` and nothing held.
    static image_hold hold(const std::shared_ptr<image_budget>& budget, std::uint64_t bytes, std::string_view what);

    std::uint64_t limit() const noexcept { return m_limit; }
    // The textures' charges and the bytes held apart.
    std::uint64_t charged() const noexcept { return m_charged + held_apart(); }
    std::uint64_t held_apart() const noexcept { return m_apart.load(std::memory_order_acquire); }
    std::uint64_t charge_of(std::uint32_t handler) const noexcept
    {
        return handler < m_by_handler.size() ? m_by_handler[handler] : 0;
    }
    // Handlers holding a charge above zero.
    std::size_t textures_charged() const noexcept { return m_textures; }

private:
    friend class image_hold;

    std::uint64_t m_limit;
    std::uint64_t m_charged = 0; // the textures' charges
    // Bytes held apart; given back from any thread.
    std::atomic<std::uint64_t> m_apart{0};
    std::size_t m_textures = 0;
    std::vector<std::uint64_t> m_by_handler;
};

} // namespace zvl
