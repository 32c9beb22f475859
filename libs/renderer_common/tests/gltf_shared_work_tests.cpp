// Data that many parts of a model name is read, decoded or made once, and
// what the import reads or makes is bounded over the whole model, not per
// part, before the work.
#include "gltf_builder.hpp"

#include <zvl/renderer_common/gltf_import.hpp>

#include <zvl/renderer_common/internal/gltf/animations.hpp>
#include <zvl/renderer_common/internal/gltf/baking.hpp>
#include <zvl/renderer_common/internal/gltf/limits.hpp>
#include <zvl/renderer_common/internal/gltf/materials.hpp>
#include <zvl/renderer_common/internal/gltf/meshes.hpp>
#include <zvl/renderer_common/internal/gltf/parse.hpp>
#include <zvl/renderer_common/internal/gltf/skins.hpp>
#include <zvl/renderer_common/internal/gltf/textures.hpp>
#include <zvl/test_support/error_text.hpp>
#include <zvl/test_support/image_files.hpp>
#include <zvl/test_support/image_headers.hpp>

#include <gtest/gtest.h>

#include <functional>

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

// A material whose five texture slots all name `texture`.
tinygltf::Material every_slot(int texture)
{
    tinygltf::Material m;
    m.pbrMetallicRoughness.baseColorTexture.index = texture;
    m.pbrMetallicRoughness.metallicRoughnessTexture.index = texture;
    m.normalTexture.index = texture;
    m.emissiveTexture.index = texture;
    m.occlusionTexture.index = texture;
    return m;
}

TEST(GltfSharedWork, SlotTexturesAreMadeOncePerImageAndConversion)
{
    test::model_builder b;
    const std::vector<unsigned char> png = test::png(2, 1, 4, {200, 255, 10, 255, 0, 128, 255, 64});
    const int first = b.add_png_texture(png);
    tinygltf::Texture again; // a second texture of the same image
    again.source = 0;
    b.model.textures.push_back(again);
    const int same_bytes = b.add_png_texture(png); // another image of the same bytes

    // Every slot of three materials names one of the three textures: base
    // colour, metallic-roughness (with occlusion) and normal leave the
    // pixels as they are and share one texture, emissive (factor 0) makes
    // a second.
    for (int texture : {first, first + 1, same_bytes})
        b.model.materials.push_back(every_slot(texture));
    // Other factors are other conversions: a halved base colour and a
    // metallic-roughness texture without occlusion (red forced to 255).
    tinygltf::Material halved;
    halved.pbrMetallicRoughness.baseColorTexture.index = first;
    halved.pbrMetallicRoughness.baseColorFactor = {0.5, 0.5, 0.5, 1.0};
    b.model.materials.push_back(halved);
    tinygltf::Material red;
    red.pbrMetallicRoughness.metallicRoughnessTexture.index = first;
    b.model.materials.push_back(red);
    // A white emissive factor changes nothing either.
    tinygltf::Material glowing;
    glowing.emissiveTexture.index = same_bytes;
    glowing.emissiveFactor = {1.0, 1.0, 1.0};
    b.model.materials.push_back(glowing);

    const auto model = parse_model(b.glb());
    import_tally tally;
    const auto r = convert_materials(model, tally);
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(tally.textures_made, 4u);
    EXPECT_EQ(tally.texture_pixels, 8u);

    const auto& plain = r[0].textures.at("base_color");
    EXPECT_EQ(plain->pixels, convert_texture(model, first, glm::vec4(1.f), false, false).pixels);
    for (std::size_t m = 0; m < 3; ++m)
        for (const char* slot : {"base_color", "metallic_roughness", "normal"})
            EXPECT_EQ(r[m].textures.at(slot), plain) << m << " " << slot;
    EXPECT_EQ(r[5].textures.at("emissive"), plain);

    const auto& dark = r[0].textures.at("emissive");
    EXPECT_NE(dark, plain);
    EXPECT_EQ(dark->pixels, (std::vector<std::uint8_t>{0, 0, 0, 255, 0, 0, 0, 64}));
    EXPECT_EQ(r[1].textures.at("emissive"), dark);
    EXPECT_EQ(r[2].textures.at("emissive"), dark);
    EXPECT_EQ(r[3].textures.at("base_color")->pixels,
              convert_texture(model, first, {0.5f, 0.5f, 0.5f, 1.f}, false, true).pixels);
    EXPECT_EQ(r[4].textures.at("metallic_roughness")->pixels,
              (std::vector<std::uint8_t>{255, 255, 10, 255, 255, 128, 255, 64}));

    // Slots without a texture get one pixel of their own each.
    EXPECT_NE(r[3].textures.at("normal"), r[4].textures.at("normal"));
    EXPECT_EQ(r[3].textures.at("normal")->pixels, r[4].textures.at("normal")->pixels);
}

