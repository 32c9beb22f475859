#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace zvl::fxr {

// What a charge of the account holds memory for. Each use numbers its
// charges by the handler of the record they stand for (a texture, a pass, a
// vertex or index source); a new charge for the same handler replaces the
// old one, as the device replaces the object's storage.
enum class device_use : std::uint8_t {
    texture,  // a texture's storage: uploaded pixels, KTX contents, attachment textures
    pass,     // a pass's renderbuffers: attachments without a texture, multisampled storage
    vertices, // a vertex source's buffers, static and per frame
    indices,  // an index source's buffer
    uniforms, // the scene's uniform buffer (handler 0)
};
inline constexpr std::size_t k_device_uses = 5;

// Whose an allocation is, which decides how it is charged.
enum class charge_kind : std::uint8_t {
    content, // what the effect's content asks for: refused past the limit
    library, // the library's own (a placeholder pixel): counted, never refused
    host,    // the host's (camera frames and their masks, sized by its frames): not counted
};

// How one allocation is charged: the name a refusal gives it, the bytes of
// its source held apart in the account that the copy stands for (see
// device_account::check), and whose it is.
struct charge_terms {
    std::string_view what;
    std::uint64_t excused = 0;
    charge_kind kind = charge_kind::content;
};

class device_account;

// Bytes held apart from every device object (an image resource's decoded
// pixels, which a texture may copy), taken from an account by
// device_account::hold and given back when the hold goes: from any thread,
// and also once the account is gone (the hold's link to it is weak). An
// empty hold holds nothing.
class device_hold {
public:
    device_hold() = default;
    ~device_hold();
    device_hold(device_hold&& other) noexcept;
    device_hold& operator=(device_hold&& other) noexcept;
    device_hold(const device_hold&) = delete;
    device_hold& operator=(const device_hold&) = delete;

    std::uint64_t bytes() const noexcept { return m_bytes; }
    // Whether the bytes are held in `account` (and it still lives).
    bool held_in(const device_account& account) const noexcept;

private:
    friend class device_account;
    device_hold(std::weak_ptr<device_account> account, std::uint64_t bytes) noexcept
        : m_account(std::move(account)), m_bytes(bytes)
    {}
    void give_back() noexcept;

    std::weak_ptr<device_account> m_account;
    std::uint64_t m_bytes = 0;
};

// The memory one effect takes at the device, bounded as a whole: every
// allocation the back end makes for the effect (texture storage in the
// bytes its format holds, with its layers, faces and mip levels; render
// target storage with its samples; vertex, index and uniform buffers) is
// charged before it is made, and every charge the loaders make earlier from
// a file's header or a record's size uses the same figures, under the same
// handler, so the back end's charge replaces theirs. Decoded pixels kept
// apart from the device (device_hold) count too. Past the limit a charge is
// refused with zvl::limit_error and nothing is made. Geometry (vertex and
// index buffers) is bounded besides at a share of the limit: effects draw
// models of thousands of vertices, and a few files of a million synthetic
// vertices each would otherwise take the whole account in buffers no frame
// needs.
//
// Two charges are never refused: the library's own (a placeholder pixel
// uploaded every frame, say), and one no larger than what its handler
// holds already, since replacing storage by storage no larger takes nothing
// more. So an account that stands past its limit (a texture excused its
// source's bytes, below) keeps the effect drawing.
//
// Two allowances stand beside the limit. Render targets that follow the
// output are sized by the host's frames, not by the effect: their storage
// is excused up to the room the output makes (set_output), whatever the
// image budget. And an image resource's pixels may pass the limit by one
// image, as a texture taking a kept resource's pixels may: a texture
// alternating images through resources holds one while the next is made,
// as one loading files holds one while the next decodes. Nothing else
// passes the limit.
//
// Charges come from the loading thread, the render thread and whatever
// thread lets a hold go; every member takes the account's mutex, which is
// never held while the reclaimer runs.
class device_account {
public:
    // The default figure: two images at the per-image pixel budget
    // (image_pixel_budget(), 8192 x 8192 unless the SDK configuration says
    // otherwise) as 4-byte pixels. A model's textures may take one such
    // image and a single file another, with every texture, render target
    // and buffer of the effect besides sharing the rest; effects take a few
    // megabytes.
    static std::uint64_t default_limit();
    // The share of the limit geometry may hold: a quarter. At the default
    // limit that is 128 MiB, about four million vertices of a skinned
    // model, besides their indices.
    static constexpr std::uint64_t k_geometry_share = 4;
    // The room the output makes for storage that follows it: this many
    // 4-byte attachments at the output's size (set_output). At 1920 x 1080
    // that is 127 MiB.
    static constexpr std::uint64_t k_output_attachments = 16;
    // Holds that may have been dropped are reclaimed once they have grown
    // by this share of the limit since the last reclaim: an eighth, 64 MiB
    // at the default limit, one 4096 x 4096 image.
    static constexpr std::uint64_t k_reclaim_share = 8;

    explicit device_account(std::uint64_t limit);

