#pragma once

#include <cstdint>

namespace zvl {

// What a frame draws: commands encoded and mesh instances they draw (a
// command of a material without an instance count draws one). Kept per
// entity, per layer (its members) and per render list (its tasks), so that
// a change is checked against the frame bound for what it adds.
struct frame_draws {
    std::uint64_t commands = 0;
    std::uint64_t instances = 0;

    friend bool operator==(const frame_draws&, const frame_draws&) = default;
};

} // namespace zvl