TEST(GltfSharedWork, SlotTexturePixelsAreBoundedOverTheModel)
{
    test::model_builder b;
    const int texture = b.add_png_texture(test::png(2, 1, 4, {1, 2, 3, 4, 5, 6, 7, 8}));
    for (double factor : {0.25, 0.5, 0.25, 0.75}) {
        tinygltf::Material m;
        m.pbrMetallicRoughness.baseColorTexture.index = texture;
        m.pbrMetallicRoughness.baseColorFactor = {factor, 1.0, 1.0, 1.0};
        b.model.materials.push_back(m);
    }
    const auto model = parse_model(b.glb());
    // Textures made before leave room for two more of the image's two
    // pixels: the third distinct conversion is refused before it is made,
    // a conversion made before is shared at no charge.
    import_tally tally;
    tally.texture_pixels = limits::model_image_pixels - 4;
    EXPECT_EQ(zvl::test::error_of<std::runtime_error>([&] { convert_materials(model, tally); }),
              refusal_prefix + "377. material textures exceed the pixel limit.");
    EXPECT_EQ(tally.textures_made, 2u);
    EXPECT_EQ(tally.texture_pixels, limits::model_image_pixels);

    import_tally roomy;
    roomy.texture_pixels = limits::model_image_pixels - 6;
    EXPECT_EQ(convert_materials(model, roomy).size(), 4u);
    EXPECT_EQ(roomy.textures_made, 3u);
}

