#pragma once

#include <zvl/interfaces/processor_configuration.hpp>
#include <zvl/sdk_export.h>

#include <cstdint>
#include <memory>

namespace zvl::interfaces {

class frame_data;

// What a processor's pop gives: status 0 a newly processed frame, 1
// nothing, 2 the previous frame data again, 3 the processor is not
// attached to a player. The frame data is the caller's to keep; its
// results read back through the frame data's getters.
struct processor_result {
    std::uint32_t status = 1;
    std::shared_ptr<zvl::interfaces::frame_data> frame_data;
};

// How a realtime processor runs the player's recognizer, and when its pop
// holds results back: the feature-consistent modes while the recognizer's
// feature set changed and no frame was processed with the new set, the
// restart mode from attach until the next push restarts the recognizer.
// Other values are accepted at creation; attach and pop then fail.
enum class realtime_processor_mode : std::int32_t {
    synchronous = 0,
    synchronous_feature_consistent = 1,
    asynchronous = 2,
    asynchronous_feature_consistent = 3,
    asynchronous_restart_on_attach = 4,
};

// Lets the host drive recognition itself; attached to one player at a
// time through effect_player::set_frame_processor. push and pop may be
// called from any thread.
class ZVL_SDK_EXPORT frame_processor {
public:
    virtual ~frame_processor() = default;

    // Each factory copies the configuration's flags and throws
    // std::invalid_argument when it is missing or was not made by the
    // library.
    // Frames at camera rate, popped as they are processed.
    static std::shared_ptr<frame_processor>
    create_realtime_processor(realtime_processor_mode mode,
                              const std::shared_ptr<processor_configuration>& configuration);
    // One still image, recognized three times over when popped.
    static std::shared_ptr<frame_processor>
    create_photo_processor(const std::shared_ptr<processor_configuration>& configuration);
    // Frames of a recorded video, each processed before it is popped.
    static std::shared_ptr<frame_processor>
    create_video_processor(const std::shared_ptr<processor_configuration>& configuration);

    // 0 realtime, 1 photo, 2 video.
    virtual std::int32_t get_type() = 0;
    // The frame must be one made by frame_data::create (or handed out by
    // the library); another implementation throws std::invalid_argument.
    // An empty pointer is logged and ignored.
    virtual void push(const std::shared_ptr<frame_data>& frame) = 0;
    virtual processor_result pop() = 0;
};

} // namespace zvl::interfaces
