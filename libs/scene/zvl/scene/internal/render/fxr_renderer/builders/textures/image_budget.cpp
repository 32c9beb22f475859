#include "zvl/scene/internal/render/fxr_renderer/builders/textures/image_budget.hpp"

#include "zvl/scene/internal/scene_errors.hpp"

#include <zvl/utils/errors.hpp>
#include <zvl/utils/file_reading.hpp>
#include <zvl/utils/limit_error.hpp>

#include <limits>
#include <string>

namespace zvl {

namespace {

namespace errors = scene_errors::image_budget;

constexpr std::uint64_t k_budget_images = 2;
constexpr std::uint64_t k_pixel_bytes = 4;

} // namespace

std::uint64_t image_budget::default_limit()
{
    const std::uint64_t pixels = image_pixel_budget();
    constexpr std::uint64_t k_most = std::numeric_limits<std::uint64_t>::max() / (k_budget_images * k_pixel_bytes);
    return pixels > k_most ? std::numeric_limits<std::uint64_t>::max() : pixels * k_budget_images * k_pixel_bytes;
}

void image_budget::check(std::uint32_t handler, std::uint64_t bytes, std::string_view what) const
{
    // The others' charges fit the limit, so this subtraction cannot wrap.
    const std::uint64_t others = m_charged - charge_of(handler);
    if (bytes > m_limit - others)
        raise<limit_error>(errors::k_source, errors::k_over_limit_line,
                           format(errors::k_over_limit, static_cast<unsigned long long>(bytes), std::string(what).c_str(),
                                  static_cast<unsigned long long>(others), static_cast<unsigned long long>(m_limit)));
}

void image_budget::charge(std::uint32_t handler, std::uint64_t bytes)
{
    if (handler >= m_by_handler.size()) {
        if (bytes == 0)
            return;
        m_by_handler.resize(std::size_t{handler} + 1, 0);
    }
    std::uint64_t& held = m_by_handler[handler];
    m_charged = m_charged - held + bytes;
    m_textures = m_textures - (held != 0 ? 1 : 0) + (bytes != 0 ? 1 : 0);
    held = bytes;
}

void image_budget::release(std::uint32_t handler) { charge(handler, 0); }

} // namespace zvl
