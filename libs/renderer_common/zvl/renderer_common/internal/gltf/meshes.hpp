#pragma once

#include "zvl/renderer_common/internal/gltf/mesh_data.hpp"
#include "zvl/renderer_common/internal/gltf/skins.hpp"
#include "zvl/renderer_common/internal/gltf/tally.hpp"
#include "zvl/renderer_common/internal/gltf/tangents.hpp"

#include <tiny_gltf.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zvl::gltf {

// Decodes the mesh of every node that has one, in node order: attributes
// with their defaults, triangles, generated normals, morph targets, then
// tangents with the vertex split. Each node's skin is its own or the rigid
// skin made for it in `skins`. Any failure throws and returns no partial
// list; on_error receives the bare text of the import's own failures first.
std::vector<mesh_data> load_meshes(const tinygltf::Model& model, const std::vector<skin>& skins,
                                   const std::function<void(std::string)>& on_error);
// The same, in the given working memory.
std::vector<mesh_data> load_meshes(const tinygltf::Model& model, const std::vector<skin>& skins,
                                   const std::function<void(std::string)>& on_error, tangent_workspace& tangent_work);
// The same, charging the vertices and indices of every shown primitive to
// `tally` before the first is decoded: a model past limits::model_vertices
// or limits::model_indices is refused ("mesh data exceeds the import
// limit.") before any primitive is decoded. Every other per-vertex list,
// morph targets' included, is read at most one element past its primitive's
// vertex count, one past being refused as a count that differs. A morph
// target without POSITION or NORMAL is refused with the positions of its
// mesh, primitive and target.
std::vector<mesh_data> load_meshes(const tinygltf::Model& model, const std::vector<skin>& skins,
                                   const std::function<void(std::string)>& on_error, tangent_workspace& tangent_work,
                                   import_tally& tally);

// The fewest bytes the shown primitives can take once packed, before any
// is decoded: every index element of a whole triangle at two bytes, and for
// a primitive drawn without indices each vertex of a whole triangle at its
// packed size besides (those vertices are all kept; an indexed primitive
// may keep as few as its indices name). A primitive shown by several nodes
// counts once per node, as it is decoded once per node.
std::uint64_t least_packed_bytes(const tinygltf::Model& model, std::uint64_t vertex_bytes);

} // namespace zvl::gltf
