#pragma once

#include <array>

namespace zvl {

// The feature type ids of the five yes/no face triggers (open mouth, smile,
// raised brows, shifted brows, eyes closed), which the player adds whenever
// an effect asks for the face tracker.
std::array<unsigned long, 5> face_trigger_type_ids();

} // namespace zvl
