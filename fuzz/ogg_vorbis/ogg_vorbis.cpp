// The Ogg Vorbis decoder over effect sound bytes, as the decoder runs it for
// an ".ogg" file. "Failed to decode" is a refusal; anything else escaping is
// a fault.
#include "zvl/audio_player/audio_decoder.hpp"
#include "zvl/utils/errors.hpp"

#include <ogg/ogg.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

void decode(const std::uint8_t* data, std::size_t size)
{
    try {
        const zvl::audio_samples samples = zvl::audio_decoder::decode_ogg({data, size}, "fuzz.ogg");
        if (samples.channels <= 0 || samples.buffer.size() % static_cast<std::size_t>(samples.channels) != 0)
            __builtin_trap();
    } catch (const zvl::resource_loading_error&) {
    }
}

// The input with the checksum of every page in it made right. A mutated
// page almost never keeps a valid checksum and is skipped whole, so the
// Vorbis decoder behind the Ogg layer sees mutations only through this copy;
// a hostile file's author sets the checksums as easily.
std::vector<std::uint8_t> with_page_checksums(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::uint8_t> out(data, data + size);
    for (std::size_t p = 0; p + 27 <= out.size(); ++p) {
        if (out[p] != 'O' || out[p + 1] != 'g' || out[p + 2] != 'g' || out[p + 3] != 'S')
            continue;
        const std::size_t segments = out[p + 26];
        if (p + 27 + segments > out.size())
            break;
        std::size_t body = 0;
        for (std::size_t i = 0; i < segments; ++i)
            body += out[p + 27 + i];
        if (p + 27 + segments + body > out.size())
            continue;
        ogg_page page{out.data() + p, static_cast<long>(27 + segments), out.data() + p + 27 + segments,
                      static_cast<long>(body)};
        ogg_page_checksum_set(&page);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    decode(data, size);
    const std::vector<std::uint8_t> checked = with_page_checksums(data, size);
    if (!std::equal(checked.begin(), checked.end(), data))
        decode(checked.data(), checked.size());
    return 0;
}
