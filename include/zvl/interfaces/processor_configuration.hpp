#pragma once

#include <zvl/sdk_export.h>

#include <memory>

namespace zvl::interfaces {

// The recognizer options a frame processor sets when it is attached. A
// processor copies them when it is made: later changes reach only
// processors made afterwards.
class ZVL_SDK_EXPORT processor_configuration {
public:
    virtual ~processor_configuration() = default;

    // use_future_filter true, use_future_interpolate false,
    // use_offline_mode false.
    static std::shared_ptr<processor_configuration> create();

    virtual void set_use_future_filter(bool on) = 0;
    virtual void set_use_future_interpolate(bool on) = 0;
    virtual void set_use_offline_mode(bool on) = 0;
};

} // namespace zvl::interfaces
