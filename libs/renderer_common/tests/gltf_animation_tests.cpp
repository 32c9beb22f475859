/*
 * Checks how glTF animation channels become evenly spaced samples, grouped into one track per
 * target node. Some tests call the resampling functions directly with key times and values. Others
 * build a model with an animation and read it together with the node hierarchy. Besides sample
 * counts and interpolation, they fix which inputs give no samples and which are refused with an
 * exception.
 */
#include "gltf_builder.hpp"

#include <zvl/renderer_common/internal/gltf/animations.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zvl::gltf {
namespace {

// A model with nodes 0 and 1, both at the top of the scene, and one animation without channels.
// Tests add channels first and then read.
struct animated_model {
    test::model_builder b;

    animated_model()
    {
        b.add_node();
        b.add_node();
        b.add_scene({0, 1});
        b.model.animations.emplace_back();
        b.model.animations[0].name = "walk";
    }

    // Adds a sampler with its own time and value accessors, then a channel that points to it. The
    // sampler index is taken after the push, so it is the new last entry.
    void channel(int node, const char* path, const std::vector<float>& times, const std::vector<float>& values,
                 int type)
    {
        tinygltf::AnimationSampler s;
        s.input = b.floats(times, TINYGLTF_TYPE_SCALAR);
        s.output = b.floats(values, type);
        auto& a = b.model.animations[0];
        a.samplers.push_back(s);
        tinygltf::AnimationChannel c;
        c.sampler = static_cast<int>(a.samplers.size() - 1);
        c.target_node = node;
        c.target_path = path;
        a.channels.push_back(c);
    }

