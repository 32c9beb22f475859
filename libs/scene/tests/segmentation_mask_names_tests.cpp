/*
 * Checks the two conversions between segmentation mask types and their names. Pairs from a small
 * table must agree in both directions, the values 0 to 21 must survive a round trip, and input
 * outside the set must raise std::runtime_error with a fixed ending.
 */
#include "zvl/scene/internal/assets/images/segmentation_masks/segmentation_mask_names.hpp"

#include "thrown_text.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace zvl {
namespace {

using interfaces::segmentation_mask_type;

TEST(segmentation_mask_names, known_names_map_both_ways)
{
    struct row {
        const char* name;
        int value;
    };
    const row rows[] = {{"background", 0}, {"teeth", 4},        {"right_eye_pupil", 8}, {"lips_shining", 11},
                        {"body", 13},      {"hair_strand", 14}, {"nails", 18},          {"lips_glare", 21}};
    for (const row& r : rows) {
        EXPECT_EQ(static_cast<int>(segmentation_mask_type_from_name(r.name)), r.value) << r.name;
        EXPECT_EQ(segmentation_mask_type_to_name(static_cast<segmentation_mask_type>(r.value)), r.name);
    }
    // The round trip also covers values missing from the table. Two values sharing a name would
    // fail here, since a name can lead back to only one of them.
    for (int v = 0; v <= 21; ++v)
        EXPECT_EQ(static_cast<int>(segmentation_mask_type_from_name(
                      segmentation_mask_type_to_name(static_cast<segmentation_mask_type>(v)))),
                  v);
}

TEST(segmentation_mask_names, unknown_names_and_values_are_refused)
{
    // Matching is exact: a capital letter or a trailing space makes "hair" unknown.
    for (const char* name : {"Hair", "", "hair ", "HAIR"}) {
        const std::string text = test::thrown_text<std::runtime_error>([&] { segmentation_mask_type_from_name(name); });
        EXPECT_TRUE(text.ends_with("Unknown segmentation mask name.")) << name << ": " << text;
    }
    // -1 and 22 lie just outside the valid range.
    for (int value : {-1, 22, 1000}) {
        const std::string text = test::thrown_text<std::runtime_error>(
            [&] { segmentation_mask_type_to_name(static_cast<segmentation_mask_type>(value)); });
        EXPECT_TRUE(text.ends_with("Unknown segmentation mask type.")) << value << ": " << text;
    }
}

} // namespace
} // namespace zvl
