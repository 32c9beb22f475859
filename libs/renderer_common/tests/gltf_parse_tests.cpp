#include "gltf_builder.hpp"

#include <zvl/renderer_common/internal/gltf/parse.hpp>
#include <zvl/test_support/temp_folder.hpp>
#include <zvl/utils/resource_manager.hpp>

#include <gtest/gtest.h>

#include <fstream>

namespace zvl::gltf {
namespace {

void write(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string model_with_buffer(const std::string& uri)
{
    return R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":4,"uri":")" + uri + R"("}]})";
}

// External files of an effect's model resolve beside the model and only
// inside the effect's folders.
TEST(GltfParse, ExternalFilesComeThroughTheConfinedLookup)
{
    zvl::test::temp_folder root;
    const auto effect = root.path() / "effect";
    write(effect / "models/box.bin", "abcd");
    write(root.path() / "secret.bin", "wxyz");
    resource_manager manager;
    manager.add_url_scheme_handler("file");
    manager.add_resource_path("file:///");

    const auto reader = effect_uri_reader(effect.string(), "models/box.gltf");
    const auto model = parse_model(test::bytes_of(model_with_buffer("box.bin")), reader);
    EXPECT_EQ(model.buffers.at(0).data, (std::vector<unsigned char>{'a', 'b', 'c', 'd'}));
    EXPECT_THROW(parse_model(test::bytes_of(model_with_buffer("../../secret.bin")), reader), std::runtime_error);
    EXPECT_THROW(parse_model(test::bytes_of(model_with_buffer((root.path() / "secret.bin").string())), reader),
                 std::runtime_error);
    // Without a reader no external file is read.
    EXPECT_THROW(parse_model(test::bytes_of(model_with_buffer("box.bin"))), std::runtime_error);
}

TEST(GltfParse, RefusesDeepNestingAndHugeImages)
{
    std::string deep = R"({"asset":{"version":"2.0"},"extras":)";
    deep += std::string(1000, '[') + std::string(1000, ']') + "}";
    EXPECT_THROW(parse_model(test::bytes_of(deep)), std::runtime_error);

    // A PNG header claiming 60000 x 60000 pixels.
    test::model_builder b;
    auto png = test::png(1, 1, 4, {1, 2, 3, 4});
    for (int at : {16, 20}) {
        png[static_cast<std::size_t>(at)] = 0;
        png[static_cast<std::size_t>(at + 1)] = 0;
        png[static_cast<std::size_t>(at + 2)] = 0xEA;
        png[static_cast<std::size_t>(at + 3)] = 0x60;
    }
    b.add_png_texture(png);
    EXPECT_THROW(parse_model(b.glb()), std::runtime_error);
}

} // namespace
} // namespace zvl::gltf
