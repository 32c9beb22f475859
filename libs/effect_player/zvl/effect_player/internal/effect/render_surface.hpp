#pragma once

// The effect manager's record of the host's Metal render surface; the
// render engine's back end is what reads it.
#include "zvl/scene/internal/render/fxr_renderer/render_surface.hpp"
