#pragma once

#include <memory>
#include <string>

namespace zvl {

namespace interfaces {
class entity;
}

// One beauty strength by name: "face", "nose" or "eyes".
struct beauty_morph_weight_request {
    float value = 0.0f;
    std::string name;
};

// Sets the named strength on the face-morphing component of every
// descendant of root (depth first, root itself excluded) whose morph is a
// beauty morph. Any other name changes nothing; a root that is not an
// entity of the scene has no descendants.
void set_beauty_morph_weight(const std::shared_ptr<interfaces::entity>& root,
                             const beauty_morph_weight_request& request);

} // namespace zvl