// Every primitive the nodes show is charged to the model's vertex and index
// limits before the first is decoded: past them, nothing is decoded.
TEST(GltfSharedWork, PrimitivesAreChargedBeforeAnyIsDecoded)
{
    constexpr std::size_t million = std::size_t{1} << 20; // vertices of one data-less accessor
    static_assert(16 * million == limits::model_vertices);
    struct charge_case {
        const char* name;
        std::size_t vertices;      // of each primitive's positions
        std::size_t indices;       // of its index accessor, 0 for none
        std::size_t morph_targets; // each moving every vertex
        std::size_t primitives;    // of one mesh
        std::size_t nodes;         // showing the mesh
        bool refused;
        std::size_t charged_vertices, charged_indices;
    };
    const charge_case cases[] = {
        {"small primitives", 3, 6, 1, 3, 2, false, 36, 36},
        {"one accessor named by 17 primitives", million, 0, 0, 17, 1, true, 16 * million, 16 * million},
        {"one mesh shown by 17 nodes", million, 0, 0, 1, 17, true, 16 * million, 16 * million},
        {"morph targets", million, 0, 16, 1, 1, true, 0, 0},
        {"indices", 3, limits::model_indices / 3, 0, 4, 1, true, 9, limits::model_indices},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::model_builder b;
        // Three vertices are one triangle, its indices repeating it; larger
        // accessors have no data.
        tinygltf::Primitive p;
        p.attributes["POSITION"] = c.vertices == 3 ? b.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, TINYGLTF_TYPE_VEC3)
                                                   : add_dataless_accessor(b.model, TINYGLTF_TYPE_VEC3, c.vertices);
        if (c.indices != 0 && c.indices < 3 * million) {
            std::vector<std::uint32_t> triangles;
            for (std::size_t i = 0; i < c.indices; ++i)
                triangles.push_back(static_cast<std::uint32_t>(i % 3));
            p.indices = b.add_accessor(triangles, TINYGLTF_TYPE_SCALAR, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT);
        } else if (c.indices != 0) {
            p.indices = add_dataless_accessor(b.model, TINYGLTF_TYPE_SCALAR, c.indices);
        }
        for (std::size_t t = 0; t < c.morph_targets; ++t)
            p.targets.push_back({{"POSITION", p.attributes["POSITION"]}, {"NORMAL", p.attributes["POSITION"]}});
        tinygltf::Mesh mesh;
        mesh.primitives.assign(c.primitives, p);
        b.model.meshes.push_back(mesh);
        std::vector<int> nodes;
        for (std::size_t n = 0; n < c.nodes; ++n)
            nodes.push_back(b.add_node(0));
        b.add_scene(nodes);

        import_tally tally;
        tangent_workspace work;
        const auto load = [&] {
            return load_meshes(
                b.model, read_skins(b.model, build_hierarchy(b.model)), [](std::string) {}, work, tally);
        };
        if (c.refused) {
            EXPECT_EQ(zvl::test::error_of<std::runtime_error>(load),
                      refusal_prefix + "894. mesh data exceeds the import limit.");
            EXPECT_EQ(tally.primitives_decoded, 0u);
        } else {
            EXPECT_EQ(load().size(), c.nodes);
            EXPECT_EQ(tally.primitives_decoded, c.primitives * c.nodes);
        }
        EXPECT_EQ(tally.mesh_vertices, c.charged_vertices);
        EXPECT_EQ(tally.mesh_indices, c.charged_indices);
    }
}

// A three-vertex primitive with every list the decoding reads, and
// `targets` morph targets moving positions and normals.
tinygltf::Primitive full_primitive(test::model_builder& b, std::size_t targets)
{
    tinygltf::Primitive p;
    p.attributes["POSITION"] = b.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, TINYGLTF_TYPE_VEC3);
    p.attributes["NORMAL"] = b.floats({0, 0, 1, 0, 0, 1, 0, 0, 1}, TINYGLTF_TYPE_VEC3);
    p.attributes["TEXCOORD_0"] = b.floats({0, 0, 1, 0, 0, 1}, TINYGLTF_TYPE_VEC2);
    p.attributes["JOINTS_0"] = b.add_accessor<std::uint8_t>(std::vector<std::uint8_t>(12, 0), TINYGLTF_TYPE_VEC4,
                                                            TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE);
    p.attributes["WEIGHTS_0"] = b.floats({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}, TINYGLTF_TYPE_VEC4);
    const int displacement = b.floats({0, 0, 1, 0, 0, 2, 0, 0, 3}, TINYGLTF_TYPE_VEC3);
    p.targets.assign(targets, {{"POSITION", displacement}, {"NORMAL", displacement}});
    return p;
}

