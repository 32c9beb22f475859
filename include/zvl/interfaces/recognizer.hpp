#pragma once

#include <zvl/interfaces/feature.hpp>
#include <zvl/sdk_export.h>
#include <zvl/interfaces/feature_id.hpp>

#include <cstdint>
#include <memory>
#include <unordered_set>

namespace zvl::interfaces {

class frame_data;

enum class recognizer_mode : std::int32_t {
    // Tasks start on the calling thread; pop waits for the frames in flight.
    synchronous = 0,
    // Push returns at once; everything runs on the process-wide task queue.
    asynchronous = 1,
};

// A stand-alone recognizer: choose features by public id, push frames and
// pop processed ones, or process one frame in place. The frame data objects
// must be those made by frame_data::create.
class ZVL_SDK_EXPORT recognizer {
public:
    virtual ~recognizer() = default;

    // Throws std::invalid_argument for a mode other than the two above.
    static std::shared_ptr<recognizer> create(recognizer_mode mode);

    // The internal type id of a public feature id; any other value throws
    // std::runtime_error "Unsupported Feature ID" (after the error report).
    static std::uint64_t get_feature_id(feature_id id);

    // The live instance, created when needed (also for inactive features).
    virtual std::shared_ptr<feature> get_feature(feature_id id) = 0;
    // Activates the features and everything they depend on.
    virtual void set_features(const std::unordered_set<feature_id>& features) = 0;
    // Registers a feature made by the caller under its own get_id, with the
    // given dependencies (at most eight); it runs once its id is activated.
    virtual void add_feature(const std::shared_ptr<feature>& feature,
                             const std::unordered_set<feature_id>& dependencies) = 0;
    virtual void remove_feature(const std::shared_ptr<feature>& feature) = 0;

    // A negative count is logged and ignored.
    virtual void set_max_faces(std::int32_t count) = 0;
    virtual void set_offline_mode(bool on) = 0;
    virtual void set_use_future_filter(bool on) = 0;
    virtual void set_use_future_interpolate(bool on) = 0;
    virtual void set_use_landmarks_nn(bool on) = 0;

    // Processes the frame in place and waits; false (logged) on failure, the
    // frame then holds what it held with the results added so far.
    virtual bool process(const std::shared_ptr<frame_data>& frame) = 0;
    // Takes the frame's content (the object is left empty).
    virtual void push_frame_data(const std::shared_ptr<frame_data>& frame) = 0;
    // True with the oldest processed frame moved into the object; false
    // with the object untouched when none is ready.
    virtual bool pop_frame_data(const std::shared_ptr<frame_data>& frame) = 0;

    virtual void resume() = 0;
    virtual void pause() = 0;
    // Waits for the frames in flight, then drops every queued frame.
    virtual void stop() = 0;
    virtual void clear() = 0;
};

} // namespace zvl::interfaces
