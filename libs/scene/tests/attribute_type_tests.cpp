/*
 * Checks the byte size of each vertex attribute type, the error for unknown types, and the stride
 * that a layout adds up from them.
 */
#include "zvl/scene/internal/scene/attribute_type.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zvl::attribute_type;

TEST(attribute_type, sizes_per_component)
{
    const std::pair<int, std::size_t> sizes[] = {{0, 4}, {1, 4}, {2, 2}, {3, 1}, {4, 4}, {5, 4}};
    for (auto [type, bytes] : sizes)
        EXPECT_EQ(zvl::attribute_size(static_cast<attribute_type>(type)), bytes) << type;
}

TEST(attribute_type, unknown_types_are_refused)
{
    // 6 is the first value past the known types 0 to 5.
    for (unsigned type : {6u, 255u, 0xffffffffu}) {
        try {
            zvl::attribute_size(static_cast<attribute_type>(type));
            // Reached when nothing was thrown; without it a missing exception would pass
            // unnoticed.
            ADD_FAILURE() << type;
        } catch (const std::logic_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "At libs/scene/zvl/scene/internal/types:22. Unsupported vertex attribute type");
        }
    }
}

TEST(attribute_type, a_layout_packs_its_attributes)
{
    std::vector<zvl::vertex_attribute> loaded_mesh{
        {attribute_type::f32, 3, false, "attrib_pos"},
        {attribute_type::packed_s10_10_10_2, 1, true, "attrib_n"},
        {attribute_type::u16_normalized, 2, true, "attrib_uv"},
    };
    // Three floats take 12 bytes, the packed normal 4 and two 16-bit values 4, which makes 20.
    EXPECT_EQ(zvl::vertex_stride(loaded_mesh), 20u);

    loaded_mesh.push_back({attribute_type::u8, 4, false, "attrib_bones"});
    loaded_mesh.push_back({attribute_type::u8, 4, true, "attrib_weights"});
    // Two attributes of four single bytes add 8 to the 20.
    EXPECT_EQ(zvl::vertex_stride(loaded_mesh), 28u);
    EXPECT_EQ(zvl::vertex_stride({}), 0u);
}

} // namespace
