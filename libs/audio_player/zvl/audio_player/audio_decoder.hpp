#pragma once

#include "zvl/audio_player/audio_samples.hpp"
#include "zvl/utils/log.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace zvl {

// Turns a sound file of an effect (".wav": RIFF/WAVE or Wave64; ".ogg": Ogg
// Vorbis) into 16-bit samples, whole. Stateless; callers make one on the
// stack on any thread that may read resources.
class audio_decoder : public logged_object {
public:
    audio_decoder();

    // Reads the resource through the resource manager and decodes it by its
    // extension (case-sensitive). No result for another extension; an empty
    // result for a WAV file that is empty or whose headers are rejected.
    // Raises the resource manager's errors, and zvl::resource_loading_error
    // for an Ogg Vorbis file that does not decode.
    std::optional<audio_samples> decode(const std::string& path);

    // Decoding of bytes already in memory.
    static audio_samples decode_wav(std::span<const std::uint8_t> bytes);
    // Raises zvl::resource_loading_error naming `name` when nothing decodes,
    // and for a stream that would decode to more than 2^26 samples or whose
    // setup header asks for code tables beyond 32 MiB.
    static audio_samples decode_ogg(std::span<const std::uint8_t> bytes, const std::string& name);
};

} // namespace zvl
