/*
 * Builds WAV files in memory from lists of chunks, passes them to decode_wav and compares the
 * 16-bit samples, channel count and rate that come back. Tables of cases cover sample formats,
 * container layouts and headers with false sizes, each run by one parameterized test. The ADPCM
 * tests use blocks small enough to work out by hand. A last test checks the bounds of the
 * in-memory stream on its own.
 */
#include "zvl/audio_player/audio_decoder.hpp"
#include "zvl/audio_player/wav_io/wav.hpp"
#include "zvl/test_support/sound_files.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace {

using bytes = std::vector<std::uint8_t>;
using samples = std::vector<std::int16_t>;
using zvl::test::append_le;
using zvl::test::riff_file;
using zvl::test::w64_file;
using zvl::test::wav_fmt;

// Little-endian bytes of IEEE floats of type T.
template <class T>
bytes ieee(std::initializer_list<T> values)
{
    bytes out;
    for (T v : values) {
        // Starts at zero because a float fills just four of the eight bytes. On a little-endian
        // host those are the low ones, which append_le then writes: 1.0f becomes 00 00 80 3F.
        std::uint64_t bits = 0;
        std::memcpy(&bits, &v, sizeof v);
        append_le(out, bits, sizeof v);
    }
    return out;
}

// Builds the 22-byte extension of an extensible format block. The first two bytes of the
// sub-format GUID hold the actual format tag, 1 for PCM or 3 for float. The valid bits stay at 16
// even for the 32-bit float row, which is still read at its full width.
bytes extensible(std::uint16_t sub_format_tag)
{
    bytes ext;
    append_le(ext, 16, 2);  // valid bits
    append_le(ext, 0x3, 4); // channel mask
    append_le(ext, sub_format_tag, 2);
    ext.resize(22, 0); // rest of the sub-format GUID
    return ext;
}

// A row supplies the format block, the raw data bytes and the samples they should become. The
// block alignment is the size of one frame over all channels, so 16-bit stereo has 4. An empty
// expectation means that no samples come out, while the channels and the rate are still reported.
struct sample_case {
    const char* name;
    std::uint16_t tag;
    std::uint16_t channels;
    std::uint16_t block_align;
    std::uint16_t bits;
    bytes data;
    // Eight-bit PCM is unsigned, so 0xFF gives (255 - 128) * 256 = 32512. Wider PCM keeps its top
    // two bytes: 56 34 12 becomes 0x1234. Floats are clamped to -1..1 and spread over
    // -32768..32767, whose middle is -0.5, so 0.0 comes out as -1, and NaN does too. Widths that
    // cannot be converted give zeros, one per sample.
    samples expected;
    bytes extension = {};
};

// One source sample format per row; the expected values are the ones the
// format's definition gives.
const sample_case sample_cases[] = {
    {"pcm8", 1, 1, 1, 8, {0x80, 0x00, 0xFF}, {0, -32768, 32512}},
    {"pcm16_stereo", 1, 2, 4, 16, {0x01, 0x00, 0xFF, 0xFF, 0x00, 0x80, 0xFF, 0x7F}, {1, -1, -32768, 32767}},
    {"pcm24", 1, 1, 3, 24, {0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF}, {0x1234, -1}},
    {"pcm32", 1, 1, 4, 32, {0x78, 0x56, 0x34, 0x12}, {0x1234}},
    {"pcm64", 1, 1, 8, 64, {1, 2, 3, 4, 5, 6, 0x34, 0x12}, {0x1234}},
    {"pcm_too_wide", 1, 1, 9, 72, bytes(18, 0x7F), {0, 0}},
    {"float32",
     3,
     1,
     4,
     32,
     ieee<float>({1.0f, 0.0f, 2.5f, -1.0f, -3.0f, std::numeric_limits<float>::quiet_NaN()}),
     {32767, -1, 32767, -32768, -32768, -1}},
    {"float64", 3, 1, 8, 64, ieee<double>({1.0, 0.0, -1.0}), {32767, -1, -32768}},
    {"float16_unsupported", 3, 1, 2, 16, {0x00, 0x3C}, {0}},
    {"alaw", 6, 1, 1, 8, {0xD5, 0x55, 0xAA, 0x2A}, {8, -8, 32256, -32256}},
    {"mulaw", 7, 1, 1, 8, {0xFF, 0x7F, 0x80, 0x00}, {0, 0, 32124, -32124}},
    {"extensible_pcm", 0xFFFE, 2, 4, 16, {0x02, 0x00, 0xFE, 0xFF}, {2, -2}, extensible(1)},
    {"extensible_float", 0xFFFE, 1, 4, 32, ieee<float>({1.0f}), {32767}, extensible(3)},
    {"unknown_format", 0x55, 1, 1, 8, {1, 2, 3}, {}},
};

