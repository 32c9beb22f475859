#include "zvl/audio_player/audio_mixer.hpp"

#include "zvl/audio_player/audio_decoder.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include <emmintrin.h>

namespace zvl {

namespace {

struct play_state {
    std::uint64_t position = 0; // index into the interleaved samples
    float start_ms = 0.0f;      // on the capture's time line
    bool looped = false;
};

// The sample index of a time into a sound, rounded down to a whole frame so
// that a cut never shifts the channels.
std::size_t sample_index(double offset_ms, const audio_samples& sound)
{
    const double frames = std::floor(offset_ms * sound.sample_rate / 1000.0);
    if (!(frames > 0.0))
        return 0;
    const double samples = frames * sound.channels;
    return samples >= static_cast<double>(sound.buffer.size()) ? sound.buffer.size()
                                                               : static_cast<std::size_t>(samples);
}

void cut(audio_samples& sound, double start_offset, double end_offset)
{
    std::size_t e = end_offset == 0.0 ? sound.buffer.size() : sample_index(end_offset, sound);
    e = std::min(e, sound.buffer.size());
    const std::size_t s = std::min(sample_index(start_offset, sound), e);
    sound.buffer.erase(sound.buffer.begin() + static_cast<std::ptrdiff_t>(e), sound.buffer.end());
    sound.buffer.erase(sound.buffer.begin(), sound.buffer.begin() + static_cast<std::ptrdiff_t>(s));
}

// Base frames handled together: each sounding track runs over a block at
// a time, so its state stays in registers and the block in cache. Every
// frame still receives the tracks' contributions in the same order as a
// frame-by-frame mix, so the sums are the same floats.
constexpr std::size_t block_frames = 1024;

// Frames whose source positions are worked out together before any sample is
// summed: the time-to-position conversions then run back to back instead of
// between the loads and divisions of each frame.
constexpr std::size_t run_frames = 64;

// A left/right pair of samples as 32-bit integers in lanes 0 and 1.
__m128i widened_pair(const std::int16_t* at)
{
    std::int32_t pair;
    std::memcpy(&pair, at, sizeof pair);
    const __m128i packed = _mm_cvtsi32_si128(pair);
    return _mm_srai_epi32(_mm_unpacklo_epi16(packed, packed), 16);
}

// The stereo-into-stereo step of add_track for frames [b, count) as long as
// each frame advances by at most two source frames and reads no sample past
// the track's end, so neither wrap nor bounds checks are needed per frame.
// Gives the same floats as the general step (the same integer sums, the same
// multiply then divide, added in the same order); returns the first frame it
// left to the general step.
std::size_t add_stereo_run(const std::int16_t* samples, std::uint64_t n, float rate, float start,
                           std::uint64_t& position, const float* times, std::size_t b, std::size_t count, float* frames,
                           float volume)
{
    const __m128 volumes = _mm_set1_ps(volume);
    std::uint64_t targets[run_frames];
    std::uint64_t at_position = position;
    while (b < count) {
        const std::size_t run = std::min(run_frames, count - b);
        const float* run_times = times + b;
        for (std::size_t j = 0; j < run; ++j) {
            const auto elapsed = static_cast<std::int64_t>((run_times[j] - start) * rate + 100.0f);
            const std::int64_t target_frames = elapsed / 1000;
            targets[j] = target_frames > 0 ? 2 * static_cast<std::uint64_t>(target_frames) : 0;
        }
        float* frame = frames + 2 * b;
        std::size_t j = 0;
        for (; j < run; ++j) {
            const std::uint64_t g = targets[j];
            const std::uint64_t step = g - at_position;
            // Unsigned, so a target behind the position also stops the run.
            if (step > 4 || at_position + 5 >= n)
                break;
            // Both channels in one register: lanes 0 and 1 are left and
            // right, each lane's arithmetic that of the scalar step.
            const std::int16_t* at = samples + at_position;
            const __m128i second = _mm_set1_epi32(step >= 2 ? -1 : 0);
            const __m128i third = _mm_set1_epi32(step >= 4 ? -1 : 0);
            const __m128i sum =
                _mm_add_epi32(_mm_add_epi32(widened_pair(at), _mm_and_si128(widened_pair(at + 2), second)),
                              _mm_and_si128(widened_pair(at + 4), third));
            const __m128 h = _mm_set1_ps(static_cast<float>(step / 2 + 1));
            const __m128 added = _mm_div_ps(_mm_mul_ps(_mm_cvtepi32_ps(sum), volumes), h);
            float* out = frame + 2 * j;
            // 64-bit moves through the vector types, which may alias floats.
            const __m128 before = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(out)));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_castps_si128(_mm_add_ps(before, added)));
            at_position = g;
        }
        b += j;
        if (j < run)
            break;
    }
    position = at_position;
    return b;
}

