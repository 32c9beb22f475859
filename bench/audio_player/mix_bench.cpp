// Rendering captured effect sounds: a minute of four looped stereo 44.1 kHz
// tracks mixed into a 32 kHz base, against a float multiply-add over the
// same samples; and a minute of stereo through the WAV writer into memory,
// against a copy of its bytes into fresh memory.
#include "zvl/audio_player/audio_mixer.hpp"
#include "zvl/audio_player/wav_io/wav.hpp"
#include "zvl/test_support/sound_files.hpp"
#include "zvl/utils/resource_manager.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr double mix_seconds = 60;
constexpr int track_count = 4;
// At 2 s per loop, a 60 s mix runs through each track 30 times.
constexpr double loop_seconds = 2;
constexpr int track_rate = 44100;
constexpr int base_rate = 32000;

std::vector<std::int16_t> loop_samples(int which)
{
    // The tracks get 220, 440, 660 and 880 Hz; the + 1 keeps track 0 from being a 0 Hz tone. Each
    // pitch completes whole cycles in 2 s (220 Hz makes 440), so a loop's end meets its start
    // without a jump.
    const auto tone = zvl::test::sine(220.0 * (which + 1), loop_seconds, 2, track_rate);
    std::vector<std::int16_t> pcm(tone.size());
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<std::int16_t>(tone[i] * 32767);
    return pcm;
}

// The loops as files the mixer decodes (a small part of the work: two
// seconds each), reachable by absolute path.
struct loop_files {
    loop_files()
    {
        // The process id in the name keeps two runs at the same time from writing to, or removing,
        // each other's files.
        folder = std::filesystem::temp_directory_path() / ("zvl_mix_bench_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        resources.add_url_scheme_handler("file");
        resources.add_resource_path("file:///");
        for (int i = 0; i < track_count; ++i) {
            samples.push_back(loop_samples(i));
            const auto bytes = zvl::test::pcm16_wav(samples.back(), 2, track_rate);
            const auto path = folder / ("loop" + std::to_string(i) + ".wav");
            // The stream is a temporary, so it is flushed and closed at the end of this statement,
            // before a mixer can open the file.
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            events.push_back({path.string(), true, true, 0, 0, 0});
        }
    }
    ~loop_files() { std::filesystem::remove_all(folder); }

    std::filesystem::path folder;
    zvl::resource_manager resources;
    std::vector<std::vector<std::int16_t>> samples;
    std::vector<zvl::audio_capture_event> events;
};

void BM_audio_mixer_four_looped_tracks(benchmark::State& state)
{
    // Declared outside the loop because the destructor deletes the folder: the files have to exist
    // for as long as any iteration mixes them.
    loop_files files;
    zvl::audio_samples base;
    base.channels = 2;
    base.sample_rate = base_rate;
    for (auto _ : state) {
        // The mix is written into base itself, so each iteration has to start from silence or it
        // would add to the previous result. Refilling the 60 * 32000 * 2 = 3,840,000 values is not
        // part of mixing and is kept off the clock.
        state.PauseTiming();
        base.buffer.assign(static_cast<std::size_t>(mix_seconds * base_rate) * 2, 0);
        state.ResumeTiming();
        // A new mixer per iteration carries nothing over from the last one, so its set-up and the
        // reading of the loop files are timed too.
        zvl::audio_mixer mixer;
        mixer.mix(base, files.events, 1.0f);
        benchmark::DoNotOptimize(base.buffer.data());
    }
}
BENCHMARK(BM_audio_mixer_four_looped_tracks)->Unit(benchmark::kMillisecond);

void BM_reference_multiply_add_same_samples(benchmark::State& state)
{
    std::vector<std::vector<std::int16_t>> loops;
    for (int i = 0; i < track_count; ++i)
        loops.push_back(loop_samples(i));
    // Counted at the tracks' own rate, not the base's: 60 * 44100 * 2 = 5,292,000 values per
    // track.
    const std::size_t per_track = static_cast<std::size_t>(mix_seconds * track_rate) * 2;
    // The accumulator is one loop long, 176,400 values, and every pass adds into it again. The
    // sums are therefore not a minute of mixed sound, only the same number of multiply-adds.
    // Sizing it from loops[0] is enough because all loops share one duration and rate.
    std::vector<float> sums(loops[0].size());
    const float volume = 1.0f;
    for (auto _ : state) {
        std::fill(sums.begin(), sums.end(), 0.0f);
        for (const auto& loop : loops) {
            for (std::size_t done = 0; done < per_track; done += loop.size()) {
                // The min cuts the last pass short if the total is not a multiple of the loop
                // length. With the present constants 30 passes fit exactly.
                const std::size_t n = std::min(loop.size(), per_track - done);
                for (std::size_t j = 0; j < n; ++j)
                    sums[j] += static_cast<float>(loop[j]) * volume;
            }
        }
        benchmark::DoNotOptimize(sums.data());
    }
}
BENCHMARK(BM_reference_multiply_add_same_samples)->Unit(benchmark::kMillisecond);

const std::vector<std::uint8_t>& minute_of_stereo()
{
    static const std::vector<std::uint8_t> bytes = [] {
        // 60 s * 32000 frames * 2 channels * 2 bytes = 7,680,000 bytes.
        std::vector<std::uint8_t> b(static_cast<std::size_t>(mix_seconds * base_rate) * 2 * 2);
        for (std::size_t i = 0; i < b.size(); ++i)
            b[i] = static_cast<std::uint8_t>(i * 31);
        return b;
    }();
    return bytes;
}

void BM_wav_writer_minute_into_memory(benchmark::State& state)
{
    const auto& pcm = minute_of_stereo();
    for (auto _ : state) {
        // The writer reports its block through the addresses of these two locals, so they have to
        // outlive it. The block then belongs to this loop, which frees it on every pass.
        void* data = nullptr;
        std::size_t size = 0;
        zvl::wav_io::wav w;
        w.memory = {&data, &size, 0, 0, 0};
        // The length is given in 16-bit samples over both channels, 7,680,000 / 2 = 3,840,000, not
        // in stereo frames. The callbacks get a pointer into w, so w must stay where it is until
        // uninit.
        zvl::wav_io::init_write(&w, {zvl::wav_io::container::riff, zvl::wav_io::format_tag::pcm, 2, base_rate, 16},
                                pcm.size() / 2, true, zvl::wav_io::memory_write, zvl::wav_io::memory_seek, &w.memory);
        zvl::wav_io::write_raw(w, pcm.data(), pcm.size());
        // The writer is closed before data is used and freed, since w.memory refers to that block
        // until then.
        zvl::wav_io::uninit(w);
        benchmark::DoNotOptimize(data);
        std::free(data);
    }
}
BENCHMARK(BM_wav_writer_minute_into_memory)->Unit(benchmark::kMillisecond);

void BM_reference_memcpy_into_fresh_memory(benchmark::State& state)
{
    const auto& pcm = minute_of_stereo();
    for (auto _ : state) {
        // Allocating inside the loop makes the reference pay for new memory as the writer does.
        // The extra 44 bytes are the size of a plain PCM WAV header; only the samples are copied.
        void* data = std::malloc(pcm.size() + 44);
        std::memcpy(data, pcm.data(), pcm.size());
        benchmark::DoNotOptimize(data);
        std::free(data);
    }
}
BENCHMARK(BM_reference_memcpy_into_fresh_memory)->Unit(benchmark::kMillisecond);

} // namespace