// GoogleTest finds this by argument-dependent lookup and prints the name on a failure instead of a
// dump of the bytes.
void PrintTo(const sample_case& c, std::ostream* os) { *os << c.name; }

// Holds no state; each table has its own fixture because the parameter type differs.
class wav_sample_formats : public ::testing::TestWithParam<sample_case> {};

TEST_P(wav_sample_formats, convert_to_16_bit)
{
    const auto& c = GetParam();
    const auto result = zvl::audio_decoder::decode_wav(
        riff_file({{"fmt ", wav_fmt(c.tag, c.channels, 22050, c.block_align, c.bits, c.extension)}, {"data", c.data}}));
    EXPECT_EQ(result.buffer, c.expected);
    // Checked for the unknown format too: its header is accepted and reported although nothing is
    // decoded.
    EXPECT_EQ(result.channels, c.channels);
    EXPECT_EQ(result.sample_rate, 22050);
}

// The row names become test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(all, wav_sample_formats, ::testing::ValuesIn(sample_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A mono IMA block: header (predictor 0, step index 0), then 0x77 0x0F
// 0x00 0x00, nibbles low first: 7, 7, 15, 0, ...
TEST(wav_adpcm, ima_mono_block_decodes_header_sample_first)
{
    const bytes block = {0x00, 0x00, 0x00, 0x00, 0x77, 0x0F, 0x00, 0x00};
    const auto result =
        zvl::audio_decoder::decode_wav(riff_file({{"fmt ", wav_fmt(17, 1, 8000, 8, 4)}, {"data", block}}));
    ASSERT_EQ(result.buffer.size(), 9u); // 1 header sample + 8 nibbles
    // The step starts at 7. Nibble 7 adds 0 + 7 + 3 + 1 = 11, and the step grows to 16. The next 7
    // adds 2 + 16 + 8 + 4 = 30, giving 41, with step 34. Nibble 15 has the sign bit set and
    // subtracts 63, giving -22, with step 73. Nibble 0 adds 73 / 8 = 9, giving -13.
    EXPECT_EQ(samples(result.buffer.begin(), result.buffer.begin() + 5), (samples{0, 11, 41, -22, -13}));
}

TEST(wav_adpcm, ima_stereo_block_interleaves_channels)
{
    // Stereo blocks hold one 4-byte header per channel, then alternating 4-byte groups of eight
    // nibbles per channel. The 16 bytes thus hold 9 samples for each side, 18 in all.
    bytes block;
    append_le(block, 100, 2), append_le(block, 0, 2);                              // left header
    append_le(block, static_cast<std::uint16_t>(-100), 2), append_le(block, 0, 2); // right header
    block.insert(block.end(), {0x77, 0x00, 0x00, 0x00});                           // left group
    block.insert(block.end(), {0x00, 0x00, 0x00, 0x00});                           // right group
    const auto result =
        zvl::audio_decoder::decode_wav(riff_file({{"fmt ", wav_fmt(17, 2, 8000, 16, 4)}, {"data", block}}));
    ASSERT_EQ(result.buffer.size(), 18u);
    // The left side moves by 11 and 30 as in the mono block. The right side stays at -100, since
    // nibble 0 at step 7 adds 7 / 8 = 0.
    EXPECT_EQ(samples(result.buffer.begin(), result.buffer.begin() + 6), (samples{100, -100, 111, -100, 141, -100}));
    EXPECT_EQ(result.channels, 2);
}

// Packs a 7-byte header and the nibbles, so two nibble bytes make a block of 9. The field s1 is
// the newer sample and s2 the older one, which means s2 is decoded first.
bytes ms_mono_block(std::uint8_t predictor, std::int16_t delta, std::int16_t s1, std::int16_t s2, bytes nibbles)
{
    // Braces with a single value make a vector of one byte; parentheses would make one of that
    // length, empty for predictor 0.
    bytes block{predictor};
    // The casts keep the low 16 bits of negative values, which is their two's complement form in
    // the file.
    append_le(block, static_cast<std::uint16_t>(delta), 2);
    append_le(block, static_cast<std::uint16_t>(s1), 2);
    append_le(block, static_cast<std::uint16_t>(s2), 2);
    block.insert(block.end(), nibbles.begin(), nibbles.end());
    return block;
}

