#pragma once

#include <zvl/sdk_export.h>

#include <memory>
#include <string>

namespace zvl::interfaces {

class frame_data;

// One recognition feature as the recognizer runs it. The recognizer keeps
// one instance per type id and calls process on every frame, postprocess
// once the whole frame is processed, and clean when state kept across
// frames must go. The frame pointers do not own their frames: a feature
// must not keep them beyond the call. clean must not throw.
class ZVL_SDK_EXPORT feature {
public:
    virtual ~feature() = default;

    // Identifies the feature type for the recognizer's registry.
    virtual unsigned long get_id() const = 0;
    virtual std::string get_name() const = 0;
    // True: the work runs on the recognizer's own scheduler; false: on the
    // process-wide task queue.
    virtual bool get_aux_flag() const = 0;
    virtual void clean() = 0;
    // The library's own features take only frame data the library made;
    // a null or another implementation throws std::invalid_argument.
    virtual void process(const std::shared_ptr<frame_data>& frame) = 0;
    virtual void postprocess(const std::shared_ptr<frame_data>& first,
                             const std::shared_ptr<frame_data>& second) = 0;
};

} // namespace zvl::interfaces
