#include "zvl/types/internal/image_file_formats.hpp"

#include <cstdio>
// jpeglib.h needs FILE and size_t declared before it.
#include <jpeglib.h>

#include <climits>
#include <csetjmp>
#include <cstring>

namespace zvl::image_formats {

namespace {

[[noreturn]] void fail(const char* reason) { throw image_file_error(reason); }

std::uint32_t big_endian_16(const std::uint8_t* p) { return std::uint32_t{p[0]} << 8 | p[1]; }

// Start-of-frame markers; C4 (Huffman tables), C8 (reserved) and CC
// (arithmetic conditioning) share the range without being frames.
bool is_frame_marker(std::uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

// Baseline, extended Huffman and progressive frames; arithmetic coding,
// lossless and hierarchical files are refused, as they always were.
bool is_supported_frame(std::uint8_t m) { return m == 0xC0 || m == 0xC1 || m == 0xC2; }

// libjpeg reports a failure by calling back and never returning: the reason
// is kept here and the reader jumps out to the setjmp below. Everything the
// jump crosses is trivially destructible; what must be released afterwards
// lives in this state.
struct jpeg_reading {
    jpeg_error_mgr errors{};
    std::jmp_buf jump{};
    char reason[JMSG_LENGTH_MAX] = {};
    jpeg_decompress_struct decoder{};
    jpeg_progress_mgr progress{};
    decoded_image_file image;
    int components = 0;
};

// Every scan of a progressive file walks every block of the image, however
// few bytes it holds: ten bytes make a scan over all of an 8192 x 8192
// image, and a 50 KB file can hold 5,000 of them. Encoders write a few to a
// few dozen scans; a file with more is refused as soon as its next scan
// begins, before it costs much more than the decode of a real image of its
// size.
constexpr int k_max_scans = 100;

void on_error(j_common_ptr decoder)
{
    auto* reading = reinterpret_cast<jpeg_reading*>(decoder->err);
    (*decoder->err->format_message)(decoder, reading->reason);
    std::longjmp(reading->jump, 1);
}

// Called as each scan begins and as rows come in.
void on_progress(j_common_ptr decoder)
{
    if (!decoder->is_decompressor || reinterpret_cast<j_decompress_ptr>(decoder)->input_scan_number <= k_max_scans)
        return;
    auto* reading = reinterpret_cast<jpeg_reading*>(decoder->err);
    std::snprintf(reading->reason, sizeof reading->reason, "JPEG file has more than %d scans", k_max_scans);
    std::longjmp(reading->jump, 1);
}

// Warnings about damaged data are not errors: what can be decoded is, the
// rest stays grey, as the files have always been shown.
void on_message(j_common_ptr, int) {}

// Returns false with r.reason set when libjpeg refused the file. The C++
// exceptions thrown here (refusals and allocate_image's) leave between
// libjpeg's calls, never from inside one.
bool read_jpeg(jpeg_reading& r, std::span<const std::uint8_t> bytes)
{
    if (setjmp(r.jump) != 0)
        return false;
    jpeg_create_decompress(&r.decoder);
    r.progress.progress_monitor = on_progress;
    r.decoder.progress = &r.progress;
    jpeg_mem_src(&r.decoder, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&r.decoder, TRUE);
    if (r.decoder.arith_code || r.decoder.data_precision != 8)
        fail("JPEG format not supported");
    r.components = r.decoder.num_components;
    switch (r.components) {
    case 1: r.decoder.out_color_space = JCS_GRAYSCALE; break;
    case 3: r.decoder.out_color_space = JCS_RGB; break;
    case 4: r.decoder.out_color_space = JCS_CMYK; break;
    default: fail("bad JPEG component count");
    }
    jpeg_start_decompress(&r.decoder);
    if (r.decoder.output_components != r.components)
        fail("unexpected JPEG output");
    r.image = allocate_image(r.decoder.output_width, r.decoder.output_height, r.components, 8);
    const std::size_t row_bytes = r.image.size / r.image.height;
    while (r.decoder.output_scanline < r.decoder.output_height) {
        JSAMPROW row = r.image.pixels.get() + row_bytes * r.decoder.output_scanline;
        jpeg_read_scanlines(&r.decoder, &row, 1);
    }
    return true;
}

// Ink amounts as Adobe stores them (C, M, Y, K with 255 for no ink) to RGB:
// each colour scaled by the black.
void cmyk_to_rgb(decoded_image_file& image)
{
    const std::size_t pixels = image.size / 4;
    std::uint8_t* p = image.pixels.get();
    auto scale = [](unsigned x, unsigned k) {
        const unsigned t = x * k + 128;
        return static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
    };
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* in = p + 4 * i;
        std::uint8_t* out = p + 3 * i;
        const unsigned k = in[3];
        const std::uint8_t r = scale(in[0], k), g = scale(in[1], k), b = scale(in[2], k);
        out[0] = r;
        out[1] = g;
        out[2] = b;
    }
    image.channels = 3;
    image.size = pixels * 3;
}

} // namespace

bool has_jpeg_signature(std::span<const std::uint8_t> bytes)
{
    return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

// Walks the marker segments up to the first frame header by their lengths
// alone: no table is read here.
image_file_info read_jpeg_info(std::span<const std::uint8_t> bytes)
{
    std::size_t at = 2;
    for (;;) {
        // Bytes between segments are padding; a marker is 0xFF (repeated)
        // and its code.
        while (at < bytes.size() && bytes[at] != 0xFF)
            ++at;
        while (at < bytes.size() && bytes[at] == 0xFF)
            ++at;
        if (at >= bytes.size())
            fail("no JPEG frame header");
        const std::uint8_t marker = bytes[at++];
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue; // no segment follows
        if (marker == 0x00 || marker == 0xD8 || marker == 0xD9 || marker == 0xDA)
            fail("no JPEG frame header");
        if (bytes.size() - at < 2)
            fail("JPEG segment runs past the end of the file");
        const std::size_t length = big_endian_16(bytes.data() + at);
        if (length < 2 || length > bytes.size() - at)
            fail("JPEG segment runs past the end of the file");
        if (!is_frame_marker(marker)) {
            at += length;
            continue;
        }
        if (!is_supported_frame(marker))
            fail("JPEG format not supported");
        const std::uint8_t* frame = bytes.data() + at;
        if (length < 8)
            fail("bad JPEG frame header");
        const int components = frame[7];
        if (frame[2] != 8)
            fail("only 8-bit JPEG supported");
        if (components != 1 && components != 3 && components != 4)
            fail("bad JPEG component count");
        if (length != std::size_t(8 + 3 * components))
            fail("bad JPEG frame header");
        image_file_info info;
        info.height = big_endian_16(frame + 3);
        info.width = big_endian_16(frame + 5);
        if (info.width == 0 || info.height == 0)
            fail("bad JPEG size");
        info.channels = components >= 3 ? 3 : 1;
        info.bits = 8;
        return info;
    }
}

decoded_image_file decode_jpeg(std::span<const std::uint8_t> bytes, decode_cost* cost)
{
    if (bytes.size() > ULONG_MAX)
        fail("JPEG file too large");
    jpeg_reading r;
    r.decoder.err = jpeg_std_error(&r.errors);
    r.errors.error_exit = on_error;
    r.errors.emit_message = on_message;
    bool read = false;
    try {
        read = read_jpeg(r, bytes);
    } catch (...) {
        jpeg_destroy_decompress(&r.decoder);
        throw;
    }
    if (cost != nullptr)
        cost->scans_read = r.decoder.input_scan_number;
    jpeg_destroy_decompress(&r.decoder);
    if (!read)
        fail(r.reason);
    if (r.image.channels == 4)
        cmyk_to_rgb(r.image);
    return std::move(r.image);
}

} // namespace zvl::image_formats
