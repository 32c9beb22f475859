// KTX 1.1 and KTX 2.0 containers as an effect's texture load reads them: the
// check every texture and cube map runs before the container reaches the
// GPU back end, the bytes the device account charges for it, then what the
// back end's CPU path reads of a container the check took (every level's
// bytes, and level 0 decoded for a compressed format the context would
// lack).

#include <zvl/fxr/device_bytes.hpp>
#include <zvl/fxr/fx_gpu.hpp>
#include <zvl/fxr/ktx/internal/ktx_reader.hpp>
#include <zvl/fxr/ktx/texture_decoder.hpp>

#include <algorithm>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

namespace {

// Decoded level 0 larger than this is skipped: the fuzzer looks for faults
// in the decoding, not for the memory a large valid texture takes.
constexpr std::uint64_t k_max_decoded_bytes = std::uint64_t{1} << 22;

volatile std::uint8_t g_sink = 0;

std::uint8_t read_all(const zvl::fxr::ktx_level& level)
{
    std::uint8_t x = 0;
    for (std::uint64_t i = 0; i < level.size; ++i)
        x ^= level.data[i];
    return x;
}

void decode_first_image(const zvl::fxr::ktx_texture_info& info)
{
    const zvl::fxr::texture_decoder decoder = zvl::fxr::get_texture_decoder(info.gl_internal_format);
    if (decoder.decode == nullptr || info.gl_format != 0 || info.pixel_depth != 0)
        return;
    const std::uint64_t width = info.pixel_width;
    const std::uint64_t height = std::max<std::uint32_t>(info.pixel_height, 1);
    if (width * height > k_max_decoded_bytes / decoder.bytes_per_pixel)
        return;
    // The back end decodes a cube map face by face and an array layer by
    // layer, each from its share of the level.
    // (The check takes any face count but 1 as a cube map.)
    const std::uint64_t images = info.number_of_faces != 1 ? 6 : std::max<std::uint32_t>(info.number_of_array_elements, 1);
    const zvl::fxr::ktx_level& level = info.levels.front();
    std::vector<std::uint8_t> pixels(width * height * decoder.bytes_per_pixel);
    decoder.decode(width, height, decoder.block_bytes, decoder.bytes_per_pixel, {level.data, level.size / images},
                   pixels);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    try {
        zvl::fxr::check_ktx_texture(data, size);
    } catch (const std::runtime_error&) {
        return 0;
    }
    // What the device account charges for the container, with and without
    // generated mipmaps, as a loader and the back end figure it; a header
    // past the per-image pixel budget is refused there.
    try {
        g_sink = static_cast<std::uint8_t>(zvl::fxr::ktx_device_bytes(data, size, false) ^
                                           zvl::fxr::ktx_device_bytes(data, size, true));
    } catch (const std::runtime_error&) {
        return 0;
    }
    const zvl::fxr::ktx_texture_info info = zvl::fxr::read_ktx(data, size);
    // The upload reads each level whole: a level reaching past the
    // container shows as a read past the input.
    for (const zvl::fxr::ktx_level& level : info.levels)
        g_sink = read_all(level);
    decode_first_image(info);
    return 0;
}
