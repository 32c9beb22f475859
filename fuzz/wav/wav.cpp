// The WAV reader over effect sound bytes, as the decoder runs it for a
// ".wav" file. A refused file gives an empty result, never an error.
#include "zvl/audio_player/audio_decoder.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const zvl::audio_samples samples = zvl::audio_decoder::decode_wav({data, size});
    if (!samples.buffer.empty() && samples.channels <= 0)
        __builtin_trap();
    return 0;
}