// Adds one track to the block's frames [0, count); returns the index of the
// frame at which a plain track finished, or count. `K` is the track's
// channel count when fixed at compile time, 0 otherwise.
template <std::uint64_t K>
std::size_t add_track(const audio_samples& track, play_state& state, const float* times, std::size_t count,
                      float* frames, std::size_t channels, float volume)
{
    const std::uint64_t k = K != 0 ? K : static_cast<std::uint64_t>(track.channels);
    const std::uint64_t n = track.buffer.size();
    const std::int16_t* samples = track.buffer.data();
    const auto rate = static_cast<float>(track.sample_rate);
    // A mono sound goes into every base channel alike; wider ones map
    // channel c to base channel c.
    const std::uint64_t summed = k == 1 ? 1 : std::min<std::uint64_t>(k, channels);
    float start = state.start_ms;
    std::uint64_t position = state.position;
    std::size_t b = 0;
    for (; b < count; ++b) {
        if constexpr (K == 2) {
            if (channels == 2) {
                b = add_stereo_run(samples, n, rate, start, position, times, b, count, frames, volume);
                if (b == count)
                    break;
            }
        }
        const float t = times[b];
        const auto elapsed = static_cast<std::int64_t>((t - start) * rate + 100.0f);
        const std::int64_t target_frames = elapsed / 1000;
        const std::uint64_t g = target_frames > 0 ? k * static_cast<std::uint64_t>(target_frames) : 0;
        if (g >= position) {
            const std::uint64_t terms = (g - position) / k + 1;
            const auto h = static_cast<float>(terms);
            float* frame = frames + b * channels;
            for (std::uint64_t c = 0; c < summed; ++c) {
                std::int64_t sum = 0;
                if (terms <= 3 && position + 2 * k + c < n) {
                    // The usual step of one to three frames, without branches
                    // the resampling ratio would make unpredictable.
                    const std::int16_t* at = samples + position + c;
                    sum = at[0] + (terms > 1 ? at[k] : 0) + (terms > 2 ? at[2 * k] : 0);
                } else if (g + c < n) {
                    for (std::uint64_t offset = position; offset <= g; offset += k)
                        sum += samples[c + offset];
                } else {
                    for (std::uint64_t offset = position; offset <= g; offset += k) {
                        std::uint64_t index = c + offset;
                        if (index >= n) {
                            if (!state.looped)
                                break;
                            index %= n;
                        }
                        sum += samples[index];
                    }
                }
                const float added = static_cast<float>(sum) * volume / h;
                if (k == 1) {
                    for (std::size_t all = 0; all < channels; ++all)
                        frame[all] += added;
                } else {
                    frame[c] += added;
                }
            }
        }
        position = g;
        if (g < n)
            continue;
        if (!state.looped)
            break;
        position = g % n;
        // The time of the wrapped position, counted in frames.
        start = t - static_cast<float>(position / k * 1000) / rate;
    }
    state.start_ms = start;
    state.position = position;
    return b;
}

} // namespace

audio_mixer::audio_mixer() : logged_object("audio_mixer") {}

