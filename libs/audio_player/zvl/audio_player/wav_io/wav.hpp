#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Reading and writing of WAV streams (RIFF/WAVE and Wave64) through
// caller-supplied callbacks. Reading: PCM of 1 to 8 bytes per sample, IEEE
// float, A-law, µ-law, Microsoft ADPCM and IMA ADPCM, all delivered as
// interleaved signed 16-bit samples; nothing here allocates more than one
// ADPCM block, whatever the headers claim. Writing: the headers and raw
// little-endian sample bytes of a non-ADPCM format, into a stream or memory.
namespace zvl::wav_io {

enum class seek_origin { start, current };

// Reads up to n bytes into out; returns the count read.
using read_proc = std::size_t (*)(void* user, void* out, std::size_t n);
// Writes n bytes; returns the count written.
using write_proc = std::size_t (*)(void* user, const void* data, std::size_t n);
// Moves the stream; returns whether it moved.
using seek_proc = bool (*)(void* user, std::int32_t offset, seek_origin origin);

enum class container : std::uint32_t { riff = 0, w64 = 1 };

namespace format_tag {
inline constexpr std::uint16_t pcm = 1;
inline constexpr std::uint16_t ms_adpcm = 2;
inline constexpr std::uint16_t ieee_float = 3;
inline constexpr std::uint16_t alaw = 6;
inline constexpr std::uint16_t mulaw = 7;
inline constexpr std::uint16_t ima_adpcm = 17;
inline constexpr std::uint16_t extensible = 0xFFFE;
} // namespace format_tag

// The "fmt " chunk as stored in the file.
struct fmt_block {
    std::uint16_t format_tag = 0;
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::uint32_t avg_bytes_per_sec = 0;
    std::uint16_t block_align = 0;
    std::uint16_t bits_per_sample = 0;
    std::uint16_t extended_size = 0;
    std::uint16_t valid_bits_per_sample = 0;
    std::uint32_t channel_mask = 0;
    std::uint8_t sub_format[16] = {};
};

// Decoder state of an ADPCM stream. A block's header resets every channel,
// so the state kept between calls is the decoded block not yet delivered.
struct adpcm_state {
    std::uint64_t samples_delivered = 0;
    std::vector<std::uint8_t> block; // raw bytes of the current block
    std::vector<std::int16_t> cache; // decoded samples of the current block
    std::size_t cache_position = 0;  // first sample of the cache not yet delivered
};

// A destination in memory, grown with realloc. The caller owns the block
// (release it with free) and reads its size from the size variable, which
// always holds the largest size written.
struct memory_write_stream {
    void** data = nullptr;
    std::size_t* size = nullptr;
    std::uint64_t largest = 0;
    std::uint64_t capacity = 0;
    std::uint64_t position = 0;
};

// What a writer produces.
struct wav_format {
    wav_io::container container = container::riff;
    std::uint32_t format_tag = format_tag::pcm;
    std::uint32_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::uint32_t bits_per_sample = 0;
};

// The state of one WAV stream.
struct wav {
    read_proc on_read = nullptr;
    write_proc on_write = nullptr;
    seek_proc on_seek = nullptr;
    void* user_data = nullptr;

    wav_io::container container = container::riff;
    fmt_block fmt;

    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    std::uint16_t bits_per_sample = 0;
    std::uint16_t bytes_per_sample = 0; // 0 for the ADPCM formats
    std::uint16_t translated_format_tag = 0;

    std::uint64_t total_sample_count = 0; // all channels counted
    std::uint64_t data_chunk_size = 0;
    std::uint64_t data_chunk_position = 0; // byte offset of the first data byte
    std::uint64_t bytes_remaining = 0;

    adpcm_state adpcm;

    // Writing: the byte offset of the data chunk's header, the data size
    // announced by the headers, and whether the stream is written front to
    // back only (its headers then keep that announced size).
    std::uint64_t data_chunk_header_position = 0;
    std::uint64_t target_data_size = 0;
    bool sequential = false;
    // A place for the caller's memory destination, with user_data pointing
    // at it; init_write keeps it.
    memory_write_stream memory;
};

// Reads and checks the headers and leaves the source at the first data
// byte. The total sample count never exceeds what the data chunk's size can
// hold in the stream's format.
bool init_read(wav& w, read_proc on_read, seek_proc on_seek, void* user_data);

// Reads up to n samples (all channels counted) into out, converted to
// signed 16-bit; returns the count delivered.
std::uint64_t read_s16(wav* w, std::uint64_t n, std::int16_t* out);

// Starts a stream for writing: clears the state (but its memory
// destination) and writes the headers,
// announcing total_sample_count samples (all channels counted) when
// sequential, or sizes patched by uninit otherwise (which needs on_seek).
// Fails for the ADPCM and extensible format tags, a missing callback, a
// sequential RIFF stream beyond 4 GiB or a short header write.
bool init_write(wav* w, const wav_format& format, std::uint64_t total_sample_count, bool sequential,
                write_proc on_write, seek_proc on_seek, void* user_data);

// Hands raw little-endian sample bytes to the write callback until it took
// them all or a call took nothing; counts them into the data chunk and
// returns the count taken.
std::uint64_t write_raw(wav& w, const void* data, std::uint64_t bytes);

// Finishes a stream. Written streams get their padding byte(s) and, when not
// sequential, their real sizes; a stream opened for reading needs nothing.
void uninit(wav& w);

// The number of samples (all channels counted) that `data_bytes` bytes of
// the stream's data chunk hold in its format.
std::uint64_t sample_capacity(const wav& w, std::uint64_t data_bytes);

// A source over bytes in memory, for init_read.
struct memory_read_stream {
    const std::uint8_t* data = nullptr;
    std::uint64_t size = 0;
    std::uint64_t position = 0;
};

std::size_t memory_read(void* stream, void* out, std::size_t n);
bool memory_read_seek(void* stream, std::int32_t offset, seek_origin origin);

// The write and seek callbacks over a memory_write_stream. A failed
// reallocation writes nothing and returns 0. Seeking never fails: it stops
// at the start and at the largest size written.
std::size_t memory_write(void* stream, const void* data, std::size_t n);
bool memory_seek(void* stream, std::int32_t offset, seek_origin origin);

} // namespace zvl::wav_io
