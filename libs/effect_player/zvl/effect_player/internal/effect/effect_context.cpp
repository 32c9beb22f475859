/*
 * Maps the integer reported by an effect's `state` back to a named loading state.
 */
#include "zvl/effect_player/internal/effect/effect_context.hpp"

namespace zvl {

std::optional<effect_state> to_effect_state(std::int32_t value) noexcept
{
    // A plain cast would let 4 through as an unnamed effect_state; here it gives std::nullopt.
    switch (value) {
    case to_integer(effect_state::not_started):
        return effect_state::not_started;
    case to_integer(effect_state::loading):
        return effect_state::loading;
    case to_integer(effect_state::loaded):
        return effect_state::loaded;
    case to_integer(effect_state::failed):
        return effect_state::failed;
    default:
        return std::nullopt;
    }
}

effect_context::~effect_context() = default;

} // namespace zvl