TEST(wav_adpcm, ms_blocks_restart_from_their_headers)
{
    // Coefficients (256, 0): each sample predicts the next; delta stays 16.
    bytes data = ms_mono_block(0, 16, 100, 50, {0x12, 0xF0});
    // The previous block ends at 132. The output goes on with 3 and -7 from this header, so no
    // state is carried over.
    const bytes second = ms_mono_block(0, 16, -7, 3, {0x00, 0x00});
    data.insert(data.end(), second.begin(), second.end());
    const auto result =
        zvl::audio_decoder::decode_wav(riff_file({{"fmt ", wav_fmt(2, 1, 8000, 9, 4)}, {"data", data}}));
    // High nibbles come first: 100 + 1 * 16 = 116, then 116 + 2 * 16 = 148. 0xF stands for -1 and
    // gives 132, and 0 repeats it. Two header samples and four nibbles make 6 samples per block.
    EXPECT_EQ(result.buffer, (samples{50, 100, 116, 148, 132, 132, 3, -7, -7, -7, -7, -7}));
}

TEST(wav_adpcm, ms_stereo_header_fields_alternate_channels)
{
    bytes block{0, 0};
    // The pairs are left and right delta, newer sample and older sample. With the two predictor
    // bytes the header takes 14 bytes, and one nibble byte completes the block of 15.
    for (int v : {16, 32, 10, -10, 0, 0})
        append_le(block, static_cast<std::uint16_t>(v), 2);
    block.push_back(0x1F);
    const auto result =
        zvl::audio_decoder::decode_wav(riff_file({{"fmt ", wav_fmt(2, 2, 8000, 15, 4)}, {"data", block}}));
    // The older pair comes first. In 0x1F the high nibble belongs to the left side, 10 + 1 * 16 =
    // 26, and the low one to the right, -10 - 1 * 32 = -42.
    EXPECT_EQ(result.buffer, (samples{0, 0, 10, -10, 26, -42}));
}

TEST(wav_adpcm, ms_fact_count_ends_a_partial_last_block)
{
    bytes fact;
    // The block holds six samples; a count of five drops the last one.
    append_le(fact, 5, 4);
    const auto result = zvl::audio_decoder::decode_wav(riff_file(
        {{"fmt ", wav_fmt(2, 1, 8000, 9, 4)}, {"fact", fact}, {"data", ms_mono_block(0, 16, 100, 50, {0x12, 0xF0})}}));
    EXPECT_EQ(result.buffer, (samples{50, 100, 116, 148, 132}));
}

// Shared by stereo and mono tables: these 8 bytes are two stereo frames or four mono ones, and
// four samples either way.
const bytes pcm16_data = {0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00};
const samples pcm16_samples = {1, 2, 3, 4};

// An empty expectation also stands for zero channels and a zero rate, unlike in the sample format
// table.
struct container_case {
    const char* name;
    bytes file;
    samples expected;
};

