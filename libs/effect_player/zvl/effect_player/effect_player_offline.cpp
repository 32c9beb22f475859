/*
 * Runs the player on video frames and still images instead of the live camera, and writes captured
 * sound to a WAV file. Starting video moves m_processing_mode from 1 to 0 and restarts the engine;
 * each frame is then pushed through the recognizer in several passes, drawn into a memory buffer
 * and converted to the wanted pixel order; stopping brings realtime back. A still image goes
 * through the same start, process, draw and stop in one call. m_mutex guards the effects and is
 * released whenever the code waits for the recognizer, whose callbacks need it.
 */
#include "zvl/effect_player/effect_player.hpp"
#include "zvl/effect_player/internal/effect/effect_manager.hpp"
#include "zvl/effect_player/internal/effect_player_errors.hpp"

#include <zvl/audio_player/audio_mixer.hpp>
#include <zvl/audio_player/wav_io/wav.hpp>
#include <zvl/recognizer/light_pass_features.hpp>
#include <zvl/types/event_pool.hpp>
#include <zvl/types/frame_results.hpp>
#include <zvl/types/image_factories.hpp>
#include <zvl/types/zor_recognition_result.hpp>
#include <zvl/utils/errors.hpp>
#include <zvl/utils/file_writing.hpp>
#include <libyuv/planar_functions.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace zvl {

namespace errors = effect_player_errors;

