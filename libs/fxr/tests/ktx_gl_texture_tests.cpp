/*
 * Builds KTX containers in memory, loads them into GL textures, and compares what GL then reports
 * with what went in, or the text of a refusal with the one expected. The fixture's load passes
 * fixed magnification and wrap settings and keeps the names it gets until TearDown deletes them. A
 * load leaves its texture bound and the readbacks go through the target, so they must come before
 * the next load to that target. Two of the refusal tests also generate a name before and after the
 * loads, to show that refused files took none.
 */
#include "fxr_gl_test.hpp"
#include "ktx_files.hpp"

#include <zvl/fxr/fx_gpu.hpp>
#include <zvl/fxr/fxr_gl/internal/ktx_gl_texture.hpp>

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <string>

namespace {

using namespace zvl;
using test::bytes;

class ktx_gl_texture_test : public test::fxr_gl_test {
protected:
    // The names go before the base class tears down, since glDeleteTextures needs a current
    // context.
    void TearDown() override
    {
        for (GLuint name : m_names)
            gl::glDeleteTextures(1, &name);
        test::fxr_gl_test::TearDown();
    }

    // S gets a wrap mode different from T and R, so a loader that mixed up the axes would show in
    // the parameters read back.
    std::pair<GLenum, GLuint> load(const bytes& file, bool mipmaps = false, GLenum min_filter = GL_LINEAR)
    {
        auto result = fxr::load_ktx_gl_texture(file.data(), file.size(), mipmaps, GL_LINEAR, min_filter,
                                               GL_CLAMP_TO_EDGE, GL_REPEAT, GL_REPEAT);
        // Reached only when the load did not throw, so a refused file leaves nothing here to
        // delete.
        m_names.push_back(result.second);
        return result;
    }

