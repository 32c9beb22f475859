/*
 * Builds two constant tables over the 68 landmark indices, one from region name to an index range
 * and one from landmark to its chain of neighbours. The lookup functions return spans that point
 * into these tables, so nothing is copied and a failed lookup gives an empty span. Each table is a
 * function-local static built by its first caller, and the static at the end of the namespace
 * makes that first call during start-up.
 */
#include "zvl/recognizer/internal/features/zor/landmark_regions.hpp"

#include <numeric>

namespace zvl::features {

namespace {

// Both ends are included: range(17, 21) gives the five values 17 to 21.
std::vector<std::int32_t> range(std::int32_t first, std::int32_t last)
{
    std::vector<std::int32_t> out(static_cast<std::size_t>(last - first + 1));
    std::iota(out.begin(), out.end(), first);
    return out;
}

std::map<std::int32_t, std::vector<std::int32_t>> make_chains()
{
    // A landmark slides between its neighbours along the contour, the brows
    // and the lip lines; nose, eyes and the mouth and inner-lip corners are
    // matched point to point. Both lip lines close on their first corner.
    auto sliding = [](std::int32_t i) { return std::vector<std::int32_t>{i - 1, i, i + 1}; };
    std::map<std::int32_t, std::vector<std::int32_t>> chains;
    for (std::int32_t i = 0; i < NEURO_ZOR_LNDS_CNT; ++i) {
        std::vector<std::int32_t> chain;
        // The contour and the two brows are open lines, so their end points have one neighbour
        // only. Without these cases landmark 16 would chain to 17 and join the jaw to a brow.
        if (i == 0 || i == 17 || i == 22)
            chain = {i, i + 1};
        else if (i == 16 || i == 21 || i == 26)
            chain = {i - 1, i};
        else if ((i >= 1 && i <= 15) || (i >= 18 && i <= 20) || (i >= 23 && i <= 25) || (i >= 49 && i <= 53) ||
                 (i >= 55 && i <= 58))
            chain = sliding(i);
        else if (i == 59)
            chain = {58, 59, 48};
        else if (i == 61 || i == 63 || i == 65)
            chain = sliding(i);
        else if (i == 67)
            chain = {66, 67, 60};
        else
            chain = {i};
        chains.emplace(i, std::move(chain));
    }
    return chains;
}

} // namespace

const std::map<std::string, std::vector<std::int32_t>, std::less<>>& landmark_regions()
{
    static const std::map<std::string, std::vector<std::int32_t>, std::less<>> regions = {
        {"contour", range(0, 16)}, {"r_brow", range(17, 21)}, {"l_brow", range(22, 26)}, {"nose", range(27, 35)},
        {"r_eye", range(36, 41)},  {"l_eye", range(42, 47)},  {"mouth", range(48, 67)},
    };
    return regions;
}

const std::map<std::int32_t, std::vector<std::int32_t>>& landmark_neighbour_chains()
{
    static const std::map<std::int32_t, std::vector<std::int32_t>> chains = make_chains();
    return chains;
}

std::span<const std::int32_t> landmark_region(std::string_view name)
{
    // The map's transparent comparison lets find take the string_view directly, without building a
    // std::string.
    const auto& regions = landmark_regions();
    auto it = regions.find(name);
    return it == regions.end() ? std::span<const std::int32_t>{} : std::span<const std::int32_t>(it->second);
}

std::span<const std::int32_t> neighbour_chain(std::int32_t landmark)
{
    const auto& chains = landmark_neighbour_chains();
    auto it = chains.find(landmark);
    return it == chains.end() ? std::span<const std::int32_t>{} : std::span<const std::int32_t>(it->second);
}

// Built during start-up, before any feature runs.
[[maybe_unused]] static const bool tables_built = (landmark_regions(), landmark_neighbour_chains(), true);

} // namespace zvl::features
