#include "zvl/scene/internal/updaters/updaters.hpp"

namespace zvl {

// Nothing to carry over yet: this is what the updater does on a frame
// without the events it reads.
void action_units_updater::update(scene&, frame_data&, std::int64_t, const quat&) {}

} // namespace zvl
