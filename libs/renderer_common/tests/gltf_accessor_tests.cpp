/*
 * Builds small glTF models, in memory or as JSON text, and checks how accessor elements are turned
 * into glm vectors and matrices. A test stores raw data, makes a view of one accessor and reads it
 * into a vector, which the read extends rather than replaces. The cases cover type conversion,
 * normalisation, strides, absent data and sparse values. Ranges that do not fit their data must
 * end in an exception instead of a read outside the buffer.
 */
#include "gltf_builder.hpp"

#include <zvl/renderer_common/internal/gltf/accessor.hpp>
#include <zvl/renderer_common/internal/gltf/parse.hpp>

#include <gtest/gtest.h>

namespace zvl::gltf {
namespace {

// Takes the destination by value, so a caller can pass a filled vector and see that new elements
// go behind the old ones.
template <class E>
std::vector<E> read_all(const tinygltf::Model& model, int accessor, std::vector<E> out = {})
{
    read_accessor(make_accessor_view(model, accessor), out);
    return out;
}

TEST(GltfAccessor, ConvertsComponentsAndFillsMissingOnes)
{
    test::model_builder b;
    const int vec2 = b.floats({1, 2, 3, 4}, TINYGLTF_TYPE_VEC2);
    // Normalised bytes read raw outside texture coordinates and weights.
    const int bytes = b.add_accessor<std::uint8_t>({255, 0, 128}, TINYGLTF_TYPE_VEC3, 5121, true);
    // 5127 is not a glTF component type. Such an accessor yields no elements, whereas a bad
    // accessor index throws.
    const int unsupported = b.add_accessor<std::uint8_t>({1, 2, 3, 4}, TINYGLTF_TYPE_SCALAR, 5127);
    EXPECT_EQ(read_all<glm::vec3>(b.model, vec2), (std::vector<glm::vec3>{{1, 2, 0}, {3, 4, 0}}));
    // Missing components become 0, and that includes w, which does not default to 1.
    EXPECT_EQ(read_all<glm::vec4>(b.model, vec2), (std::vector<glm::vec4>{{1, 2, 0, 0}, {3, 4, 0, 0}}));
    EXPECT_EQ(read_all<glm::vec3>(b.model, bytes), (std::vector<glm::vec3>{{255, 0, 128}}));
    EXPECT_TRUE(read_all<glm::vec3>(b.model, unsupported).empty());
    EXPECT_THROW(make_accessor_view(b.model, -1), std::out_of_range);
    EXPECT_THROW(make_accessor_view(b.model, 99), std::out_of_range);
}

TEST(GltfAccessor, HonoursNormalizedOnRequest)
{
    test::model_builder b;
    const int ubytes = b.add_accessor<std::uint8_t>({255, 128}, TINYGLTF_TYPE_VEC2, 5121, true);
    // -32768 / 32767 lies just below -1, so the expected -1 shows that the result is clamped.
    const int shorts = b.add_accessor<std::int16_t>({-32768, 32767}, TINYGLTF_TYPE_VEC2, 5122, true);
    const int not_flagged = b.add_accessor<std::uint8_t>({255, 128}, TINYGLTF_TYPE_VEC2, 5121, false);
    std::vector<glm::vec2> out;
    // The three reads share one vector, so out[0], out[1] and out[2] belong to the calls in this
    // order.
    read_accessor(make_accessor_view(b.model, ubytes), out, normalization::honour);
    read_accessor(make_accessor_view(b.model, shorts), out, normalization::honour);
    read_accessor(make_accessor_view(b.model, not_flagged), out, normalization::honour);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_FLOAT_EQ(out[0].x, 1.f);
    EXPECT_FLOAT_EQ(out[0].y, 128.f / 255.f);
    EXPECT_FLOAT_EQ(out[1].x, -1.f);
    EXPECT_FLOAT_EQ(out[1].y, 1.f);
    // Without the normalized flag on the accessor, honouring it changes nothing and the raw values
    // stay.
    EXPECT_EQ(out[2], glm::vec2(255, 128));
}

TEST(GltfAccessor, StridedMatricesSkipTheGap)
{
    test::model_builder b;
    // Two matrices of 16 floats, each followed by a gap of 4 floats that keep the marker -1. The
    // stride is therefore 20 floats, or 80 bytes.
    std::vector<float> data(40, -1.f);
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 16; ++i)
            data[static_cast<std::size_t>(k * 20 + i)] = float(k * 100 + i);
    const int m = b.add_accessor(data, TINYGLTF_TYPE_MAT4, 5126, false, 80);
    const auto out = read_all<glm::mat4>(b.model, m);
    ASSERT_EQ(out.size(), 2u);
    // The second matrix starts at float 20, with 100 as its first value and 115 as its last. A
    // tightly packed read would start at float 16, inside the gap.
    EXPECT_EQ(out[1][0][0], 100.f);
    EXPECT_EQ(out[1][3][3], 115.f);
}

TEST(GltfAccessor, MissingBufferViewReadsZeros)
{
    test::model_builder b;
    tinygltf::Accessor a;
    a.componentType = 5126;
    a.type = TINYGLTF_TYPE_VEC3;
    a.count = 3;
    b.model.accessors.push_back(a);
    // No buffer view is set, so the three elements read as zeros.
    EXPECT_EQ(read_all<glm::vec3>(b.model, 0), std::vector<glm::vec3>(3, glm::vec3(0.f)));
    // A count no data backs is refused instead of allocated.
    b.model.accessors[0].count = std::size_t{1} << 40;
    EXPECT_THROW(read_all<glm::vec3>(b.model, 0), std::length_error);
}

// Byte ranges that reach outside their view or buffer are refused.
TEST(GltfAccessor, RefusesRangesPastTheData)
{
    struct range_case {
        const char* name;
        void (*spoil)(tinygltf::Model&);
    };
    // Each entry spoils one field of a valid model with 4 elements of 12 bytes, 48 bytes in all. A
    // count of 5 needs 60 bytes, and an offset of 4 needs 52. The huge view offset plus 48 wraps
    // round to 45 where size_t has 64 bits, so a plain check of the sum would let it pass.
    const range_case cases[] = {
        {"count past the view", [](tinygltf::Model& m) { m.accessors[0].count = 5; }},
        {"offset past the view", [](tinygltf::Model& m) { m.accessors[0].byteOffset = 1000; }},
        {"offset leaves too little", [](tinygltf::Model& m) { m.accessors[0].byteOffset = 4; }},
        {"view past the buffer", [](tinygltf::Model& m) { m.bufferViews[0].byteLength = 4096; }},
        {"huge view offset", [](tinygltf::Model& m) { m.bufferViews[0].byteOffset = SIZE_MAX - 2; }},
        {"stride not a multiple", [](tinygltf::Model& m) { m.bufferViews[0].byteStride = 6; }},
        {"stride past the end", [](tinygltf::Model& m) { m.bufferViews[0].byteStride = 400; }},
        {"no buffer", [](tinygltf::Model& m) { m.bufferViews[0].buffer = 3; }},
        {"unknown type", [](tinygltf::Model& m) { m.accessors[0].type = 77; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model for each case keeps one spoiled field from hiding the next.
        test::model_builder b;
        b.floats(std::vector<float>(12, 1.f), TINYGLTF_TYPE_VEC3);
        c.spoil(b.model);
        EXPECT_THROW(read_all<glm::vec3>(b.model, 0), std::out_of_range);
    }
}

// A sparse accessor written as glTF text: count 4, one value (1, 2, 3) at
// index 2, with and without base elements.
std::string sparse_json(bool with_base, int index)
{
    // The index takes one byte, and three bytes of padding put the floats at offset 4.
    std::vector<unsigned char> buffer{static_cast<unsigned char>(index), 0, 0, 0};
    for (float f : {1.f, 2.f, 3.f})
        buffer.insert(buffer.end(), reinterpret_cast<unsigned char*>(&f), reinterpret_cast<unsigned char*>(&f) + 4);
    // The twelve nines are written even without base elements, so both variants share the same
    // buffer and views. They differ in whether the accessor names view 2.
    for (int i = 0; i < 12; ++i)
        for (float f : {9.f})
            buffer.insert(buffer.end(), reinterpret_cast<unsigned char*>(&f), reinterpret_cast<unsigned char*>(&f) + 4);
    return R"({"asset":{"version":"2.0"},
      "buffers":[{"byteLength":)" +
           std::to_string(buffer.size()) + R"(,"uri":"data:application/octet-stream;base64,)" + test::base64(buffer) +
           R"("}],
      "bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":4},{"buffer":0,"byteOffset":4,"byteLength":12},
                     {"buffer":0,"byteOffset":16,"byteLength":48}],
      "accessors":[{)" +
           (with_base ? std::string(R"("bufferView":2,)") : std::string()) +
           R"("componentType":5126,"count":4,"type":"VEC3",
        "sparse":{"count":1,"indices":{"bufferView":0,"componentType":5121},"values":{"bufferView":1}}}]})";
}

