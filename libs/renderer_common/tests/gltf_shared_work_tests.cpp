// Data that many parts of a model name is read or decoded once, and what the
// import reads or makes is bounded over the whole model, not per part.
#include "gltf_builder.hpp"

#include <zvl/renderer_common/internal/gltf/animations.hpp>
#include <zvl/renderer_common/internal/gltf/baking.hpp>
#include <zvl/renderer_common/internal/gltf/limits.hpp>
#include <zvl/renderer_common/internal/gltf/parse.hpp>
#include <zvl/renderer_common/internal/gltf/skins.hpp>
#include <zvl/renderer_common/internal/gltf/textures.hpp>
#include <zvl/test_support/error_text.hpp>
#include <zvl/test_support/image_files.hpp>
#include <zvl/test_support/image_headers.hpp>

#include <gtest/gtest.h>

namespace zvl::gltf {
namespace {

const std::string refusal_prefix = "At libs/renderer_common/zvl/renderer_common/internal/gltf:";

// An accessor of `count` elements with no buffer view (all zero).
int add_dataless_accessor(tinygltf::Model& model, int type, std::size_t count)
{
    tinygltf::Accessor a;
    a.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
    a.type = type;
    a.count = count;
    model.accessors.push_back(a);
    return static_cast<int>(model.accessors.size() - 1);
}

TEST(GltfSharedWork, SkinsReadTheMatricesOfTheirJointsOnly)
{
    test::model_builder b;
    b.add_node();
    b.add_scene({0});
    // Forty skins of one joint name one accessor of a million matrices.
    const int long_accessor = add_dataless_accessor(b.model, TINYGLTF_TYPE_MAT4, std::size_t{1} << 20);
    tinygltf::Skin one_joint;
    one_joint.joints = {0};
    one_joint.inverseBindMatrices = long_accessor;
    b.model.skins.assign(40, one_joint);
    // A skin of two joints over three stored matrices keeps the first two.
    std::vector<float> stored(48, 0.f);
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 4; ++i)
            stored[static_cast<std::size_t>(k * 16 + i * 5)] = float(k + 2);
    tinygltf::Skin two_joints;
    two_joints.joints = {0, 0};
    two_joints.inverseBindMatrices = b.floats(stored, TINYGLTF_TYPE_MAT4);
    b.model.skins.push_back(two_joints);

    import_tally tally;
    const auto skins = read_skins(b.model, build_hierarchy(b.model), tally);
    ASSERT_EQ(skins.size(), 41u);
    for (std::size_t s = 0; s < 40; ++s)
        EXPECT_EQ(skins[s].inverse_bind_matrices, std::vector<glm::mat4>{glm::mat4(0.f)}) << s;
    EXPECT_EQ(skins[40].inverse_bind_matrices, (std::vector<glm::mat4>{glm::mat4(2.f), glm::mat4(3.f)}));
    EXPECT_EQ(tally.inverse_bind_matrices, 42u);

