// The face mesh's tables as the frame data hands them out; the same for
// every frame.
#include <zvl/c_api/frame_data.h>

#include "zvl/c_interface/internal/call_guard.hpp"
#include "zvl/c_interface/internal/face_mesh_tables.hpp"

#include <zvl/types/head_model_tables.hpp>

#include <algorithm>
#include <array>

using namespace zvl::c_interface;

namespace zvl::c_interface {

const std::vector<std::int32_t>& face_triangle_indices()
{
    // Built once, thread-safely, and kept to process exit.
    static const std::vector<std::int32_t> table(zvl::features::face_triangles.begin(),
                                                 zvl::features::face_triangles.end());
    return table;
}

const std::vector<std::int32_t>& face_wire_indices()
{
    static const std::vector<std::int32_t> table = [] {
        // An edge as one key, smaller index in the high half, so that sorting
        // the keys orders the edges by (smaller, larger); the indices are 16
        // bits wide.
        const auto& triangles = zvl::features::face_triangles;
        std::vector<std::uint32_t> keys;
        keys.reserve(triangles.size());
        auto key = [](std::uint32_t a, std::uint32_t b) { return std::max(a, b) + 65536u * std::min(a, b); };
        for (std::size_t t = 0; t + 2 < triangles.size(); t += 3) {
            const std::uint32_t a = triangles[t], b = triangles[t + 1], c = triangles[t + 2];
            keys.push_back(key(a, b));
            keys.push_back(key(b, c));
            keys.push_back(key(a, c));
        }
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        std::vector<std::int32_t> pairs;
        pairs.reserve(keys.size() * 2);
        for (std::uint32_t k : keys) {
            pairs.push_back(std::int32_t(k & 0xffffu));
            pairs.push_back(std::int32_t(k >> 16));
        }
        return pairs;
    }();
    return table;
}

} // namespace zvl::c_interface

extern "C" {

// None of these reads the frame data, so a NULL one is accepted.

const float* zvl_frame_data_get_tex_coords(const zvl_frame_data*, zvl_error** error)
{
    return guarded<const float*>(recognizer_family(), error, nullptr, [] { return static_tex_coords().data(); });
}

int32_t zvl_frame_data_get_tex_coords_size(const zvl_frame_data*)
{
    return std::int32_t(zvl::features::face_tex_coords.size());
}

const int32_t* zvl_frame_data_get_triangles(const zvl_frame_data*, zvl_error** error)
{
    return guarded<const std::int32_t*>(recognizer_family(), error, nullptr,
                                        [] { return face_triangle_indices().data(); });
}

int32_t zvl_frame_data_get_triangles_size(const zvl_frame_data*, zvl_error** error)
{
    return guarded<std::int32_t>(recognizer_family(), error, 0,
                                 [] { return std::int32_t(face_triangle_indices().size()); });
}

const int32_t* zvl_frame_data_get_wire_indicies(const zvl_frame_data*, zvl_error** error)
{
    return guarded<const std::int32_t*>(recognizer_family(), error, nullptr, [] { return face_wire_indices().data(); });
}

int32_t zvl_frame_data_get_wire_indicies_size(const zvl_frame_data*, zvl_error** error)
{
    return guarded<std::int32_t>(recognizer_family(), error, 0,
                                 [] { return std::int32_t(face_wire_indices().size()); });
}

} // extern "C"
