/*
 * Builds WAV, Wave64 and Ogg Vorbis files as byte vectors in memory, and feeds such bytes to
 * libvorbisfile. The two container writers take the same chunk list and assemble the body before
 * the outer header, because that header states the body's size. They differ in what a size counts
 * and in how chunks are padded. The Vorbis encoder takes interleaved floats such as the generated
 * tone and drains pages until the stream's last one. Nothing is kept between calls except the read
 * position, which lives in the caller's source.
 */
#include "zvl/test_support/sound_files.hpp"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace zvl::test {

namespace {

// The second to sixteenth bytes of the standard Wave64 GUIDs; the first
// four are the chunk's name.
constexpr std::uint8_t w64_riff_tail[12] = {0x2E, 0x91, 0xCF, 0x11, 0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
constexpr std::uint8_t w64_tail[12] = {0xF3, 0xAC, 0xD3, 0x11, 0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};

void append_w64_guid(std::vector<std::uint8_t>& out, const std::string& name)
{
    out.insert(out.end(), name.begin(), name.end());
    // Only "riff" has its own tail. A name must be four characters long for the GUID to come to 16
    // bytes.
    const std::uint8_t* tail = name == "riff" ? w64_riff_tail : w64_tail;
    out.insert(out.end(), tail, tail + 12);
}

void append_bytes(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

} // namespace

void append_le(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes)
{
    // Lowest byte first: 0x1234 in 2 bytes becomes 34 12. Higher bytes that do not fit are
    // dropped, and `bytes` may be at most 8.
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::vector<std::uint8_t> wav_fmt(std::uint16_t format_tag, std::uint16_t channels, std::uint32_t sample_rate,
                                  std::uint16_t block_align, std::uint16_t bits_per_sample,
                                  const std::vector<std::uint8_t>& extension)
{
    std::vector<std::uint8_t> out;
    append_le(out, format_tag, 2);
    append_le(out, channels, 2);
    append_le(out, sample_rate, 4);
    // The byte rate: 44100 Hz with a block align of 4 gives 176400.
    append_le(out, std::uint64_t{sample_rate} * block_align, 4);
    append_le(out, block_align, 2);
    append_le(out, bits_per_sample, 2);
    if (!extension.empty()) {
        append_le(out, extension.size(), 2);
        append_bytes(out, extension);
    }
    return out;
}

std::vector<std::uint8_t> riff_file(const std::vector<wav_chunk>& chunks, long long riff_size)
{
    std::vector<std::uint8_t> body{'W', 'A', 'V', 'E'};
    for (const auto& chunk : chunks) {
        body.insert(body.end(), chunk.id.begin(), chunk.id.end());
        // A declared size, zero included, changes only this field; the data and its padding still
        // follow the real size.
        append_le(body, chunk.declared_size >= 0 ? std::uint64_t(chunk.declared_size) : chunk.data.size(), 4);
        append_bytes(body, chunk.data);
        // The pad byte is left out of the chunk's own size but counts in the RIFF size: 3 data
        // bytes are stored as 4 under a size of 3.
        if (chunk.data.size() % 2 != 0)
            body.push_back(0);
    }
    std::vector<std::uint8_t> out{'R', 'I', 'F', 'F'};
    // Counts "WAVE" and the chunks, but not the 8 bytes of "RIFF" and this field.
    append_le(out, riff_size >= 0 ? std::uint64_t(riff_size) : body.size(), 4);
    append_bytes(out, body);
    return out;
}

std::vector<std::uint8_t> w64_file(const std::vector<wav_chunk>& chunks)
{
    std::vector<std::uint8_t> body;
    append_w64_guid(body, "wave");
    for (const auto& chunk : chunks) {
        append_w64_guid(body, chunk.id);
        // Wave64 sizes include the 24-byte header (16 of GUID, 8 of size), so a declared size has
        // to include it too.
        append_le(body, chunk.declared_size >= 0 ? std::uint64_t(chunk.declared_size) : chunk.data.size() + 24, 8);
        append_bytes(body, chunk.data);
        // 10 data bytes get 6 zeros; the outer modulo turns 8 into 0 when the data is already
        // aligned.
        body.resize(body.size() + (8 - chunk.data.size() % 8) % 8, 0);
    }
    std::vector<std::uint8_t> out;
    append_w64_guid(out, "riff");
    // The 24 covers the riff GUID and this field, so the value is the size of the whole file.
    append_le(out, body.size() + 24, 8);
    append_bytes(out, body);
    return out;
}

std::vector<std::uint8_t> pcm16_wav(const std::vector<std::int16_t>& samples, std::uint16_t channels,
                                    std::uint32_t sample_rate)
{
    std::vector<std::uint8_t> data;
    for (std::int16_t s : samples)
        append_le(data, static_cast<std::uint16_t>(s), 2);
    return riff_file(
        {{"fmt ", wav_fmt(1, channels, sample_rate, static_cast<std::uint16_t>(2 * channels), 16)}, {"data", data}});
}

std::vector<float> sine(double frequency, double seconds, int channels, int sample_rate)
{
    // A fraction of a frame is cut off: 0.5 s at 11025 Hz gives 5512 frames.
    const auto frames = static_cast<std::size_t>(seconds * sample_rate);
    std::vector<float> out(frames * channels);
    for (std::size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            out[i * channels + c] = static_cast<float>(0.5 * std::sin(2 * M_PI * frequency * i / sample_rate));
    return out;
}

std::vector<std::uint8_t> ogg_vorbis_file(const std::vector<float>& samples, int channels, int sample_rate)
{
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, channels, sample_rate, 0.4f) != 0)
        throw std::runtime_error("vorbis_encode_init_vbr failed");
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 1);

    std::vector<std::uint8_t> out;
    ogg_page page;
    // libogg owns the memory a page points to and may reuse it on the next call, so each page is
    // copied out at once.
    auto append_page = [&] {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    };

    ogg_packet header, header_comment, header_code;
    vorbis_analysis_headerout(&dsp, &comment, &header, &header_comment, &header_code);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &header_comment);
    ogg_stream_packetin(&stream, &header_code);
    // Flushing forces out pages that are not yet full, so that audio begins on a fresh page, as
    // Vorbis requires.
    while (ogg_stream_flush(&stream, &page) != 0)
        append_page();

