// The one translation unit that compiles the Ogg Vorbis decoder.
#include "zvl/audio_player/audio_decoder.hpp"

#include "zvl/utils/errors.hpp"

#include <climits>
#include <cstdlib>
#include <memory>

#define STB_VORBIS_NO_STDIO
#define STB_VORBIS_NO_PUSHDATA_API
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-value"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmisleading-indentation"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <stb/stb_vorbis.h>
#pragma GCC diagnostic pop

namespace zvl {

namespace {
constexpr const char* decoder_domain = "audio_decoder";
constexpr const char* ogg_decode_failed = "Failed to decode ogg/vorbis file";
} // namespace

audio_samples audio_decoder::decode_ogg(std::span<const std::uint8_t> bytes, const std::string& name)
{
    int channels = 0;
    int sample_rate = 0;
    short* samples = nullptr;
    // The decoder takes a 32-bit length; a larger file is not a sound an
    // effect can use.
    const int frames = bytes.size() > INT_MAX
                           ? -1
                           : stb_vorbis_decode_memory(bytes.data(), static_cast<int>(bytes.size()), &channels,
                                                      &sample_rate, &samples);
    std::unique_ptr<short, decltype(&std::free)> owned(samples, &std::free);
    if (frames < 1)
        throw resource_loading_error(decoder_domain, ogg_decode_failed, name);

    audio_samples result;
    result.buffer.assign(samples, samples + static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels));
    result.channels = channels;
    result.sample_rate = sample_rate;
    return result;
}

} // namespace zvl
