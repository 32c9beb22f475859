#pragma once

#include <zvl/interfaces/feature_id.hpp>

#include <string>
#include <unordered_set>

namespace zvl::interfaces {

// What an effect folder needs, read from its configuration without loading
// the effect.
struct effect_info {
    std::string url;
    std::unordered_set<feature_id> recognizer_features;
    bool uses_audio = false;
    bool uses_video = false;
    bool uses_touches = false;
    bool uses_background_separation = false;
};

} // namespace zvl::interfaces