    const std::size_t frames = samples.size() / channels;
    constexpr std::size_t chunk_frames = 1024;
    bool end = false;
    // 2500 frames go in as 1024, 1024, 452 and then 0; the loop ends only once a page carries the
    // end-of-stream flag.
    for (std::size_t done = 0; !end;) {
        const std::size_t n = std::min(chunk_frames, frames - done);
        // Writing zero frames marks the end of input, which makes the encoder flag its last
        // packet. Without it the loop would never finish. Empty input comes here on the first
        // round.
        if (n == 0) {
            vorbis_analysis_wrote(&dsp, 0);
        } else {
            // The encoder wants one array per channel, so the interleaved samples are split up
            // here.
            float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
            for (std::size_t i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c)
                    buffer[c][i] = samples[(done + i) * channels + c];
            vorbis_analysis_wrote(&dsp, static_cast<int>(n));
            done += n;
        }
        // One write may complete no block or several, so blocks, packets and pages are each
        // drained before more input is given.
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0) {
                    append_page();
                    if (ogg_page_eos(&page))
                        end = true;
                }
            }
        }
    }

    // The block refers to the dsp state and that to the info, so they are cleared in reverse order
    // of setup.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}

std::size_t vorbisfile_memory_read(void* out, std::size_t size, std::size_t count, void* source)
{
    auto& s = *static_cast<vorbisfile_memory_source*>(source);
    // Clamped to the bytes left, so at the end nothing is copied and the result is 0, which means
    // end of file. The position must not pass the size, or the subtraction would wrap.
    const std::size_t n = std::min(size * count, s.bytes->size() - s.position);
    std::memcpy(out, s.bytes->data() + s.position, n);
    s.position += n;
    // Counts whole items, as fread does; the test avoids dividing by zero.
    return size == 0 ? 0 : n / size;
}

} // namespace zvl::test