std::vector<container_case> container_cases()
{
    // The test expects 2 channels and 44100 Hz for every row that yields samples, so such rows
    // must use this format or one with the same two values.
    const bytes fmt = wav_fmt(1, 2, 44100, 4, 16);
    // W64 stores the count in 8 bytes and it does limit PCM data: one stereo frame leaves the
    // samples 1 and 2. The 4-byte RIFF count of 1 is ignored for PCM, so that row keeps all four
    // samples.
    bytes fact_one_frame;
    append_le(fact_one_frame, 1, 8);
    bytes rifx = riff_file({{"fmt ", fmt}, {"data", pcm16_data}});
    // Turns the leading RIFF into RIFX, the mark of the big-endian variant, which is refused.
    rifx[3] = 'X';
    return {
        {"plain_riff", riff_file({{"fmt ", fmt}, {"data", pcm16_data}}), pcm16_samples},
        {"list_and_odd_junk_before_fmt",
         riff_file({{"LIST", bytes(10, 'l')}, {"junk", bytes(3, 'j')}, {"fmt ", fmt}, {"data", pcm16_data}}),
         pcm16_samples},
        {"chunk_between_fmt_and_data", riff_file({{"fmt ", fmt}, {"cue ", bytes(5, 1)}, {"data", pcm16_data}}),
         pcm16_samples},
        {"riff_fact_ignored_for_pcm", riff_file({{"fmt ", fmt}, {"fact", {1, 0, 0, 0}}, {"data", pcm16_data}}),
         pcm16_samples},
        {"fmt_with_extension_of_other_tag",
         riff_file({{"fmt ", wav_fmt(1, 2, 44100, 4, 16, {9, 9})}, {"data", pcm16_data}}), pcm16_samples},
        {"w64", w64_file({{"fmt ", fmt}, {"data", pcm16_data}}), pcm16_samples},
        {"w64_41_byte_chunk_before_fmt", w64_file({{"junk", bytes(17, 'j')}, {"fmt ", fmt}, {"data", pcm16_data}}),
         pcm16_samples},
        {"w64_fact_counts_frames", w64_file({{"fmt ", fmt}, {"fact", fact_one_frame}, {"data", pcm16_data}}), {1, 2}},
        {"data_shorter_than_declared", riff_file({{"fmt ", fmt}, {"data", {1, 0, 2, 0}, 100}}), {1, 2}},
        {"no_data_chunk", riff_file({{"fmt ", fmt}}), {}},
        {"riff_size_below_36", riff_file({{"fmt ", fmt}, {"data", pcm16_data}}, 35), {}},
        {"rifx", rifx, {}},
        {"extensible_size_20",
         riff_file({{"fmt ", wav_fmt(0xFFFE, 2, 44100, 4, 16, bytes(20, 0))}, {"data", pcm16_data}}),
         {}},
        {"ima_3_channels", riff_file({{"fmt ", wav_fmt(17, 3, 8000, 36, 4)}, {"data", bytes(36, 0)}}), {}},
        {"empty_file", {}, {}},
    };
}

void PrintTo(const container_case& c, std::ostream* os) { *os << c.name; }

class wav_containers : public ::testing::TestWithParam<container_case> {};

TEST_P(wav_containers, read_headers)
{
    const auto result = zvl::audio_decoder::decode_wav(GetParam().file);
    EXPECT_EQ(result.buffer, GetParam().expected);
    // Refused files and a file without a data chunk give the same result: no samples and zeros in
    // both header fields.
    if (GetParam().expected.empty()) {
        EXPECT_EQ(result.channels, 0);
        EXPECT_EQ(result.sample_rate, 0);
    } else {
        EXPECT_EQ(result.channels, 2);
        EXPECT_EQ(result.sample_rate, 44100);
    }
}

