/*
 * Pins down how numeric codes and vertex attribute descriptions turn into the renderer's values,
 * and which error text an unknown input throws. Values and errors are both compared as strings, so
 * one table can hold the accepted and the refused inputs of a conversion side by side. The
 * single-argument casts go through outcome(), while the attribute cast, which gives a pair, has
 * its own try block.
 */
#include <zvl/scene/internal/render/fxr_renderer/misc/types_casts.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace {

using namespace zvl;

// Error texts are compared whole: this prefix, then a number, then the message. A change to any of
// the three in the conversions has to be repeated here.
const std::string k_path = "At libs/scene/zvl/scene/internal/render/fxr_renderer/misc/types_casts:";

// Runs a conversion; the value it gives, or the text it throws.
template <class F>
std::string outcome(F convert)
{
    // The cast to an integer lets enumerations of different types print alike. Only
    // std::runtime_error becomes text; an exception of another type escapes and fails the test.
    try {
        return std::to_string(static_cast<std::uint32_t>(convert()));
    } catch (const std::runtime_error& e) {
        return e.what();
    }
}

TEST(types_casts, parameter_types)
{
    const std::pair<std::uint32_t, std::string> table[] = {
        {0, "0"}, {1, "1"}, {2, "2"}, {3, "3"}, {4, k_path + "73. Unknown parameter type"}};
    for (const auto& [in, out] : table)
        EXPECT_EQ(outcome([&] { return fxr_parameter_type_cast(in); }), out) << in;
}

TEST(types_casts, vertex_attributes)
{
    struct row {
        attribute_type type;
        std::uint32_t components;
        bool normalized;
        std::string result; // "format/bytes" or the error text
    };
    const std::string count = "unsupported vertices count";
    const std::string format = "56. unsupported vertex format";
    // For float32 and uint32 the format rises with the component count: 1, 3 and 4 floats give 0,
    // 2 and 3, at four bytes each. The packed type ignores the count, so 1 and 7 components both
    // take 4 bytes. The normalized flag picks the neighbouring format for bits8 and the packed
    // type, but leaves float32 as it is.
    const row table[] = {
        {attribute_type::float32, 1, false, "0/4"},
        {attribute_type::float32, 3, true, "2/12"},
        {attribute_type::float32, 4, false, "3/16"},
        {attribute_type::float32, 0, false, k_path + "28. " + count},
        {attribute_type::float32, 5, false, k_path + "28. " + count},
        {attribute_type::uint32, 1, false, "4/4"},
        {attribute_type::uint32, 3, false, "6/12"},
        {attribute_type::uint32, 4, false, "7/16"},
        {attribute_type::uint32, 5, false, k_path + "50. " + count},
        {attribute_type::bits16, 2, false, "8/4"},
        {attribute_type::bits16, 4, true, "9/8"},
        {attribute_type::bits16, 3, false, k_path + "37. " + count},
        {attribute_type::bits8, 4, false, "10/4"},
        {attribute_type::bits8, 4, true, "11/4"},
        {attribute_type::bits8, 3, false, k_path + format},
        {attribute_type::unsupported, 4, false, k_path + format},
        {attribute_type::packed_2_10_10_10, 4, false, "14/4"},
        {attribute_type::packed_2_10_10_10, 1, true, "15/4"},
        {attribute_type::packed_2_10_10_10, 7, false, "14/4"},
        {static_cast<attribute_type>(6), 1, false, k_path + format},
    };
    for (const row& r : table) {
        std::string result;
        try {
            auto [type, bytes] = gl_scene_attrib_type_cast({r.type, r.components, r.normalized, "a_position"});
            result = std::to_string(static_cast<std::uint32_t>(type)) + "/" + std::to_string(bytes);
        } catch (const std::runtime_error& e) {
            result = e.what();
        }
        EXPECT_EQ(result, r.result) << static_cast<int>(r.type) << " x" << r.components;
    }
}

TEST(types_casts, blend_modes)
{
    for (std::uint32_t mode = 0; mode <= 8; ++mode)
        EXPECT_EQ(outcome([&] { return fxr_blend_mode_cast(mode); }), std::to_string(mode));
    // 9 is the first value past the accepted range of 0 to 8.
    EXPECT_EQ(outcome([] { return fxr_blend_mode_cast(9); }), k_path + "124. unsupported blend mode.");
}

TEST(types_casts, attachment_formats)
{
    const std::string fails = k_path + "157. unsupported attachment format.";
    // The position in the table is the input. Up to 6 it maps to itself, then 7 and 9 both give 8,
    // 8 is refused, and 10 to 12 come out one lower.
    const std::string table[] = {"0", "1", "2", "3", "4", "5", "6", "8", fails, "8", "9", "10", "11", fails, fails};
    for (std::uint32_t in = 0; in < std::size(table); ++in)
        EXPECT_EQ(outcome([&] { return fxr_attachment_format_cast(in); }), table[in]) << in;
}

TEST(types_casts, load_and_store_operations)
{
    const std::string load_table[] = {"0", "1", "2", k_path + "172. invalid load operation type."};
    for (std::uint32_t in = 0; in < std::size(load_table); ++in)
        EXPECT_EQ(outcome([&] { return fxr_load_operation_cast(in); }), load_table[in]) << in;
    // Unlike the load operations, these two swap: 0 becomes 1 and 1 becomes 0.
    const std::string store_table[] = {"1", "0", k_path + "185. invalid store operation type."};
    for (std::uint32_t in = 0; in < std::size(store_table); ++in)
        EXPECT_EQ(outcome([&] { return fxr_store_operation_cast(in); }), store_table[in]) << in;
}

} // namespace
