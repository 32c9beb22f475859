#include "zvl/effect_player/internal/effect/effect_context.hpp"

namespace zvl {

effect_context::~effect_context() = default;

} // namespace zvl
