/*
 * Builds PNG, JPEG and zlib data in memory for tests, with content computed from the pixel
 * position, so the same arguments give the same pixels. png_file packs its rows by hand in the
 * file's own layout and passes them to libpng, which writes into a vector. jpeg_file paints a
 * picture and has libjpeg compress it. Both libraries report failure by longjmp, which skips
 * destructors; the code therefore makes its vectors before the jump point and throws a C++
 * exception only once back in its own frame.
 */
#include "zvl/test_support/image_files.hpp"

#include <png.h>
#include <zlib.h>

#include <cstdio>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <stdexcept>

namespace zvl::test {

namespace {

// A sample of `depth` bits at (x, y), channel c: varied enough that every
// filter and value range is met.
std::uint32_t sample(std::uint32_t x, std::uint32_t y, int c, int depth)
{
    // Unsigned arithmetic wraps by definition, so large coordinates are fine. For x = 1, y = 0, c
    // = 0 and 8 bits the mix is 2654435761, and its bits 7 to 14 give 243.
    const std::uint32_t mixed = (x * 2654435761u) ^ (y * 40503u) ^ (std::uint32_t(c) * 97u) ^ (x * y);
    return (mixed >> 7) & ((1u << depth) - 1);
}

void append(png_structp png, png_bytep data, std::size_t size)
{
    // The pointer is the output vector that png_file registered with png_set_write_fn.
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

// Nothing is buffered here, but the function must exist: given null, libpng falls back to its own
// flush, which takes the pointer for a FILE.
void flush(png_structp) {}

int channels_of(int colour_type)
{
    // Palette images store one index per pixel, so they count as one channel like grey; type 4 is
    // grey with alpha.
    switch (colour_type) {
    case 0:
    case 3: return 1;
    case 2: return 3;
    case 4: return 2;
    default: return 4;
    }
}

// Rows packed as the file stores them: samples below 8 bits share bytes,
// high bits first; 16-bit samples big-endian.
std::vector<std::uint8_t> png_rows(const png_shape& shape, std::uint32_t width, std::uint32_t height,
                                   std::size_t& row_bytes)
{
    const int channels = channels_of(shape.colour_type);
    const int sample_depth = shape.depth;
    // Palette indices stay below the 16 entries written.
    const int value_bits = shape.colour_type == 3 ? std::min(shape.depth, 4) : shape.depth;
    // Rounded up to whole bytes: 3 samples of 4 bits are 12 bits and take 2 bytes.
    row_bytes = (std::size_t{width} * std::size_t(channels) * std::size_t(sample_depth) + 7) / 8;
    // The zero fill matters, since samples below 16 bits are merged in with OR.
    std::vector<std::uint8_t> rows(row_bytes * height, 0);
    for (std::uint32_t y = 0; y < height; ++y) {
        // Starts again for each row, because a PNG row begins on a byte boundary.
        std::size_t bit = 0;
        for (std::uint32_t x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                // Every fifth pixel takes the transparent colour: zero.
                std::uint32_t v = (x + y) % 5 == 0 ? 0 : sample(x, y, c, value_bits);
                std::uint8_t* row = rows.data() + row_bytes * y;
                if (sample_depth == 16) {
                    row[bit / 8] = static_cast<std::uint8_t>(v >> 8);
                    row[bit / 8 + 1] = static_cast<std::uint8_t>(v);
                } else {
                    // With 2-bit samples the third one has bit = 4 and is shifted by 8 - 2 - 4 =
                    // 2, so a value of 3 becomes 0x0C. At 8 bits the shift is 0.
                    row[bit / 8] |= static_cast<std::uint8_t>(v << (8 - sample_depth - int(bit % 8)));
                }
                bit += std::size_t(sample_depth);
            }
        }
    }
    return rows;
}

struct jpeg_failure {
    // Must stay the first member: on_jpeg_error gets a pointer to it and casts that to the whole
    // struct.
    jpeg_error_mgr errors;
    std::jmp_buf jump;
};

// libjpeg's own handler ends the process, and a replacement must not return to the library, so
// this one jumps back into compress.
void on_jpeg_error(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<jpeg_failure*>(cinfo->err)->jump, 1); }

std::uint8_t clamp_byte(int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

std::vector<std::uint8_t> picture(std::uint32_t width, std::uint32_t height, int components)
{
    std::vector<std::uint8_t> pixels;
    pixels.reserve(std::size_t{width} * height * std::size_t(components));
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // True for the right third of the picture: at width 9, from x = 7 on. The jump in
            // green and blue makes a sharp vertical edge.
            const bool edge = x * 3 > width * 2;
            // Ranges from -8 to 7 and is the same within each 2 x 2 block of pixels.
            const int texture = int(sample(x / 2, y / 2, 0, 4)) - 8;
            const int r = int(x * 255 / width) + texture;
            const int g = int(y * 255 / height) + (edge ? 60 : 0);
            const int b = edge ? 230 : 40 + texture * 2;
            const int channel[4] = {r, g, b, 255 - int((x + y) * 127 / (width + height))};
            // Grey is the mean of the unclamped colours. The sums can leave 0 to 255, so clamping
            // comes last.
            for (int c = 0; c < components; ++c)
                pixels.push_back(clamp_byte(components == 1 ? (r + g + b) / 3 : channel[c]));
        }
    }
    return pixels;
}