namespace {

// Used when the caller gives no pass count: one pass with the light feature set, then two with the
// full one.
constexpr std::int32_t default_passes = 3;
// A still image has no earlier frames to build on, so it gets two more light passes than the
// default.
constexpr std::int32_t image_passes = 5;
// Captured sound is mixed as 16-bit stereo at 32 kHz: 64 samples (both
// channels counted) per millisecond.
constexpr std::int32_t capture_rate = 32000;
constexpr std::int32_t capture_channels = 2;
// 32 * 2 = 64 samples of two bytes are 128 bytes per millisecond, which puts the longest capture
// at 33554431 ms, a little over nine hours.
constexpr std::int64_t samples_per_ms = capture_rate / 1000 * capture_channels;
constexpr std::uint32_t wav_header_bytes = 44;
// The largest duration whose samples fit a RIFF file's 32-bit sizes.
constexpr std::int64_t longest_capture_ms =
    (std::int64_t{std::numeric_limits<std::uint32_t>::max()} - wav_header_bytes) / (samples_per_ms * 2);
constexpr const char* no_processed_frame = "No processed frame from the recognizer";
constexpr const char* unexpected_format = "Unexpected pixel format value: ";
constexpr const char* zero_size = "Image can not be zero size";
constexpr const char* short_image_data = "Image data is smaller than its size";
constexpr const char* cannot_write = "The file cannot be written: ";
constexpr const char* bad_duration = "The captured audio duration is negative or too long: ";

// Checked before any table is indexed with it, negative values included.
std::uint32_t bytes_per_pixel(interfaces::pixel_format format)
{
    // Without a default label, a number outside the enum passes the switch and reaches the throw.
    // Several callers use the function for that check alone and ignore the result.
    switch (format) {
    case interfaces::pixel_format::rgb:
    case interfaces::pixel_format::bgr:
        return 3;
    case interfaces::pixel_format::rgba:
    case interfaces::pixel_format::bgra:
    case interfaces::pixel_format::argb:
        return 4;
    }
    throw std::invalid_argument(unexpected_format + std::to_string(static_cast<std::int32_t>(format)));
}

// The trailing parentheses zero the array, so bytes the effect does not write are 0. The deleter
// must stay delete[] to match the allocation.
data_t zeroed_buffer(std::size_t bytes)
{
    return data_t(
        new std::uint8_t[bytes](), [](std::uint8_t* p) { delete[] p; }, bytes);
}

std::size_t buffer_bytes(interfaces::pixel_format format, std::uint32_t width, std::uint32_t height)
{
    // The size_t comes first so that the whole product is computed in that type and not in 32
    // bits. For rgba at 1920 x 1080 it is 8294400.
    return std::size_t{bytes_per_pixel(format)} * width * height;
}

bool is_quarter_turn(camera_orientation orientation)
{
    return orientation == camera_orientation::deg_90 || orientation == camera_orientation::deg_270;
}

// The reference points into the frame's own event, so the frame must keep that event for as long
// as the reference is used.
const full_image_t& camera_image_of(const frame_data& frame)
{
    const auto* image = frame.find_event<full_image_t>();
    if (!image)
        raise_assert<std::logic_error>(errors::player_unit, errors::no_frame_image_line, errors::no_frame_image,
                                       errors::no_frame_image_condition);
    return *image;
}

enum class pixel_move { none, swap_0_2, first_to_end, last_to_front, reverse };

// How the pixels the effect wrote in `written` become `wanted`.
pixel_move conversion(interfaces::pixel_format written, interfaces::pixel_format wanted)
{
    using pf = interfaces::pixel_format;
    // Equal formats are accepted before any check, so the limits below apply to real conversions
    // alone.
    if (written == wanted)
        return pixel_move::none;
    // The moves permute four bytes within a pixel, so a three-byte format cannot be a target.
    if (wanted != pf::rgba && wanted != pf::bgra && wanted != pf::argb)
        raise<std::invalid_argument>(errors::player_unit, errors::unsupported_output_line, errors::unsupported_output);
    // Equal pairs are gone by now, so each case has two targets left. From bgra to argb, for
    // example, the bytes B G R A become A R G B, a plain reversal.
    switch (written) {
    case pf::rgba:
        return wanted == pf::bgra ? pixel_move::swap_0_2 : pixel_move::last_to_front;
    case pf::bgra:
        return wanted == pf::rgba ? pixel_move::swap_0_2 : pixel_move::reverse;
    case pf::argb:
        return wanted == pf::rgba ? pixel_move::first_to_end : pixel_move::reverse;
    default:
        break;
    }
    raise<std::invalid_argument>(errors::player_unit, errors::unsupported_internal_line, errors::unsupported_internal);
}

// Reorders the bytes of four-byte pixels in place. A remainder of fewer than four bytes is left as
// it is.
void rearrange(std::uint8_t* p, std::size_t bytes, pixel_move move)
{
    // Byte order per pixel after the move: out[i] = in[order[i]].
    static constexpr std::uint8_t swap_0_2[4] = {2, 1, 0, 3};
    static constexpr std::uint8_t first_to_end[4] = {1, 2, 3, 0};
    static constexpr std::uint8_t last_to_front[4] = {3, 0, 1, 2};
    static constexpr std::uint8_t reverse[4] = {3, 2, 1, 0};
    const std::uint8_t* order = nullptr;
    switch (move) {
    case pixel_move::none:
        return;
    case pixel_move::swap_0_2:
        order = swap_0_2;
        break;
    case pixel_move::first_to_end:
        order = first_to_end;
        break;
    case pixel_move::last_to_front:
        order = last_to_front;
        break;
    case pixel_move::reverse:
        order = reverse;
        break;
    }
    // The shuffle works on four pixels at a time: the mask repeats the
    // order for each of them.
    std::uint8_t mask[16];
    // Each entry is the offset of its group of four plus the order within the pixel: for reverse,
    // entry 5 is 4 + order[1] = 6.
    for (int i = 0; i < 16; ++i)
        mask[i] = static_cast<std::uint8_t>(i / 4 * 4 + order[i % 4]);
    // Each chunk is read before it is written, so the shuffle runs in place.
    constexpr std::size_t chunk_pixels = std::size_t{1} << 24;
    // The pixels are handled as one long row, cut up because the width and stride are ints: a
    // chunk of 16777216 pixels has a stride of 67108864 bytes. 20000000 pixels take two rounds,
    // the second with 3222784.
    for (std::size_t pixels = bytes / 4; pixels != 0;) {
        const auto n = std::min(pixels, chunk_pixels);
        const int width = static_cast<int>(n);
        libyuv::ARGBShuffle(p, width * 4, p, width * 4, mask, width, 1);
        p += n * 4;
        pixels -= n;
    }
}

// Restores the full feature set on every exit of a processed frame, so a
// pass that throws does not leave the light set for the next frame.
class full_set_guard {
public:
    full_set_guard(recognizer::impl& engine, std::set<unsigned long> full) : m_engine(engine), m_full(std::move(full))
    {}
    ~full_set_guard()
    {
        try {
            restore();
        } catch (...) {
            // Already leaving with an error, or the set was applied before.
        }
    }
    // Does nothing when the full set is already active. The normal path calls it directly, so a
    // failure there reaches the caller, while the destructor swallows one.
    void restore()
    {
        if (m_engine.active_features() != m_full)
            m_engine.set_features(m_full);
    }
    const std::set<unsigned long>& full() const { return m_full; }

private:
    // A reference, so the engine must outlive the guard.
    recognizer::impl& m_engine;
    std::set<unsigned long> m_full;
};

} // namespace