    // Turns the outcome into text, so that one comparison covers both a wrong message and a file
    // wrongly accepted. Exceptions not derived from std::runtime_error pass through and fail the
    // test.
    std::string load_error(const bytes& file)
    {
        try {
            load(file);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "accepted";
    }

    // The same for check_ktx_texture, which hands back no texture; being static, it touches none
    // of the fixture's names.
    static std::string check_error(const bytes& file)
    {
        try {
            fxr::check_ktx_texture(file.data(), file.size());
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "accepted";
    }

private:
    std::vector<GLuint> m_names;
};

// An uncompressed 2 x 2 texture of one level holding `level`.
test::ktx1_file two_by_two(GLenum internal_format, GLenum format, GLenum type, bytes level)
{
    test::ktx1_file file;
    file.gl_internal_format = internal_format;
    file.gl_format = format;
    file.gl_type = type;
    file.width = 2;
    file.height = 2;
    // The level's size is not compared with the 2 x 2 pixels, which lets the refusal tests pass
    // levels that are too short.
    file.levels = {std::move(level)};
    return file;
}

// `size` bytes of values every storage of `type` keeps exactly: halves in
// [1, 2), quarters as floats, and any bits for the integer and packed types.
bytes exact_values(GLenum type, std::size_t size)
{
    bytes out;
    // Appends the value's bytes in the machine's own order, which is how GL reads multi-byte
    // pixels from client memory by default.
    const auto put = [&out](auto value) {
        const auto raw = std::bit_cast<std::array<std::uint8_t, sizeof value>>(value);
        out.insert(out.end(), raw.begin(), raw.end());
    };
    // The size is tested before each value, so `size` has to be a multiple of the value's size or
    // the result runs past it. Four RGBA16F pixels ask for 32 bytes and get 16 halves.
    for (std::uint32_t i = 0; out.size() < size; ++i) {
        switch (type) {
        case GL_UNSIGNED_BYTE:
            put(static_cast<std::uint8_t>(i * 29 + 7));
            break;
        case GL_HALF_FLOAT:
            // The remainder stays within the ten mantissa bits, so the exponent remains that of
            // 1.0: the sixteenth half is 0x3C00 + 75 = 0x3C4B.
            put(static_cast<std::uint16_t>(0x3C00 + i * 5 % 1024));
            break;
        case GL_FLOAT:
            // Runs from 0 to 15.75 in steps of a quarter. A half float holds these exactly too,
            // which the R16F case needs because it stores GL_FLOAT pixels in 16 bits.
            put(0.25f * static_cast<float>(i % 64));
            break;
        case GL_UNSIGNED_INT_2_10_10_10_REV:
            put(i * 0x01234567u + 0x89ABCDEFu);
            break;
        default: // 16-bit integers and packed 16-bit pixels
            put(static_cast<std::uint16_t>(i * 0x1357 + 0x0246));
            break;
        }
    }
    return out;
}

TEST_F(ktx_gl_texture_test, uploads_every_level_of_an_uncompressed_2d_texture)
{
    test::ktx1_file file;
    file.width = 2;
    file.height = 2;
    file.levels = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, {20, 21, 22, 23}};
    // With two levels in the file a mipmap filter may stay as asked; a file of one level would
    // have it replaced.
    const auto [target, name] = load(file.build(), false, GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(target, static_cast<GLenum>(GL_TEXTURE_2D));
    GLint bound = 0;
    // The texture must still be bound after the load, as the readbacks below name just the target.
    gl::glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), name);
    EXPECT_EQ(texture_rgba(GL_TEXTURE_2D, 0, 4), file.levels[0]);
    EXPECT_EQ(texture_rgba(GL_TEXTURE_2D, 1, 1), file.levels[1]);
    // The maximum level is the index of the last one, so two levels give 1.
    EXPECT_EQ(texture_parameter(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL), 1);
    EXPECT_EQ(texture_parameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(texture_parameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(texture_parameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T), GL_REPEAT);
}

TEST_F(ktx_gl_texture_test, rows_are_read_padded_to_four_bytes_or_unpadded_as_the_level_holds_them)
{
    // R8, 6 x 2: 6 bytes a row, stored padded to 8 or tightly.
    const bytes padded = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
    // The loader has to tell the two layouts apart by the level's size: 2 rows of 8 bytes make 16,
    // 2 rows of 6 make 12. Both must give the same pixels.
    const bytes tight = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    for (const bytes& level : {padded, tight}) {
        test::ktx1_file file;
        file.gl_format = GL_RED;
        file.gl_internal_format = GL_R8;
        file.width = 6;
        file.height = 2;
        file.levels = {level};
        load(file.build());
        std::vector<std::uint8_t> red(12);
        // At the default alignment of 4 the second row would be written at offset 8 and end at 14,
        // past the 12 bytes of `red`.
        gl::glPixelStorei(GL_PACK_ALIGNMENT, 1);
        gl::glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_BYTE, red.data());
        gl::glPixelStorei(GL_PACK_ALIGNMENT, 4);
        EXPECT_EQ(red, tight) << level.size();
        GLint alignment = 0;
        // Unpack alignment is context state, so a load that changed it for tight rows has to put
        // back 4, or later uploads would read their rows wrongly.
        gl::glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        EXPECT_EQ(alignment, 4);
    }
}

TEST_F(ktx_gl_texture_test, refuses_levels_that_do_not_cover_their_dimensions_and_sizes_past_the_limits)
{
    struct refused {
        const char* what;
        test::ktx1_file file;
    };
    test::ktx1_file short_level;
    short_level.width = 2;
    short_level.height = 2;
    short_level.levels = {bytes(12, 1)}; // 3 of 4 pixels
    // Each variant starts as a copy of the short level and gets a level of its own.
    test::ktx1_file huge = short_level;
    huge.width = 1u << 20;
    huge.levels = {bytes(16, 1)};
    test::ktx1_file too_many_levels = short_level;
    too_many_levels.width = 1;
    too_many_levels.height = 1;
    // Four bytes cover one RGBA8 pixel, so no level here is short; what is wrong is their number,
    // as a 1 x 1 image has a single mipmap level.
    too_many_levels.levels = std::vector<bytes>(20, bytes(4, 1));
    test::ktx1_file unknown_type = short_level;
    unknown_type.gl_type = 0x1234;
    unknown_type.levels = {bytes(16, 1)};
    test::ktx1_file short_etc2;
    // Zero type and format are how a KTX file marks compressed data, so its size is judged in
    // blocks and not in pixels.
    short_etc2.gl_type = 0;
    short_etc2.gl_format = 0;
    short_etc2.gl_internal_format = 0x9274; // RGB8 ETC2: 8 bytes per 4 x 4 block
    short_etc2.width = 8;
    short_etc2.height = 4;
    // 8 x 4 pixels are two blocks, 16 bytes, so these 12 end in the middle of the second.
    short_etc2.levels = {bytes(12, 0)};
    const refused cases[] = {{"level a pixel short", short_level},
                             {"wider than the maximum texture size", huge},
                             {"more levels than any texture has", too_many_levels},
                             {"unknown pixel type", unknown_type},
                             {"compressed level short of its blocks", short_etc2}};
    for (const refused& c : cases)
        EXPECT_EQ(load_error(c.file.build()), "Bad KTX file") << c.what;
}

TEST_F(ktx_gl_texture_test, sound_pixel_formats_load_and_read_back_the_pixels_stored)
{
    // What the system writes itself (raw images wrapped into KTX, glTF
    // morph targets as half floats), the unsized RGB and RGBA forms, and
    // packed, integer and depth storage.
    struct sound {
        GLenum internal_format, format, type;
        // Size of a pixel in the file, not in GL's storage: R16F given as GL_FLOAT takes 4 bytes
        // here and is stored in 2.
        std::size_t pixel_bytes;
    };
    const sound cases[] = {
        {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1},
        {GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2},
        {GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, 3},
        {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4},
        {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8},
        {GL_RGBA32F, GL_RGBA, GL_FLOAT, 16},
        {GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, 3},
        {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 4},
        {GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 2},
        {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 2},
        {GL_RGB5_A1, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 2},
        {GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, 4},
        {GL_R16F, GL_RED, GL_FLOAT, 4},
        {GL_RG32F, GL_RG, GL_FLOAT, 8},
        {GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, 4},
        {GL_R16I, GL_RED_INTEGER, GL_SHORT, 2},
        {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, 2},
    };
    for (const sound& c : cases) {
        const bytes pixels = exact_values(c.type, 4 * c.pixel_bytes);
        const bytes file = two_by_two(c.internal_format, c.format, c.type, pixels).build();
        // The check and the load are both asked, so a format that one takes and the other refuses
        // fails the test.
        EXPECT_EQ(check_error(file), "accepted") << std::hex << c.internal_format;
        EXPECT_EQ(load(file).first, static_cast<GLenum>(GL_TEXTURE_2D)) << std::hex << c.internal_format;
        bytes read(pixels.size());
        // Rows can be shorter than 4 bytes: R8 has 2 a row, and padding them would put the second
        // row past the 4 bytes of `read`.
        gl::glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // Reading with the format and type of the upload gives back the file's own layout, so the
        // bytes can be compared directly.
        gl::glGetTexImage(GL_TEXTURE_2D, 0, c.format, c.type, read.data());
        gl::glPixelStorei(GL_PACK_ALIGNMENT, 4);
        EXPECT_EQ(read, pixels) << std::hex << c.internal_format << " " << c.format << " " << c.type;
    }
}

TEST_F(ktx_gl_texture_test, refuses_unpaired_pixel_formats_and_levels_short_for_theirs_before_any_texture)
{
    struct refused {
        const char* what;
        GLenum internal_format, format, type;
        // Where by_header is true the size is large enough for the format and type given, so the
        // pairing alone is at fault. The last three pairs are legal and their level is short:
        // RGBA16F needs 4 x 8 = 32 bytes and gets 24, RGB half floats need 24 and get 16, 32-bit
        // depth needs 16 and gets 8.
        std::size_t level_bytes;
        bool by_header; // refused from the header alone, as effects load
    };
    const refused cases[] = {
        {"no internal format at all", 0x1234, GL_RGBA, GL_UNSIGNED_BYTE, 16, true},
        {"red pixels over RGBA8 storage", GL_RGBA8, GL_RED, GL_UNSIGNED_BYTE, 16, true},
        {"float pixels for 8-bit storage", GL_RGBA8, GL_RGBA, GL_FLOAT, 64, true},
        {"normalized pixels for integer storage", GL_RGBA8UI, GL_RGBA, GL_UNSIGNED_BYTE, 16, true},
        {"integer pixels for normalized storage", GL_RGBA8, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, 16, true},
        {"a packed type of another format", GL_RGB565, GL_RGBA, GL_UNSIGNED_SHORT_5_6_5, 8, true},
        {"an unsized format given another format", GL_RGBA, GL_RGB, GL_UNSIGNED_BYTE, 16, true},
        {"depth storage for colour pixels", GL_DEPTH_COMPONENT16, GL_RED, GL_UNSIGNED_SHORT, 8, true},
        {"BGRA order, which OpenGL ES lacks", GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, 16, true},
        {"luminance, which core contexts lack", 0x1909, 0x1909, GL_UNSIGNED_BYTE, 4, true},
        {"a format without a type", GL_RGBA8, GL_RGBA, 0, 16, true},
        {"half floats in a pixel less", GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 24, false},
        {"RGB9_E5 half floats in its packed size", GL_RGB9_E5, GL_RGB, GL_HALF_FLOAT, 16, false},
        {"16-bit depth as 32-bit integers in 16 bits", GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 8,
         false},
    };
    GLuint before = 0;
    // Counts on the driver handing out the next free name, so a name taken and kept by a load in
    // the loop would push `after` beyond before + 1.
    gl::glGenTextures(1, &before);
    for (const refused& c : cases) {
        const bytes file = two_by_two(c.internal_format, c.format, c.type, bytes(c.level_bytes, 0x40)).build();
        EXPECT_EQ(load_error(file), "Bad KTX file") << c.what;
        // The remaining cases can be told only by comparing the level with its pixels, so the
        // check is not asked about them.
        if (c.by_header) {
            EXPECT_EQ(check_error(file), "Bad KTX file") << c.what;
        }
    }
    // No texture name was taken, so no GL call refused a level.
    GLuint after = 0;
    gl::glGenTextures(1, &after);
    EXPECT_EQ(after, before + 1);
    // These names did not come from load, so TearDown does not know them.
    gl::glDeleteTextures(1, &before);
    gl::glDeleteTextures(1, &after);
}

TEST_F(ktx_gl_texture_test, refuses_the_targets_it_does_not_support_before_making_a_texture)
{
    // Zero array elements, depth or height mean that the file does not have that dimension.
    struct target_case {
        std::uint32_t array_elements, faces, depth, height;
        std::string message;
    };
    // The first case is an array as well as a cube map and must be named as both. The fourth has a
    // depth but no height, which makes it a faulty volume and not a 1D texture.
    const target_case cases[] = {
        {2, 6, 0, 1, "Cubemap array KTX unsupported"},
        {2, 1, 2, 1, "3D array KTX unsupported"},
        {2, 1, 0, 0, "1D array KTX unsupported"},
        {0, 1, 2, 0, "Bad pixelHeight in 3D KTX file"},
        {0, 1, 0, 0, "1D KTX unsupported"},
    };
    GLuint before = 0;
    gl::glGenTextures(1, &before);
    for (const target_case& c : cases) {
        test::ktx1_file file;
        file.array_elements = c.array_elements;
        file.faces = c.faces;
        file.depth = c.depth;
        file.height = c.height;
        // Two layers of six one-pixel RGBA8 faces take 48 bytes, so 64 leave the target as the
        // reason for the refusal.
        file.levels = {bytes(64, 0)};
        EXPECT_EQ(load_error(file.build()), c.message);
    }
    // No texture name was taken by the refused loads.
    GLuint after = 0;
    gl::glGenTextures(1, &after);
    EXPECT_EQ(after, before + 1);
    gl::glDeleteTextures(1, &before);
    gl::glDeleteTextures(1, &after);
}

TEST_F(ktx_gl_texture_test, a_ktx2_container_without_levels_is_refused_not_made_an_empty_texture)
{
    test::ktx2_file file;
    // read_ktx takes a KTX2 container without levels and returns an empty list, so the refusal has
    // to come from the loader.
    EXPECT_EQ(load_error(file.build()), "Bad KTX file");
}

TEST_F(ktx_gl_texture_test, single_level_textures_drop_mipmap_filtering_unless_mipmaps_are_generated)
{
    struct filter_case {
        std::size_t levels;
        bool generate;
        GLenum requested;
        std::uint32_t faces;
        GLenum expected;
    };
    // Without further levels the part of the filter that works within a level is kept:
    // LINEAR_MIPMAP_LINEAR becomes LINEAR and NEAREST_MIPMAP_LINEAR becomes NEAREST. In the last
    // case a cube map asked for LINEAR_MIPMAP_NEAREST gets LINEAR_MIPMAP_LINEAR.
    const filter_case cases[] = {
        {1, false, GL_LINEAR_MIPMAP_LINEAR, 1, GL_LINEAR},
        {1, false, GL_NEAREST_MIPMAP_LINEAR, 1, GL_NEAREST},
        {1, true, GL_LINEAR_MIPMAP_LINEAR, 1, GL_LINEAR_MIPMAP_LINEAR},
        {2, false, GL_NEAREST_MIPMAP_NEAREST, 1, GL_NEAREST_MIPMAP_NEAREST},
        {2, false, GL_LINEAR_MIPMAP_NEAREST, 6, GL_LINEAR_MIPMAP_LINEAR},
    };
    for (const filter_case& c : cases) {
        test::ktx1_file file;
        file.width = 2;
        file.height = 2;
        file.faces = c.faces;
        const std::size_t faces = c.faces;
        // Per face, 2 x 2 RGBA8 pixels take 16 bytes and the 1 x 1 level 4.
        file.levels = {bytes(16 * faces, 9), bytes(4 * faces, 8)};
        // Drops the second level again for the cases that want one.
        file.levels.resize(c.levels);
        const auto [target, name] = load(file.build(), c.generate, c.requested);
        EXPECT_EQ(texture_parameter(target, GL_TEXTURE_MIN_FILTER), static_cast<GLint>(c.expected)) << c.levels;
        if (c.generate) {
            // Averaging a level that is 9 throughout gives 9 whatever filter the driver uses to
            // generate.
            EXPECT_EQ(texture_rgba(target, 1, 1), bytes(4, 9)); // generated level 1
        }
    }
}

TEST_F(ktx_gl_texture_test, uploads_cube_maps_arrays_and_volumes_face_by_face_and_layer_by_layer)
{
    test::ktx1_file cube;
    cube.faces = 6;
    // One pixel a face, each with its own value, so faces uploaded in the wrong order are seen.
    cube.levels = {{1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6}};
    EXPECT_EQ(load(cube.build()).first, static_cast<GLenum>(GL_TEXTURE_CUBE_MAP));
    // The six face targets are consecutive enum values, in the order in which the file stores the
    // faces.
    for (GLenum face = 0; face < 6; ++face)
        EXPECT_EQ(texture_rgba(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, 1), bytes(4, face + 1));

    test::ktx1_file array;
    array.array_elements = 2;
    array.levels = {{1, 2, 3, 4, 5, 6, 7, 8}};
    EXPECT_EQ(load(array.build()).first, static_cast<GLenum>(GL_TEXTURE_2D_ARRAY));
    EXPECT_EQ(texture_rgba(GL_TEXTURE_2D_ARRAY, 0, 2), array.levels[0]);

    // The same layers with an imageSize of one layer, as the morph-target
    // textures of glTF models are written.
    test::ktx1_file per_layer;
    per_layer.array_elements = 2;
    per_layer.levels = {{1, 2, 3, 4}};
    bytes per_layer_file = per_layer.build();
    // Appended after the build, so imageSize still says 4 while 8 bytes follow it.
    per_layer_file.insert(per_layer_file.end(), {5, 6, 7, 8});
    EXPECT_EQ(load(per_layer_file).first, static_cast<GLenum>(GL_TEXTURE_2D_ARRAY));
    EXPECT_EQ(texture_rgba(GL_TEXTURE_2D_ARRAY, 0, 2), array.levels[0]);

    test::ktx1_file volume;
    volume.depth = 2;
    volume.levels = {{9, 8, 7, 6, 5, 4, 3, 2}};
    EXPECT_EQ(load(volume.build()).first, static_cast<GLenum>(GL_TEXTURE_3D));
    EXPECT_EQ(texture_rgba(GL_TEXTURE_3D, 0, 2), volume.levels[0]);
    EXPECT_EQ(texture_parameter(GL_TEXTURE_3D, GL_TEXTURE_WRAP_R), GL_REPEAT);
}

TEST_F(ktx_gl_texture_test, compressed_data_the_context_supports_goes_up_as_stored)
{
    test::ktx1_file file;
    file.gl_type = 0;
    file.gl_format = 0;
    file.gl_internal_format = 0x9274; // RGB8 ETC2, listed by Mesa
    file.width = 4;
    file.height = 4;
    // Individual mode, both sub-blocks base colour 0xF0, modifier 0, all
    // pixel indices 0: a near-white block.
    file.levels = {{0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00}};
    load(file.build());
    GLint compressed = 0;
    // Were the block decoded before the upload, GL would report an uncompressed level here.
    gl::glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_COMPRESSED, &compressed);
    EXPECT_EQ(compressed, GL_TRUE);
    GLint internal = 0;
    gl::glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
    EXPECT_EQ(internal, 0x9274);
}

} // namespace
