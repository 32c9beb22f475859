#pragma once

#include <zvl/fxr/egl_context.hpp>

#include <atomic>
#include <cstdint>

namespace zvl::features {

// The recognizer's options, one record per recognizer, handed by reference
// to every feature factory; it outlives the features. Host threads write
// the fields while chains and features read them, so each is atomic; a
// chain samples the future flags once, when it is scheduled.
struct options_storage {
    // Most faces the face tracker follows.
    std::atomic<std::int32_t> max_faces{1};
    // Offline processing; turns two-frame post-processing off.
    std::atomic<bool> offline_mode{false};
    // The graphics-context holder features would run GPU work in; it holds
    // no context on this platform.
    zvl::egl_context egl_context;
    // Either flag turns on two-frame post-processing (a frame is delivered
    // one chain late).
    std::atomic<bool> use_future_filter{true};
    std::atomic<bool> use_future_interpolate{false};
    // The face tracker uses the landmark network instead of model fitting.
    std::atomic<bool> use_landmarks_nn{false};
};

} // namespace zvl::features
