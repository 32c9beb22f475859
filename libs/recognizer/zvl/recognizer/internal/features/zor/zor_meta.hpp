#pragma once

// The face-tracking feature: decides when the face detector is due, runs
// the tracking path the options choose and publishes the face-tracking
// result; its post-processing completes that result.

#include "zvl/recognizer/internal/features/feature_base.hpp"
#include "zvl/recognizer/internal/features/feature_classes.hpp"

#include <zvl/platform/steady_clock.hpp>
#include <zvl/recognizer/options_storage.hpp>

#include <cstdint>
#include <functional>
#include <memory>

namespace zvl::features {

class zor_tracker;
class zor_landmark_path;

class zor_meta final : public base<zor_meta> {
public:
    using detector_factory = std::function<std::unique_ptr<interfaces::feature>(options_storage&)>;

    // The detector is made on the first frame by `make_detector` (the
    // placeholder detector when empty); the clock paces detection and the
    // landmark smoothing and must outlive the feature.
    explicit zor_meta(options_storage& options,
                      const platform::steady_clock_source& clock = platform::system_steady_clock(),
                      detector_factory make_detector = {});
    ~zor_meta() override;

    // The classic path, once made (tests and benchmarks look at its slots).
    const zor_tracker* tracker() const { return m_tracker.get(); }
    // The neural landmark path, once made.
    const zor_landmark_path* landmark_path() const { return m_landmark_path.get(); }
    std::uint64_t last_detection_ms() const { return m_last_detection_ms; }
    std::uint64_t tracked_faces() const { return m_tracked_faces; }

protected:
    void process_impl(frame_data& frame) override;
    void postprocess_impl(frame_data& finished, frame_data& next) override;
    void clean_impl() override;

private:
    options_storage& m_options;
    const platform::steady_clock_source& m_clock;
    detector_factory m_make_detector;
    std::uint64_t m_last_detection_ms = 0;
    std::uint64_t m_tracked_faces = 0;
    std::unique_ptr<interfaces::feature> m_detector;
    std::int32_t m_mode = 1;
    std::unique_ptr<zor_tracker> m_tracker;
    std::unique_ptr<zor_landmark_path> m_landmark_path;
};

} // namespace zvl::features
