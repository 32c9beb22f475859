#pragma once

// What several scene updaters share: typed component look-ups, the
// transformation from the camera image onto the drawing surface, and the
// steps that turn a tracker's camera model into the scene camera's.

#include "zvl/scene/internal/entity/entity.hpp"

#include <zvl/interfaces/component_type.hpp>
#include <zvl/types/pose.hpp>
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

// Tracking matrices into surface coordinates: m's first two columns
// normalised by their lengths (s0, s1), which rescale the projection that
// goes with them.
struct screen_correction {
    explicit screen_correction(const transformation& to_surface);

    // Each column (x, y, z, w) of a tracking matrix.
    mat4 apply(const mat4& pose) const;

    transformation::mat_t m;
    float s0;
    float s1;
};

// The perspective projection of a vertical field of view (radians) and
// depth planes over a surface of that size.
mat4 perspective_projection(float fov, float near_plane, float far_plane, float width, float height);

// A 2D transformation r as a 4x4 matrix that scales depth by `depth`.
mat4 lift(const transformation& r, float depth);

// The scene camera's depth from -1..1 to 0..1 on a Metal back end (row 2
// becomes the mean of rows 2 and 3); OpenGL keeps the projection.
void adjust_depth_range(scene& owner);

} // namespace zvl
