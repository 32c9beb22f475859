#include "zvl/types/internal/image_file_formats.hpp"

#include <png.h>

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zvl::image_formats {

namespace {

constexpr std::uint8_t k_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// PNG sides are at most 2^31 - 1.
constexpr std::uint32_t k_max_side = 0x7FFFFFFFu;

[[noreturn]] void fail(const char* reason) { throw image_file_error(reason); }

std::uint32_t big_endian_32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | std::uint32_t{p[3]};
}

bool is_chunk(const std::uint8_t* type, const char (&name)[5]) { return std::memcmp(type, name, 4) == 0; }

// A palette image shows alpha when a transparency chunk comes before its
// pixel data.
bool palette_has_transparency(std::span<const std::uint8_t> bytes, std::size_t offset)
{
    while (offset <= bytes.size() && bytes.size() - offset >= 8) {
        const std::uint32_t length = big_endian_32(bytes.data() + offset);
        const std::uint8_t* type = bytes.data() + offset + 4;
        if (is_chunk(type, "tRNS"))
            return true;
        if (is_chunk(type, "IDAT") || is_chunk(type, "IEND") || length > k_max_side ||
            bytes.size() - offset - 8 < std::size_t{length} + 4)
            return false;
        offset += 12 + std::size_t{length};
    }
    return false;
}

// libpng reports a failure by calling back and never returning: the reason
// is kept here and the reader jumps out to the setjmp below. Everything the
// jump crosses is trivially destructible; what must be released afterwards
// lives in this state.
struct png_reading {
    std::span<const std::uint8_t> bytes;
    std::size_t offset = 0;
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_bytep* rows = nullptr;
    decoded_image_file image;
    // Set when the last row is read and libpng asks for more: the reader
    // jumps out then, a success.
    bool rows_complete = false;
    // Bytes libpng holds now and held at most.
    std::size_t held = 0;
    std::size_t peak_held = 0;
    char reason[160] = {};
};

// Each block libpng takes carries its size in front, so that the bytes it
// holds can be counted; the front keeps the alignment malloc gives.
constexpr std::size_t k_block_front = alignof(std::max_align_t);

png_voidp allocate(png_structp png, png_alloc_size_t size)
{
    auto* reading = static_cast<png_reading*>(png_get_mem_ptr(png));
    if (size > SIZE_MAX - k_block_front)
        return nullptr;
    auto* block = static_cast<std::uint8_t*>(std::malloc(k_block_front + size));
    if (block == nullptr)
        return nullptr;
    std::memcpy(block, &size, sizeof size);
    reading->held += size;
    reading->peak_held = std::max(reading->peak_held, reading->held);
    return block + k_block_front;
}

void release(png_structp png, png_voidp pointer)
{
    if (pointer == nullptr)
        return;
    auto* reading = static_cast<png_reading*>(png_get_mem_ptr(png));
    auto* block = static_cast<std::uint8_t*>(pointer) - k_block_front;
    std::size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    reading->held -= size;
    std::free(block);
}

// After the last row libpng goes on inflating the rest of the pixel data to
// check that the stream ends there; a few kilobytes of file can inflate to
// gigabytes, none of which is a pixel.
bool all_rows_read(png_structp png, const png_reading& r)
{
    if (r.rows == nullptr)
        return false;
    if (png_get_interlace_type(png, r.info) != PNG_INTERLACE_NONE)
        return png_get_current_pass_number(png) >= 7;
    return png_get_current_row_number(png) >= r.image.height;
}

void on_error(png_structp png, png_const_charp message)
{
    auto* reading = static_cast<png_reading*>(png_get_error_ptr(png));
    std::snprintf(reading->reason, sizeof reading->reason, "%s", message != nullptr ? message : "PNG error");
    png_longjmp(png, 1);
}

// Warnings (unknown ancillary chunks, profiles, excess data) change nothing
// in the pixels.
void on_warning(png_structp, png_const_charp) {}

void read_bytes(png_structp png, png_bytep out, std::size_t count)
{
    auto* reading = static_cast<png_reading*>(png_get_io_ptr(png));
    if (all_rows_read(png, *reading)) {
        reading->rows_complete = true;
        png_longjmp(png, 1);
    }
    if (count > reading->bytes.size() - reading->offset)
        png_error(png, "PNG file ends early");
    std::memcpy(out, reading->bytes.data() + reading->offset, count);
    reading->offset += count;
}

void allocate_rows(png_reading& r)
{
    r.image = allocate_image(r.image.width, r.image.height, r.image.channels, r.image.bits);
    r.rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * r.image.height));
    if (r.rows == nullptr)
        fail("out of memory");
    const std::size_t row_bytes = r.image.size / r.image.height;
    for (std::uint32_t y = 0; y < r.image.height; ++y)
        r.rows[y] = r.image.pixels.get() + row_bytes * y;
}

