#pragma once

// The 68 face landmarks by their place on the face: named regions and, per
// landmark, the chain of observed landmarks a projected model landmark is
// compared with (a chain of one is a point; a longer chain is a polyline the
// landmark may slide along). Built on first use, constant afterwards, safe to
// read from any thread.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zvl::features {

inline constexpr int NEURO_ZOR_LNDS_CNT = 68;
inline constexpr int NEURO_ZOR_BROWS_LNDS_CNT = 20;

// "contour", "r_brow", "l_brow", "nose", "r_eye", "l_eye", "mouth".
const std::map<std::string, std::vector<std::int32_t>, std::less<>>& landmark_regions();

// One chain for each landmark 0..67.
const std::map<std::int32_t, std::vector<std::int32_t>>& landmark_neighbour_chains();

// The landmarks of a region, or none for an unknown name. Looking up never
// changes the table.
std::span<const std::int32_t> landmark_region(std::string_view name);

// The chain of a landmark, or none outside 0..67.
std::span<const std::int32_t> neighbour_chain(std::int32_t landmark);

} // namespace zvl::features
