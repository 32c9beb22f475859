// Ogg Vorbis files that are damaged, hostile or louder than full scale.
#include "zvl/audio_player/audio_decoder.hpp"
#include "zvl/audio_player/internal/vorbis_setup.hpp"
#include "zvl/test_support/sound_files.hpp"
#include "zvl/utils/errors.hpp"

#include "sound_folder.hpp"

#include <gtest/gtest.h>

#include <ogg/ogg.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <variant>

namespace {

using bytes_t = std::vector<std::uint8_t>;

const std::string decode_failed = "Failed to decode ogg/vorbis file";

// The samples, or the text of the loading error; any other outcome fails
// the test.
std::variant<zvl::audio_samples, std::string> decode(const bytes_t& bytes, const std::string& name = "s.ogg")
{
    try {
        return zvl::audio_decoder::decode_ogg(bytes, name);
    } catch (const zvl::resource_loading_error& e) {
        EXPECT_EQ(e.domain, "audio_decoder");
        EXPECT_EQ(e.resource_name, name);
        return std::string(e.what());
    }
}

std::string error_of(const std::variant<zvl::audio_samples, std::string>& decoded)
{
    return std::holds_alternative<std::string>(decoded) ? std::get<std::string>(decoded) : "(decoded)";
}

// The pages of an Ogg file, each with its header.
std::vector<bytes_t> pages_of(const bytes_t& ogg)
{
    std::vector<bytes_t> pages;
    for (std::size_t p = 0; p + 27 <= ogg.size();) {
        const std::size_t segments = ogg[p + 26];
        std::size_t size = 27 + segments;
        for (std::size_t i = 0; i < segments; ++i)
            size += ogg[p + 27 + i];
        pages.emplace_back(ogg.begin() + static_cast<std::ptrdiff_t>(p),
                           ogg.begin() + static_cast<std::ptrdiff_t>(p + size));
        p += size;
    }
    return pages;
}

bytes_t join(const std::vector<bytes_t>& pages)
{
    bytes_t out;
    for (const auto& page : pages)
        out.insert(out.end(), page.begin(), page.end());
    return out;
}

class ogg_hostile_files : public ::testing::TestWithParam<const char*> {};

TEST_P(ogg_hostile_files, decode_or_raise_the_loading_error)
{
    const std::string path = (std::filesystem::path(ZVL_TEST_DATA_DIR) / "hostile" / GetParam()).string();
    ASSERT_TRUE(std::filesystem::exists(path));
    zvl::test::sound_folder resources;
    try {
        const auto result = zvl::audio_decoder().decode(path);
        ASSERT_TRUE(result);
        EXPECT_GE(result->channels, 1);
        EXPECT_GT(result->sample_rate, 0);
        EXPECT_FALSE(result->buffer.empty());
        EXPECT_EQ(result->buffer.size() % static_cast<std::size_t>(result->channels), 0u);
    } catch (const zvl::resource_loading_error& e) {
        EXPECT_EQ(std::string(e.what()), decode_failed + ". For: " + path);
        EXPECT_EQ(e.resource_name, path);
    }
}

// Damaged header pages with intact copies further on, a stream whose
// decoded values lie far beyond full scale, and one whose codebook of 2^16
// entries overflowed stacks of 512 KiB.
INSTANTIATE_TEST_SUITE_P(files, ogg_hostile_files,
                         ::testing::Values("header_crc_resync_wild_write.ogg", "header_crc_resync_null_deref.ogg",
                                           "sample_conversion_int_overflow.ogg", "book64k.ogg"),
                         [](const auto& info) {
                             const std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

// A page whose checksum fails is not read: the Ogg layer looks for the next
// page, so a damaged header page followed by an intact copy decodes as the
// file without the damaged page, and one without a copy does not decode.
TEST(ogg_damaged_pages, page_failing_its_checksum_is_skipped)
{
    const bytes_t valid = zvl::test::ogg_vorbis_file(zvl::test::sine(440, 0.2, 1, 22050), 1, 22050);
    const auto pages = pages_of(valid);
    ASSERT_GT(pages.size(), 2u);
    ASSERT_EQ(join(pages), valid);
    const auto expected = std::get<zvl::audio_samples>(decode(valid));

    // The comment header's count (on the second page) made huge, as in a
    // file damaged in transfer; the checksum stays the old one.
    bytes_t damaged = pages[1];
    const std::string marker = "\x03vorbis";
    auto at = static_cast<std::size_t>(std::search(damaged.begin(), damaged.end(), marker.begin(), marker.end()) -
                                       damaged.begin()) +
              marker.size();
    ASSERT_LT(at + 4, damaged.size());
    at += 4 + (damaged[at] | damaged[at + 1] << 8 | damaged[at + 2] << 16 | damaged[at + 3] << 24);
    for (int i = 0; i < 4; ++i)
        damaged[at + i] = static_cast<std::uint8_t>(0x73697672u >> (8 * i));

    auto with_copy = pages;
    with_copy.insert(with_copy.begin() + 1, damaged);
    const auto resynced = decode(join(with_copy));
    ASSERT_TRUE(std::holds_alternative<zvl::audio_samples>(resynced));
    const auto& samples = std::get<zvl::audio_samples>(resynced);
    EXPECT_EQ(samples.buffer, expected.buffer);
    EXPECT_EQ(samples.channels, expected.channels);
    EXPECT_EQ(samples.sample_rate, expected.sample_rate);

    auto without_copy = pages;
    without_copy[1] = damaged;
    EXPECT_EQ(error_of(decode(join(without_copy))), decode_failed + ". For: s.ogg");
}

// The reference player's decoding of a file: interleaved floats, full scale 1.
std::vector<float> reference_decoding(const bytes_t& ogg, int& channels)
{
    zvl::test::vorbisfile_memory_source source{&ogg};
    OggVorbis_File file;
    const ov_callbacks callbacks{zvl::test::vorbisfile_memory_read, nullptr, nullptr, nullptr};
    if (ov_open_callbacks(&source, &file, nullptr, 0, callbacks) != 0)
        return {};
    channels = ov_info(&file, -1)->channels;
    std::vector<float> out;
    float** pcm;
    int section = 0;
    for (long frames; (frames = ov_read_float(&file, &pcm, 4096, &section)) > 0;)
        for (long i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                out.push_back(pcm[c][i]);
    ov_clear(&file);
    return out;
}

struct reference_sound {
    const char* name;
    int channels;
    int sample_rate;
    float gain; // of a sine at half full scale
};

class ogg_reference_decoding : public ::testing::TestWithParam<reference_sound> {};

// Each sample is the reference decoder's value rounded to the nearest 16-bit
// step, so within half a step of it, and full scale where the value lies
// beyond. Both sides run the same Vorbis decoder on the same packets; only
// the conversion to 16 bits is ours.
TEST_P(ogg_reference_decoding, samples_are_the_reference_values_rounded_and_clamped)
{
    const reference_sound& sound = GetParam();
    auto tone = zvl::test::sine(440, 0.5, sound.channels, sound.sample_rate);
    for (float& s : tone)
        s *= sound.gain;
    const bytes_t ogg = zvl::test::ogg_vorbis_file(tone, sound.channels, sound.sample_rate);
    int channels = 0;
    const std::vector<float> reference = reference_decoding(ogg, channels);
    ASSERT_EQ(channels, sound.channels);
    ASSERT_EQ(reference.size(), tone.size());

    const auto decoded = decode(ogg);
    ASSERT_TRUE(std::holds_alternative<zvl::audio_samples>(decoded));
    const auto& samples = std::get<zvl::audio_samples>(decoded);
    EXPECT_EQ(samples.channels, sound.channels);
    EXPECT_EQ(samples.sample_rate, sound.sample_rate);
    ASSERT_EQ(samples.buffer.size(), reference.size());
    std::size_t beyond = 0;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        const double value = reference[i] * 32768.0;
        if (value >= 32767 || value <= -32768) {
            ASSERT_EQ(samples.buffer[i], value > 0 ? 32767 : -32768) << "sample " << i << " of " << reference[i];
            ++beyond;
        } else {
            ASSERT_LE(std::abs(samples.buffer[i] - value), 0.5) << "sample " << i << " of " << reference[i];
        }
    }
    EXPECT_EQ(beyond > 0, sound.gain > 2);
}

// The loudest one decodes to values hundreds of times full scale.
INSTANTIATE_TEST_SUITE_P(sounds, ogg_reference_decoding,
                         ::testing::Values(reference_sound{"mono_22050", 1, 22050, 1},
                                           reference_sound{"stereo_44100", 2, 44100, 1},
                                           reference_sound{"six_channels_48000", 6, 48000, 1},
                                           reference_sound{"stereo_far_beyond_full_scale", 2, 44100, 20000}),
                         [](const auto& info) { return std::string(info.param.name); });

// Decoded values beyond full scale become the nearest 16-bit value with the
// same sign, however far out they are.
TEST(ogg_sample_conversion, samples_beyond_full_scale_clamp)
{
    constexpr int rate = 44100;
    // The encoder keeps the wave within about 1% of its peak up to 100
    // times full scale; louder, it no longer keeps the wave's sign.
    for (float gain : {3.0f, 100.0f}) {
        SCOPED_TRACE(gain);
        auto loud = zvl::test::sine(440, 0.25, 1, rate);
        for (float& s : loud)
            s *= 2 * gain; // the tone's amplitude is 0.5
        const auto decoded = decode(zvl::test::ogg_vorbis_file(loud, 1, rate));
        ASSERT_TRUE(std::holds_alternative<zvl::audio_samples>(decoded));
        const auto& samples = std::get<zvl::audio_samples>(decoded).buffer;
        ASSERT_EQ(samples.size(), loud.size());
        std::size_t clamped = 0;
        for (std::size_t i = 0; i < loud.size(); ++i) {
            // Lossy coding moves the wave a little: only samples well past
            // full scale are sure to be clipped.
            if (std::abs(loud[i]) < 1.5f + 0.02f * gain)
                continue;
            ASSERT_EQ(samples[i], loud[i] > 0 ? 32767 : -32768) << "sample " << i << " of " << loud[i];
            ++clamped;
        }
        EXPECT_GT(clamped, loud.size() / 2);
    }
}

// Bits written least significant first, as Vorbis reads them.
class bit_writer {
public:
    // Bits past the value's 64 are zeros.
    void put(std::uint64_t value, int bits)
    {
        for (int i = 0; i < bits; ++i, ++m_bits) {
            if (m_bits % 8 == 0)
                m_bytes.push_back(0);
            if (i < 64)
                m_bytes.back() |= static_cast<std::uint8_t>(((value >> i) & 1) << (m_bits % 8));
        }
    }
    void put_type(int type)
    {
        put(static_cast<std::uint64_t>(type), 8);
        for (char c : std::string("vorbis"))
            put(static_cast<std::uint8_t>(c), 8);
    }
    const bytes_t& bytes() const { return m_bytes; }

private:
    bytes_t m_bytes;
    std::size_t m_bits = 0;
};

// A codebook without values whose first `used` (at least 2) of `entries`
// entries have codewords, as short as a complete code allows: lengths
// given in runs when all entries are used, entry by entry otherwise.
void put_book(bit_writer& w, int dimensions, std::uint32_t entries, std::uint32_t used)
{
    const int length = std::bit_width(used) - 1;
    const std::uint32_t shorter = (2u << length) - used; // the rest are one bit longer
    w.put(0x564342, 24);
    w.put(static_cast<std::uint64_t>(dimensions), 16);
    w.put(entries, 24);
    if (used == entries) {
        w.put(1, 1);
        w.put(static_cast<std::uint64_t>(length - 1), 5);
        w.put(shorter, std::bit_width(entries));
        if (shorter < entries)
            w.put(entries - shorter, std::bit_width(entries - shorter));
    } else {
        w.put(0, 1);
        w.put(1, 1); // sparse
        for (std::uint32_t i = 0; i < entries; ++i) {
            w.put(i < used ? 1 : 0, 1);
            if (i < used)
                w.put(static_cast<std::uint64_t>(i < shorter ? length - 1 : length), 5);
        }
    }
    w.put(0, 4); // no values
}

struct setup_shape {
    const char* name;
    std::uint32_t extra_book_entries; // 0: no extra book
    std::uint32_t extra_book_used_entries;
    int extra_book_dimensions;
    int residues_over_extra_book;
    bool decodes;
};

// A stream of silence, each packet a block of 2^block_log2, whose setup
// header holds, besides what the
// silence needs, one extra codebook and residues classifying with it. The
// decoder builds tables for all of them whether the audio uses them or not.
bytes_t silent_stream(const setup_shape& shape, int packets, int channels = 1, int block_log2 = 8)
{
    bit_writer id;
    id.put_type(1);
    id.put(0, 32); // version
    id.put(static_cast<std::uint64_t>(channels), 8);
    id.put(44100, 32);                                 // rate
    id.put(0, 32 * 3);                                 // bit rates
    id.put(static_cast<std::uint64_t>(block_log2), 4); // short blocks
    id.put(static_cast<std::uint64_t>(block_log2), 4); // long blocks
    id.put(1, 1);
    bit_writer comments;
    comments.put_type(3);
    comments.put(0, 32); // vendor
    comments.put(0, 32); // comments
    comments.put(1, 1);

    bit_writer setup;
    setup.put_type(5);
    const bool extra = shape.extra_book_entries != 0;
    setup.put(extra ? 1 : 0, 8);
    // Book 0: two codewords of one bit, classifying the silence's residue.
    setup.put(0x564342, 24);
    setup.put(1, 16);
    setup.put(2, 24);
    setup.put(0, 1 + 1 + 5 + 5 + 4);
    if (extra)
        put_book(setup, shape.extra_book_dimensions, shape.extra_book_entries, shape.extra_book_used_entries);
    setup.put(0, 6 + 16); // one time-domain placeholder
    setup.put(0, 6);      // one floor,
    setup.put(1, 16);     // of type 1, without partitions, posts up to 128
    setup.put(0, 5 + 2);
    setup.put(7, 4);
    setup.put(static_cast<std::uint64_t>(shape.residues_over_extra_book), 6); // residues - 1
    for (int r = 0; r <= shape.residues_over_extra_book; ++r) {
        const bool classifies_with_extra = r > 0;
        setup.put(0, 16 + 24 + 24 + 24);                 // type 0, empty range, groups of 1
        setup.put(classifies_with_extra ? 1 : 0, 6);     // classifications - 1
        setup.put(classifies_with_extra ? 1 : 0, 8);     // classification book
        setup.put(0, classifies_with_extra ? 2 * 4 : 4); // no cascades
    }
    setup.put(0, 6 + 16 + 1 + 1 + 2);  // one mapping, one submap, no coupling
    setup.put(0, 8 + 8 + 8);           // floor 0, residue 0
    setup.put(0, 6 + 1 + 16 + 16 + 8); // one mode of short blocks, mapping 0
    setup.put(1, 1);

    ogg_stream_state stream;
    ogg_stream_init(&stream, 5);
    bytes_t out;
    const auto flush = [&] {
        ogg_page page;
        while (ogg_stream_flush(&stream, &page) != 0) {
            out.insert(out.end(), page.header, page.header + page.header_len);
            out.insert(out.end(), page.body, page.body + page.body_len);
        }
    };
    std::uint8_t silence = 0; // an audio packet whose channels have no floor
    std::vector<ogg_packet> all = {
        {const_cast<std::uint8_t*>(id.bytes().data()), static_cast<long>(id.bytes().size()), 1, 0, 0, 0},
        {const_cast<std::uint8_t*>(comments.bytes().data()), static_cast<long>(comments.bytes().size()), 0, 0, 0, 1},
        {const_cast<std::uint8_t*>(setup.bytes().data()), static_cast<long>(setup.bytes().size()), 0, 0, 0, 2}};
    for (int i = 0; i < packets; ++i)
        all.push_back(
            {&silence, 1, 0, i + 1 == packets ? 1 : 0, static_cast<ogg_int64_t>(i) << (block_log2 - 1), 3 + i});
    for (auto& packet : all) {
        ogg_stream_packetin(&stream, &packet);
        if (packet.packetno < 3)
            flush();
    }
    flush();
    ogg_stream_clear(&stream);
    return out;
}

// Hosts load sounds on threads of their own, whose stacks may be a few
// hundred kilobytes.
constexpr std::size_t small_stack_bytes = 256 * 1024;

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer keeps each thread's state, near a megabyte, at the top of
// the thread's stack.
constexpr std::size_t sanitizer_stack_bytes = 2 * 1024 * 1024;
#else
constexpr std::size_t sanitizer_stack_bytes = 0;
#endif

// Runs `work` on a thread with a stack of `stack_bytes` above a page it may
// not touch, so that overflowing the stack crashes rather than overwrites
// memory, and returns the bytes of stack it used: those no longer holding
// the pattern the stack was filled with (the thread's own control block
// and thread-local variables, at the top, included).
std::size_t stack_touched_by(const std::function<void()>& work, std::size_t stack_bytes)
{
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* mapping = mmap(nullptr, page + stack_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED || mprotect(mapping, page, PROT_NONE) != 0)
        throw std::runtime_error("no memory for the thread's stack");
    auto* stack = static_cast<std::uint8_t*>(mapping) + page;
    constexpr std::uint8_t pattern = 0xA5;
    std::memset(stack, pattern, stack_bytes);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstack(&attributes, stack, stack_bytes);
    pthread_t thread;
    const auto run = [](void* f) -> void* {
        (*static_cast<const std::function<void()>*>(f))();
        return nullptr;
    };
    const bool started = pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&work)) == 0;
    pthread_attr_destroy(&attributes);
    if (started)
        pthread_join(thread, nullptr);
    const auto untouched =
        static_cast<std::size_t>(std::find_if(stack, stack + stack_bytes, [](auto b) { return b != pattern; }) - stack);
    munmap(mapping, page + stack_bytes);
    if (!started)
        throw std::runtime_error("the thread did not start");
    return stack_bytes - untouched;
}

// The same; under ThreadSanitizer the thread gets room for the sanitizer's
// state as well, and what a thread doing nothing touches is not counted.
std::size_t stack_used_by(const std::function<void()>& work, std::size_t stack_bytes)
{
    if (sanitizer_stack_bytes == 0)
        return stack_touched_by(work, stack_bytes);
    const std::size_t with_state = stack_bytes + sanitizer_stack_bytes;
    return stack_touched_by(work, with_state) - stack_touched_by([] {}, with_state);
}

class ogg_setup_tables : public ::testing::TestWithParam<setup_shape> {};

// On a small stack, as the decoder builds each book's tables on the stack.
TEST_P(ogg_setup_tables, large_tables_are_refused)
{
    constexpr int packets = 11; // the first one only starts the overlap
    const bytes_t stream = silent_stream(GetParam(), packets);
    std::variant<zvl::audio_samples, std::string> decoded;
    const std::size_t stack = stack_used_by([&] { decoded = decode(stream); }, small_stack_bytes);
    RecordProperty("stack_bytes", std::to_string(stack));
    // The rest is the host's, and the sanitizers' larger frames.
    EXPECT_LT(stack, small_stack_bytes / 2);
    if (GetParam().decodes) {
        ASSERT_TRUE(std::holds_alternative<zvl::audio_samples>(decoded));
        const auto& samples = std::get<zvl::audio_samples>(decoded);
        EXPECT_EQ(samples.buffer, std::vector<std::int16_t>((packets - 1) * 128, 0));
        EXPECT_EQ(samples.channels, 1);
        EXPECT_EQ(samples.sample_rate, 44100);
    } else {
        EXPECT_EQ(error_of(decoded), decode_failed + ". For: s.ogg");
    }
}

// A book's used entries are sorted on the decoder's stack, 12 bytes each;
// 2^16 of them overflowed a stack of 512 KiB, 2^20 took 12 MB. A sparse
// book's unused entries take none. A residue over a book of 2^16 entries in
// 16 dimensions with two classifications needs a table of 2^16 vectors of
// 16 values: a few of them are fine, many would take gigabytes.
constexpr std::uint32_t limit = zvl::vorbis_setup::max_used_entries;
INSTANTIATE_TEST_SUITE_P(shapes, ogg_setup_tables,
                         ::testing::Values(setup_shape{"plain", 0, 0, 0, 0, true},
                                           setup_shape{"book_at_the_limit", limit, limit, 1, 0, true},
                                           setup_shape{"book_one_past_the_limit", limit + 1, limit + 1, 1, 0, false},
                                           setup_shape{"sparse_book_used_to_the_limit", 1 << 16, limit, 1, 0, true},
                                           setup_shape{"sparse_book_used_one_past_the_limit", 1 << 16, limit + 1, 1, 0,
                                                       false},
                                           setup_shape{"book_of_65536_entries", 1 << 16, 1 << 16, 1, 0, false},
                                           setup_shape{"book_of_131072_entries", 1 << 17, 1 << 17, 1, 0, false},
                                           setup_shape{"book_of_1048576_entries", 1 << 20, 1 << 20, 1, 0, false},
                                           setup_shape{"five_residues_over_a_large_book", 1 << 16, 2, 16, 5, true},
                                           setup_shape{"six_residues_over_a_large_book", 1 << 16, 2, 16, 6, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The setup header packet libvorbisenc writes for a stream of that shape
// and quality; empty where it refuses the shape.
bytes_t encoder_setup(int channels, int sample_rate, float quality)
{
    vorbis_info info;
    vorbis_info_init(&info);
    bytes_t setup;
    if (vorbis_encode_init_vbr(&info, channels, sample_rate, quality) == 0) {
        vorbis_dsp_state dsp;
        vorbis_analysis_init(&dsp, &info);
        vorbis_comment comment;
        vorbis_comment_init(&comment);
        ogg_packet id, comments, code;
        vorbis_analysis_headerout(&dsp, &comment, &id, &comments, &code);
        setup.assign(code.packet, code.packet + code.bytes);
        vorbis_comment_clear(&comment);
        vorbis_dsp_clear(&dsp);
    }
    vorbis_info_clear(&info);
    return setup;
}

// Every setup the encoder makes, at each quality, channel count and sample
// rate, is within the walker's limits, with room to spare in the largest
// codebook: the limit on a book's used entries bounds the decoder's stack.
TEST(ogg_setup_tables, encoder_setups_are_within_the_limits)
{
    int measured = 0;
    zvl::vorbis_setup::setup_size largest;
    for (int tenths = -1; tenths <= 10; ++tenths)
        for (int channels = 1; channels <= 16; ++channels)
            for (int rate : {8000, 11025, 16000, 22050, 32000, 44100, 48000, 96000, 192000}) {
                const bytes_t setup = encoder_setup(channels, rate, static_cast<float>(tenths) / 10);
                if (setup.empty()) {
                    EXPECT_GT(channels, 8) << "refused by the encoder: " << channels << " channels at " << rate
                                           << " Hz, quality " << tenths;
                    continue;
                }
                ++measured;
                EXPECT_TRUE(zvl::vorbis_setup::within_limits(setup))
                    << channels << " channels at " << rate << " Hz, quality " << tenths;
                if (const auto size = zvl::vorbis_setup::read_size(setup)) {
                    largest.most_used_entries = std::max(largest.most_used_entries, size->most_used_entries);
                    largest.most_entries = std::max(largest.most_entries, size->most_entries);
                }
            }
    std::printf("%d setups; largest book: %u used entries, %u entries\n", measured, largest.most_used_entries,
                largest.most_entries);
    EXPECT_LE(largest.most_used_entries * 2, zvl::vorbis_setup::max_used_entries);
}

// Every packet of one byte completes half a block of every channel: 4,096
// frames of each of 16 channels for blocks of 8,192. Past 2^26 samples such
// a stream is refused before it is decoded; streams of more than 16
// channels are refused whatever their length.
TEST(ogg_decoded_size, streams_decoding_to_too_many_samples_are_refused)
{
    const setup_shape plain{"plain", 0, 0, 0, 0, true};
    const auto few = decode(silent_stream(plain, 3, 16, 13));
    ASSERT_TRUE(std::holds_alternative<zvl::audio_samples>(few));
    EXPECT_EQ(std::get<zvl::audio_samples>(few).buffer, std::vector<std::int16_t>(2 * 4096 * 16, 0));
    EXPECT_EQ(std::get<zvl::audio_samples>(few).channels, 16);

    EXPECT_EQ(error_of(decode(silent_stream(plain, 3, 17, 13))), decode_failed + ". For: s.ogg");

    constexpr int packets = 1026; // (1026 - 1) * 4096 * 16 > 2^26
    const bytes_t bomb = silent_stream(plain, packets, 16, 13);
    EXPECT_LT(bomb.size(), 3000u);
    EXPECT_EQ(error_of(decode(bomb)), decode_failed + ". For: s.ogg");
}

} // namespace