    // The joints of all skins together are bounded, with or without
    // matrices of their own.
    tinygltf::Skin rest;
    rest.joints.assign(limits::skin_joints - 42, 0);
    b.model.skins.push_back(rest);
    import_tally full;
    EXPECT_EQ(read_skins(b.model, build_hierarchy(b.model), full).size(), 42u);
    EXPECT_EQ(full.inverse_bind_matrices, limits::skin_joints);
    b.model.skins.push_back(one_joint);
    EXPECT_EQ(zvl::test::error_of<std::runtime_error>([&] { read_skins(b.model, build_hierarchy(b.model)); }),
              refusal_prefix + "1110. skins exceed the joint limit.");
}

// A grey PNG of side x side black pixels whose first pixel is `first`.
std::vector<unsigned char> black_png(std::uint32_t side, std::uint8_t first)
{
    std::vector<std::uint8_t> png = zvl::test::png_start(side, side, 0, 8);
    zvl::test::append_png_chunk(png, "IDAT",
                                zvl::test::deflated_zeros({0, first}, std::uint64_t{side} * (side + 1u) - 2u));
    zvl::test::append_png_chunk(png, "IEND", {});
    return {png.begin(), png.end()};
}

TEST(GltfSharedWork, ImagesOfOneSourceAreDecodedOnce)
{
    test::model_builder b;
    const std::vector<unsigned char> png = test::png(2, 1, 4, {200, 255, 10, 255, 0, 128, 255, 64});
    const int first = b.add_png_texture(png);
    // Further images name the same buffer view, and another view holds the
    // same bytes; a third texture names one of them.
    const int view = b.model.images[0].bufferView;
    for (int k = 0; k < 8; ++k)
        b.model.images.push_back(b.model.images[0]);
    const int same_bytes = b.add_png_texture(png);
    tinygltf::Texture shared;
    shared.source = 5;
    b.model.textures.push_back(shared);
    const int other = b.add_png_texture(test::png(1, 1, 4, {1, 2, 3, 4}));
    ASSERT_NE(b.model.images[9].bufferView, view);

    import_tally tally;
    const auto model = parse_model(b.glb(), {}, container::detect, tally);
    EXPECT_EQ(tally.image_decodes, 2u);
    EXPECT_EQ(tally.image_pixels, 3u);
    ASSERT_EQ(model.images.size(), 11u);
    const auto expected = convert_texture(model, first, glm::vec4(1.f), false, false).pixels;
    EXPECT_EQ(expected, (std::vector<std::uint8_t>{200, 255, 10, 255, 0, 128, 255, 64}));
    for (int texture : {same_bytes, same_bytes + 1})
        EXPECT_EQ(convert_texture(model, texture, glm::vec4(1.f), false, false).pixels, expected) << texture;
    EXPECT_EQ(convert_texture(model, other, glm::vec4(1.f), false, false).pixels,
              (std::vector<std::uint8_t>{1, 2, 3, 4}));
    for (std::size_t i = 1; i < 10; ++i)
        EXPECT_TRUE(model.images[i].image.empty()) << i;
}

TEST(GltfSharedWork, ImagePixelsAreBoundedOverTheModel)
{
    // Each image is within the limit of one image; two fit the model's
    // limit, the third distinct one does not.
    constexpr std::uint32_t side = 5792;
    static_assert(std::size_t{side} * side <= limits::image_pixels);
    static_assert(3 * std::size_t{side} * side > limits::model_image_pixels);
    static_assert(2 * std::size_t{side} * side <= limits::model_image_pixels);
    test::model_builder b;
    for (std::uint8_t k = 1; k <= 3; ++k)
        b.add_png_texture(black_png(side, k));
    import_tally tally;
    const std::string refused =
        zvl::test::error_of<std::runtime_error>([&] { parse_model(b.glb(), {}, container::detect, tally); });
    EXPECT_NE(refused.find("image[2]: the model's images exceed the pixel limit."), std::string::npos) << refused;
    EXPECT_EQ(tally.image_decodes, 2u);
    EXPECT_EQ(tally.image_pixels, 2 * std::size_t{side} * side);
}

struct sampled_model {
    test::model_builder b;

    sampled_model()
    {
        b.add_node();
        b.add_scene({0});
    }

    // A sampler of `keys` data-less key times and values in a new
    // animation, or the last one.
    int sampler(std::size_t keys, bool new_animation)
    {
        if (new_animation || b.model.animations.empty())
            b.model.animations.emplace_back();
        tinygltf::AnimationSampler s;
        s.input = add_dataless_accessor(b.model, TINYGLTF_TYPE_SCALAR, keys);
        s.output = add_dataless_accessor(b.model, TINYGLTF_TYPE_VEC4, keys);
        auto& samplers = b.model.animations.back().samplers;
        samplers.push_back(s);
        return static_cast<int>(samplers.size() - 1);
    }

