#include "zvl/audio_player/audio_decoder.hpp"
#include "zvl/test_support/sound_files.hpp"
#include "zvl/test_support/temp_folder.hpp"
#include "zvl/utils/errors.hpp"

#include "log_capture.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace {

void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class audio_decoder_files : public ::testing::Test {
protected:
    std::string file(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        const auto path = folder.path() / name;
        write_file(path, bytes);
        return path.string();
    }

    zvl::test::temp_folder folder;
    zvl::test::log_capture log;
};

TEST_F(audio_decoder_files, type_is_chosen_by_case_sensitive_extension)
{
    const auto wav = zvl::test::pcm16_wav({1, 2, 3}, 1, 8000);
    struct row {
        const char* name;
        bool decoded;
    };
    for (const row& r : {row{"a.wav", true}, row{"a.WAV", false}, row{"a.wav.bak", false}, row{"a.mp3", false},
                         row{"wav", false}}) {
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

TEST_F(audio_decoder_files, empty_wav_file_gives_empty_result)
{
    const auto result = zvl::audio_decoder().decode(file("empty.wav", {}));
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
    EXPECT_EQ(result->buffer.size(), tone.size());
    // Lossy, but the tone's level survives: peak near 0.5 of full scale.
    std::int16_t peak = 0;
    for (std::int16_t s : result->buffer)
        peak = std::max<std::int16_t>(peak, static_cast<std::int16_t>(std::abs(s)));
    EXPECT_NEAR(peak, 16384, 2000);
}

TEST_F(audio_decoder_files, corrupt_ogg_raises_loading_error_naming_the_file)
{
    auto ogg = zvl::test::ogg_vorbis_file(zvl::test::sine(440, 0.2, 1, 22050), 1, 22050);
    const std::vector<std::vector<std::uint8_t>> corrupt = {
        {},
        std::vector<std::uint8_t>(ogg.begin(), ogg.begin() + 40),
        std::vector<std::uint8_t>(200, 0x4F),
    };
    for (const auto& bytes : corrupt) {
        const std::string path = file("bad.ogg", bytes);
        try {
            zvl::audio_decoder().decode(path);
            ADD_FAILURE() << "no error for " << bytes.size() << " bytes";
        } catch (const zvl::resource_loading_error& e) {
            EXPECT_EQ(std::string(e.what()), "Failed to decode ogg/vorbis file. For: " + path);
            EXPECT_EQ(e.resource_name, path);
        }
    }
}

} // namespace