// Switches from realtime to video mode: claims the mode, stops the engine, gives the effect the
// video's size and starts the engine again. An error after the claim leaves the mode at 0;
// process_image_internal undoes that for still images.
void effect_player::start_video_processing(std::int32_t width, std::int32_t height, camera_orientation orientation,
                                           bool audio, bool offline)
{
    std::int32_t realtime = 1;
    // The exchange is atomic, so of two simultaneous starts one wins and the other gets the error.
    if (!m_processing_mode.compare_exchange_strong(realtime, 0))
        raise<std::logic_error>(errors::player_unit, errors::video_already_started_line, errors::video_already_started);
    auto& engine = m_recognizer.engine();
    std::unique_lock lock(m_mutex);
    m_effect_manager->update(true);
    auto current = m_effect_manager->current_context();
    if (!current)
        raise_runtime_error(tag().name(), errors::player_unit, errors::start_without_effect_line,
                            errors::start_without_effect);
    // Tasks already queued run before the sizes change and before the lock is given up.
    current->run_render_tasks();
    // A realtime chain still in flight hands its frame to the frame-data
    // listeners, which take the lock: the stop waits for it without.
    lock.unlock();
    engine.stop();
    lock.lock();
    // The effect may have changed while the lock was released.
    current = m_effect_manager->current_context();
    if (!current)
        raise_runtime_error(tag().name(), errors::player_unit, errors::start_without_effect_line,
                            errors::start_without_effect);
    // The output is upright: a 1280 x 720 image turned by 90 degrees is rendered as 720 x 1280.
    if (is_quarter_turn(orientation))
        std::swap(width, height);
    // Zero stands for no frame drawn yet and makes the first draw update the video tracks.
    m_last_video_frame_timestamp = 0;
    // Kept because draw_video_frame_internal needs it to know how many bytes the effect rendered.
    m_video_output_size = size{width, height};
    m_video.pause();
    current->set_frame_time(audio ? 1 : std::numeric_limits<std::uint64_t>::max());
    if (audio)
        current->start_audio_capture(true, false);
    current->set_effect_size(width, height);
    current->surface_changed(width, height);
    // Set while the engine is stopped, so the first frame after the restart already runs in the
    // chosen mode.
    engine.set_offline_mode(offline);
    engine.set_state(recognizer_state::running);
}

void effect_player::stop_video_processing(bool audio)
{
    std::int32_t video = 0;
    if (!m_processing_mode.compare_exchange_strong(video, 1))
        raise<std::logic_error>(errors::player_unit, errors::stop_not_started_line, errors::video_not_started);
    leave_video_processing(audio);
}

