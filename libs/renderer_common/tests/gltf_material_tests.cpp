/*
 * Checks how glTF materials become records with a name, a family and a set of RGBA textures.
 * convert_materials handles a whole model, while file_safe_name, unique_names and convert_texture
 * are also tested by themselves. Where a material names no texture, its factors turn into a single
 * pixel; where it names one, the factors are multiplied into the decoded pixels. Tests that need
 * real pixels pass the builder's GLB through parse_model first, because that is where the images
 * are decoded.
 */
#include "gltf_builder.hpp"

#include <zvl/renderer_common/internal/gltf/materials.hpp>
#include <zvl/renderer_common/internal/gltf/parse.hpp>

#include <gtest/gtest.h>

namespace zvl::gltf {
namespace {

using bytes = std::vector<std::uint8_t>;

tinygltf::Material named(const std::string& name)
{
    tinygltf::Material m;
    m.name = name;
    return m;
}

TEST(GltfMaterials, NamesAreFileSafeAndUnique)
{
    test::model_builder b;
    // The order matters, since a name already taken gets a 1 appended: the second "Body" becomes
    // "Body1", so the later "Body1" becomes "Body11". Empty names have a counter of their own,
    // which is why the seventh material is unnamed_mat_1 and not unnamed_mat_6.
    for (const char* name : {"Body", "Body", "", "unnamed_mat_0", "a.b c", "!:?", "", "Body1"})
        b.model.materials.push_back(named(name));
    std::vector<std::string> names;
    for (const auto& r : convert_materials(b.model))
        names.push_back(r.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Body", "Body1", "unnamed_mat_0", "unnamed_mat_01", "a_b c", "___",
                                               "unnamed_mat_1", "Body11"}));
}

TEST(GltfMaterials, NumeroSignIsReplacedWholeAndOtherCharactersKept)
{
    // "№" (E2 84 96) becomes one "_"; "€" (E2 82 AC) and "ℕ" (E2 84 95)
    // share bytes with it and stay intact.
    EXPECT_EQ(file_safe_name("No\xE2\x84\x96"
                             "5"),
              "No_5");
    EXPECT_EQ(file_safe_name("\xE2\x82\xAC\xE2\x84\x95"), "\xE2\x82\xAC\xE2\x84\x95");
    // The sign's first two bytes without the third are no match and stay unchanged.
    EXPECT_EQ(file_safe_name("\xE2\x84"), "\xE2\x84");

    unique_names names;
    EXPECT_EQ(names.claim("default_0"), "default_0");
    EXPECT_EQ(names.claim("default_0"), "default_01");
}

TEST(GltfMaterials, FactorsWithoutTexturesBecomeOnePixelRecords)
{
    test::model_builder b;
    tinygltf::Material m;
    m.pbrMetallicRoughness.baseColorFactor = {1, 0.5, 0, 1};
    m.pbrMetallicRoughness.roughnessFactor = 0.25;
    m.pbrMetallicRoughness.metallicFactor = 0.5;
    m.emissiveFactor = {0.5, 0, 1};
    m.alphaMode = "mask";
    m.doubleSided = true;
    b.model.materials.push_back(m);
    const auto records = convert_materials(b.model);
    const auto& r = records.at(0);
    EXPECT_EQ(r.type, material_type::metallic_roughness);
    EXPECT_EQ(r.alpha_mode, "off"); // lower case is not glTF's MASK
    EXPECT_TRUE(r.double_sided);
    ASSERT_EQ(r.textures.size(), 4u);
    // Colour factors are linear and the pixel is sRGB: 0.5 encodes to about 0.735, and 0.735 * 255
    // rounds to 188. Alpha is not encoded.
    EXPECT_EQ(r.textures.at("base_color")->pixels, (bytes{255, 188, 0, 255}));
    // These values stay linear: green is the roughness, 0.25 * 255 = 63.75, rounded to 64, and
    // blue is the metallic factor, 127.5, rounded to 128. Red, the occlusion channel, is 255.
    EXPECT_EQ(r.textures.at("metallic_roughness")->pixels, (bytes{255, 64, 128, 255}));
    // With no normal map the pixel is a flat normal, (0, 0, 1) mapped from -1..1 to 0..255.
    EXPECT_EQ(r.textures.at("normal")->pixels, (bytes{128, 128, 255, 255}));
    EXPECT_EQ(r.textures.at("emissive")->pixels, (bytes{188, 0, 255, 255}));
    EXPECT_EQ(r.textures.at("base_color")->width, 1);
}

