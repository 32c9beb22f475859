#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Sound files made in code, so a test shows what its input is.
namespace zvl::test {

// One chunk of a WAV file. The declared size is written in the chunk header
// in place of the data's real size when set (for files that lie).
struct wav_chunk {
    std::string id; // four characters; in a Wave64 file the standard GUID of that name
    std::vector<std::uint8_t> data;
    long long declared_size = -1;
};

// The 16 bytes of a "fmt " chunk, plus `extension` after an extension size
// field when it is not empty.
std::vector<std::uint8_t> wav_fmt(std::uint16_t format_tag, std::uint16_t channels, std::uint32_t sample_rate,
                                  std::uint16_t block_align, std::uint16_t bits_per_sample,
                                  const std::vector<std::uint8_t>& extension = {});

// A RIFF/WAVE file of the chunks, each padded to an even size. A RIFF size
// of -1 is the real one.
std::vector<std::uint8_t> riff_file(const std::vector<wav_chunk>& chunks, long long riff_size = -1);

// A Wave64 file of the chunks, each padded to a multiple of 8 bytes.
std::vector<std::uint8_t> w64_file(const std::vector<wav_chunk>& chunks);

// A plain RIFF file of 16-bit PCM samples.
std::vector<std::uint8_t> pcm16_wav(const std::vector<std::int16_t>& samples, std::uint16_t channels,
                                    std::uint32_t sample_rate);

// Little-endian bytes of a value, for building chunk data.
void append_le(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes);

// An Ogg Vorbis file (libvorbisenc, quality 0.4) of interleaved samples in
// [-1, 1].
std::vector<std::uint8_t> ogg_vorbis_file(const std::vector<float>& samples, int channels, int sample_rate);

// `seconds` of a sine tone at `frequency` Hz and amplitude 0.5 on every channel.
std::vector<float> sine(double frequency, double seconds, int channels, int sample_rate);

// Bytes in memory read through libvorbisfile's read callback (the reference
// decoder the tests and benchmarks compare with): pass
// `vorbisfile_memory_read` as the callback and the source as its data.
struct vorbisfile_memory_source {
    const std::vector<std::uint8_t>* bytes;
    std::size_t position = 0;
};
std::size_t vorbisfile_memory_read(void* out, std::size_t size, std::size_t count, void* source);

} // namespace zvl::test