// Brings the effect and the engine back to realtime. Both callers have already moved the mode from
// 0 to 1, so this runs once per start.
void effect_player::leave_video_processing(bool audio)
{
    auto& engine = m_recognizer.engine();
    std::unique_lock lock(m_mutex);
    if (auto current = m_effect_manager->current_context()) {
        current->run_render_tasks();
        // Released for the same reason as in start_video_processing: a chain in flight may need
        // the lock before the engine can stop.
        lock.unlock();
        engine.stop();
        lock.lock();
        // The effect may have changed while the lock was released.
        if (auto now = m_effect_manager->current_context()) {
            if (audio) {
                now->stop_audio_capture();
                now->set_frame_time(0);
            }
            // The start gave the effect the video's size; the manager still has the realtime
            // sizes, and they are put back here.
            size fx = m_effect_manager->effect_size();
            size surface = m_effect_manager->surface_size();
            now->set_effect_size(fx.width, fx.height);
            now->surface_changed(surface.width, surface.height);
        }
    }
    lock.unlock();
    // Also without an effect: realtime recognition and video playback come
    // back at once instead of waiting for a playback_play.
    engine.set_offline_mode(false);
    engine.set_state(recognizer_state::running);
    m_video.resume();
}

// Waits for the engine's next output and swaps nothing in on failure: it throws once the engine is
// idle or stopped and its buffer is empty. The caller must not hold m_mutex, since the frame-data
// listeners take it before the frame is handed over.
void effect_player::take_processed_frame(frame_data& result)
{
    auto& engine = m_recognizer.engine();
    std::uint64_t seen;
    {
        // Taken before the first pop, so a hand-over that happens during the pop shows up as a
        // changed counter and is not slept through.
        std::lock_guard lock(m_handover_mutex);
        seen = m_handovers;
    }
    for (;;) {
        // Read before the pop: a chain gives its slot back only after it
        // delivered, so idle then an empty buffer means nothing will come.
        const bool idle = engine.idle();
        const bool running = engine.state() == recognizer_state::running;
        // Tried even if the engine no longer runs, so a frame already in the buffer is still
        // returned.
        if (engine.pop_frame_data(result))
            return;
        // Uses the values read before the pop. Reading them afterwards could report idle for a
        // chain that delivered in between, and its frame would be lost.
        if (idle || !running)
            throw std::runtime_error(no_processed_frame);
        std::unique_lock lock(m_handover_mutex);
        if (m_handovers == seen) {
            // The hand-over wakes us; the timeout covers a chain that failed
            // and so delivered nothing.
            m_handover.wait_for(lock, std::chrono::milliseconds(1), [&] { return m_handovers != seen; });
        }
        if (m_handovers != seen) {
            // Delivered just after the callback: the output buffer gets it
            // next, without any waiting.
            seen = m_handovers;
            lock.unlock();
            std::this_thread::yield();
        }
    }
}

std::shared_ptr<interfaces::frame_data>
effect_player::process_video_frame(const std::shared_ptr<interfaces::frame_data>& input,
                                   std::optional<std::int32_t> passes)
{
    // An empty pointer is passed on as null, so a concurrent call or a missing start is reported
    // ahead of the missing image.
    frame_data* own = input ? &library_frame(input.get(), "effect_player::process_video_frame") : nullptr;
    return process_video_frame_internal(own, passes);
}

