// The compressed branch of the KTX upload: as stored when the context lists
// the format, decoded on the CPU when it does not, with the same pixels.

#include "compressed_blocks.hpp"
#include "fxr_gl_test.hpp"
#include "ktx_files.hpp"

#include <zvl/fxr/fxr_gl/internal/compressed_format_list.hpp>
#include <zvl/fxr/fxr_gl/internal/ktx_gl_texture.hpp>

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using namespace zvl;
using test::bytes;

// How to read a texture back. pixel_bytes must agree with format and type, since it sizes the
// buffer that GL writes into.
struct readback {
    GLenum format;
    GLenum type;
    std::size_t pixel_bytes;
};

class ktx_gl_compressed_test : public test::fxr_gl_test {
protected:
    void TearDown() override
    {
        // Runs while the context still exists, before the base class tears down.
        for (GLuint name : m_names)
            gl::glDeleteTextures(1, &name);
        test::fxr_gl_test::TearDown();
    }

    // Loads the container with the context taken to list `listed` only.
    std::pair<GLenum, GLuint> load(const bytes& file, std::vector<GLint> listed)
    {
        // The replaced list holds until load returns, so it applies to this one upload. An empty
        // list sends every compressed format to the CPU decoder.
        fxr::internal::scoped_compressed_format_list formats(std::move(listed));
        auto result = fxr::load_ktx_gl_texture(file.data(), file.size(), false, GL_NEAREST, GL_NEAREST,
                                               GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE, GL_CLAMP_TO_EDGE);
        // Noted at once, so the texture is deleted even when a later check fails.
        m_names.push_back(result.second);
        return result;
    }

    static GLint level_parameter(GLenum target, GLint level, GLenum name)
    {
        // Stays 0 if GL rejects the query.
        GLint value = 0;
        gl::glGetTexLevelParameteriv(target, level, name, &value);
        return value;
    }

    // Reads the texture that is bound, so it has to follow its load. For arrays the pixel count
    // must include all layers, because one call returns them together.
    static bytes image(GLenum target, GLint level, std::size_t pixels, const readback& as)
    {
        bytes out(pixels * as.pixel_bytes);
        gl::glPixelStorei(GL_PACK_ALIGNMENT, 1);
        gl::glGetTexImage(target, level, as.format, as.type, out.data());
        gl::glPixelStorei(GL_PACK_ALIGNMENT, 4);
        return out;
    }

private:
    std::vector<GLuint> m_names;
};

// Zero layers means that the texture is no array, and six faces make a cube map. The last field is
// the uncompressed format expected when the CPU decodes.
struct container_case {
    const char* what;
    test::compressed_format format;
    std::uint32_t width, height, layers, faces, levels;
    GLenum decoded_internal_format;
};

