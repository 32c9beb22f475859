#pragma once

#include <optional>

namespace zvl {

namespace interfaces {
class camera_composer;
}

// Whether a camera composer of this library holds a background: it shows
// one (a background mode other than keeping the camera picture) or a
// background video is loading. Empty for a composer made elsewhere, whose
// state only its own interface tells.
std::optional<bool> composer_holds_background(interfaces::camera_composer& composer);

} // namespace zvl