// Recognizes one image in up to the given number of passes and returns the result of the last one.
// Early passes use the light feature set, the last two the full one, and the count is cut short
// when no face turns up. Zero or fewer passes give a frame without results.
std::shared_ptr<frame_data> effect_player::process_video_frame_internal(frame_data* given,
                                                                        std::optional<std::int32_t> passes)
{
    // A second call is refused at once instead of queued, because both would take frames from the
    // same engine output.
    std::unique_lock processing(m_video_processing_mutex, std::try_to_lock);
    if (!processing.owns_lock())
        raise<std::logic_error>(errors::player_unit, errors::concurrent_processing_line, errors::concurrent_processing);
    if (m_processing_mode.load() == 1)
        raise<std::logic_error>(errors::player_unit, errors::process_not_started_line, errors::video_not_started);
    if (!given)
        raise_assert<std::logic_error>(errors::player_unit, errors::no_frame_image_line, errors::no_frame_image,
                                       errors::no_frame_image_condition);
    frame_data& input = *given;
    const full_image_t& input_image = camera_image_of(input);
    {
        // Held for the check alone. Keeping it during the passes would block the frame-data
        // listeners and with them the frame being waited for.
        std::lock_guard lock(m_mutex);
        if (!m_effect_manager->current_context())
            raise_runtime_error(tag().name(), errors::player_unit, errors::process_without_effect_line,
                                errors::process_without_effect);
    }

    // Must come before the guard records the active set, or an outdated set would be restored as
    // the full one.
    update_recognizer_features();
    auto& engine = m_recognizer.engine();
    full_set_guard full_set(engine, engine.active_features());
    std::set<unsigned long> light;
    const auto& excluded = light_pass_exclusions();
    std::ranges::copy_if(full_set.full(), std::inserter(light, light.end()),
                         [&](unsigned long id) { return !excluded.contains(id); });

    std::int32_t n = passes.value_or(default_passes);
    // With a single pass there is no room for a light one, so the full set stays active from the
    // start.
    if (n >= 2 && engine.active_features() != light)
        engine.set_features(light);

    frame_data result;
    if (n > 0) {
        auto parameters = m_feature_parameters.load();
        const auto* faces = input.find_event<external_faces_data>();
        // k is the number of passes without a face still allowed before the light phase is cut
        // short.
        std::int32_t k = 3;
        for (;;) {
            // Two passes are left, so the full set comes back here. The last pass finds it in
            // place.
            if (n == 2)
                full_set.restore();
            frame_data pass;
            {
                std::lock_guard lock(m_image_mutex);
                // Every pass gets its own number, under the lock refresh_activation_frame reads
                // the counter with.
                pass.frame_number = ++m_frame_counter;
            }
            // All passes carry the input's timestamp, so they count as the same moment.
            pass.timestamp = input.timestamp;
            pass.add_event(make_event<full_image_t>(input_image));
            if (faces)
                pass.add_event(make_event<external_faces_data>(*faces));
            if (parameters && !parameters->empty())
                pass.set_feature_parameters(*parameters);
            engine.push_frame_data(pass);
            frame_data taken;
            take_processed_frame(taken);
            result.swap(taken);

            bool settled_on_hand = false;
            if (const auto* tracked = result.find_event<zor_recognition_result>()) {
                // A detected face sets k back to 2, so the cut below waits for two faceless passes
                // in a row; otherwise k goes down by one.
                k = !tracked->faces.empty() && tracked->faces.front().detected != 0 ? 2 : k - 1;
            } else if (result.find_event<hand_skelet_result>()) {
                k = 2;
                settled_on_hand = true;
            } else {
                --k;
            }
            // With ten passes and no face, k reaches 0 after the third; n drops from 8 to 3 and
            // two full passes follow, five in all. With a face in every pass all ten run, eight
            // light and two full. If the light set equals the full one, further passes would add
            // no features, so the loop ends.
            if (!settled_on_hand && k == 0) {
                if (n < 3)
                    break;
                n = 3;
                if (engine.active_features() == full_set.full())
                    break;
            }
            // Compares the value before the decrement, so n counts this pass: at n = 1 it was the
            // last.
            if (n-- <= 1)
                break;
        }
    }
    full_set.restore();

    auto output = std::make_shared<frame_data>();
    output->swap(result);
    return output;
}

std::shared_ptr<interfaces::frame_data> effect_player::process_video_frame(const full_image_t& image,
                                                                           std::optional<std::int32_t> passes)
{
    frame_data frame;
    frame.add_event(make_event<full_image_t>(image));
    return process_video_frame_internal(&frame, passes);
}

// Draws into a new buffer. Its size comes from the unturned image sides, which is enough because a
// quarter turn swaps them without changing the area.
data_t effect_player::draw_video_frame(const std::shared_ptr<interfaces::frame_data>& frame,
                                       std::uint64_t timestamp_ns, interfaces::pixel_format format)
{
    if (!frame)
        raise_assert<std::logic_error>(errors::player_unit, errors::no_frame_image_line, errors::no_frame_image,
                                       errors::no_frame_image_condition);
    frame_data& own = library_frame(frame.get(), "effect_player::draw_video_frame");
    const auto image_format = camera_image_of(own).get_format();
    return draw_video_frame_internal(own, timestamp_ns, format,
                                     zeroed_buffer(buffer_bytes(format, image_format.width, image_format.height)));
}

