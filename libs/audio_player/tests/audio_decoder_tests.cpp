/*
 * Exercises the audio decoder through real files: sound bytes are built in memory, written to a
 * folder owned by the fixture and decoded by path. Three outcomes are told apart: a result, an
 * empty optional with a logged error for an unknown extension, and an exception for a missing or
 * undecodable file. The helpers before the fixture damage a valid Ogg file while keeping its page
 * checksums right, so that the damage gets as far as the Vorbis headers.
 */
#include "zvl/audio_player/audio_decoder.hpp"
#include "zvl/test_support/sound_files.hpp"
#include "zvl/utils/errors.hpp"

#include "log_capture.hpp"
#include "sound_folder.hpp"

#include <gtest/gtest.h>

#include <ogg/ogg.h>

#include <algorithm>

namespace {

// Recomputes the checksum of every page, so that a change inside a page
// passes the Ogg layer and reaches the Vorbis decoder.
void fix_ogg_checksums(std::vector<std::uint8_t>& bytes)
{
    // Steps from page to page by computed length, so the bytes must be whole, contiguous pages;
    // the segment table is read without a bounds check. A page is 27 fixed bytes, whose last one
    // counts the segments, then one length byte per segment, then the body: segments of 255 and 10
    // give a body of 265 and a step of 27 + 2 + 265 = 294.
    for (std::size_t p = 0; p + 27 <= bytes.size();) {
        const int segments = bytes[p + 26];
        long body = 0;
        for (int i = 0; i < segments; ++i)
            body += bytes[p + 27 + i];
        // The page points into the vector, so the new checksum is written in place.
        ogg_page page{bytes.data() + p, 27 + segments, bytes.data() + p + 27 + segments, body};
        ogg_page_checksum_set(&page);
        p += 27 + segments + body;
    }
}

// The Ogg file with a 32-bit field of its comment header replaced: the
// vendor length (field 0) or the comment count (field 1).
std::vector<std::uint8_t> with_comment_field(std::vector<std::uint8_t> ogg, int field, std::uint32_t value)
{
    // The packet type byte 3 sets the comment header apart from the other Vorbis headers. The
    // marker must be present: a failed search would leave the offset past the end. The 7 added is
    // its length and leads to the vendor length.
    const std::string marker = "\x03vorbis";
    auto at =
        static_cast<std::size_t>(std::search(ogg.begin(), ogg.end(), marker.begin(), marker.end()) - ogg.begin()) + 7;
    // The comment count follows the vendor string, so skip the 4 length bytes and the
    // little-endian length they hold.
    if (field == 1)
        at += 4 + (ogg[at] | ogg[at + 1] << 8 | ogg[at + 2] << 16 | ogg[at + 3] << 24);
    for (int i = 0; i < 4; ++i)
        ogg[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    fix_ogg_checksums(ogg);
    return ogg;
}

class audio_decoder_files : public ::testing::Test {
protected:
    std::string file(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        return folder.write(name, bytes);
    }

    zvl::test::sound_folder folder;
    zvl::test::log_capture log;
};

TEST_F(audio_decoder_files, type_is_chosen_by_case_sensitive_extension)
{
    // Every row gets the same valid WAV bytes, so only the name can change the outcome.
    const auto wav = zvl::test::pcm16_wav({1, 2, 3}, 1, 8000);
    struct row {
        const char* name;
        bool decoded;
    };
    for (const row& r :
         {row{"a.wav", true}, row{"a.WAV", false}, row{"a.wav.bak", false}, row{"a.mp3", false}, row{"wav", false}}) {
        SCOPED_TRACE(r.name);
        const std::string path = file(r.name, wav);
        const auto result = zvl::audio_decoder().decode(path);
        EXPECT_EQ(result.has_value(), r.decoded);
        EXPECT_EQ(log.contains(zvl::severity_level::error, "audio_decoder", "Unknown audio file type for: " + path),
                  !r.decoded);
    }
}

TEST_F(audio_decoder_files, wav_file_decodes_with_its_format)
{
    const auto result = zvl::audio_decoder().decode(file("s.wav", zvl::test::pcm16_wav({1, -2, 3, -4}, 2, 44100)));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->buffer, (std::vector<std::int16_t>{1, -2, 3, -4}));
    EXPECT_EQ(result->channels, 2);
    EXPECT_EQ(result->sample_rate, 44100);
}

TEST_F(audio_decoder_files, missing_file_raises_the_resource_error)
{
    EXPECT_THROW(zvl::audio_decoder().decode(folder.path("missing.ogg")), std::runtime_error);
}

TEST_F(audio_decoder_files, empty_wav_file_gives_empty_result)
{
    const auto result = zvl::audio_decoder().decode(file("empty.wav", {}));
    // An empty file of a known type still yields a value, unlike an unknown extension.
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->buffer.empty());
    EXPECT_EQ(result->channels, 0);
    EXPECT_EQ(result->sample_rate, 0);
}

TEST_F(audio_decoder_files, ogg_vorbis_decodes_to_its_length_and_format)
{
    const auto tone = zvl::test::sine(440, 1.0, 2, 44100);
    const auto result = zvl::audio_decoder().decode(file("tone.ogg", zvl::test::ogg_vorbis_file(tone, 2, 44100)));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->channels, 2);
    EXPECT_EQ(result->sample_rate, 44100);
    // Lossy coding may alter sample values but not their number.
    EXPECT_EQ(result->buffer.size(), tone.size());
    // Lossy, but the tone's level survives: peak near 0.5 of full scale.
    std::int16_t peak = 0;
    for (std::int16_t s : result->buffer)
        peak = std::max<std::int16_t>(peak, static_cast<std::int16_t>(std::abs(s)));
    // Half of 32768 is 16384; the tolerance admits peaks from 14384 to 18384.
    EXPECT_NEAR(peak, 16384, 2000);
}

TEST_F(audio_decoder_files, corrupt_ogg_raises_loading_error_naming_the_file)
{
    auto ogg = zvl::test::ogg_vorbis_file(zvl::test::sine(440, 0.2, 1, 22050), 1, 22050);
    // In order: no bytes, a file cut off after 40 bytes, and a filler that never forms the OggS
    // page mark; the rest are well-formed pages with a false header field.
    const std::vector<std::vector<std::uint8_t>> corrupt = {
        {},
        std::vector<std::uint8_t>(ogg.begin(), ogg.begin() + 40),
        std::vector<std::uint8_t>(200, 0x4F),
        // Header counts that overflow the decoder's allocations.
        with_comment_field(ogg, 1, 0x20000000),
        with_comment_field(ogg, 1, 0xFFFFFFFF),
        with_comment_field(ogg, 0, 0x7FFFFFF0),
    };
    for (const auto& bytes : corrupt) {
        const std::string path = file("bad.ogg", bytes);
        try {
            zvl::audio_decoder().decode(path);
            // Not fatal, so the remaining inputs are still tried.
            ADD_FAILURE() << "no error for " << bytes.size() << " bytes";
        } catch (const zvl::resource_loading_error& e) {
            EXPECT_EQ(std::string(e.what()), "Failed to decode ogg/vorbis file. For: " + path);
            EXPECT_EQ(e.resource_name, path);
        }
    }
}

} // namespace
