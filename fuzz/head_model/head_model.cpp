// The bytes as head-model edge files, built with the shipped means and
// blendshapes by the loader the face tracker uses, then turned into the
// projection models and silhouette the fitting reads. A refused file is
// fine; every index a model keeps must be usable.
//
// Building the model costs tens of milliseconds under the sanitizers, so
// each input takes one road, chosen by its first byte:
//  0: the rest is the edge-faces file, beside the shipped edge vertices
//     cut to as many edges;
//  1: the rest is the edge-vertices file, beside the shipped edge faces
//     cut to as many edges;
//  2, 3: the next two bytes (little-endian) give a split point, and the
//     rest is split there into the edge-faces and edge-vertices files.
// Other values take the road of their two low bits. regressions/ holds the
// hostile edge files of the recognizer's tests with their road in front.
#include <zvl/recognizer/internal/features/zor/contour_rebinding.hpp>
#include <zvl/recognizer/internal/features/zor/head_model.hpp>
#include <zvl/recognizer/internal/features/zor/projection_model.hpp>
#include <zvl/utils/errors.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#ifndef ZVL_BUILTIN_RESOURCES_DIR
#error "ZVL_BUILTIN_RESOURCES_DIR names the built-in resources folder"
#endif

namespace {

using namespace zvl::features;
using bytes = std::vector<std::uint8_t>;

bytes read_shipped(const char* file)
{
    const std::string path = std::string(ZVL_BUILTIN_RESOURCES_DIR) + "/" + head_model_folder + file;
    std::ifstream in(path, std::ios::binary);
    bytes content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (content.empty()) {
        std::fprintf(stderr, "cannot read the shipped head-model file %s\n", path.c_str());
        std::abort();
    }
    return content;
}

struct shipped_files {
    bytes means = read_shipped(means_file);
    bytes blendshapes = read_shipped(blendshapes_file);
    bytes edge_faces = read_shipped(edge_faces_file);
    bytes edge_vertices = read_shipped(edge_vertices_file);
};

const shipped_files& shipped()
{
    static const shipped_files files;
    return files;
}

// The shipped file cut to the edges of a fuzzed one (two 16-bit units each).
bytes cut_to(const bytes& file, const bytes& fuzzed)
{
    const std::size_t edge_bytes = fuzzed.size() / 4 * 4;
    return bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(std::min(edge_bytes, file.size())));
}

void load(bytes edge_faces, bytes edge_vertices)
{
    head_model_files files{"means",         "blendshapes",         "edge faces",          "edge vertices",
                           shipped().means, shipped().blendshapes, std::move(edge_faces), std::move(edge_vertices)};
    head_model_set set;
    try {
        set = build_head_model(files);
    } catch (const zvl::resource_loading_error&) {
        return; // refused with the name of the file that does not fit
    }
    // What the fitting builds on the first frame of a face.
    camera_record camera{640, 480, 55.0f};
    const camera_setup setup = make_camera_setup(camera);
    const head_model& model = *set.model;
    const projection_model landmarks = make_projection_model(model, model.landmark_vertices, setup);
    const projection_model vertices = make_projection_model(model, set.topology->local_vertices, setup);
    const float parameters[] = {0.1f, 0.2f, 0.0f, 0.0f, 0.0f, 1.0f};
    const Eigen::Matrix3Xf projected = project_vertices(vertices, make_model_pose(parameters));
    const std::vector<std::int32_t> silhouette = find_silhouette_vertices(projected, *set.topology);
    for (std::int32_t v : silhouette)
        if (v < 0 || v >= vertices.rows())
            std::abort();
    if (landmarks.rows() != static_cast<int>(model.landmark_vertices.size()))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bytes file(data + 1, data + size);
    switch (data[0] & 3) {
    case 0:
        load(file, cut_to(shipped().edge_vertices, file));
        break;
    case 1:
        load(cut_to(shipped().edge_faces, file), file);
        break;
    default:
        if (file.size() >= 2) {
            const std::size_t rest = file.size() - 2;
            const std::size_t split = static_cast<std::size_t>(file[0] | file[1] << 8) % (rest + 1);
            load(bytes(file.begin() + 2, file.begin() + 2 + static_cast<std::ptrdiff_t>(split)),
                 bytes(file.begin() + 2 + static_cast<std::ptrdiff_t>(split), file.end()));
        }
        break;
    }
    return 0;
}