data_t effect_player::draw_video_frame(const std::shared_ptr<interfaces::frame_data>& frame,
                                       std::uint64_t timestamp_ns, interfaces::pixel_format format, data_t buffer)
{
    // Repeats the checks of draw_video_frame_internal in the same order, format, then mode, then
    // image, so a call with several mistakes gets the same error with and without a frame.
    if (!frame) {
        bytes_per_pixel(format);
        if (m_processing_mode.load() == 1)
            raise<std::logic_error>(errors::player_unit, errors::draw_not_started_line, errors::video_not_started);
        raise_assert<std::logic_error>(errors::player_unit, errors::no_frame_image_line, errors::no_frame_image,
                                       errors::no_frame_image_condition);
    }
    return draw_video_frame_internal(library_frame(frame.get(), "effect_player::draw_video_frame"), timestamp_ns,
                                     format, std::move(buffer));
}

// Renders one processed frame into the buffer and returns it in the wanted pixel order. Format,
// mode and image are checked before the effect is touched.
data_t effect_player::draw_video_frame_internal(frame_data& frame, std::uint64_t timestamp_ns,
                                                interfaces::pixel_format format, data_t buffer)
{
    bytes_per_pixel(format);
    if (m_processing_mode.load() == 1)
        raise<std::logic_error>(errors::player_unit, errors::draw_not_started_line, errors::video_not_started);
    const auto image_format = camera_image_of(frame).get_format();
    auto width = static_cast<std::int32_t>(image_format.width);
    auto height = static_cast<std::int32_t>(image_format.height);
    if (is_quarter_turn(image_format.orientation))
        std::swap(width, height);

    // Declared outside the block so that the pixels can be rearranged after the lock is released.
    interfaces::pixel_format written;
    std::size_t written_bytes;
    {
        std::lock_guard lock(m_mutex);
        auto current = m_effect_manager->current_context();
        if (!current)
            raise_runtime_error(tag().name(), errors::player_unit, errors::draw_without_effect_line,
                                errors::draw_without_effect);
        current->run_render_tasks();
        // Tracks move on when the time differs by at least a microsecond: after 5000000 ns, a
        // frame at 5000900 leaves them alone and one at 5001000 updates them. An earlier timestamp
        // wraps to a huge unsigned difference and also updates.
        if (m_last_video_frame_timestamp == 0 || (timestamp_ns - m_last_video_frame_timestamp) / 1000 != 0)
            m_video.update_tracks(true);
        written = current->draw_video_frame(frame, width, height, buffer, timestamp_ns);
        m_last_video_frame_timestamp = timestamp_ns;
        // The effect renders at the start's size whatever this frame's size
        // is, and never past the buffer it grew.
        written_bytes = std::min(buffer.size, std::size_t(std::max(m_video_output_size.width, 0)) *
                                                  std::size_t(std::max(m_video_output_size.height, 0)) * 4);
    }
    // The effect chooses the format it writes; a conversion, with its own refusals, happens only
    // if that differs from the wanted one.
    if (written != format)
        rearrange(buffer.data, written_bytes, conversion(written, format));
    return buffer;
}

// Wraps one image in a complete video session. A missing image is refused before the session
// starts, so that error needs no undoing.
void effect_player::process_image_internal(frame_data& frame, interfaces::pixel_format format, data_t& buffer)
{
    const auto* image = frame.find_event<full_image_t>();
    if (!image)
        raise_assert<std::logic_error>(errors::player_unit, errors::no_input_image_line, errors::no_input_image,
                                       errors::no_input_image_condition);
    const auto image_format = image->get_format();
    try {
        start_video_processing(static_cast<std::int32_t>(image_format.width),
                               static_cast<std::int32_t>(image_format.height), image_format.orientation, false, true);
    } catch (const std::logic_error&) {
        // Already in video mode: nothing of ours to undo.
        throw;
    } catch (...) {
        // The start left video mode on without an effect; a still image
        // leaves the player as it found it.
        std::int32_t video = 0;
        // Undoes the start only if the mode is still 0; the exchange keeps the leave from running
        // twice.
        if (m_processing_mode.compare_exchange_strong(video, 1))
            leave_video_processing(false);
        throw;
    }
    try {
        auto processed = process_video_frame_internal(&frame, image_passes);
        buffer = draw_video_frame_internal(*processed, 0, format, std::move(buffer));
    } catch (...) {
        // Realtime has to come back before the error goes on to the caller, or the player would
        // stay in video mode.
        stop_video_processing(false);
        throw;
    }
    // Stands outside the try block, so an error from this stop does not lead to a second one.
    stop_video_processing(false);
}