// Returns false with r.reason set when libpng refused the file. The only
// C++ exception thrown here (from allocate_rows) leaves between libpng's
// calls, never from inside one.
bool read_png(png_reading& r)
{
    if (setjmp(png_jmpbuf(r.png)) != 0)
        return r.rows_complete;
    png_set_read_fn(r.png, &r, read_bytes);
    // Only the chunks that make pixels are read: text, profiles, EXIF and
    // the rest are skipped unread, so that no compressed text is inflated
    // and no chunk is kept, however many a file holds.
    png_set_keep_unknown_chunks(r.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_chunk_cache_max(r.png, 1);
    // Files whose checksums are wrong have always decoded: their pixels are
    // taken as they are.
    png_set_crc_action(r.png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    png_set_option(r.png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    png_read_info(r.png, r.info);
    png_set_expand(r.png);
    if (png_get_bit_depth(r.png, r.info) == 16 && std::endian::native == std::endian::little)
        png_set_swap(r.png);
    png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);

    r.image.width = png_get_image_width(r.png, r.info);
    r.image.height = png_get_image_height(r.png, r.info);
    r.image.channels = png_get_channels(r.png, r.info);
    r.image.bits = png_get_bit_depth(r.png, r.info);
    if (r.image.channels < 1 || r.image.channels > 4 || (r.image.bits != 8 && r.image.bits != 16))
        png_error(r.png, "unsupported PNG layout");
    if (png_get_rowbytes(r.png, r.info) !=
        std::size_t{r.image.width} * std::size_t(r.image.channels) * std::size_t(r.image.bits / 8))
        png_error(r.png, "unexpected PNG row size");
    allocate_rows(r);
    png_read_image(r.png, r.rows);
    return true;
}

} // namespace

bool has_png_signature(std::span<const std::uint8_t> bytes)
{
    return bytes.size() >= sizeof k_signature && std::memcmp(bytes.data(), k_signature, sizeof k_signature) == 0;
}

image_file_info read_png_info(std::span<const std::uint8_t> bytes)
{
    // Signature, then the IHDR chunk: length 13, type, 13 bytes, CRC.
    if (bytes.size() < 8 + 8 + 13 || big_endian_32(bytes.data() + 8) != 13 || !is_chunk(bytes.data() + 12, "IHDR"))
        fail("bad IHDR");
    const std::uint8_t* header = bytes.data() + 16;
    image_file_info info;
    info.width = big_endian_32(header);
    info.height = big_endian_32(header + 4);
    const int depth = header[8];
    const int colour = header[9];
    if (info.width == 0 || info.height == 0 || info.width > k_max_side || info.height > k_max_side)
        fail("bad PNG size");
    if (header[10] != 0 || header[11] != 0 || header[12] > 1)
        fail("bad PNG compression, filter or interlace method");
    const bool depth_ok = colour == 0   ? (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16)
                          : colour == 3 ? (depth == 1 || depth == 2 || depth == 4 || depth == 8)
                          : (colour == 2 || colour == 4 || colour == 6) && (depth == 8 || depth == 16);
    if (!depth_ok)
        fail("bad PNG colour type or bit depth");
    switch (colour) {
    case 0: info.channels = 1; break;
    case 2: info.channels = 3; break;
    case 3: info.channels = palette_has_transparency(bytes, 8 + 8 + 13 + 4) ? 4 : 3; break;
    case 4: info.channels = 2; break;
    default: info.channels = 4; break;
    }
    info.bits = depth == 16 ? 16 : 8;
    return info;
}

decoded_image_file decode_png(std::span<const std::uint8_t> bytes, decode_cost* cost)
{
    png_reading r;
    r.bytes = bytes;
    r.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &r, on_error, on_warning, &r, allocate, release);
    if (r.png != nullptr)
        r.info = png_create_info_struct(r.png);
    if (r.png == nullptr || r.info == nullptr) {
        png_destroy_read_struct(&r.png, nullptr, nullptr);
        fail("out of memory");
    }
    bool read = false;
    try {
        read = read_png(r);
    } catch (...) {
        png_destroy_read_struct(&r.png, &r.info, nullptr);
        std::free(r.rows);
        throw;
    }
    png_destroy_read_struct(&r.png, &r.info, nullptr);
    std::free(r.rows);
    if (cost != nullptr) {
        cost->file_bytes_read = r.offset;
        cost->peak_codec_bytes = r.peak_held;
    }
    if (!read)
        fail(r.reason);
    return std::move(r.image);
}

} // namespace zvl::image_formats
