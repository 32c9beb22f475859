#pragma once

#include <zvl/sdk_export.h>

#include <cstdint>
#include <memory>

namespace zvl {
class frame_data;
}

namespace zvl::interfaces {

// What a processor's pop gives: status 0 a newly processed frame, 1
// nothing, 2 the previous frame data again, 3 the processor is not
// attached to a player.
struct processor_result {
    std::uint32_t status = 1;
    std::shared_ptr<zvl::frame_data> frame_data;
};

// Lets the host drive recognition itself; attached to one player at a
// time through effect_player::set_frame_processor.
class ZVL_SDK_EXPORT frame_processor {
public:
    virtual ~frame_processor() = default;

    // 0 realtime, 1 photo, 2 video.
    virtual std::int32_t get_type() = 0;
    virtual void push(const std::shared_ptr<zvl::frame_data>& frame) = 0;
    virtual processor_result pop() = 0;
};

} // namespace zvl::interfaces
