/*
 * Runs the per-frame hook of the meshes below the scene's root by delegating to update_meshes.
 */
#include "zvl/scene/internal/updaters/updaters.hpp"

#include "zvl/scene/scene.hpp"
#include "zvl/scene/internal/updaters/mesh_updates.hpp"

namespace zvl {

void mesh_updater::update(scene& owner, frame_data& frame, std::int64_t, const quat&)
{
    update_meshes(*owner.root(), owner, frame);
}

} // namespace zvl
