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
#include <optional>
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
    // The oldest queued rectangle, if any.
    std::optional<pixel_rect> first() const;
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

// The detections of the frame's newest detector result, in result
// coordinates (the image's basis with the frame's mirroring), in order.
std::vector<pixel_rect> detected_face_rects(const frame_data& frame, const transformation& mirroring,
                                            const transformation& image_transform);

// The three point models a face is fitted with; made on its first fit.
struct fitting_models {
    std::unique_ptr<projection_model> landmark;
    std::unique_ptr<projection_model> vertex;
    std::unique_ptr<projection_model> default_landmark;
};

// Fits the head model to the landmarks: from the last latents when they and
// all three models exist, otherwise with models made afresh (replacing any)
// and the initial fit. The latents are replaced by the fit's.
void fit_head_model(const head_model_set& models, fitting_models& fitting, const std::vector<float>& landmarks,
                    const std::vector<float>& previous, std::vector<float>& latents, const std::vector<bool>& mask);

// Stores the field of view (55 degrees when the image has none) and the
// larger side, and makes a new camera record, when the image's size or
// field of view differs from the record's.
void update_camera_record(head_model_set& models, const image_format& format);

// A tracked face as the result post-processing sees it: the path's current
// state and what the post-processing may do with it.
struct tracked_face_view {
    const std::vector<float>* landmarks;
    const std::vector<float>* latents;
    landmark_filter* filter;
    // The lip contours may be corrected (with the correction marker).
    bool lips_correctable;
    // Null: the latent anti-jitter does not apply.
    latent_anti_jitter* anti_jitter;
};

// Completes the newest result of `finished` face by face with the states
// the processing of `next` left: future interpolation or filtering,
// vertices, camera matrices, contour corrections and the anti-jitter.
void complete_result(const head_model_set& models, const options_storage& options, frame_data& finished,
                     frame_data& next, const std::vector<tracked_face_view>& faces);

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
    // False when the fitted head lies too far from the landmarks to be a
    // face; the state then starts over (online).
    bool fit(face_state& state, bool not_offline);

    std::vector<face_state> m_faces;
    head_model_set m_models;
    options_storage& m_options;
    const platform::steady_clock_source& m_clock;
    std::vector<std::unique_ptr<face_stub_networks>> m_networks;
    // The post-processing's view of the slots, kept to reuse its memory.
    std::vector<tracked_face_view> m_views;
};

// The model-view and projection matrices (column-major) of a face from its
// latents and the camera record.
zvl::face_data::camera_matrices make_camera_position(const head_model_set& models, std::span<const float> latents);

} // namespace zvl::features
