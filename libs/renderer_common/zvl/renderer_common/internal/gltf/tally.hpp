#pragma once

#include <cstddef>

namespace zvl::gltf {

// What one import has read or made of the work that the model-wide limits
// bound (limits.hpp), so that a caller can see how often shared data was
// read. Each count grows only; the stage that charges it raises its
// refusal before the work when the limit would be passed.
struct import_tally {
    std::size_t inverse_bind_matrices = 0; // read from accessors or made as identity
    std::size_t image_decodes = 0;         // distinct image sources decoded
    std::size_t image_pixels = 0;          // pixels of those decodes
    std::size_t animation_keys = 0;        // key times and key values read
    std::size_t node_updates = 0;          // world matrices recomputed by the baking
    std::size_t draco_streams = 0;         // compressed streams begun to decode
    std::size_t textures_made = 0;         // slot textures made from images, once per image and conversion
    std::size_t texture_pixels = 0;        // pixels of those textures
    std::size_t mesh_vertices = 0;         // vertices of the shown primitives, charged before any is decoded
    std::size_t mesh_indices = 0;          // their indices, the same way
    std::size_t primitives_decoded = 0;    // primitives whose decoding began
    std::size_t vertex_elements = 0;       // elements read into their per-vertex lists, morph targets' included
};

} // namespace zvl::gltf