void audio_mixer::mix(audio_samples& base, std::span<const audio_capture_event> events, float volume)
{
    const std::int32_t base_channels = base.channels;
    const std::int32_t base_rate = base.sample_rate;
    log_debug(tag(), "base track info %d %d %lu", base_channels, base_rate,
              static_cast<unsigned long>(base.buffer.size()));
    if (base_channels <= 0 || base_rate <= 0)
        return;
    const auto channels = static_cast<std::size_t>(base_channels);
    const std::size_t frames = base.buffer.size() / channels;

    // Per file: its decoded track while it sounds, and its play state from
    // its first start to its stop (a pause keeps the state).
    struct sound {
        bool sounding = false;
        audio_samples track;
        play_state state;
    };
    std::unordered_map<std::string, sound> sounds;
    // The sounding entries, rebuilt only when an event or a finished sound
    // changes them (map nodes do not move).
    std::vector<std::pair<const std::string*, sound*>> sounding;
    auto collect = [&] {
        sounding.clear();
        for (auto& [file, entry] : sounds)
            if (entry.sounding)
                sounding.emplace_back(&file, &entry);
    };

    auto consume = [&](const audio_capture_event& e, float t) {
        if (e.is_start) {
            log_debug(tag(), "%s start %d %f", e.file.c_str(), e.looped ? 1 : 0, static_cast<double>(t));
            std::optional<audio_samples> decoded;
            try {
                audio_decoder decoder;
                decoded = decoder.decode(e.file);
            } catch (const std::exception&) {
                return;
            }
            if (!decoded || decoded->buffer.empty() || decoded->channels <= 0 || decoded->sample_rate <= 0)
                return;
            log_debug(tag(), "track info %d %d %lu", decoded->channels, decoded->sample_rate,
                      static_cast<unsigned long>(decoded->buffer.size()));
            if (e.start_offset != 0.0 || e.end_offset != 0.0)
                cut(*decoded, e.start_offset, e.end_offset);
            auto& entry = sounds[e.file];
            entry.sounding = true;
            entry.track = std::move(*decoded);
            entry.state.looped = e.looped;
            entry.state.start_ms = t;
            return;
        }
        log_debug(tag(), "%s stop/pause %d %f", e.file.c_str(), e.end_offset == 0.0 ? 1 : 0, static_cast<double>(t));
        auto found = sounds.find(e.file);
        if (found == sounds.end())
            return;
        if (e.end_offset == 0.0) {
            sounds.erase(found);
            return;
        }
        found->second.sounding = false;
        found->second.track = {};
    };

    std::vector<float> times(block_frames);
    std::vector<float> frames_buffer(block_frames * channels);
    std::size_t next_event = 0;
    const auto time_of = [base_rate](std::size_t i) {
        return static_cast<float>(static_cast<std::uint64_t>(i) * 1000) / static_cast<float>(base_rate);
    };
    std::size_t i = 0;
    while (i < frames) {
        if (sounding.empty() && next_event == events.size())
            break;
        const float t = time_of(i);
        if (next_event < events.size() && t >= static_cast<float>(events[next_event].time_ms)) {
            while (next_event < events.size() && t >= static_cast<float>(events[next_event].time_ms))
                consume(events[next_event++], t);
            collect();
        }

        // The block ends before the frame that consumes the next event.
        std::size_t end = std::min(frames, i + block_frames);
        std::size_t count = 0;
        for (; i + count < end; ++count) {
            const float frame_time = time_of(i + count);
            if (count > 0 && next_event < events.size() && frame_time >= static_cast<float>(events[next_event].time_ms))
                break;
            times[count] = frame_time;
        }
        if (sounding.empty()) {
            i += count;
            continue;
        }

        std::int16_t* out = base.buffer.data() + i * channels;
        for (std::size_t v = 0; v < count * channels; ++v)
            frames_buffer[v] = static_cast<float>(out[v]);

        // A frame-by-frame mix stops when nothing sounds and nothing is left
        // to start; frames after that stay as they are.
        std::size_t touched = 0;
        bool finished = false;
        for (auto [file, entry] : sounding) {
            std::size_t done;
            switch (entry->track.channels) {
            case 1:
                done = add_track<1>(entry->track, entry->state, times.data(), count, frames_buffer.data(), channels,
                                    volume);
                break;
            case 2:
                done = add_track<2>(entry->track, entry->state, times.data(), count, frames_buffer.data(), channels,
                                    volume);
                break;
            default:
                done = add_track<0>(entry->track, entry->state, times.data(), count, frames_buffer.data(), channels,
                                    volume);
                break;
            }
            if (done < count) {
                log_debug(tag(), "%s finished %f", file->c_str(), static_cast<double>(times[done]));
                sounds.erase(sounds.find(*file));
                finished = true;
                touched = std::max(touched, done + 1);
            } else {
                touched = count;
            }
        }
        if (finished)
            collect();

        for (std::size_t v = 0; v < touched * channels; ++v)
            out[v] = static_cast<std::int16_t>(std::clamp(frames_buffer[v], -32768.0f, 32767.0f));
        i += count;
    }
}

} // namespace zvl
