/*
 * Checks the table of built-in head models, where of the ids tried only 0 is found. Its fields
 * must point at the shared tables themselves, not at copies, and carry the fixed sizes listed
 * here, so a change to those sizes has to be matched in this test.
 */
#include <zvl/types/face_morph_tables.hpp>
#include <zvl/types/head_model_registry.hpp>
#include <zvl/types/head_model_tables.hpp>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

TEST(head_model_registry, entry_zero_is_the_tracker_model_with_its_beauty_mesh)
{
    const auto& model = zvl::features::builtin_head_model(0);
    EXPECT_EQ(model.vertices, zvl::features::base_shape.data());
    EXPECT_EQ(model.vertices_bytes, 39696u);
    EXPECT_EQ(model.tex_coords, zvl::features::face_tex_coords.data());
    EXPECT_EQ(model.tex_coords_bytes, 13232u);
    EXPECT_EQ(model.region_mask, zvl::features::face_region_mask.data());
    EXPECT_EQ(model.region_mask_bytes, 13232u);
    EXPECT_EQ(model.triangles, zvl::features::face_triangles.data());
    EXPECT_EQ(model.triangles_bytes, 38868u);
    EXPECT_EQ(model.reserved_count, 19308u);
    // The 38868 bytes above divided by this count give two bytes an index.
    EXPECT_EQ(model.triangle_index_count, 19434u);
    EXPECT_EQ(model.beauty_vertex_count, 843u);
    EXPECT_EQ(model.beauty_index_count, 4860u);
    EXPECT_EQ(model.beauty_records, zvl::features::beauty_records.data());
    EXPECT_EQ(model.beauty_vertex_ids, zvl::features::beauty_vertex_ids.data());
    EXPECT_EQ(model.beauty_triangles, zvl::features::beauty_triangles.data());
}

TEST(head_model_registry, other_ids_are_out_of_range)
{
    for (int id : {1, -1, 2}) {
        try {
            zvl::features::builtin_head_model(id);
            ADD_FAILURE() << id;
        } catch (const std::out_of_range& e) {
            // The text is compared whole, so the wording is part of what is checked. A lookup that
            // returns normally is reported by ADD_FAILURE with its id.
            EXPECT_EQ(std::string(e.what()), "unordered_map::at: key not found");
        }
    }
}

} // namespace