TEST_F(ktx_gl_compressed_test, the_same_container_goes_up_as_stored_when_listed_and_decoded_when_not)
{
    const auto etc = test::etc_formats();
    const auto astc = test::astc_formats();
    // The ASTC list has the 14 linear block sizes first and the sRGB ones after them, hence 14 +
    // 13 for the last. The R11 case has three 2-byte pixels in a row, so its rows are no multiple
    // of 4 bytes.
    const container_case cases[] = {
        {"RGB8 ETC2, partial blocks, two levels", etc[4], 6, 5, 0, 1, 2, GL_RGBA8},
        {"sRGB8 ETC2", etc[5], 8, 4, 0, 1, 1, GL_SRGB8_ALPHA8},
        {"R11 EAC, rows of 6 bytes", etc[0], 3, 3, 0, 1, 1, GL_R16},
        {"signed RG11 EAC", etc[3], 4, 8, 0, 1, 1, GL_RG16_SNORM},
        {"RGBA8 ETC2 EAC array of two layers", etc[8], 4, 4, 2, 1, 1, GL_RGBA8},
        {"punch-through ETC2 cube map", etc[6], 4, 4, 0, 6, 1, GL_RGBA8},
        {"ASTC 6x6, partial blocks, two levels", astc[4], 13, 7, 0, 1, 2, GL_RGBA8},
        {"sRGB ASTC 12x12", astc[14 + 13], 12, 24, 0, 1, 1, GL_SRGB8_ALPHA8},
    };
    // The fixed seed gives the same blocks on each run.
    std::mt19937_64 rng(7);
    for (const container_case& c : cases) {
        const test::compressed_format& f = c.format;
        test::ktx1_file file;
        // In KTX 1.1 a zero glType and glFormat mark the data as compressed.
        file.gl_type = 0;
        file.gl_format = 0;
        file.gl_internal_format = f.internal_format;
        file.width = c.width;
        file.height = c.height;
        file.array_elements = c.layers;
        file.faces = c.faces;
        std::uint32_t w = c.width, h = c.height;
        const std::uint32_t images = std::max(c.layers, 1u) * c.faces;
        for (std::uint32_t level = 0; level < c.levels; ++level) {
            // Partial blocks count as whole ones. For 13x7 in 6x6 blocks that is 18 / 6 = 3 across
            // and 12 / 6 = 2 down, so 6 blocks; the next level of 6x3 needs 1.
            const std::size_t blocks = std::size_t{(w + f.block_width - 1) / f.block_width} *
                                       ((h + f.block_height - 1) / f.block_height) * images;
            // Arbitrary bits may form an illegal ASTC block, so the ASTC cases take theirs from a
            // separate generator.
            file.levels.push_back(f.astc ? test::decodable_astc_blocks(f, blocks, rng)
                                         : test::random_blocks(f, blocks, rng));
            w = std::max(w / 2, 1u);
            h = std::max(h / 2, 1u);
        }
        const bytes container = file.build();
        const readback as{f.read_format, f.read_type, f.pixel_bytes};

        // With the format listed the blocks stay compressed, and GL itself decompresses them on
        // reading. Its pixels are the reference for the CPU decoder.
        const auto [target, stored] = load(container, {static_cast<GLint>(f.internal_format)});
        // A cube map is queried and read face by face. The face enums are consecutive, so adding
        // the face number reaches each; other targets have one face and add 0.
        const GLenum first_image = target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X : target;
        EXPECT_EQ(level_parameter(first_image, 0, GL_TEXTURE_COMPRESSED), GL_TRUE) << c.what;
        std::vector<bytes> expected;
        // Building the levels shrank both sides, so they start again from the full size.
        w = c.width;
        h = c.height;
        for (std::uint32_t level = 0; level < c.levels; ++level) {
            for (GLenum face = 0; face < c.faces; ++face)
                expected.push_back(image(first_image + face, static_cast<GLint>(level),
                                         std::size_t{w} * h * std::max(c.layers, 1u), as));
            w = std::max(w / 2, 1u);
            h = std::max(h / 2, 1u);
        }

        // This load leaves the decoded texture bound in place of the stored one, so the same reads
        // now return the decoder's pixels.
        const auto [decoded_target, decoded] = load(container, {});
        EXPECT_EQ(decoded_target, target) << c.what;
        EXPECT_EQ(level_parameter(first_image, 0, GL_TEXTURE_COMPRESSED), GL_FALSE) << c.what;
        EXPECT_EQ(level_parameter(first_image, 0, GL_TEXTURE_INTERNAL_FORMAT),
                  static_cast<GLint>(c.decoded_internal_format))
            << c.what;
        w = c.width;
        h = c.height;
        // Runs through the expected images in the order they were stored, faces within levels;
        // both loops must keep that order.
        std::size_t i = 0;
        for (std::uint32_t level = 0; level < c.levels; ++level) {
            for (GLenum face = 0; face < c.faces; ++face)
                EXPECT_EQ(image(first_image + face, static_cast<GLint>(level),
                                std::size_t{w} * h * std::max(c.layers, 1u), as),
                          expected[i++])
                    << c.what << " level " << level << " face " << face;
            w = std::max(w / 2, 1u);
            h = std::max(h / 2, 1u);
        }
        GLint alignment = 0;
        gl::glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        // 4 is the GL default, which must be back even after rows that needed a tighter alignment.
        EXPECT_EQ(alignment, 4) << c.what;
    }
    expect_no_gl_errors();
}

TEST_F(ktx_gl_compressed_test, a_decoded_texture_larger_than_the_cap_is_refused_before_any_texture_exists)
{
    // 8192 x 8192 ASTC 12x12 in five layers: 37 MB of blocks, 1.25 GiB
    // decoded, and five images at the per-image pixel budget.
    test::ktx1_file file;
    file.gl_type = 0;
    file.gl_format = 0;
    file.gl_internal_format = 0x93BD;
    // One layer has 8192 * 8192 = 67108864 pixels, exactly the budget, so it is the number of
    // layers that goes beyond it.
    file.width = 8192;
    file.height = 8192;
    file.array_elements = 5;
    // 8192 / 12 rounds up to 683 blocks a side, at 16 bytes each. The level is complete, so the
    // refusal cannot come from missing bytes.
    file.levels = {bytes(std::size_t{683} * 683 * 16 * 5, 0)};
    const bytes container = file.build();
    GLuint before = 0;
    gl::glGenTextures(1, &before);
    // Remains when load returns normally and then shows up in the failure text.
    std::string message = "accepted";
    try {
        load(container, {});
    } catch (const std::runtime_error& e) {
        message = e.what();
    }
    // Only the end is compared, since the message can begin with a source position.
    EXPECT_TRUE(message.ends_with("The image declares 5 layers of 8192x8192 pixels, beyond the budget of 67108864 "
                                  "pixels: KTX file"))
        << message;
    GLuint after = 0;
    gl::glGenTextures(1, &after);
    // Takes the context to hand out names in sequence: a texture name generated by the refused
    // load and kept would push this one further.
    EXPECT_EQ(after, before + 1);
    gl::glDeleteTextures(1, &before);
    gl::glDeleteTextures(1, &after);
}

} // namespace
