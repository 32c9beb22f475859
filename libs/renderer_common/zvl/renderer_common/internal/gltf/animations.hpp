#pragma once

#include "zvl/renderer_common/internal/gltf/hierarchy.hpp"
#include "zvl/renderer_common/internal/gltf/tally.hpp"

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>
#include <tiny_gltf.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zvl::gltf {

// Samples of one node's transform, 30 per second from time 0: sample k is at
// t_k, t_0 = 0, t_(k+1) = t_k + 0.033333335 in single precision. Each list
// runs up to its own channel's last key time; a list without a channel stays
// empty.
struct animation_track {
    std::vector<glm::vec3> translations;
    std::vector<glm::vec3> scales;
    std::vector<glm::quat> rotations;
};

struct animation {
    std::string name;
    std::vector<animation_track> tracks; // one per target node, in first-channel order
    // Parallel to tracks; empty where the hierarchy has no node of the
    // channel's target index.
    std::vector<std::shared_ptr<hierarchical_node>> nodes;
};

// The model's animations in file order. A target path other than
// "translation", "rotation" and "scale" calls on_error with "invalid
// animation path." and raises it. Channels with fewer values than key times,
// and models past the import's sample limit or key limit, are refused. A
// sampler that several channels of its animation name is read once;
// `tally` counts the key times and key values read.
std::vector<animation> read_animations(const tinygltf::Model& model, const std::shared_ptr<hierarchical_node>& root,
                                       const std::function<void(std::string)>& on_error);
std::vector<animation> read_animations(const tinygltf::Model& model, const std::shared_ptr<hierarchical_node>& root,
                                       const std::function<void(std::string)>& on_error, import_tally& tally);

// Append the samples of one channel: linear for vectors, spherical (shorter
// arc) for rotations. Nothing for no keys or a last key time that is not
// above 0.
void resample_vec3(const std::vector<float>& times, const std::vector<glm::vec3>& values, std::vector<glm::vec3>& out);
void resample_rotation(const std::vector<float>& times, const std::vector<glm::quat>& values,
                       std::vector<glm::quat>& out);

} // namespace zvl::gltf