TEST(GltfMaterials, ExtensionsChooseTheFamily)
{
    test::model_builder b;
    auto object = [](std::initializer_list<std::pair<const std::string, tinygltf::Value>> members) {
        return tinygltf::Value(tinygltf::Value::Object(members));
    };
    auto numbers = [](std::initializer_list<double> values) {
        tinygltf::Value::Array a;
        for (double v : values)
            a.emplace_back(v);
        return tinygltf::Value(a);
    };
    tinygltf::Material spec;
    spec.extensions["KHR_materials_pbrSpecularGlossiness"] = object({{"diffuseFactor", numbers({0.5, 0.5, 0.5})},
                                                                     {"specularFactor", numbers({0, 0, 0})},
                                                                     {"glossinessFactor", tinygltf::Value(0.5)}});
    // This material carries both extensions, and the expected type below shows that
    // specular-glossiness takes precedence.
    spec.extensions["KHR_materials_transmission"] = object({});
    tinygltf::Material transmissive;
    transmissive.extensions["KHR_materials_transmission"] =
        object({{"transmissionFactor", tinygltf::Value(0.5)},
                {"transmissionTexture", object({{"index", tinygltf::Value(2.0)}})}});
    tinygltf::Material blend;
    blend.alphaMode = "BLEND";
    b.model.materials = {spec, transmissive, blend};
    const auto r = convert_materials(b.model);

    EXPECT_EQ(r[0].type, material_type::spec_gloss);
    EXPECT_EQ(r[0].textures.count("diffuse"), 1u);
    EXPECT_EQ(r[0].textures.count("base_color"), 0u);
    EXPECT_EQ(r[0].textures.at("diffuse")->pixels, (bytes{255, 255, 255, 255})); // three numbers: ignored
    // The specular colour fills red, green and blue, and the glossiness goes into alpha unencoded,
    // 0.5 becoming 128.
    EXPECT_EQ(r[0].textures.at("spec_gloss")->pixels, (bytes{0, 0, 0, 128}));

    EXPECT_EQ(r[1].type, material_type::transmissive);
    // An index written as a real number names no texture.
    EXPECT_EQ(r[1].textures.at("transmissive")->pixels, (bytes{188, 255, 255, 255}));
    // The transmissive texture comes on top of the four that a plain material gets.
    EXPECT_EQ(r[1].textures.size(), 5u);

    EXPECT_EQ(r[2].alpha_mode, "alpha");
    EXPECT_TRUE(convert_materials(test::model_builder().model).empty());
}

TEST(GltfTextureBaking, BakesFactorsIntoDecodedPixels)
{
    test::model_builder b;
    const bytes pixels{200, 255, 10, 255, 0, 128, 255, 64};
    b.add_png_texture(test::png(2, 1, 4, pixels));
    const auto model = parse_model(b.glb());
    ASSERT_EQ(model.images.at(0).component, 4);

    EXPECT_EQ(convert_texture(model, 0, glm::vec4(1.f), false, true).pixels, pixels);
    // The first flag overwrites red with 255 in every pixel, 200 and 0 alike; the other channels
    // keep their values.
    EXPECT_EQ(convert_texture(model, 0, glm::vec4(1.f), true, true).pixels,
              (bytes{255, 255, 10, 255, 255, 128, 255, 64}));
    // Products are cut off, not rounded: 255 * 0.999 = 254.7 gives 254 and 255 * 0.5 = 127.5 gives
    // 127.
    EXPECT_EQ(convert_texture(model, 0, {0.5f, 0.999f, 1.f, 0.5f}, false, false).pixels,
              (bytes{100, 254, 10, 127, 0, 127, 255, 32}));
    // With the sRGB flag set, alpha is still multiplied directly, 64 * 0.5 = 32, and a colour
    // factor of 1 gives back the original bytes.
    const auto srgb = convert_texture(model, 0, {1.f, 1.f, 1.f, 0.5f}, false, true);
    EXPECT_EQ(srgb.pixels, (bytes{200, 255, 10, 127, 0, 128, 255, 32}));
    EXPECT_EQ(srgb.width, 2);
    EXPECT_EQ(srgb.height, 1);

    // Index -1 stands for no texture and yields one pixel made from the factor. Here 127.5 is
    // rounded up to 128, unlike the products above.
    EXPECT_EQ(convert_texture(model, -1, {0.5f, 0.5f, 1.f, 1.f}, false, false).pixels, (bytes{128, 128, 255, 255}));
    EXPECT_THROW(convert_texture(model, 1, glm::vec4(1.f), false, false), std::out_of_range);
}

TEST(GltfTextureBaking, SixteenBitImagesBecomeEightBit)
{
    test::model_builder b;
    b.add_png_texture(test::png16(1, 1, 4, {65535, 32768, 0, 65535}));
    auto model = parse_model(b.glb());
    ASSERT_EQ(model.images.at(0).bits, 16);
    EXPECT_EQ(convert_texture(model, 0, glm::vec4(1.f), false, false).pixels, (bytes{255, 128, 0, 255}));

    // The decoded image is relabelled by hand because a PNG cannot hold float pixels.
    model.images[0].pixel_type = TINYGLTF_COMPONENT_TYPE_FLOAT;
    model.images[0].bits = 32;
    try {
        convert_texture(model, 0, glm::vec4(1.f), false, false);
        FAIL() << "float pixels accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "At libs/renderer_common/zvl/renderer_common/internal/gltf:376. Unsupported "
                                         "GLTF texture image pixel type");
    }
}

TEST(GltfTextureBaking, OcclusionSurvivesOnlyInTheSameTexture)
{
    test::model_builder b;
    b.add_png_texture(test::png(1, 1, 4, {90, 100, 110, 255}));
    // Both images hold the same bytes, so the two results can differ only through the texture
    // index. Red survives as 90 when occlusion and roughness name the same texture and becomes 255
    // when they do not.
    b.add_png_texture(test::png(1, 1, 4, {90, 100, 110, 255}));
    tinygltf::Material packed;
    packed.pbrMetallicRoughness.metallicRoughnessTexture.index = 0;
    packed.occlusionTexture.index = 0;
    tinygltf::Material separate = packed;
    separate.occlusionTexture.index = 1;
    b.model.materials = {packed, separate};
    const auto r = convert_materials(parse_model(b.glb()));
    EXPECT_EQ(r[0].textures.at("metallic_roughness")->pixels, (bytes{90, 100, 110, 255}));
    EXPECT_EQ(r[1].textures.at("metallic_roughness")->pixels, (bytes{255, 100, 110, 255}));
}

} // namespace
} // namespace zvl::gltf
