#pragma once

// What the encoders that walk the scene's render list share.

#include <memory>
#include <string_view>

namespace zvl {

class layer;
class render_list;
class scene;
struct render_task;

namespace assets {
class render_target;
}

namespace interfaces {
class render_target;
}

// The scene's render list; without one, std::logic_error "rl != nullptr"
// reported at the caller's source and line.
const render_list& render_list_of(const scene& owner, std::string_view source, int line);

// The task's layer, or null for a layer of a foreign implementation, which
// has no entities to draw.
layer* layer_of(const render_task& task);

// A render target of the asset manager; any other implementation has no
// pass and throws std::invalid_argument.
const assets::render_target& target_of(const std::shared_ptr<interfaces::render_target>& target);

} // namespace zvl
