/*
 * Sets the same small texture file inside an effect folder and beside it, and checks that the
 * reader returns the bytes of the inner one and refuses names leading out of the folder.
 */
#include <zvl/scene/internal/render/fxr_renderer/misc/texture_file.hpp>
#include <zvl/test_support/temp_folder.hpp>
#include <zvl/utils/resource_manager.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

TEST(texture_file, reads_effect_textures_only_inside_the_effect_and_resource_folders)
{
    zvl::test::temp_folder root;
    const std::filesystem::path effect = root.path() / "effect";
    std::filesystem::create_directories(effect / "images");
    const std::vector<std::uint8_t> bytes = {0xAB, 0x4B, 0x54, 0x58, 1, 2, 3};
    for (const auto& path : {effect / "images" / "tile.ktx", root.path() / "outside.ktx"})
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());

    zvl::resource_manager resources;
    resources.add_url_scheme_handler("file");
    // The registered path is the file system root, yet names with ".." and absolute names must
    // still be refused.
    resources.add_resource_path("file:///");
    EXPECT_EQ(zvl::read_effect_texture_file(effect.string(), "images/tile.ktx"), bytes);
    for (const std::string& escaping :
         {std::string("../outside.ktx"), std::string("/etc/passwd"), (root.path() / "outside.ktx").string()})
        EXPECT_THROW(zvl::read_effect_texture_file(effect.string(), escaping), std::invalid_argument) << escaping;
    // This name stays inside the folder, so the failure comes from reading and its exception type
    // is left open.
    EXPECT_ANY_THROW(zvl::read_effect_texture_file(effect.string(), "images/missing.ktx"));
}

} // namespace