    std::vector<animation> read()
    {
        return read_animations(b.model, build_hierarchy(b.model), [](std::string) {});
    }
};

TEST(GltfAnimation, SampleCountFollowsTheLastKeyTime)
{
    // The count is not simply 30 times the last key time: 1.5 gives 46 and 2.0 gives 61, while 1.0
    // gives 30. A change in how sample times are stepped or rounded shows up here. Zero, negative
    // and NaN times give no samples.
    const std::pair<float, std::size_t> cases[] = {{1.0f, 30},
                                                   {1.5f, 46},
                                                   {2.0f, 61},
                                                   {0.2f, 6},
                                                   {0.f, 0},
                                                   {-1.f, 0},
                                                   {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const auto& [last, samples] : cases) {
        SCOPED_TRACE(last);
        std::vector<glm::vec3> out;
        resample_vec3({last}, {glm::vec3(4.f)}, out);
        EXPECT_EQ(out.size(), samples);
        for (const auto& v : out)
            EXPECT_EQ(v, glm::vec3(4.f));
    }
    std::vector<glm::vec3> out;
    EXPECT_THROW(resample_vec3({std::numeric_limits<float>::infinity()}, {glm::vec3(1.f)}, out), std::runtime_error);
    // At about 30 samples a second this would be some 30 billion samples, so it is refused like an
    // infinite time.
    EXPECT_THROW(resample_vec3({1e9f}, {glm::vec3(1.f)}, out), std::runtime_error);
    EXPECT_THROW(resample_vec3({0.f, 1.f}, {glm::vec3(1.f)}, out), std::runtime_error);
    // The refused calls left nothing behind in the output.
    EXPECT_TRUE(out.empty());
}

TEST(GltfAnimation, InterpolatesBetweenKeys)
{
    std::vector<glm::vec3> out;
    resample_vec3({0.f, 1.f}, {glm::vec3(0.f), glm::vec3(30.f, 0.f, 0.f)}, out);
    ASSERT_EQ(out.size(), 30u);
    // The expected time is summed step by step, so x rises by about 1 from sample to sample.
    float t = 0.f;
    for (const auto& v : out) {
        EXPECT_NEAR(v.x, 30.f * t, 1e-4f);
        t += 0.033333335f;
    }
    // Before the first key time the first value holds.
    std::vector<glm::vec3> late;
    resample_vec3({0.5f, 1.f}, {glm::vec3(2.f), glm::vec3(4.f)}, late);
    // Samples 0 to 14 lie before 0.5 s, the last of them at about 0.467 s.
    for (std::size_t k = 0; k < 15; ++k)
        EXPECT_EQ(late[k], glm::vec3(2.f)) << k;

    // q and -q: the shorter arc, so every sample is q.
    const glm::quat q(0.5f, 0.5f, 0.5f, 0.5f);
    std::vector<glm::quat> rotations;
    // Blending the raw components of q and -q evenly would give zero halfway, which is no
    // rotation.
    resample_rotation({0.f, 1.f}, {q, -q}, rotations);
    for (const auto& r : rotations) {
        EXPECT_NEAR(r.x, q.x, 1e-6f);
        EXPECT_NEAR(r.w, q.w, 1e-6f);
    }
}

TEST(GltfAnimation, ChannelsOfOneNodeShareATrack)
{
    animated_model m;
    m.channel(1, "translation", {0.f, 1.f}, {0, 0, 0, 3, 0, 0}, TINYGLTF_TYPE_VEC3);
    m.channel(1, "rotation", {0.f, 0.5f}, {0, 0, 0, 1, 0, 0, 0, 1}, TINYGLTF_TYPE_VEC4);
    m.channel(0, "scale", {0.f, 0.2f}, {1, 1, 1, 2, 2, 2}, TINYGLTF_TYPE_VEC3);
    m.channel(-1, "scale", {0.f, 0.2f}, {1, 1, 1, 2, 2, 2}, TINYGLTF_TYPE_VEC3);
    const auto animations = m.read();
    ASSERT_EQ(animations.size(), 1u);
    const auto& a = animations[0];
    EXPECT_EQ(a.name, "walk");
    // Tracks follow the first appearance of their target: node 1 with two channels, node 0, then
    // the channel without a target.
    ASSERT_EQ(a.tracks.size(), 3u);
    EXPECT_EQ(a.nodes[2], nullptr); // no target node: not the synthetic root
    EXPECT_EQ(a.nodes[0]->index, 1);
    EXPECT_EQ(a.nodes[1]->index, 0);
    EXPECT_EQ(a.tracks[0].translations.size(), 30u);
    // Lists within a track keep their own lengths: 0.5 s gives 15 rotations beside the 30
    // translations.
    EXPECT_EQ(a.tracks[0].rotations.size(), 15u);
    EXPECT_TRUE(a.tracks[0].scales.empty());
    EXPECT_EQ(a.tracks[1].scales.size(), 6u);
}

TEST(GltfAnimation, WeightsPathFails)
{
    animated_model m;
    m.channel(0, "weights", {0.f, 1.f}, {0, 1}, TINYGLTF_TYPE_SCALAR);
    std::string reported;
    try {
        // Called directly instead of through read(), which discards the reported text. The
        // callback gets the bare message, the exception the same message behind a location prefix.
        read_animations(m.b.model, build_hierarchy(m.b.model), [&](std::string text) { reported = text; });
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "At libs/renderer_common/zvl/renderer_common/internal/gltf:860. invalid animation path.");
    }
    EXPECT_EQ(reported, "invalid animation path.");
}

TEST(GltfAnimation, RefusesShortValuesAndEndlessModels)
{
    animated_model short_values;
    // Three key times but two values.
    short_values.channel(0, "translation", {0.f, 1.f, 2.f}, {0, 0, 0, 1, 1, 1}, TINYGLTF_TYPE_VEC3);
    EXPECT_THROW(short_values.read(), std::runtime_error);

    // Each channel is within the limit, the model is not.
    animated_model many;
    // One channel of 4000 s makes about 120,000 samples, and forty of them about 4.8 million.
    for (int i = 0; i < 40; ++i)
        many.channel(0, "translation", {0.f, 4000.f}, {0, 0, 0, 1, 1, 1}, TINYGLTF_TYPE_VEC3);
    EXPECT_THROW(many.read(), std::runtime_error);
}

} // namespace
} // namespace zvl::gltf
