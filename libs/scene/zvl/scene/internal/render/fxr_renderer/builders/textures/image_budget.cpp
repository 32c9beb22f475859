/*
 * Keeps two tallies against one limit: the charge of each texture handler, and an atomic sum of
 * bytes held apart from textures. A request is first checked against both, then recorded by
 * charge() or hold(). An image_hold takes its bytes off the atomic sum when it is destroyed or
 * overwritten.
 */
#include "zvl/scene/internal/render/fxr_renderer/builders/textures/image_budget.hpp"

#include "zvl/scene/internal/scene_errors.hpp"

#include <zvl/utils/errors.hpp>
#include <zvl/utils/file_reading.hpp>
#include <zvl/utils/limit_error.hpp>

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

namespace zvl {

namespace {

namespace errors = scene_errors::image_budget;

constexpr std::uint64_t k_budget_images = 2;
constexpr std::uint64_t k_pixel_bytes = 4;

} // namespace

std::uint64_t image_budget::default_limit()
{
    const std::uint64_t pixels = image_pixel_budget();
    // Above this pixel count the product with 8 bytes would leave 64 bits, so the limit saturates
    // instead of wrapping to a small figure.
    constexpr std::uint64_t k_most = std::numeric_limits<std::uint64_t>::max() / (k_budget_images * k_pixel_bytes);
    return pixels > k_most ? std::numeric_limits<std::uint64_t>::max() : pixels * k_budget_images * k_pixel_bytes;
}

void image_budget::check(std::uint32_t handler, std::uint64_t bytes, std::string_view what,
                         std::uint64_t excused) const
{
    // The others may pass the limit: an upload whose source's bytes were
    // excused adds its own beside them while the source is kept.
    const std::uint64_t apart = held_apart();
    // Capped by what is held apart, so the subtraction below cannot wrap: excused 50, bytes 30 and
    // apart 100 spare 30 and leave 70 counted.
    const std::uint64_t spared = std::min({excused, bytes, apart});
    const std::uint64_t others = (m_charged - charge_of(handler)) + (apart - spared);
    // Comparing by subtraction avoids overflow in others + bytes, and the first test keeps m_limit
    // - others from wrapping.
    if (others > m_limit || bytes > m_limit - others)
        raise<limit_error>(errors::k_source, errors::k_over_limit_line,
                           format(errors::k_over_limit, static_cast<unsigned long long>(bytes), std::string(what).c_str(),
                                  static_cast<unsigned long long>(others), static_cast<unsigned long long>(m_limit)));
}

image_hold image_budget::hold(const std::shared_ptr<image_budget>& budget, std::uint64_t bytes, std::string_view what)
{
    budget->check(k_new_texture, bytes, what);
    if (bytes == 0)
        return {};
    budget->m_apart.fetch_add(bytes, std::memory_order_acq_rel);
    return image_hold(budget, bytes);
}

void image_budget::charge(std::uint32_t handler, std::uint64_t bytes)
{
    if (handler >= m_by_handler.size()) {
        // No slot is needed for a zero charge, since charge_of already answers 0 past the end.
        if (bytes == 0)
            return;
        m_by_handler.resize(std::size_t{handler} + 1, 0);
    }
    // Bound after the resize, which may move the storage.
    std::uint64_t& held = m_by_handler[handler];
    // The old charge leaves as the new one enters: a total of 100 with 40 held here becomes 70 for
    // a charge of 10.
    m_charged = m_charged - held + bytes;
    m_textures = m_textures - (held != 0 ? 1 : 0) + (bytes != 0 ? 1 : 0);
    held = bytes;
}

void image_budget::release(std::uint32_t handler) { charge(handler, 0); }

image_hold::~image_hold() { give_back(); }

image_hold::image_hold(image_hold&& other) noexcept
    : m_budget(std::move(other.m_budget)), m_bytes(std::exchange(other.m_bytes, 0))
{}

image_hold& image_hold::operator=(image_hold&& other) noexcept
{
    if (this != &other) {
        give_back();
        m_budget = std::move(other.m_budget);
        m_bytes = std::exchange(other.m_bytes, 0);
    }
    return *this;
}

bool image_hold::held_in(const image_budget& budget) const noexcept
{
    return m_bytes != 0 && m_budget.lock().get() == &budget;
}

void image_hold::give_back() noexcept
{
    // A budget gone with its effect has nothing to give back to.
    if (m_bytes != 0)
        if (const std::shared_ptr<image_budget> budget = m_budget.lock())
            budget->m_apart.fetch_sub(m_bytes, std::memory_order_acq_rel);
    // Emptied so that a later call cannot give the same bytes back twice.
    m_bytes = 0;
    m_budget.reset();
}

} // namespace zvl
