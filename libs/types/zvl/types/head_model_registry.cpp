/*
 * Finds a built-in head model by its number in a map that is built on first use and kept until the
 * program ends. The descriptors point into the constant tables and do not copy them.
 */
#include "zvl/types/head_model_registry.hpp"

#include "zvl/types/face_morph_tables.hpp"
#include "zvl/types/head_model_tables.hpp"

#include <stdexcept>
#include <unordered_map>

namespace zvl::features {

namespace {

// The text does not depend on the standard library's own wording.
constexpr const char* k_no_model = "unordered_map::at: key not found";

// Size in bytes, not elements: ten floats give 40.
template <class Array>
std::size_t bytes_of(const Array& table)
{
    return table.size() * sizeof(typename Array::value_type);
}

const std::unordered_map<int, head_model_descriptor>& registry()
{
    // A local static is initialised once, even when several threads make the first call.
    static const std::unordered_map<int, head_model_descriptor> models{
        {0,
         {base_shape.data(), bytes_of(base_shape), face_tex_coords.data(), bytes_of(face_tex_coords),
          face_region_mask.data(), bytes_of(face_region_mask), face_triangles.data(), bytes_of(face_triangles), 19308,
          static_cast<std::uint32_t>(face_triangles.size()), static_cast<std::uint32_t>(beauty_vertex_count),
          static_cast<std::uint32_t>(beauty_index_count), beauty_records.data(), beauty_vertex_ids.data(),
          beauty_triangles.data()}},
    };
    return models;
}

} // namespace

// The reference stays valid because the map is never changed. Only id 0 is registered; others
// throw std::out_of_range.
const head_model_descriptor& builtin_head_model(int id)
{
    const auto& models = registry();
    auto found = models.find(id);
    if (found == models.end())
        throw std::out_of_range(k_no_model);
    return found->second;
}

} // namespace zvl::features