data_t effect_player::process_image(const full_image_t& image, interfaces::pixel_format format)
{
    const auto image_format = image.get_format();
    // Allocated before the session starts, so a bad format or a failed allocation leaves the
    // player's mode alone.
    data_t buffer = zeroed_buffer(buffer_bytes(format, image_format.width, image_format.height));
    frame_data frame;
    frame.add_event(make_event<full_image_t>(image));
    process_image_internal(frame, format, buffer);
    return buffer;
}

data_t effect_player::process_image(const std::shared_ptr<interfaces::frame_data>& frame,
                                    interfaces::pixel_format format)
{
    // Called for its throw: a bad format is reported ahead of a missing frame.
    bytes_per_pixel(format);
    if (!frame)
        raise_assert<std::logic_error>(errors::player_unit, errors::no_frame_image_line, errors::no_frame_image,
                                       errors::no_frame_image_condition);
    frame_data& own = library_frame(frame.get(), "effect_player::process_image");
    const auto image_format = camera_image_of(own).get_format();
    data_t buffer = zeroed_buffer(buffer_bytes(format, image_format.width, image_format.height));
    process_image_internal(own, format, buffer);
    return buffer;
}

// Takes raw pixels and returns a vector, so the caller shares no memory with the player. Formats,
// sides and data length are checked in that order before anything is copied.
std::vector<std::uint8_t> effect_player::process_image(std::span<const std::uint8_t> pixels, std::int32_t width,
                                                       std::int32_t height, camera_orientation orientation,
                                                       bool require_mirroring, interfaces::pixel_format input,
                                                       interfaces::pixel_format output)
{
    const std::uint32_t input_bpp = bytes_per_pixel(input);
    bytes_per_pixel(output);
    if (pixels.empty() || width <= 0 || height <= 0)
        throw std::runtime_error(zero_size);
    image_format format(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), orientation,
                        require_mirroring);
    // Computed in 64 bits, since width times bytes per pixel can exceed an int.
    const std::int64_t row_bytes = std::int64_t{width} * input_bpp;
    // Refuses sides the image factories do not take before sizes are
    // multiplied.
    check_nonplanar_bpc8_geometry(format, input, row_bytes);
    // Dividing instead of multiplying avoids an overflow. For rgb at width 4 a row is 12 bytes, so
    // 100 bytes hold 8 full rows and a height of 9 is refused; surplus bytes are ignored.
    if (pixels.size() / static_cast<std::size_t>(row_bytes) < static_cast<std::size_t>(height))
        throw std::invalid_argument(short_image_data);

    const std::size_t image_bytes = static_cast<std::size_t>(row_bytes) * static_cast<std::size_t>(height);
    // The image takes over this copy and frees it through the callback, so it does not depend on
    // how long the caller's span lives.
    auto* copy = new std::uint8_t[image_bytes];
    std::memcpy(copy, pixels.data(), image_bytes);
    auto image = make_full_image_from_nonplanar_bpc8_no_copy(format, input, copy, static_cast<std::uint32_t>(row_bytes),
                                                             [copy] { delete[] copy; });

    data_t buffer = zeroed_buffer(buffer_bytes(output, format.width, format.height));
    frame_data frame;
    frame.add_event(make_event<full_image_t>(std::move(image)));
    process_image_internal(frame, output, buffer);
    const std::size_t result_bytes = buffer_bytes(output, format.width, format.height);
    // The drawing may have returned a buffer of another size, so the copy stops at the smaller of
    // that and the requested size.
    return std::vector<std::uint8_t>(buffer.data, buffer.data + std::min(result_bytes, buffer.size));
}