// Only positions are charged to the model's vertex limit, a primitive's and
// each morph target's; every other list of a vertex is read no further than
// one element past the primitive's vertices, whatever its accessor declares,
// so that the decoding reads what was charged and an accessor of another
// length is refused (as before) without being read.
TEST(GltfSharedWork, VertexListsAreReadNoFurtherThanTheChargedVertices)
{
    constexpr std::size_t vertices = 3;
    constexpr std::size_t targets = 2;
    // Elements read when every list holds `vertices`: the primitive's five
    // lists, then each target's positions and normals.
    constexpr std::size_t primitive_lists = 5 * vertices;
    constexpr std::size_t whole = primitive_lists + 2 * targets * vertices;
    const auto load = [](const test::model_builder& b, import_tally& tally) {
        tangent_workspace work;
        return load_meshes(
            b.model, read_skins(b.model, build_hierarchy(b.model)), [](std::string) {}, work, tally);
    };
    const std::string mismatch = refusal_prefix + "892. mesh attribute count differs from the position count.";

    struct list {
        int target; // -1 for the primitive's own list
        const char* attribute;
        int type;
        std::size_t components;
    };
    const list lists[] = {
        {-1, "NORMAL", TINYGLTF_TYPE_VEC3, 3},   {-1, "TEXCOORD_0", TINYGLTF_TYPE_VEC2, 2},
        {-1, "JOINTS_0", TINYGLTF_TYPE_VEC4, 4}, {-1, "WEIGHTS_0", TINYGLTF_TYPE_VEC4, 4},
        {0, "POSITION", TINYGLTF_TYPE_VEC3, 3},  {1, "NORMAL", TINYGLTF_TYPE_VEC3, 3},
    };
    struct accessor_case {
        const char* name;
        std::size_t elements; // 0: the largest an accessor without data may declare
        bool with_data;
    };
    const accessor_case accessors[] = {
        {"without data, as long as allowed", 0, false},
        {"without data, one too many", vertices + 1, false},
        {"with data, two too many", vertices + 2, true},
        {"with data, one too few", vertices - 1, true},
    };
    for (const auto& l : lists) {
        for (const auto& a : accessors) {
            SCOPED_TRACE(std::string(l.attribute) + " of target " + std::to_string(l.target) + ", " + a.name);
            test::model_builder b;
            tinygltf::Primitive p = full_primitive(b, targets);
            const std::size_t declared = a.elements != 0 ? a.elements : limits::synthetic_components / l.components;
            (l.target < 0 ? p.attributes : p.targets[static_cast<std::size_t>(l.target)])[l.attribute] =
                a.with_data ? b.floats(std::vector<float>(declared * l.components, 0.5f), l.type)
                            : add_dataless_accessor(b.model, l.type, declared);
            b.add_scene({b.add_node(b.add_mesh(p))});

            import_tally tally;
            EXPECT_EQ(zvl::test::error_of<std::runtime_error>([&] { load(b, tally); }), mismatch);
            // The primitive's own lists are compared before its targets are read.
            const std::size_t read = std::min(declared, vertices + 1);
            EXPECT_EQ(tally.vertex_elements, (l.target < 0 ? primitive_lists : whole) - vertices + read);
            const bool target_positions = l.target >= 0 && std::string(l.attribute) == "POSITION";
            EXPECT_EQ(tally.mesh_vertices,
                      vertices + targets * vertices + (target_positions ? declared - vertices : 0));
        }
    }

    // The shape of a small file that once decoded gigabytes: forty-eight
    // targets of a three-vertex primitive, each naming one accessor of
    // normals without data, as long as allowed.
    test::model_builder b;
    tinygltf::Primitive p;
    p.attributes["POSITION"] = b.floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, TINYGLTF_TYPE_VEC3);
    const int normals = add_dataless_accessor(b.model, TINYGLTF_TYPE_VEC3, limits::synthetic_components / 3);
    p.targets.assign(48, {{"POSITION", p.attributes["POSITION"]}, {"NORMAL", normals}});
    b.add_scene({b.add_node(b.add_mesh(p))});
    import_tally tally;
    EXPECT_EQ(zvl::test::error_of<std::runtime_error>([&] { load(b, tally); }), mismatch);
    EXPECT_EQ(tally.mesh_vertices, 3u + 48u * 3u);
    EXPECT_EQ(tally.vertex_elements, 3u + 48u * (3u + 4u));

    // Lists of the primitive's length are read whole.
    test::model_builder fine;
    fine.add_scene({fine.add_node(fine.add_mesh(full_primitive(fine, targets)))});
    import_tally loaded;
    const auto meshes = load(fine, loaded);
    ASSERT_EQ(meshes.size(), 1u);
    EXPECT_EQ(meshes[0].sub_geometries.at(0).morph_targets.size(), targets);
    EXPECT_EQ(loaded.vertex_elements, whole);
    EXPECT_EQ(loaded.mesh_vertices, vertices + targets * vertices);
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