    // The output the effect's passes follow, and so the room it makes.
    // Charges already made stand.
    void set_output(std::uint32_t width, std::uint32_t height);

    // Refuses, before anything is made, to let (use, handler) hold `bytes`
    // in place of its present charge when the whole, or the geometry,
    // would pass its limit: zvl::limit_error naming `what`, the bytes
    // asked, the others' bytes and the limit. `excused` bytes held apart
    // are left out of the others: those of the upload's own source (an
    // image resource's pixels, which the copy stands for once the source
    // goes), at most `bytes` of them. When the check would refuse while
    // bytes are held apart, the reclaimer (if any) runs once first and the
    // check is made again.
    void check(device_use use, std::uint32_t handler, std::uint64_t bytes, std::string_view what,
               std::uint64_t excused = 0);
    // check(), then sets the charge.
    void charge(device_use use, std::uint32_t handler, std::uint64_t bytes, std::string_view what,
                std::uint64_t excused = 0);
    // charge(), with the refusal naming what is charged as `kind` ("render
    // targets" for a render target's texture, say) rather than by its use;
    // storage that `follows_output` is excused up to the output's room.
    void charge_as(const char* kind, device_use use, std::uint32_t handler, std::uint64_t bytes, std::string_view what,
                   bool follows_output = false);
    // Sets the charge without a check: the library's own objects, and
    // charges put back as they were.
    void charge_unchecked(device_use use, std::uint32_t handler, std::uint64_t bytes, bool follows_output = false);
    // Charges as the terms say: checked, unchecked, or not at all.
    void charge(device_use use, std::uint32_t handler, std::uint64_t bytes, const charge_terms& terms);
    void release(device_use use, std::uint32_t handler);

    // Checks `bytes` as a new texture would be, allowed past the limit by
    // one image (half the limit given at construction), and holds them
    // apart from the device objects until the hold goes; past that,
    // zvl::limit_error naming `what` and nothing held. When the holds may
    // have grown by more than the limit's k_reclaim_share-th part since the
    // reclaimer last ran, it runs first.
    static device_hold hold(const std::shared_ptr<device_account>& account, std::uint64_t bytes, std::string_view what);

    // Called, outside the account's mutex, when a check would refuse while
    // bytes are held apart, and when holds have grown (see hold):
    // whatever keeps holds it no longer needs (a script engine holding
    // dropped resources until it collects them) gives them back. Runs on the
    // thread making the charge; not called again from inside itself.
    void set_reclaimer(std::function<void()> reclaimer);

    // The limit given at construction: what the account's allowances
    // stand beside.
    std::uint64_t limit() const noexcept { return m_base_limit; }
    std::uint64_t output_room() const;
    // Geometry's share of the limit given at construction, whatever the
    // output.
    std::uint64_t geometry_limit() const noexcept { return m_base_limit / k_geometry_share; }
    // Every charge and every hold.
    std::uint64_t charged() const;
    // The charges of one use.
    std::uint64_t charged(device_use use) const;
    std::uint64_t held_apart() const;
    std::uint64_t charge_of(device_use use, std::uint32_t handler) const;
    // Handlers of the use holding a charge above zero.
    std::size_t charges(device_use use) const;

private:
    friend class device_hold;

    struct ledger {
        std::vector<std::uint64_t> by_handler;
        std::vector<bool> follows_output;
        std::uint64_t total = 0;
        std::size_t nonzero = 0;
    };

    // How one charge is admitted besides its bytes.
    struct admission {
        std::uint64_t excused = 0;
        const char* kind = nullptr; // null: named by its use
        bool follows_output = false;
        std::uint64_t allowance = 0; // past the limit
    };

    // check() and charge(): `keep` sets the charge once admitted.
    void admit(device_use use, std::uint32_t handler, std::uint64_t bytes, std::string_view what,
               const admission& terms, bool keep);
    // Empty when (use, handler) may hold `bytes`, else the refusal's text.
    std::string refusal(device_use use, std::uint32_t handler, std::uint64_t bytes, std::string_view what,
                        const admission& terms) const;
    void set(device_use use, std::uint32_t handler, std::uint64_t bytes, bool follows_output = false);
    bool follows_output(device_use use, std::uint32_t handler) const;
    std::uint64_t held_of(device_use use, std::uint32_t handler) const;
    std::uint64_t geometry() const;
    // Runs the reclaimer, outside the mutex.
    void reclaim(const std::function<void()>& reclaimer);

    const std::uint64_t m_base_limit;
    mutable std::mutex m_mutex;
    std::uint64_t m_output_room = 0;
    ledger m_ledgers[k_device_uses];
    std::uint64_t m_charged = 0;   // every ledger's total
    std::uint64_t m_following = 0; // the charges that follow the output
    std::uint64_t m_apart = 0;   // held apart
    // The least held apart since the reclaimer last ran.
    std::uint64_t m_apart_after_reclaim = 0;
    std::function<void()> m_reclaimer;
    std::atomic<bool> m_reclaiming{false};
};

} // namespace zvl::fxr
