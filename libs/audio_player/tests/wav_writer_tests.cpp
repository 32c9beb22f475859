/*
 * Runs the WAV writer against a growing memory buffer to pin down which setups it refuses, which
 * header bytes it emits, how the buffer grows and seeks, and what closing adds. A memory_file owns
 * the buffer, and its start() points the writer's callbacks at it; samples then go through
 * write_raw. The tests that write samples call uninit before looking at the bytes, because it
 * completes the file. The last test decodes whole files with audio_decoder and compares samples.
 * Sample counts given to the writer span all channels, so 7 stereo frames count as 14.
 */
#include "zvl/audio_player/audio_decoder.hpp"
#include "zvl/audio_player/wav_io/wav.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace zvl::wav_io {
namespace {

using bytes = std::vector<std::uint8_t>;

// Assembles a little-endian field byte by byte, whatever the host's byte order: 24 F4 01 00 (hex)
// gives 128036. `size` may be at most 8, and the caller makes sure the bytes exist.
std::uint64_t le_at(const std::uint8_t* data, std::size_t at, int size)
{
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i)
        value |= std::uint64_t{data[at + static_cast<std::size_t>(i)]} << (8 * i);
    return value;
}

// A memory destination wired into the state as the writer's callbacks.
struct memory_file {
    void* data = nullptr;
    std::size_t size = 0;
    // The stream allocates through `data` and this object releases it, so a copy would free the
    // same block twice.
    ~memory_file() { std::free(data); }

    // Writes through the state's embedded destination.
    bool start(wav& w, const wav_format& format, std::uint64_t samples, bool sequential)
    {
        // The stream keeps the addresses of this object's members, and the writer is handed the
        // address of w.memory, so neither object may move while writing goes on. It is set first
        // because init_write already emits the header through it.
        w.memory = memory_write_stream{&data, &size, 0, 0, 0};
        return init_write(&w, format, samples, sequential, memory_write, memory_seek, &w.memory);
    }

    bytes contents() const
    {
        const auto* p = static_cast<const std::uint8_t*>(data);
        return bytes(p, p + size);
    }
};

// Reports zero bytes taken, which the writer has to treat as a failed header write.
std::size_t refuse_writes(void*, const void*, std::size_t) { return 0; }

TEST(wav_writer, refused_formats_and_callbacks)
{
    struct case_t {
        const char* name;
        std::uint32_t tag;
        bool with_write;
        bool with_seek;
        bool sequential;
    };
    // The first three rows supply both callbacks, leaving the format tag as the only ground for
    // refusal. The last row lacks seek while asking for sizes to be patched later, which needs it.
    const case_t cases[] = {
        {"MS ADPCM", format_tag::ms_adpcm, true, true, true},
        {"IMA ADPCM", format_tag::ima_adpcm, true, true, true},
        {"extensible", format_tag::extensible, true, true, true},
        {"no write callback", format_tag::pcm, false, true, true},
        {"no seek when not sequential", format_tag::pcm, true, false, false},
    };
    for (const auto& c : cases) {
        void* data = nullptr;
        std::size_t size = 0;
        memory_write_stream stream{&data, &size, 0, 0, 0};
        wav w;
        const wav_format format{container::riff, c.tag, 2, 32000, 16};
        EXPECT_FALSE(init_write(&w, format, 100, c.sequential, c.with_write ? memory_write : nullptr,
                                c.with_seek ? memory_seek : nullptr, &stream))
            << c.name;
        // Refusal must come before any output, so the destination is still untouched.
        EXPECT_EQ(size, 0u) << c.name;
        std::free(data);
    }
    wav w;
    EXPECT_FALSE(init_write(nullptr, {container::riff, format_tag::pcm, 2, 32000, 16}, 1, true, memory_write,
                            memory_seek, nullptr));
    EXPECT_FALSE(
        init_write(&w, {container::riff, format_tag::pcm, 2, 32000, 16}, 1, true, refuse_writes, nullptr, nullptr))
        << "a short header write";
    // At 2 bytes a sample this count makes 0xFFFFFFDC data bytes; the 36 header bytes that the
    // RIFF size also covers bring it to exactly 2^32, one more than the field holds.
    EXPECT_FALSE(init_write(&w, {container::riff, format_tag::pcm, 2, 32000, 16}, 0x7FFFFFEEull, true, refuse_writes,
                            nullptr, nullptr))
        << "a RIFF data size beyond 32 bits";
}

