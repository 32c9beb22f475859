#pragma once

#include <zvl/js_engine/scripting/rigo_api.hpp>

#include <memory>

namespace zvl {

class scene;

// What legacy scripts read of an effect's scene beyond its interfaces.
// The scene outlives the object.
std::shared_ptr<const scripting::legacy_scene_access> make_legacy_scene_access(scene& target);

} // namespace zvl
