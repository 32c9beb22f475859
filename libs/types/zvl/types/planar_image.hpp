#pragma once

// The type is part of the class interface; its header lives with the
// public headers.
#include <zvl/planar_image.hpp>