    void channel(int sampler, const char* path)
    {
        tinygltf::AnimationChannel c;
        c.sampler = sampler;
        c.target_node = 0;
        c.target_path = path;
        b.model.animations.back().channels.push_back(c);
    }

    std::vector<animation> read(import_tally& tally)
    {
        return read_animations(
            b.model, build_hierarchy(b.model), [](std::string) {}, tally);
    }
};

TEST(GltfSharedWork, AnimationSamplersAreReadOncePerModel)
{
    sampled_model m;
    const int shared = m.sampler(1000, true);
    for (int c = 0; c < 1000; ++c)
        m.channel(shared, c % 2 == 0 ? "scale" : "translation");
    // A rotation channel reads the values again, as quaternions.
    m.channel(shared, "rotation");
    import_tally tally;
    EXPECT_EQ(m.read(tally).size(), 1u);
    EXPECT_EQ(tally.animation_keys, 3000u);

    // Keys read over all animations are bounded: four samplers' keys fill
    // the limit, the fifth's pass it although its animation reads less
    // than any before.
    const std::size_t keys = limits::animation_keys / 8;
    sampled_model bounded;
    for (int s = 0; s < 3; ++s)
        bounded.channel(bounded.sampler(keys, s == 0), "scale");
    bounded.channel(bounded.sampler(keys, true), "translation");
    import_tally filled;
    EXPECT_EQ(bounded.read(filled).size(), 2u);
    EXPECT_EQ(filled.animation_keys, limits::animation_keys);
    bounded.channel(bounded.sampler(1, true), "scale");
    EXPECT_EQ(zvl::test::error_of<std::runtime_error>([&] {
                  import_tally unused;
                  bounded.read(unused);
              }),
              refusal_prefix + "863. animations exceed the key limit.");
}

using node_ptr = std::shared_ptr<hierarchical_node>;

// A root with `children` children, animations of the first child whose
// lengths are `frames`, and one joint (the first child).
struct wide_tree {
    node_ptr root = std::make_shared<hierarchical_node>();
    std::vector<animation> animations;
    std::vector<joint> joints;

    wide_tree(std::size_t children, const std::vector<std::size_t>& frames)
    {
        root->index = -1;
        for (std::size_t i = 0; i < children; ++i) {
            auto n = std::make_shared<hierarchical_node>();
            n->index = static_cast<std::int32_t>(i);
            n->parent = root;
            root->children.push_back(n);
        }
        joints.push_back({glm::mat4(1.f), root->children[0]});
        for (std::size_t f : frames) {
            animation a;
            a.nodes.push_back(root->children[0]);
            a.tracks.emplace_back();
            a.tracks[0].scales.assign(f, glm::vec3(2.f));
            animations.push_back(std::move(a));
        }
    }
};

TEST(GltfSharedWork, BakingNodeUpdatesAreBoundedOverTheModel)
{
    wide_tree small(2, {10, 31});
    import_tally tally;
    const auto baked = bake_bone_animations(small.animations, small.joints, small.root, false, tally);
    ASSERT_EQ(baked.size(), 2u);
    EXPECT_EQ(baked.back().frame_count, 31u);
    EXPECT_EQ(tally.node_updates, (10u + 31u) * 3u);

    // Each animation is within the bound on its own; together they are
    // refused before any frame is baked.
    const std::size_t nodes = 65536;
    const std::size_t frames = limits::baking_node_updates / nodes;
    wide_tree wide(nodes - 1, {frames, frames});
    import_tally refused;
    EXPECT_EQ(zvl::test::error_of<std::runtime_error>(
                  [&] { bake_bone_animations(wide.animations, wide.joints, wide.root, false, refused); }),
              refusal_prefix + "864. animations exceed the baking limit.");
    EXPECT_EQ(refused.node_updates, 0u);
}

} // namespace
} // namespace zvl::gltf
