/*
 * Checks on a live GL context how raw pixels and KTX data become textures. Most tests pass pixels
 * to gl_upload_texture through the fixture's record, read level 0 back and compare bytes, names or
 * formats. The last test goes through fx_gpu_gl_impl and gl_device instead and looks at sampler
 * state and at replacing a texture by index. Reading back works on the texture that the upload
 * left bound, so it has to follow the upload directly.
 */
#include "fxr_gl_test.hpp"
#include "gl_scene.hpp"
#include "ktx_files.hpp"

#include <zvl/fxr/fxr_gl/fx_gpu_gl_impl.hpp>
#include <zvl/fxr/fxr_gl/gl_device.hpp>
#include <zvl/fxr/fxr_gl/texture.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace fxr = zvl::fxr;
namespace gl = zvl::gl;
namespace test = zvl::test;
using bytes = std::vector<std::uint8_t>;

class gl_texture_upload_test : public test::fxr_gl_test {
protected:
    void TearDown() override
    {
        // GL objects can be deleted only while their context is current, so the record goes before
        // the base class tears down.
        record.delete_own();
        test::fxr_gl_test::TearDown();
    }

    static GLint unpack(GLenum name)
    {
        GLint value = 0;
        gl::glGetIntegerv(name, &value);
        return value;
    }

    // Reads what is bound to record.target and binds nothing itself. The count must cover the
    // whole level in the given format, because glGetTexImage is not told the size of the buffer.
    bytes level_bytes(GLenum format, std::size_t count)
    {
        bytes out(count);
        // Rows are written without padding. With the default of 4, a 6-byte R8 row would advance
        // by 8, and two rows would run past a 12-byte buffer.
        gl::glPixelStorei(GL_PACK_ALIGNMENT, 1);
        gl::glGetTexImage(record.target, 0, format, GL_UNSIGNED_BYTE, out.data());
        gl::glPixelStorei(GL_PACK_ALIGNMENT, 4);
        return out;
    }

    // Carried from one upload to the next within a test, which is how reuse of the texture object
    // can be observed.
    zvl::fxr::gl_texture record;
};

TEST_F(gl_texture_upload_test, bgra_pixels_are_stored_as_rgba)
{
    // Two pixels in blue, green, red, alpha order: the first has red 30 and blue 10, so it reads
    // back as 30, 20, 10, 40.
    const bytes bgra = {10, 20, 30, 40, 50, 60, 70, 80};
    zvl::fxr::gl_upload_texture(record, static_cast<std::uint32_t>(fxr::attachment_format::BGRA8), 2, 1, 1, 0,
                                bgra.data());
    EXPECT_EQ(record.target, static_cast<GLenum>(GL_TEXTURE_2D));
    EXPECT_EQ(record.storage_format, static_cast<GLenum>(GL_RGBA8));
    EXPECT_EQ(level_bytes(GL_RGBA, 8), (bytes{30, 20, 10, 40, 70, 60, 50, 80}));
}

