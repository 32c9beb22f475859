// The ETC2/EAC and ASTC decoders a texture load falls back on when the
// context lacks the container's compressed format. The first three bytes
// choose the format and the image size; the rest are the blocks, handed to
// the decoder exactly as long as they are, so a read past them shows.

#include <zvl/fxr/ktx/texture_decoder.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

namespace {

// The GL compressed formats with a decoder: ETC2 and EAC, then the linear
// and sRGB two-dimensional ASTC footprints.
std::uint32_t format_of(std::uint8_t choice)
{
    constexpr std::uint32_t k_etc = 10;
    constexpr std::uint32_t k_astc = 14;
    const std::uint32_t n = choice % (k_etc + 2 * k_astc);
    if (n < k_etc)
        return 0x9270 + n;
    const std::uint32_t astc = n - k_etc;
    return (astc < k_astc ? 0x93B0 : 0x93D0) + astc % k_astc;
}

[[noreturn]] void contract_broken(const char* what)
{
    std::fprintf(stderr, "decoder contract broken: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    const std::uint32_t format = format_of(data[0]);
    // Up to 64 x 64 pixels: several blocks each way for every footprint,
    // with partial blocks at the right and bottom edges.
    const std::uint64_t width = 1 + data[1] % 64;
    std::uint64_t height = 1 + data[2] % 64;
    const std::span<const std::uint8_t> blocks(data + 3, size - 3);

    const zvl::fxr::texture_decoder decoder = zvl::fxr::get_texture_decoder(format);
    const zvl::fxr::compressed_block block = zvl::fxr::get_compressed_block(format);
    if (decoder.decode == nullptr || block.bytes != decoder.block_bytes)
        contract_broken("a format of the table has no decoder");

    const std::uint64_t row_bytes = (width + block.width - 1) / block.width * block.bytes;
    // Fewer blocks than the image needs: refused, nothing written. The
    // image is then cut to the rows of blocks there are, so every input
    // reaches the block decoders.
    if (blocks.size() < (height + block.height - 1) / block.height * row_bytes) {
        std::vector<std::uint8_t> pixels(width * height * decoder.bytes_per_pixel);
        if (decoder.decode(width, height, decoder.block_bytes, decoder.bytes_per_pixel, blocks, pixels))
            contract_broken("short source accepted");
        height = blocks.size() / row_bytes * block.height;
        if (height == 0)
            return 0;
    }
    std::vector<std::uint8_t> pixels(width * height * decoder.bytes_per_pixel);
    if (!decoder.decode(width, height, decoder.block_bytes, decoder.bytes_per_pixel, blocks, pixels))
        contract_broken("a source that holds every block refused");
    return 0;
}
