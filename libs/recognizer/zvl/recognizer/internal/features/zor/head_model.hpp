#pragma once

// The morphable head model of the face tracker: the mean shape of 3308
// vertices, its blendshapes, triangles, texture coordinates and landmark
// vertices, and the sub-mesh used to find the head's outline. Loaded once per
// tracking path from the resource folder "MoMoZOR" plus the built-in tables
// of <zvl/types/head_model_tables.hpp>; read-only afterwards.

#include <Eigen/Core>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace zvl::features {

// Exact IEEE 754 half to single precision.
float half_to_float(std::uint16_t half);

// Little-endian 16-bit units of a byte buffer (a trailing odd byte is
// ignored), as half floats or as signed integers.
std::vector<float> halves_to_floats(std::span<const std::uint8_t> bytes);
std::vector<std::int32_t> int16s_to_int32s(std::span<const std::uint8_t> bytes);

using index_pair = std::array<std::int32_t, 2>;
using index_triple = std::array<std::int32_t, 3>;

struct camera_record {
    std::uint64_t width = 0;  // pixels
    std::uint64_t height = 0; // pixels
    float fov = 0.0f;         // degrees
};

class head_model {
public:
    // Mean = base shape + means (per coordinate, over the means' count);
    // blendshape k is column k of the file's values taken 9924 at a time.
    head_model(std::span<const float> base_shape, const std::vector<float>& means,
               const std::vector<float>& blendshapes, const std::vector<std::int32_t>& triangles,
               const std::vector<float>& tex_coords);

    // Per-axis rows of the mean and the blendshapes.
    void split_axes();

    Eigen::VectorXf mean_x;
    Eigen::VectorXf mean_y;
    Eigen::VectorXf mean_z;
    Eigen::MatrixXf blendshapes_x;
    Eigen::MatrixXf blendshapes_y;
    Eigen::VectorXf mean;        // x, y, z per vertex
    Eigen::MatrixXf blendshapes; // 3N rows, one column per blendshape
    std::vector<index_triple> triangles;
    std::vector<std::array<float, 2>> tex_coords;
    std::vector<std::int32_t> landmark_vertices;
};

// The sub-mesh of the edge files: the triangles on both sides of each listed
// edge whose corners are all listed vertices, renumbered locally.
class mesh_topology {
public:
    mesh_topology(const std::vector<std::int32_t>& edge_faces, const std::vector<std::int32_t>& edge_vertices,
                  const std::vector<index_triple>& triangles);

    std::vector<index_pair> edge_faces;          // triangle pair per edge, -1 for none
    std::vector<index_pair> local_edge_faces;    // into local_triangles, inner edges only
    std::vector<index_pair> edge_vertices;       // end vertices per edge
    std::vector<index_pair> local_edge_vertices; // into local_vertices, parallel to local_edge_faces
    std::vector<index_triple> local_triangles;   // into local_vertices
    std::vector<std::int32_t> local_vertices;    // sorted full-mesh indices
};

// The head model of one tracking path. The camera fields and record follow
// the frames; model and topology never change after loading.
struct head_model_set {
    float camera_fov = 0.0f;  // degrees
    float camera_size = 0.0f; // the larger frame side
    std::unique_ptr<head_model> model;
    std::unique_ptr<camera_record> camera;
    std::unique_ptr<mesh_topology> topology;
};

// The contents of the four model files, named for error reports.
struct head_model_files {
    std::string means_name, blendshapes_name, edge_faces_name, edge_vertices_name;
    std::vector<std::uint8_t> means, blendshapes, edge_faces, edge_vertices;
};

inline constexpr const char* head_model_folder = "MoMoZOR";
inline constexpr const char* means_file = "/head.3308.DA.c30.tm.pca2.86.means.fp16";
inline constexpr const char* blendshapes_file = "/head.3308.DA.c30.tm.pca2.86.blendshapes.fp16";
inline constexpr const char* edge_faces_file = "/edgetopology1.ef.i16";
inline constexpr const char* edge_vertices_file = "/edgetopology1.ev.i16";
inline constexpr std::size_t head_blendshape_count = 30;

// Builds the model and topology from file contents and the built-in tables.
// Sizes and indices are checked: zvl::resource_loading_error names the file
// that does not fit.
head_model_set build_head_model(const head_model_files& files);

// Reads the four files under `folder_path` through the resource manager
// (which raises its not-found error for a missing file) and builds the model.
head_model_set load_head_model(const std::string& folder_path);

// Resolves the folder "MoMoZOR" through the resource manager and loads it.
head_model_set load_head_model_from_resources();

} // namespace zvl::features
