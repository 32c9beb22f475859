// Decoding speed of a minute of stereo sound, as a multiple of real time
// ("x_realtime"), against the reference Ogg Vorbis decoder and a plain copy
// of the PCM bytes.
#include "zvl/audio_player/audio_decoder.hpp"
#include "zvl/test_support/sound_files.hpp"

#include <benchmark/benchmark.h>
#include <vorbis/vorbisfile.h>

#include <cstring>

namespace {

// This length feeds both the generated tone and the x_realtime counter, so changing it here keeps
// the two in step.
constexpr double sound_seconds = 60;
constexpr int channels = 2;
constexpr int sample_rate = 44100;

const std::vector<float>& tone()
{
    // The static is filled on the first call. Each benchmark fetches its bytes before its loop, so
    // synthesis and encoding stay out of the measured time.
    static const auto samples = zvl::test::sine(440, sound_seconds, channels, sample_rate);
    return samples;
}

const std::vector<std::uint8_t>& ogg_file()
{
    static const auto bytes = zvl::test::ogg_vorbis_file(tone(), channels, sample_rate);
    return bytes;
}

const std::vector<std::uint8_t>& wav_file()
{
    static const auto bytes = [] {
        // Full scale is 32767 and the cast truncates toward zero: 0.5 gives 16383.5, stored as
        // 16383.
        std::vector<std::int16_t> pcm(tone().size());
        for (std::size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = static_cast<std::int16_t>(tone()[i] * 32767);
        return zvl::test::pcm16_wav(pcm, channels, sample_rate);
    }();
    return bytes;
}

void report_realtime(benchmark::State& state)
{
    // The library multiplies this value by the iteration count and divides by the elapsed time: 60
    // s of sound decoded in 0.1 s per iteration reads as 600.
    state.counters["x_realtime"] = benchmark::Counter(sound_seconds, benchmark::Counter::kIsIterationInvariantRate);
}

void ogg_audio_decoder(benchmark::State& state)
{
    const auto& bytes = ogg_file();
    for (auto _ : state)
        benchmark::DoNotOptimize(zvl::audio_decoder::decode_ogg(bytes, "bench.ogg"));
    report_realtime(state);
}
BENCHMARK(ogg_audio_decoder)->Unit(benchmark::kMillisecond);

void ogg_libvorbisfile(benchmark::State& state)
{
    const auto& bytes = ogg_file();
    for (auto _ : state) {
        zvl::test::vorbisfile_memory_source source{&bytes};
        OggVorbis_File file;
        // Only the read callback is given. Without seek and tell, vorbisfile treats the source as
        // a forward-only stream, and without close it leaves the source to its owner.
        const ov_callbacks callbacks{zvl::test::vorbisfile_memory_read, nullptr, nullptr, nullptr};
        if (ov_open_callbacks(&source, &file, nullptr, 0, callbacks) != 0) {
            state.SkipWithError("libvorbisfile cannot open the file");
            return;
        }
        std::vector<std::int16_t> out;
        char buffer[8192];
        int section = 0;
        long got;
        // The arguments ask for little-endian, 2-byte, signed samples. The result counts bytes,
        // not samples, hence the end pointer at buffer + got: a full 8192 bytes append 4096
        // values, or 2048 stereo frames.
        while ((got = ov_read(&file, buffer, sizeof buffer, 0, 2, 1, &section)) > 0)
            out.insert(out.end(), reinterpret_cast<std::int16_t*>(buffer),
                       reinterpret_cast<std::int16_t*>(buffer + got));
        // The decoder state belongs to this iteration's file object, so it is freed here, inside
        // the measured time.
        ov_clear(&file);
        benchmark::DoNotOptimize(out.data());
    }
    report_realtime(state);
}
BENCHMARK(ogg_libvorbisfile)->Unit(benchmark::kMillisecond);

void wav_audio_decoder(benchmark::State& state)
{
    const auto& bytes = wav_file();
    for (auto _ : state)
        benchmark::DoNotOptimize(zvl::audio_decoder::decode_wav(bytes));
    report_realtime(state);
}
BENCHMARK(wav_audio_decoder)->Unit(benchmark::kMillisecond);

void wav_plain_copy(benchmark::State& state)
{
    const auto& bytes = wav_file();
    constexpr std::size_t header_bytes = 44;
    for (auto _ : state) {
        // The vector zeroes its storage before the copy overwrites it, so this floor includes an
        // allocation and a clearing pass. A minute of stereo at 44100 Hz is 5,292,000 samples.
        std::vector<std::int16_t> out((bytes.size() - header_bytes) / 2);
        std::memcpy(out.data(), bytes.data() + header_bytes, out.size() * 2);
        benchmark::DoNotOptimize(out.data());
    }
    report_realtime(state);
}
BENCHMARK(wav_plain_copy)->Unit(benchmark::kMillisecond);

} // namespace
