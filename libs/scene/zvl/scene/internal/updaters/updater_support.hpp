#pragma once

// What several scene updaters share: typed component look-ups and the
// transformation from the camera image onto the drawing surface.

#include "zvl/scene/internal/entity/entity.hpp"

#include <zvl/interfaces/component_type.hpp>
#include <zvl/types/transformation.hpp>

namespace zvl {

class full_image_t;
class scene;

// The entity's component of that kind as its implementation class, or null
// when the slot is empty or holds a foreign implementation.
template <class Component>
Component* component_as(const entity& e, interfaces::component_type kind)
{
    return dynamic_cast<Component*>(e.component(kind).get());
}

// Camera-image pixels into the normalised device coordinates of the render
// engine's surface (y up), the image fitted to the surface by height.
transformation screen_transformation(const scene& owner, const full_image_t& image);

} // namespace zvl
