#pragma once

// The classic face-tracking path: one slot per trackable face, each fitted
// to the head model from the landmarks the host supplies, and the
// post-processing that completes the published result with vertices,
// camera matrices, future filtering and contour corrections.

#include "zvl/recognizer/internal/features/stub_features.hpp"
#include "zvl/recognizer/internal/features/zor/face_state.hpp"
#include "zvl/recognizer/internal/features/zor/head_model.hpp"

#include <zvl/platform/steady_clock.hpp>
#include <zvl/recognizer/options_storage.hpp>
#include <zvl/types/planar_image.hpp>
#include <zvl/types/zor_recognition_result.hpp>

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace zvl {
class frame_data;
class external_faces_data;
} // namespace zvl

namespace zvl::features {

// Face rectangles from the detector for the faces of one frame.
class face_rect_queue {
public:
    void push(const pixel_rect& rect);
    bool empty() const;
    // Drops every queued rectangle.
    void drain();

private:
    mutable std::mutex m_mutex;
    std::deque<pixel_rect> m_rects;
};

// The per-face networks a slot would run; placeholders in this build.
struct face_stub_networks {
    explicit face_stub_networks(options_storage& options) : prior(options), detector(options) {}

    zor_prior_nn<nn::dummy_runner> prior;
    landmark_detector_nn<nn::dummy_runner> detector;
    landmarks_filter_nn<nn::dummy_runner> filter;
};

class zor_tracker {
public:
    // Loads the head model from the resource folder "MoMoZOR"; a missing
    // folder or a bad model throws.
    zor_tracker(options_storage& options, const platform::steady_clock_source& clock);
    // With a model already loaded (tests and benchmarks).
    zor_tracker(options_storage& options, const platform::steady_clock_source& clock, head_model_set models);
    ~zor_tracker();

    zor_recognition_result track(frame_data& frame);

    // Completes the newest result of `finished` with the states that
    // `next`'s processing left.
    void postprocess(frame_data& finished, frame_data& next);

    // Forgets every face; the models and camera record stay.
    void clean();

    const std::vector<face_state>& faces() const { return m_faces; }
    const head_model_set& models() const { return m_models; }

    // One face of one frame; exceptions leave to the caller.
    void track_face(bool external_mode, const external_faces_data* external, std::size_t index, face_state& state,
                    face_rect_queue& rects, frame_data& frame, zvl::face_data& face, bool not_offline);

private:
    void update_camera(const image_format& format);
    void fit(face_state& state, bool not_offline);

    std::vector<face_state> m_faces;
    head_model_set m_models;
    options_storage& m_options;
    const platform::steady_clock_source& m_clock;
    std::vector<std::unique_ptr<face_stub_networks>> m_networks;
};

// The model-view and projection matrices (column-major) of a face from its
// latents and the camera record.
zvl::face_data::camera_matrices make_camera_position(const head_model_set& models, std::span<const float> latents);

} // namespace zvl::features
