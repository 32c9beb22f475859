#pragma once

#include <cstddef>

// Bounds that keep a crafted model from making the import allocate or recurse
// without limit. Real effect models stay far below each of them.
namespace zvl::gltf::limits {

// Elements an accessor may produce without data of its own (no buffer view),
// counted in float components.
inline constexpr std::size_t synthetic_components = std::size_t{1} << 24;
// Node objects in one hierarchy and its depth.
inline constexpr std::size_t hierarchy_nodes = std::size_t{1} << 18;
inline constexpr std::size_t hierarchy_depth = 256;
// Vertices and indices decoded over all primitives of one model, a morph
// target's positions counted as vertices too. The other lists of a vertex
// (normal, texture coordinates, joints, weights, a target's normal) are
// read no further than its primitive's vertices, so this bounds them too.
inline constexpr std::size_t model_vertices = std::size_t{1} << 24;
inline constexpr std::size_t model_indices = std::size_t{3} << 24;
// Animation samples (30 per second) of one model, over all channels.
inline constexpr std::size_t animation_samples = std::size_t{1} << 22;
// Baked joint matrices of one model, and node updates the baking may make
// over all its animations (frames times tree nodes).
inline constexpr std::size_t baked_matrices = std::size_t{1} << 21;
inline constexpr std::size_t baking_node_updates = std::size_t{1} << 26;
// Decoded pixels of one image.
inline constexpr std::size_t image_pixels = std::size_t{1} << 25;
// Nesting depth of the model's JSON.
inline constexpr std::size_t json_depth = 128;

// Attribute components one Draco stream stores per point (a glTF vertex
// carries about twenty: position, normal, tangent, texture coordinates,
// joints, weights, colour).
inline constexpr std::size_t draco_point_components = 64;

// Work a model may make the import repeat, charged once per model however
// many of its parts name the same data.
//
// Joint entries over all skins of the file, each holding one inverse-bind
// matrix: a model moves at most 256 distinct joints, so this leaves room
// for every mesh part to have a skin of its own over a whole skeleton.
inline constexpr std::size_t skin_joints = std::size_t{1} << 16;
// Decoded pixels of all distinct images of one model: four 4096 x 4096
// or sixteen 2048 x 2048 textures (256 MB at 8 bits per channel). The
// textures the material slots make from those images (one per image and
// conversion) are bounded by the same figure apart, so that every image at
// that limit may still be shown in one slot.
inline constexpr std::size_t model_image_pixels = std::size_t{1} << 26;
// Animation key times and key values read over all samplers of one model:
// four per sample the model may make, which leaves room for keys denser
// than the samples and for the three values of a cubic-spline key.
inline constexpr std::size_t animation_keys = animation_samples * 4;

} // namespace zvl::gltf::limits