TEST(wav_writer, sequential_headers_announce_the_given_count)
{
    struct case_t {
        container kind;
        std::size_t header_size;
        std::size_t riff_size_at;
        int size_bytes;
        std::uint64_t riff_size;
        std::size_t data_size_at;
        std::uint64_t data_size;
    };
    // 64000 samples of 2 bytes are 128000 bytes of data. RIFF leaves chunk headers out of its
    // sizes, giving 128000 and 36 + 128000; Wave64 counts them, giving 24 + 128000 for the data
    // chunk and 104 + 128000 for the whole file.
    const case_t cases[] = {
        {container::riff, 44, 4, 4, 128036, 40, 128000},
        {container::w64, 104, 16, 8, 128104, 96, 128024},
    };
    for (const auto& c : cases) {
        memory_file file;
        wav w;
        ASSERT_TRUE(file.start(w, {c.kind, format_tag::pcm, 2, 32000, 16}, 64000, true));
        // No sample has been written yet, so the sizes checked below come purely from the
        // announced count.
        ASSERT_EQ(file.size, c.header_size);
        const auto* header = static_cast<const std::uint8_t*>(file.data);
        EXPECT_EQ(le_at(header, c.riff_size_at, c.size_bytes), c.riff_size);
        EXPECT_EQ(le_at(header, c.data_size_at, c.size_bytes), c.data_size);
        if (c.kind == container::riff) {
            EXPECT_EQ(std::memcmp(header, "RIFF", 4), 0);
            EXPECT_EQ(std::memcmp(header + 8, "WAVEfmt ", 8), 0);
            EXPECT_EQ(le_at(header, 16, 4), 16u);
            EXPECT_EQ(le_at(header, 20, 2), 1u);     // PCM
            EXPECT_EQ(le_at(header, 22, 2), 2u);     // channels
            EXPECT_EQ(le_at(header, 24, 4), 32000u); // rate
            EXPECT_EQ(le_at(header, 28, 4), 128000u);
            EXPECT_EQ(le_at(header, 32, 2), 4u); // block align
            EXPECT_EQ(le_at(header, 34, 2), 16u);
            EXPECT_EQ(std::memcmp(header + 36, "data", 4), 0);
        }
        // The data chunk header is the last part of the header: 36 + 8 = 44 for RIFF, 80 + 24 =
        // 104 for Wave64.
        EXPECT_EQ(w.data_chunk_header_position, c.kind == container::riff ? 36u : 80u);
    }
}

TEST(wav_writer, a_memory_stream_doubles_then_fits_and_seeks_within_what_was_written)
{
    void* data = nullptr;
    std::size_t size = 0;
    memory_write_stream stream{&data, &size, 0, 0, 0};
    const bytes header(44, 1);
    const bytes samples(128000, 2);
    EXPECT_EQ(memory_write(&stream, header.data(), header.size()), 44u);
    EXPECT_EQ(stream.capacity, 256u);
    EXPECT_EQ(size, 44u);
    EXPECT_EQ(memory_write(&stream, samples.data(), samples.size()), 128000u);
    // Doubling 256 to 512 would not hold 44 + 128000 bytes, so the capacity becomes exactly what
    // is needed.
    EXPECT_EQ(stream.capacity, 128044u);
    EXPECT_EQ(size, 128044u);

    struct case_t {
        std::int32_t offset;
        seek_origin origin;
        std::uint64_t position;
    };
    // Rows run in order and each relative seek starts where the previous row ended: 128044 - 10 =
    // 128034, then + 50 is held at the end, 128044. Going back too far from the current position
    // stops at 0, but a negative offset from the start lands at the end.
    const case_t seeks[] = {
        {4, seek_origin::start, 4},         {200000, seek_origin::start, 128044}, {-10, seek_origin::current, 128034},
        {50, seek_origin::current, 128044}, {-200000, seek_origin::current, 0},   {-1, seek_origin::start, 128044},
    };
    for (const auto& s : seeks) {
        // A seek that had to be clamped still reports success.
        EXPECT_TRUE(memory_seek(&stream, s.offset, s.origin));
        EXPECT_EQ(stream.position, s.position) << s.offset;
    }
    memory_seek(&stream, 4, seek_origin::start);
    const std::uint8_t patch[2] = {9, 9};
    memory_write(&stream, patch, 2);
    EXPECT_EQ(size, 128044u) << "the size is the largest written";
    // The patch covered bytes 4 and 5, so index 5 is its last byte.
    EXPECT_EQ(static_cast<std::uint8_t*>(data)[5], 9);
    std::free(data);
}

