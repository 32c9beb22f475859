/*
 * Counts the bytes of device storage in use and refuses what would pass a limit. Storage that
 * belongs to a handler is charged in a ledger for its use; other storage is counted in m_apart and
 * given back when its device_hold goes. Checked requests pass through admit, which asks refusal
 * and, if holds are out, runs the reclaimer once and asks again. m_mutex guards the sums: held_of,
 * follows_output, geometry, refusal and set expect the caller to have it, and the reclaimer must
 * run without it, because holds given back take it.
 */
#include "zvl/fxr/device_account.hpp"

#include "zvl/fxr/device_bytes.hpp"
#include "zvl/fxr/frame_resources.hpp"
#include "zvl/fxr/internal/fxr_errors.hpp"

#include <zvl/utils/errors.hpp>
#include <zvl/utils/file_reading.hpp>
#include <zvl/utils/limit_error.hpp>

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

namespace zvl::fxr {

namespace {

// The default limit is this many image budgets, and hold divides the base limit by it to get its
// allowance.
constexpr std::uint64_t k_budget_images = 2;
constexpr std::uint64_t k_pixel_bytes = 4;

const char* kind_of(device_use use)
{
    switch (use) {
    case device_use::texture:
        return fxr_errors::kind_images;
    case device_use::pass:
        return fxr_errors::kind_render_targets;
    case device_use::vertices:
    case device_use::indices:
        return fxr_errors::kind_geometry;
    case device_use::uniforms:
        // Uniforms leave the switch for the return below, which also serves a value outside the
        // enum.
        break;
    }
    return fxr_errors::kind_parameters;
}

bool is_geometry(device_use use) { return use == device_use::vertices || use == device_use::indices; }

// Whether `bytes` fit beside `others` within `limit`, without overflow.
bool fits(std::uint64_t others, std::uint64_t bytes, std::uint64_t limit)
{
    // The first test keeps the subtraction from wrapping. If the others stand at 10 against a
    // limit of 8, even 0 bytes do not fit.
    return others <= limit && bytes <= limit - others;
}

std::string over_limit(const char* kind, std::uint64_t bytes, std::string_view what, std::uint64_t others,
                       std::uint64_t limit)
{
    // A string_view need not end in a null, so it is copied to get a C string that lives until the
    // call returns.
    return format(fxr_errors::over_limit, kind, static_cast<unsigned long long>(bytes), std::string(what).c_str(),
                  static_cast<unsigned long long>(others), static_cast<unsigned long long>(limit));
}

} // namespace

std::uint64_t device_account::default_limit()
{
    const std::uint64_t pixels = image_pixel_budget();
    // The largest pixel count whose product still fits in 64 bits; above it the limit becomes the
    // greatest value. A million pixels give 8,000,000 bytes.
    constexpr std::uint64_t k_most = std::numeric_limits<std::uint64_t>::max() / (k_budget_images * k_pixel_bytes);
    return pixels > k_most ? std::numeric_limits<std::uint64_t>::max() : pixels * k_budget_images * k_pixel_bytes;
}

device_account::device_account(std::uint64_t limit) : m_base_limit(limit) {}

void device_account::set_output(std::uint32_t width, std::uint32_t height)
{
    // Widened before multiplying, since two 32-bit sizes can pass 32 bits.
    const std::uint64_t room = saturating_times(std::uint64_t{width} * height, k_output_attachments * k_pixel_bytes);
    std::lock_guard lock(m_mutex);
    m_output_room = room;
}

std::uint64_t device_account::output_room() const
{
    std::lock_guard lock(m_mutex);
    return m_output_room;
}

std::uint64_t device_account::held_of(device_use use, std::uint32_t handler) const
{
    // A handler beyond the ledger has not been charged yet and counts as 0.
    const ledger& charges = m_ledgers[static_cast<std::size_t>(use)];
    return handler < charges.by_handler.size() ? charges.by_handler[handler] : 0;
}

bool device_account::follows_output(device_use use, std::uint32_t handler) const
{
    const ledger& charges = m_ledgers[static_cast<std::size_t>(use)];
    return handler < charges.follows_output.size() && charges.follows_output[handler];
}

std::uint64_t device_account::geometry() const
{
    return m_ledgers[static_cast<std::size_t>(device_use::vertices)].total +
           m_ledgers[static_cast<std::size_t>(device_use::indices)].total;
}

// Returns an empty string if the bytes may be taken, else the message, and changes nothing. The
// new charge replaces the handler's old one, so the old one is left out of what the others hold.
std::string device_account::refusal(device_use use, std::uint32_t handler, std::uint64_t bytes, std::string_view what,
                                    const admission& terms) const
{
    const std::uint64_t own = held_of(use, handler);
    // Storage no larger than what the handler holds takes nothing more,
    // however far past the limit the others stand.
    if (bytes <= own)
        return {};
    // The others may pass the limit: an upload whose source's bytes were
    // excused adds its own beside them while the source is kept.
    const std::uint64_t spared = std::min({terms.excused, bytes, m_apart});
    // With 60 charged, 20 of it the handler's own, 30 held apart and 10 spared, the others stand
    // at 60. The spared bytes cannot exceed m_apart, so nothing wraps.
    const std::uint64_t others = (m_charged - own) + (m_apart - spared);
    // What follows the output, this charge included, is excused up to its
    // room.
    const std::uint64_t following =
        m_following - (follows_output(use, handler) ? own : 0) + (terms.follows_output ? bytes : 0);
    // With a base of 100 and room for 30, 50 bytes following the output raise the limit to 130;
    // the other 20 count against the base.
    const std::uint64_t limit =
        saturating_plus(saturating_plus(m_base_limit, std::min(following, m_output_room)), terms.allowance);
    const char* kind = terms.kind != nullptr ? terms.kind : kind_of(use);
    if (!fits(others, bytes, limit))
        return over_limit(kind, bytes, what, others, limit);
    // Vertices and indices together have a second limit, which neither the allowance nor the
    // excused bytes loosen.
    if (is_geometry(use)) {
        const std::uint64_t other_geometry = geometry() - own;
        if (!fits(other_geometry, bytes, geometry_limit()))
            return over_limit(fxr_errors::kind_geometry, bytes, what, other_geometry, geometry_limit());
    }
    return {};
}

// Records a charge without judging it and keeps the sums in step. `held` refers to the ledger
// entry, so it must be overwritten last: the sums above still subtract the old value.
void device_account::set(device_use use, std::uint32_t handler, std::uint64_t bytes, bool follows)
{
    ledger& charges = m_ledgers[static_cast<std::size_t>(use)];
    if (handler >= charges.by_handler.size()) {
        if (bytes == 0)
            return;
        // Widened before the addition, so the greatest handler number does not wrap to a size of
        // 0.
        charges.by_handler.resize(std::size_t{handler} + 1, 0);
        charges.follows_output.resize(std::size_t{handler} + 1, false);
    }
    std::uint64_t& held = charges.by_handler[handler];
    // The old bytes leave m_following while the old flag still tells whether they were in it.
    if (charges.follows_output[handler])
        m_following -= held;
    follows = follows && bytes != 0;
    charges.follows_output[handler] = follows;
    if (follows)
        m_following += bytes;
    charges.total = charges.total - held + bytes;
    // Counts handlers with a charge: going from 0 to 8 adds one, 8 to 16 changes nothing, 16 to 0
    // takes one off.
    charges.nonzero = charges.nonzero - (held != 0 ? 1 : 0) + (bytes != 0 ? 1 : 0);
    m_charged = m_charged - held + bytes;
    held = bytes;
}

// Asks without recording, whereas charge also stores the bytes as the handler's new amount.
void device_account::check(device_use use, std::uint32_t handler, std::uint64_t bytes, std::string_view what,
                           std::uint64_t excused)
{
    admit(use, handler, bytes, what, {.excused = excused}, false);
}

void device_account::charge(device_use use, std::uint32_t handler, std::uint64_t bytes, std::string_view what,
                            std::uint64_t excused)
{
    admit(use, handler, bytes, what, {.excused = excused}, true);
}

void device_account::charge_as(const char* kind, device_use use, std::uint32_t handler, std::uint64_t bytes,
                               std::string_view what, bool follows_output)
{
    admit(use, handler, bytes, what, {.kind = kind, .follows_output = follows_output}, true);
}

void device_account::admit(device_use use, std::uint32_t handler, std::uint64_t bytes, std::string_view what,
                           const admission& terms, bool keep)
{
    std::function<void()> reclaimer;
    {
        std::lock_guard lock(m_mutex);
        if (std::string text = refusal(use, handler, bytes, what, terms); text.empty()) {
            if (keep)
                set(use, handler, bytes, terms.follows_output);
            return;
        } else if (m_apart == 0 || !m_reclaimer || m_reclaiming.load(std::memory_order_acquire)) {
            // Refused at once when no holds are out, there is no reclaimer, or one is already
            // running; the last keeps a request made by the reclaimer from starting another.
            raise<limit_error>(fxr_errors::account_unit, fxr_errors::over_limit_line, text);
        }
        reclaimer = m_reclaimer;
    }
    reclaim(reclaimer);
    // Other calls may have changed the sums while the mutex was free, so the request is judged
    // afresh, and this time finally.
    std::lock_guard lock(m_mutex);
    if (std::string text = refusal(use, handler, bytes, what, terms); !text.empty())
        raise<limit_error>(fxr_errors::account_unit, fxr_errors::over_limit_line, text);
    if (keep)
        set(use, handler, bytes, terms.follows_output);
}

// Content is held to the limit, library storage is recorded whatever its size, and host storage is
// not counted.
void device_account::charge(device_use use, std::uint32_t handler, std::uint64_t bytes, const charge_terms& terms)
{
    switch (terms.kind) {
    case charge_kind::content:
        charge(use, handler, bytes, terms.what, terms.excused);
        break;
    case charge_kind::library:
        charge_unchecked(use, handler, bytes);
        break;
    case charge_kind::host:
        // The host's storage replaces whatever the handler held.
        release(use, handler);
        break;
    }
}

void device_account::reclaim(const std::function<void()>& reclaimer)
{
    // Holds given back while the reclaimer runs take the mutex.
    m_reclaiming.store(true, std::memory_order_release);
    try {
        reclaimer();
    } catch (...) {
        // Left set, the flag would keep any later reclaim from starting.
        m_reclaiming.store(false, std::memory_order_release);
        throw;
    }
    m_reclaiming.store(false, std::memory_order_release);
    std::lock_guard lock(m_mutex);
    // What is still held now is the level from which hold measures growth.
    m_apart_after_reclaim = m_apart;
}

// May take the sums past the limit; later checked requests then find less room or none.
void device_account::charge_unchecked(device_use use, std::uint32_t handler, std::uint64_t bytes, bool follows_output)
{
    std::lock_guard lock(m_mutex);
    set(use, handler, bytes, follows_output);
}

void device_account::release(device_use use, std::uint32_t handler)
{
    std::lock_guard lock(m_mutex);
    set(use, handler, 0);
}

device_hold device_account::hold(const std::shared_ptr<device_account>& account, std::uint64_t bytes,
                                 std::string_view what)
{
    // Holds a script has dropped go only when its engine collects: once
    // they may have grown by a share of the limit since the last
    // collection, it collects first, so that what scripts let go comes
    // back before it costs much, whether or not a refusal is near.
    std::function<void()> reclaimer;
    {
        std::lock_guard lock(account->m_mutex);
        // Counts as no growth if the holds have shrunk since.
        const std::uint64_t grown = account->m_apart - std::min(account->m_apart_after_reclaim, account->m_apart);
        if (account->m_reclaimer && !account->m_reclaiming.load(std::memory_order_acquire) &&
            grown + std::min(bytes, account->m_base_limit) > account->m_base_limit / k_reclaim_share)
            reclaimer = account->m_reclaimer;
    }
    if (reclaimer)
        account->reclaim(reclaimer);
    // Nothing is kept in a ledger, since the bytes go to m_apart below. Holds may go half the base
    // limit further than charges: 150 for a base of 100.
    account->admit(device_use::texture, no_handler, bytes, what, {.allowance = account->m_base_limit / k_budget_images},
                   false);
    if (bytes == 0)
        return {};
    std::lock_guard lock(account->m_mutex);
    account->m_apart += bytes;
    return device_hold(account, bytes);
}

void device_account::set_reclaimer(std::function<void()> reclaimer)
{
    std::lock_guard lock(m_mutex);
    // A request that has already copied the old reclaimer still runs that one.
    m_reclaimer = std::move(reclaimer);
}

std::uint64_t device_account::charged() const
{
    std::lock_guard lock(m_mutex);
    return m_charged + m_apart;
}

std::uint64_t device_account::charged(device_use use) const
{
    std::lock_guard lock(m_mutex);
    // Holds are not part of a ledger, so they are missing here, while the overload without a use
    // includes them.
    return m_ledgers[static_cast<std::size_t>(use)].total;
}

std::uint64_t device_account::held_apart() const
{
    std::lock_guard lock(m_mutex);
    return m_apart;
}

std::uint64_t device_account::charge_of(device_use use, std::uint32_t handler) const
{
    std::lock_guard lock(m_mutex);
    return held_of(use, handler);
}

std::size_t device_account::charges(device_use use) const
{
    std::lock_guard lock(m_mutex);
    return m_ledgers[static_cast<std::size_t>(use)].nonzero;
}

device_hold::~device_hold() { give_back(); }

// The source is left with 0 bytes, so its destructor does not give them back a second time.
device_hold::device_hold(device_hold&& other) noexcept
    : m_account(std::move(other.m_account)), m_bytes(std::exchange(other.m_bytes, 0))
{}

device_hold& device_hold::operator=(device_hold&& other) noexcept
{
    // Moving a hold onto itself would otherwise give its bytes back while the storage is still in
    // use.
    if (this != &other) {
        give_back();
        m_account = std::move(other.m_account);
        m_bytes = std::exchange(other.m_bytes, 0);
    }
    return *this;
}

bool device_hold::held_in(const device_account& account) const noexcept
{
    // An empty hold belongs to no account, and one whose account is gone gets a null pointer,
    // which matches none.
    return m_bytes != 0 && m_account.lock().get() == &account;
}

void device_hold::give_back() noexcept
{
    // An account gone with its effect has nothing to give back to.
    if (m_bytes != 0)
        if (const std::shared_ptr<device_account> account = m_account.lock()) {
            std::lock_guard lock(account->m_mutex);
            account->m_apart -= m_bytes;
            // The mark falls with the holds, or new ones would not count as growth until they
            // passed the old level. From 100 and a mark of 100, giving back 40 leaves both at 60.
            account->m_apart_after_reclaim = std::min(account->m_apart_after_reclaim, account->m_apart);
        }
    // Makes a second call do nothing.
    m_bytes = 0;
    m_account.reset();
}

} // namespace zvl::fxr
