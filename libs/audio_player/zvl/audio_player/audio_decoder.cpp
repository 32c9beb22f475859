/*
 * Chooses a decoder from the path's suffix, fetches the bytes through the shared resource manager
 * and returns 16-bit samples. The WAV path opens a reader over the bytes in memory, sizes the
 * output, reads, then trims it to what arrived.
 */
#include "zvl/audio_player/audio_decoder.hpp"

#include "zvl/audio_player/wav_io/wav.hpp"
#include "zvl/utils/resource_manager.hpp"

#include <algorithm>

namespace zvl {

namespace {

constexpr std::string_view wav_extension = ".wav";
constexpr std::string_view ogg_extension = ".ogg";

// The length test comes first because the subtraction would wrap for a path shorter than the
// extension.
bool has_extension(const std::string& path, std::string_view extension)
{
    return path.size() >= extension.size() &&
           path.compare(path.size() - extension.size(), extension.size(), extension) == 0;
}

std::vector<std::uint8_t> read_sound(const std::string& path)
{
    return scoped_singleton<resource_manager>::instance().read_resource(path);
}

} // namespace

audio_decoder::audio_decoder() : logged_object("audio_decoder") {}

std::optional<audio_samples> audio_decoder::decode(const std::string& path)
{
    if (has_extension(path, wav_extension))
        return decode_wav(read_sound(path));
    if (has_extension(path, ogg_extension))
        return decode_ogg(read_sound(path), path);
    // Reached before any resource is read, so an unknown type costs no loading.
    log_error(tag(), "Unknown audio file type for: %s", path.c_str());
    return std::nullopt;
}

audio_samples audio_decoder::decode_wav(std::span<const std::uint8_t> bytes)
{
    audio_samples result;
    if (bytes.empty())
        return result;

    // The stream only points into `bytes`, which must stay alive until reading ends.
    wav_io::memory_read_stream stream{bytes.data(), bytes.size(), 0};
    wav_io::wav w;
    if (!wav_io::init_read(w, wav_io::memory_read, wav_io::memory_read_seek, &stream))
        return result;

    // Size the output by what the bytes present can deliver, not only by
    // what the headers claim.
    const std::uint64_t available = std::min(w.data_chunk_size, stream.size - stream.position);
    const std::uint64_t wanted = std::min(w.total_sample_count, wav_io::sample_capacity(w, available));
    result.buffer.resize(static_cast<std::size_t>(wanted));
    const std::uint64_t delivered = wav_io::read_s16(&w, wanted, result.buffer.data());
    // Drops the zero-filled tail when reading stops early.
    result.buffer.resize(static_cast<std::size_t>(delivered));
    wav_io::uninit(w);

    // These are read after uninit, which therefore has to leave both fields intact.
    result.channels = w.channels;
    result.sample_rate = static_cast<std::int32_t>(w.sample_rate);
    return result;
}

} // namespace zvl