// The fewest bytes a model's geometry can take, read before anything is
// decoded, against what it packs to: exact for primitives drawn without
// indices (every vertex of a whole triangle kept) and for the index lists,
// counted once per node showing a mesh, and never more than the packing.
TEST(GltfSharedWork, TheLeastGeometryIsReadBeforeDecodingAndNeverPassesThePacking)
{
    constexpr std::uint64_t vertex = sizeof(packed_vertex);
    struct model_case {
        const char* what;
        std::function<void(test::model_builder&)> build;
        std::uint64_t least;
        bool exact;
    };
    const auto unindexed = [](test::model_builder& b, std::size_t vertices) {
        tinygltf::Primitive p;
        p.attributes["POSITION"] = add_dataless_accessor(b.model, TINYGLTF_TYPE_VEC3, vertices);
        return b.add_mesh(p);
    };
    const model_case cases[] = {
        {"six vertices without indices", [&](test::model_builder& b) { b.add_scene({b.add_node(unindexed(b, 6))}); },
         6 * (vertex + 2), true},
        {"a last incomplete triangle", [&](test::model_builder& b) { b.add_scene({b.add_node(unindexed(b, 8))}); },
         6 * (vertex + 2), true},
        {"one mesh shown by two nodes",
         [&](test::model_builder& b) {
             const int mesh = unindexed(b, 3);
             b.add_scene({b.add_node(mesh), b.add_node(mesh)});
         },
         2 * 3 * (vertex + 2), true},
        {"a mesh no node shows", [&](test::model_builder& b) {
             unindexed(b, 300);
             const int empty = b.add_node();
             b.model.nodes[static_cast<std::size_t>(empty)].name = "empty";
             b.add_scene({empty});
         },
         0, true},
        // A grid's indices name each vertex several times: its vertices
        // are not known before decoding, its indices are.
        {"an indexed grid",
         [](test::model_builder& b) {
             std::vector<float> positions;
             for (int y = 0; y <= 4; ++y)
                 for (int x = 0; x <= 4; ++x)
                     positions.insert(positions.end(), {float(x), float(y), 0.f});
             tinygltf::Primitive p;
             p.attributes["POSITION"] = b.floats(positions, TINYGLTF_TYPE_VEC3);
             p.indices = b.add_accessor(test::grid_indices(4), TINYGLTF_TYPE_SCALAR, 5125);
             b.add_scene({b.add_node(b.add_mesh(p))});
         },
         4 * 4 * 6 * 2, false},
    };
    for (const model_case& c : cases) {
        test::model_builder b;
        // A GLB needs some binary data: an accessor nothing names.
        b.floats({0.f}, TINYGLTF_TYPE_SCALAR);
        c.build(b);
        const std::vector<std::uint8_t> bytes = b.glb();
        try {
            model_import model(bytes, container::glb, [](const std::string&) { return std::nullopt; });
            EXPECT_EQ(model.least_geometry_bytes(), c.least) << c.what;
            model.decode("model.glb");
            model.add_default_records();
            const packed_mesh packed = model.pack();
            const std::uint64_t held =
                packed.vertices.size() * vertex + packed.indices16.size() * 2 + packed.indices32.size() * 4;
            if (c.exact)
                EXPECT_EQ(held, c.least) << c.what;
            else
                EXPECT_GE(held, c.least) << c.what;
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.what << ": " << e.what();
        }
    }
}

} // namespace
} // namespace zvl::gltf
