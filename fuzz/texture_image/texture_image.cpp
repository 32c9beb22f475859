// The image files of effects and resource folders (textures, lookup tables,
// backgrounds, host images and model images): the header is read, its size
// checked as the texture files check it, and the file decoded to the
// channels the texture table asks for; a 16-bit PNG also to the four 16-bit
// channels of a model image.
#include <zvl/types/image_file.hpp>

#include <cstddef>
#include <cstdint>
#include <span>

namespace {

// The texture files refuse a larger side or more pixels (the budget is a
// host setting). The budget here is lower than the default, since decoding
// time follows the declared size and every run should stay short.
constexpr std::uint32_t k_max_side = 16384;
constexpr std::uint64_t k_pixel_budget = std::uint64_t{1} << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    try {
        const zvl::image_file_info info = zvl::read_image_file_info(bytes);
        if (info.width > k_max_side || info.height > k_max_side ||
            std::uint64_t{info.width} * info.height > k_pixel_budget)
            return 0;
        const int channels = info.channels == 3 ? 4 : info.channels;
        const zvl::decoded_image_file decoded = zvl::decode_image_file(bytes, channels);
        if (decoded.width != info.width || decoded.height != info.height ||
            decoded.size != std::size_t{info.width} * info.height * std::size_t(channels))
            __builtin_trap();
        if (info.bits == 16)
            zvl::decode_image_file(bytes, 4, 16);
    } catch (const zvl::image_file_error&) {
    }
    return 0;
}