TEST(GltfAccessor, SparseValuesReplaceBaseElements)
{
    const auto plain = parse_model(test::bytes_of(sparse_json(false, 2)));
    EXPECT_EQ(read_all<glm::vec3>(plain, 0), (std::vector<glm::vec3>{{0, 0, 0}, {0, 0, 0}, {1, 2, 3}, {0, 0, 0}}));

    const auto based = parse_model(test::bytes_of(sparse_json(true, 2)));
    EXPECT_EQ(read_all<glm::vec3>(based, 0), (std::vector<glm::vec3>{{9, 9, 9}, {9, 9, 9}, {1, 2, 3}, {9, 9, 9}}));

    // Appending after five elements: the value lands at position 7.
    const auto appended = read_all<glm::vec3>(plain, 0, std::vector<glm::vec3>(5, glm::vec3(5.f)));
    ASSERT_EQ(appended.size(), 9u);
    EXPECT_EQ(appended[4], glm::vec3(5.f));
    EXPECT_EQ(appended[7], glm::vec3(1, 2, 3));

    // Index 4 is one past the last of the 4 elements.
    const auto outside = parse_model(test::bytes_of(sparse_json(false, 4)));
    EXPECT_THROW(read_all<glm::vec3>(outside, 0), std::out_of_range);
}

} // namespace
} // namespace zvl::gltf
