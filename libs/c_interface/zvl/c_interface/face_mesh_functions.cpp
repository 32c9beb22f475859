// The face model's constant geometry and the host's rectangle fitting.
#include <zvl/c_api/face_mesh.h>

#include "zvl/c_interface/internal/call_guard.hpp"
#include "zvl/c_interface/internal/face_mesh_tables.hpp"

#include <zvl/types/extended_face_mesh.hpp>
#include <zvl/types/head_model_tables.hpp>
#include <zvl/types/rect_fitting.hpp>

#include <algorithm>

using namespace zvl::c_interface;

namespace zvl::c_interface {

// Maps the stored 16-bit coordinates to the range 0 to 1 by dividing by 65535: 0 gives 0.0, 13107
// gives 0.2 and 65535 gives exactly 1.0.
const std::vector<float>& static_tex_coords()
{
    // Built once, thread-safely, and kept to process exit.
    static const std::vector<float> table = [] {
        // Sized before the transform, which writes through t.begin() and does not grow the vector.
        std::vector<float> t(zvl::features::face_tex_coords.size());
        std::transform(zvl::features::face_tex_coords.begin(), zvl::features::face_tex_coords.end(), t.begin(),
                       [](std::uint16_t v) { return float(v / 65535.0); });
        return t;
    }();
    return table;
}

} // namespace zvl::c_interface

namespace {

// Element counts of the two arrays a host must allocate before calling
// get_extended_static_pos_data.
struct extended_sizes {
    std::int32_t floats;
    std::int32_t indices;
};

// Building the extended mesh just to count it is costly to repeat, so the two sizes are computed
// on first use and kept.
const extended_sizes& extended_mesh_sizes()
{
    static const extended_sizes sizes = [] {
        zvl::static_pos::extended_data data = zvl::static_pos::build_extended_data();
        // Each vertex counts as five floats, its position and uv together. A mesh of 100 vertices
        // would give 500. The factor has to match what get_extended_static_pos_data writes per
        // vertex.
        return extended_sizes{std::int32_t(data.vertices.size() * 5), std::int32_t(data.indices.size())};
    }();
    return sizes;
}

} // namespace

extern "C" {

// Hands out a pointer into the library's own table, not a copy, so the host must not free it.
zvl_static_pos_data_t get_static_pos_data(void)
{
    return {std::int32_t(zvl::features::base_shape.size()), zvl::features::base_shape.data()};
}

// Counts single floats, not coordinate pairs. The converted table has one float per stored value,
// so this is also its length.
int32_t get_static_uv_size(void) { return std::int32_t(zvl::features::face_tex_coords.size()); }

// The buffer needs room for get_static_uv_size() floats; the function cannot check that. Returns
// the same buffer, or null when given null.
float* get_static_uv(float* buffer)
{
    if (buffer == nullptr)
        return nullptr;
    const std::vector<float>& table = static_tex_coords();
    std::copy(table.begin(), table.end(), buffer);
    return buffer;
}

int32_t get_extended_static_pos_vertices_size(void) { return extended_mesh_sizes().floats; }

int32_t get_extended_static_pos_indices_size(void) { return extended_mesh_sizes().indices; }

// Either pointer may be null to skip that array. A non-null one must hold the count given by the
// matching size function.
void get_extended_static_pos_data(float* vertices, int32_t* indices)
{
    zvl::static_pos::extended_data data = zvl::static_pos::build_extended_data();
    if (vertices != nullptr) {
        for (const auto& v : data.vertices) {
            // std::copy returns the position after the last float written, so the pointer walks
            // through the buffer and leaves the data interleaved: position, uv, next position,
            // next uv.
            vertices = std::copy(v.position.begin(), v.position.end(), vertices);
            vertices = std::copy(v.uv.begin(), v.uv.end(), vertices);
        }
    }
    if (indices != nullptr)
        std::copy(data.indices.begin(), data.indices.end(), indices);
}

// Both rectangles are input and output. The host's records are overwritten with the fitted values.
void zvl_fit_rects_aspect_ratio(zvl_pixel_rect_t* first, zvl_pixel_rect_t* second, int fit_mode, zvl_error** error)
{
    const family& f = recognizer_family();
    if (any_null(f, "zvl_fit_rects_aspect_ratio", error, {{"first", first == nullptr}, {"second", second == nullptr}}))
        return;
    guarded(f, error, [&] {
        // The fit runs on local copies, and the results are written back only afterwards. If it
        // throws, the host's rectangles keep their old values.
        zvl::pixel_rect a{first->x, first->y, first->width, first->height};
        zvl::pixel_rect b{second->x, second->y, second->width, second->height};
        zvl::fit_rects_aspect_ratio(a, b, static_cast<zvl::fit_mode>(static_cast<std::uint8_t>(fit_mode)));
        *first = {a.x, a.y, a.width, a.height};
        *second = {b.x, b.y, b.width, b.height};
    });
}

} // extern "C"