TEST(wav_writer, odd_riff_data_is_padded_and_sizes_are_patched_when_not_sequential)
{
    memory_file file;
    wav w;
    // With no count announced, the header's sizes can only become right when uninit patches them.
    ASSERT_TRUE(file.start(w, {container::riff, format_tag::pcm, 1, 8000, 8}, 0, false));
    const std::uint8_t samples[3] = {1, 2, 3};
    EXPECT_EQ(write_raw(w, samples, 3), 3u);
    uninit(w);
    const bytes written = file.contents();
    // 44 header bytes, 3 samples of one byte and 1 pad byte.
    ASSERT_EQ(written.size(), 48u);
    EXPECT_EQ(written.back(), 0);
    // 36 + 3: the pad byte is in the file but in neither size field.
    EXPECT_EQ(le_at(written.data(), 4, 4), 39u);
    EXPECT_EQ(le_at(written.data(), 40, 4), 3u);
}

// 8-bit WAV samples are unsigned around 128, so 128 becomes 0 and 3 becomes -125 * 256 = -32000.
std::int16_t read_back_value(std::uint8_t raw8) { return static_cast<std::int16_t>((raw8 - 128) * 256); }

TEST(wav_writer, written_streams_read_back_as_written)
{
    for (auto kind : {container::riff, container::w64}) {
        for (bool sequential : {true, false}) {
            for (std::uint16_t bits : {std::uint16_t{8}, std::uint16_t{16}}) {
                SCOPED_TRACE(testing::Message() << "container " << static_cast<int>(kind) << " sequential "
                                                << sequential << " bits " << bits);
                const std::size_t count = 2 * 7; // 7 stereo frames: odd data in both widths' RIFF padding
                bytes raw;
                std::vector<std::int16_t> expected;
                for (std::size_t i = 0; i < count; ++i) {
                    if (bits == 8) {
                        const auto b = static_cast<std::uint8_t>(i * 17 + 3);
                        raw.push_back(b);
                        expected.push_back(read_back_value(b));
                    } else {
                        // Runs from -30000 to 23443 without overflow, covering both signs; the
                        // bytes are then stored low byte first.
                        const auto v = static_cast<std::int16_t>(static_cast<int>(i) * 4111 - 30000);
                        raw.push_back(static_cast<std::uint8_t>(v & 0xFF));
                        raw.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
                        expected.push_back(v);
                    }
                }
                memory_file file;
                wav w;
                // The count must be exact when sequential, as nothing corrects it later.
                ASSERT_TRUE(file.start(w, {kind, format_tag::pcm, 2, 22050, bits}, sequential ? count : 0, sequential));
                EXPECT_EQ(write_raw(w, raw.data(), raw.size()), raw.size());
                uninit(w);
                const bytes written = file.contents();
                const std::size_t header = kind == container::riff ? 44 : 104;
                const std::size_t alignment = kind == container::riff ? 2 : 8;
                // Rounds the data up to the container's alignment: 14 bytes stay 14 in RIFF but
                // take 16 in Wave64, and 28 take 32.
                EXPECT_EQ(written.size(), header + (raw.size() + alignment - 1) / alignment * alignment);

                const audio_samples decoded = audio_decoder::decode_wav(written);
                EXPECT_EQ(decoded.channels, 2);
                EXPECT_EQ(decoded.sample_rate, 22050);
                // Comparing whole vectors also checks the length, so padding decoded as samples
                // would fail here.
                EXPECT_EQ(decoded.buffer, expected);
            }
        }
    }
}

} // namespace
} // namespace zvl::wav_io
