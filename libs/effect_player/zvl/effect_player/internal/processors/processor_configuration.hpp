#pragma once

#include <zvl/interfaces/processor_configuration.hpp>

namespace zvl {

// The recognizer options of a frame processor, read once by each processor
// made from it.
class processor_configuration final : public interfaces::processor_configuration {
public:
    void set_use_future_filter(bool on) override { use_future_filter = on; }
    void set_use_future_interpolate(bool on) override { use_future_interpolate = on; }
    void set_use_offline_mode(bool on) override { use_offline_mode = on; }

    bool use_future_filter = true;
    bool use_future_interpolate = false;
    bool use_offline_mode = false;
};

} // namespace zvl