// libjpeg leaves by longjmp on failure: nothing with a destructor may live
// in this frame.
bool compress(jpeg_compress_struct& cinfo, jpeg_failure& failure, const jpeg_shape& shape, std::uint32_t width,
              std::uint32_t height, const std::uint8_t* pixels, unsigned char** out, unsigned long* size)
{
    // Set before the first libjpeg call, so that a failure in any call below lands here. What must
    // survive the jump belongs to the caller.
    if (setjmp(failure.jump) != 0)
        return false;
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, out, size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = shape.components;
    cinfo.in_color_space = shape.components == 1 ? JCS_GRAYSCALE : shape.components == 3 ? JCS_RGB : JCS_CMYK;
    // Derives its settings from in_color_space, so that is set before it; quality and sampling
    // come after, as this call would overwrite them.
    jpeg_set_defaults(&cinfo);
    if (shape.components == 4 && !shape.ycck)
        jpeg_set_colorspace(&cinfo, JCS_CMYK);
    jpeg_set_quality(&cinfo, shape.quality, TRUE);
    // Sampling factors are relative to the other components. For RGB input, stored as luma and
    // chroma, those stay at 1, so 2 x 1 here halves the chroma's width only.
    cinfo.comp_info[0].h_samp_factor = shape.h_sampling;
    cinfo.comp_info[0].v_samp_factor = shape.v_sampling;
    if (shape.progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    const std::size_t row_bytes = std::size_t{width} * std::size_t(shape.components);
    while (cinfo.next_scanline < cinfo.image_height) {
        // libjpeg advances next_scanline itself as it takes rows, which is what ends the loop.
        JSAMPROW row = const_cast<std::uint8_t*>(pixels) + row_bytes * cinfo.next_scanline;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    return true;
}

} // namespace

std::vector<std::uint8_t> png_file(const png_shape& shape, std::uint32_t width, std::uint32_t height)
{
    std::size_t row_bytes = 0;
    std::vector<std::uint8_t> rows = png_rows(shape, width, height, row_bytes);
    // These point into rows, which must not be resized from here on.
    std::vector<png_bytep> row_pointers;
    for (std::uint32_t y = 0; y < height; ++y)
        row_pointers.push_back(rows.data() + row_bytes * y);
    png_color palette[16];
    png_byte alphas[16];
    for (int i = 0; i < 16; ++i) {
        palette[i] = {static_cast<png_byte>(i * 17), static_cast<png_byte>(255 - i * 13), static_cast<png_byte>(i * 5)};
        alphas[i] = static_cast<png_byte>(i * 30);
    }
    // All zero, to match the pixels that png_rows sets to zero.
    png_color_16 transparent{};

    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Reached a second time, with a nonzero value, when libpng reports an error.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("png_file: libpng refused the shape");
    }
    png_set_write_fn(png, &out, append, flush);
    png_set_IHDR(png, info, width, height, shape.depth, shape.colour_type,
                 shape.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (shape.colour_type == 3) {
        // As many entries as the depth can index, up to 16: depth 1 gives 2, depth 2 gives 4,
        // depths 4 and 8 give 16.
        const int entries = 1 << std::min(shape.depth, 4);
        png_set_PLTE(png, info, palette, entries);
        // At most the first five entries get an alpha: 0, 30, 60, 90 and 120. PNG treats the rest
        // as opaque.
        if (shape.transparency)
            png_set_tRNS(png, info, alphas, std::min(entries, 5), nullptr);
    } else if (shape.transparency) {
        png_set_tRNS(png, info, nullptr, 0, &transparent);
    }
    png_write_info(png, info);
    png_write_image(png, row_pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::vector<std::uint8_t> jpeg_file(const jpeg_shape& shape, std::uint32_t width, std::uint32_t height)
{
    const std::vector<std::uint8_t> pixels = picture(width, height, shape.components);
    jpeg_compress_struct cinfo{};
    jpeg_failure failure{};
    cinfo.err = jpeg_std_error(&failure.errors);
    // Replaced after jpeg_std_error, which fills in all the handlers.
    failure.errors.error_exit = on_jpeg_error;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const bool written = compress(cinfo, failure, shape, width, height, pixels.data(), &out, &size);
    // Runs after success and failure alike, as compress leaves the cleanup to its caller.
    jpeg_destroy_compress(&cinfo);
    std::vector<std::uint8_t> file;
    // The buffer's address and size are final only once jpeg_finish_compress has run.
    if (written)
        file.assign(out, out + size);
    std::free(out);
    if (!written)
        throw std::runtime_error("jpeg_file: libjpeg refused the shape");
    return file;
}

std::vector<std::uint8_t> deflated_zeros(const std::vector<std::uint8_t>& head, std::uint64_t zeros)
{
    z_stream z{};
    if (deflateInit(&z, Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("deflateInit failed");
    // One block is fed again and again, so the input needs 1 MiB however many zeros are asked for.
    const std::vector<std::uint8_t> block(std::size_t{1} << 20, 0);
    std::vector<std::uint8_t> buffer(std::size_t{1} << 16);
    std::vector<std::uint8_t> out;
    const auto feed = [&](const std::uint8_t* in, std::size_t size, int flush) {
        z.next_in = const_cast<std::uint8_t*>(in);
        z.avail_in = static_cast<uInt>(size);
        int status = Z_OK;
        do {
            z.next_out = buffer.data();
            z.avail_out = static_cast<uInt>(buffer.size());
            status = deflate(&z, flush);
            // A full buffer means that more output may be waiting, so deflate is called again;
            // when finishing, it is called until the stream's end is reported.
            out.insert(out.end(), buffer.data(), buffer.data() + (buffer.size() - z.avail_out));
        } while (z.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
    };
    // Z_FINISH must come with the last input, which is the head itself when no zeros follow.
    feed(head.data(), head.size(), zeros == 0 ? Z_FINISH : Z_NO_FLUSH);
    for (std::uint64_t left = zeros; left > 0;) {
        // The minimum is taken in 64 bits before narrowing. For 2.5 MiB of zeros the sizes are 1,
        // 1 and 0.5 MiB, and the last one finishes the stream.
        const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
        left -= size;
        feed(block.data(), size, left == 0 ? Z_FINISH : Z_NO_FLUSH);
    }
    deflateEnd(&z);
    return out;
}

} // namespace zvl::test
