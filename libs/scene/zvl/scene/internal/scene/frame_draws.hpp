#pragma once

#include <cstdint>

namespace zvl {

// What a frame draws: commands encoded, mesh instances they draw (a
// command of a material without an instance count draws one) and vertices
// those instances run through the vertex stage (a draw's index elements, or
// its vertices without indices, once per instance). Kept per entity, per
// layer (its members) and per render list (its tasks), so that a change is
// checked against the frame bound for what it adds.
struct frame_draws {
    std::uint64_t commands = 0;
    std::uint64_t instances = 0;
    std::uint64_t vertices = 0;

    friend bool operator==(const frame_draws&, const frame_draws&) = default;
};

} // namespace zvl
