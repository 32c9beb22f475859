// The head model's static tables as every face-tracking result hands them
// out.

#include "zvl/types/zor_recognition_result.hpp"

#include "zvl/types/head_model_tables.hpp"

namespace zvl {

std::vector<float> zor_recognition_result::get_tex_coords() const
{
    std::vector<float> out;
    out.reserve(features::face_tex_coords.size());
    for (std::uint16_t v : features::face_tex_coords)
        out.push_back(static_cast<float>(v / 65535.0));
    return out;
}

std::vector<std::uint32_t> zor_recognition_result::get_triangles() const
{
    return {features::face_triangles.begin(), features::face_triangles.end()};
}

} // namespace zvl