void effect_player::start_audio_capture(bool keep_sounds)
{
    std::lock_guard lock(m_mutex);
    if (auto current = m_effect_manager->current_context())
        current->start_audio_capture(true, keep_sounds);
}

void effect_player::stop_audio_capture()
{
    std::lock_guard lock(m_mutex);
    if (auto current = m_effect_manager->current_context())
        current->stop_audio_capture();
}

// Mixes the captured sounds into one silent track of the given length and writes it as a 16-bit
// stereo WAV. The lock is held just to fetch the events, so mixing and file access do not hold up
// drawing.
void effect_player::write_captured_audio(const std::string& path, std::int64_t duration_ms)
{
    if (duration_ms < 0 || duration_ms > longest_capture_ms)
        throw std::invalid_argument(bad_duration + std::to_string(duration_ms));
    std::vector<audio_capture_event> events;
    {
        std::lock_guard lock(m_mutex);
        if (auto current = m_effect_manager->current_context())
            events = current->get_captured_audio();
    }
    // A duration of 0 means up to the end of the last event. If that is a start at 1500 ms playing
    // offsets 200 to 700, the track is 2000 ms long. Without events it stays empty.
    if (duration_ms == 0 && !events.empty()) {
        const auto& last = events.back();
        double end = static_cast<double>(last.time_ms);
        if (last.is_start && last.end_offset != 0.0)
            end += last.end_offset - last.start_offset;
        // Written as a negation so that NaN is refused too. The check must precede the cast, which
        // is undefined for values an integer cannot hold.
        if (!(end >= 0.0) || end > static_cast<double>(longest_capture_ms))
            throw std::invalid_argument(bad_duration + std::to_string(end));
        duration_ms = static_cast<std::int64_t>(end);
    }

    audio_samples base;
    base.channels = capture_channels;
    base.sample_rate = capture_rate;
    // Zeros are silence, and the length decides the size of the file: 2000 ms give 128000 samples.
    base.buffer.assign(static_cast<std::size_t>(duration_ms * samples_per_ms), 0);
    audio_mixer().mix(base, events, 1.0f);

    // The writer allocates the block and grows it through these two pointers, so both are read
    // after the writing has ended.
    void* block = nullptr;
    std::size_t block_size = 0;
    wav_io::wav writer;
    writer.memory.data = &block;
    writer.memory.size = &block_size;
    wav_io::wav_format format;
    format.container = wav_io::container::riff;
    format.format_tag = wav_io::format_tag::pcm;
    format.channels = capture_channels;
    format.sample_rate = capture_rate;
    format.bits_per_sample = 16;
    std::vector<std::uint8_t> bytes;
    if (wav_io::init_write(&writer, format, base.buffer.size(), true, wav_io::memory_write, wav_io::memory_seek,
                           &writer.memory)) {
        wav_io::write_raw(writer, base.buffer.data(), base.buffer.size() * sizeof(std::int16_t));
        // Ends the writing before the block is copied, so the bytes taken are the finished file.
        wav_io::uninit(writer);
        const auto* begin = static_cast<const std::uint8_t*>(block);
        bytes.assign(begin, begin + block_size);
    }
    // The block belongs to this function and is released with free, which accepts the null left
    // when nothing was allocated.
    std::free(block);
    const std::string unwritten = cannot_write + path;
    try {
        // All sound is complete in memory by now, so an error while mixing or encoding does not
        // touch an existing file.
        open_file_for_writing(path)->write_all(bytes);
    } catch (const std::runtime_error& e) {
        // A file that does not open is as unwritten as one cut short.
        if (std::string_view(e.what()).ends_with(unwritten))
            throw;
        // Other runtime errors, such as one from opening the file, are replaced, so callers see
        // one message form that ends in the path.
        throw std::runtime_error(unwritten);
    }
}

} // namespace zvl