TEST_F(gl_texture_upload_test, rows_that_are_not_whole_words_are_read_tightly_and_the_unpack_state_restored)
{
    // The stride is in bytes, with 0 for tightly packed rows; the expected bytes have no gaps
    // between rows.
    struct row_case {
        fxr::attachment_format format;
        std::uint32_t width;
        std::uint64_t stride;
        bytes pixels;
        GLenum read_format;
        bytes expected;
    };
    // The last row has no padding after it: the RG8 pixels are 3 + 2 = 5 bytes, so reading two
    // full strides would run past the end. A stride of 3 is also no whole number of 2-byte pixels,
    // which GL_UNPACK_ROW_LENGTH could not express.
    const row_case cases[] = {
        // R8 of width 6, tightly packed rows of 6 bytes.
        {fxr::attachment_format::R8,
         6,
         0,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
         GL_RED,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        // RGBA8 of width 1 with rows 8 bytes apart.
        {fxr::attachment_format::RGBA8, 1, 8, {1, 2, 3, 4, 0, 0, 0, 0, 5, 6, 7, 8}, GL_RGBA, {1, 2, 3, 4, 5, 6, 7, 8}},
        // RG8 of width 1 with rows 3 bytes apart.
        {fxr::attachment_format::RG8, 1, 3, {1, 2, 0, 3, 4}, GL_RG, {1, 2, 3, 4}},
    };
    for (const row_case& c : cases) {
        zvl::fxr::gl_upload_texture(record, static_cast<std::uint32_t>(c.format), c.width, 2, 1, c.stride,
                                    c.pixels.data());
        EXPECT_EQ(level_bytes(c.read_format, c.expected.size()), c.expected) << c.width << " stride " << c.stride;
        // 4 and 0 are the GL defaults; a value left behind would skew later uploads in the same
        // context.
        EXPECT_EQ(unpack(GL_UNPACK_ALIGNMENT), 4);
        EXPECT_EQ(unpack(GL_UNPACK_ROW_LENGTH), 0);
    }
}

TEST_F(gl_texture_upload_test, same_size_uploads_replace_contents_and_other_sizes_respecify_the_storage)
{
    const bytes red = {255, 0, 0, 255};
    const bytes green_pair = {0, 255, 0, 255, 0, 255, 0, 255};
    const auto rgba8 = static_cast<std::uint32_t>(fxr::attachment_format::RGBA8);
    zvl::fxr::gl_upload_texture(record, rgba8, 1, 1, 1, 0, red.data());
    const GLuint name = record.own_name;
    // The array holds two pixels, but a 1x1 upload takes only the first.
    zvl::fxr::gl_upload_texture(record, rgba8, 1, 1, 1, 0, green_pair.data());
    EXPECT_EQ(level_bytes(GL_RGBA, 4), (bytes{0, 255, 0, 255}));
    // The width goes from 1 to 2, so the old storage no longer fits, yet the texture object keeps
    // its name.
    zvl::fxr::gl_upload_texture(record, rgba8, 2, 1, 1, 0, green_pair.data());
    EXPECT_EQ(record.width, 2u);
    EXPECT_EQ(level_bytes(GL_RGBA, 8), green_pair);
    EXPECT_EQ(record.own_name, name);

    // Depth 2 makes a 3D texture in a new object.
    zvl::fxr::gl_upload_texture(record, rgba8, 1, 1, 2, 0, green_pair.data());
    // GL fixes the target of a texture object at its first bind, so the 2D object cannot become a
    // 3D one.
    EXPECT_EQ(record.target, static_cast<GLenum>(GL_TEXTURE_3D));
    EXPECT_EQ(level_bytes(GL_RGBA, 8), green_pair);
}

TEST_F(gl_texture_upload_test, formats_without_raw_upload_are_refused)
{
    for (auto format : {fxr::attachment_format::RGB10A2, fxr::attachment_format::DEPTH16,
                        fxr::attachment_format::DEPTH24, fxr::attachment_format::DEPTH32F}) {
        // Stays empty when nothing is thrown, which also fails the comparison.
        std::string text;
        try {
            zvl::fxr::gl_upload_texture(record, static_cast<std::uint32_t>(format), 1, 1, 1, 0, nullptr);
        } catch (const std::runtime_error& e) {
            text = e.what();
        }
        // The text includes a source position, so it has to be updated when the throwing line
        // moves.
        EXPECT_EQ(text, "At libs/fxr/fxr/fxr_gl/texture:101. unsupported attachment_format");
        EXPECT_EQ(unpack(GL_UNPACK_ALIGNMENT), 4);
    }
}

TEST_F(gl_texture_upload_test, textures_come_from_ktx_data_or_wait_for_pixels_and_keep_their_sampler_state)
{
    test::gl_scene scene;
    test::ktx1_file file;
    file.width = 1;
    file.levels = {{9, 8, 7, 6}};
    fxr::texture_info with_data;
    with_data.data = file.build();
    with_data.mag_filter = 0;
    with_data.min_filter = 1;
    with_data.mip_filter = 1;
    with_data.wrap_s = 1;
    // The first texture brings a one-pixel container, the second has no data and waits for pixels.
    scene.resources.textures = {with_data, fxr::texture_info{}};
    zvl::fxr::fx_gpu_gl_impl gpu(4, 4, scene.resources);
    gpu.create_textures(scene.resources);
    zvl::fxr::gl_device device(4, 4, scene.resources);
    device.create_textures(scene.resources);
    // Covers both implementations, which have each created the same two textures by now.
    expect_no_gl_errors();

    const zvl::fxr::gl_texture& loaded = device.textures[0];
    EXPECT_EQ(loaded.mag_filter, static_cast<GLenum>(GL_NEAREST));
    // The record keeps the filter that was asked for, while the GL object gets the reduced one
    // checked further down.
    EXPECT_EQ(loaded.min_filter, static_cast<GLenum>(GL_LINEAR_MIPMAP_LINEAR));
    EXPECT_EQ(loaded.wrap_s, static_cast<GLenum>(GL_REPEAT));
    gl::glBindTexture(GL_TEXTURE_2D, loaded.own_name);
    EXPECT_EQ(texture_rgba(GL_TEXTURE_2D, 0, 1), (bytes{9, 8, 7, 6}));
    // One level without mipmaps samples it without mipmap filtering.
    EXPECT_EQ(texture_parameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER), GL_LINEAR);

    const zvl::fxr::gl_texture& empty = device.textures[1];
    EXPECT_NE(empty.own_name, 0u);
    EXPECT_EQ(empty.target, static_cast<GLenum>(GL_TEXTURE_2D));

    // load_ktx_texture replaces the object and forgets the raw storage.
    file.levels = {{1, 2, 3, 4}};
    const bytes replacement = file.build();
    const GLuint old_name = device.textures[1].own_name;
    device.load_ktx_texture(1, replacement.data(), replacement.size());
    EXPECT_NE(device.textures[1].own_name, old_name);
    EXPECT_EQ(device.textures[1].storage_format, 0u);
    EXPECT_EQ(texture_rgba(GL_TEXTURE_2D, 0, 1), (bytes{1, 2, 3, 4}));
    gl::glBindTexture(GL_TEXTURE_2D, 0);

    // A refused container leaves the record as it was.
    const GLuint kept = device.textures[1].own_name;
    // The header is a 12-byte identifier and 13 fields of 4 bytes, 64 in all, so 20 bytes end
    // inside it.
    EXPECT_THROW(device.load_ktx_texture(1, replacement.data(), 20), std::runtime_error);
    EXPECT_EQ(device.textures[1].own_name, kept);
}

} // namespace