INSTANTIATE_TEST_SUITE_P(all, wav_containers, ::testing::ValuesIn(container_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Files whose headers lie: each is refused or read only as far as its bytes
// go, never with a crash or an allocation sized by the lie.
struct hostile_case {
    // Rows with 0 expected samples yield nothing. In the others a count or size is far too large,
    // and the number is what the bytes present can hold.
    const char* name;
    bytes file;
    std::size_t expected_samples;
};

std::vector<hostile_case> hostile_cases()
{
    const bytes pcm_fmt = wav_fmt(1, 1, 8000, 2, 16);
    // The base for the truncated rows: 10 bytes end inside the 12-byte RIFF header, and 30 end
    // inside the format block, which starts at byte 20.
    const bytes full = riff_file({{"fmt ", pcm_fmt}, {"data", pcm16_data}});
    bytes huge_fact;
    // The largest 32-bit count, set against a single block of 9 bytes that holds 6 samples.
    append_le(huge_fact, 0xFFFFFFFF, 4);
    bytes huge_w64_fact;
    append_le(huge_w64_fact, 1ull << 60, 8);
    const bytes ms_block = ms_mono_block(0, 16, 1, 2, {0x11, 0x11});
    bytes w64_bad_fmt_size = w64_file({{"fmt ", pcm_fmt}, {"data", pcm16_data}});
    // The W64 file header takes 40 bytes and the chunk's GUID another 16, so this overwrites the
    // 8-byte size. W64 sizes include the 24-byte chunk header; subtracting that from 0 in unsigned
    // arithmetic would wrap to a huge length.
    std::memset(w64_bad_fmt_size.data() + 40 + 16, 0, 8); // fmt chunk size 0 (< its own header)
    return {
        {"truncated_in_riff_header", bytes(full.begin(), full.begin() + 10), 0},
        {"truncated_in_fmt", bytes(full.begin(), full.begin() + 30), 0},
        {"truncated_before_data_header", bytes(full.begin(), full.begin() + 40), 0},
        {"zero_block_align", riff_file({{"fmt ", wav_fmt(1, 1, 8000, 0, 16)}, {"data", pcm16_data}}), 0},
        {"zero_channels", riff_file({{"fmt ", wav_fmt(1, 0, 8000, 2, 16)}, {"data", pcm16_data}}), 0},
        {"block_align_below_channels", riff_file({{"fmt ", wav_fmt(1, 2, 8000, 1, 8)}, {"data", pcm16_data}}), 0},
        {"fmt_chunk_shorter_than_format_block",
         riff_file({{"fmt ", bytes(pcm_fmt.begin(), pcm_fmt.begin() + 10)}, {"data", pcm16_data}}), 0},
        {"fmt_extension_larger_than_chunk",
         riff_file({{"fmt ", wav_fmt(1, 1, 8000, 2, 16, {1, 2}), 19}, {"data", pcm16_data}}), 0},
        {"w64_chunk_size_below_header", w64_bad_fmt_size, 0},
        {"ms_adpcm_block_align_below_header", riff_file({{"fmt ", wav_fmt(2, 1, 8000, 5, 4)}, {"data", bytes(10, 0)}}),
         0},
        {"ima_block_align_below_header", riff_file({{"fmt ", wav_fmt(17, 2, 8000, 6, 4)}, {"data", bytes(12, 0)}}), 0},
        {"ms_adpcm_huge_fact_count",
         riff_file({{"fmt ", wav_fmt(2, 1, 8000, 9, 4)}, {"fact", huge_fact}, {"data", ms_block}}), 6},
        {"ms_adpcm_bad_predictor_index",
         riff_file({{"fmt ", wav_fmt(2, 1, 8000, 9, 4)}, {"data", ms_mono_block(9, 16, 1, 2, {0, 0})}}), 0},
        {"w64_huge_fact_count", w64_file({{"fmt ", pcm_fmt}, {"fact", huge_w64_fact}, {"data", pcm16_data}}), 4},
        {"w64_huge_data_size", w64_file({{"fmt ", pcm_fmt}, {"data", pcm16_data, (1ll << 62)}}), 4},
        {"riff_huge_data_size", riff_file({{"fmt ", pcm_fmt}, {"data", pcm16_data, 0xFFFFFFF0}}), 4},
    };
}

void PrintTo(const hostile_case& c, std::ostream* os) { *os << c.name; }

class wav_hostile_files : public ::testing::TestWithParam<hostile_case> {};

TEST_P(wav_hostile_files, are_refused_or_read_within_their_bytes)
{
    const auto result = zvl::audio_decoder::decode_wav(GetParam().file);
    // Just the number of samples is compared; it would exceed the expectation if a false size were
    // believed.
    EXPECT_EQ(result.buffer.size(), GetParam().expected_samples);
}

INSTANTIATE_TEST_SUITE_P(all, wav_hostile_files, ::testing::ValuesIn(hostile_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(wav_memory_stream, seeks_stay_within_the_bytes)
{
    const std::uint8_t data[10] = {};
    zvl::wav_io::memory_read_stream s{data, sizeof data, 0};
    using zvl::wav_io::memory_read_seek;
    using zvl::wav_io::seek_origin;
    // The position just past the last byte is allowed, as it is where a complete read ends.
    EXPECT_TRUE(memory_read_seek(&s, 10, seek_origin::start));
    EXPECT_FALSE(memory_read_seek(&s, 1, seek_origin::current));
    // A refused seek leaves the position where it was. The later step of -10 depends on this too,
    // as it starts from 10 after the refused -11.
    EXPECT_EQ(s.position, 10u);
    EXPECT_FALSE(memory_read_seek(&s, -11, seek_origin::current));
    EXPECT_TRUE(memory_read_seek(&s, -10, seek_origin::current));
    EXPECT_EQ(s.position, 0u);
    EXPECT_FALSE(memory_read_seek(&s, -1, seek_origin::start)); // taken as unsigned
    EXPECT_FALSE(memory_read_seek(&s, 11, seek_origin::start));
    std::uint8_t out[20];
    s.position = 7;
    // A read past the end is shortened rather than refused: from position 7 of 10, a request for
    // 20 bytes returns 3 and moves to the end.
    EXPECT_EQ(zvl::wav_io::memory_read(&s, out, 20), 3u);
    EXPECT_EQ(s.position, 10u);
}

} // namespace
