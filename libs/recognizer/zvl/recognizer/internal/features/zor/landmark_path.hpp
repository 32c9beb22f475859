#pragma once

// The neural landmark path of the face tracker: one face, cut from the
// camera image into a 112 x 112 crop and read by the landmark network. Its
// 100 points become the 68 landmarks and 20 brow points, which are smoothed
// and fitted with the head model. The network's score confirms, keeps or
// loses the face; while there is none the face detector is asked every 30
// frames (15 frames after a loss).

#include "zvl/recognizer/internal/features/zor/zor_tracker.hpp"

#include <zvl/interfaces/feature.hpp>
#include <zvl/platform/steady_clock.hpp>
#include <zvl/recognizer/internal/nn/coreml_runner.hpp>
#include <zvl/recognizer/options_storage.hpp>
#include <zvl/types/zor_recognition_result.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace zvl {
class frame_data;
class full_image_t;
} // namespace zvl

namespace zvl::features {

struct landmark_face_state {
    std::vector<float> landmarks;     // 136
    std::vector<bool> landmarks_mask; // 68, all set every frame
    std::vector<float> previous_landmarks;
    std::vector<float> landmarks_brows; // 40
    std::vector<float> latents;
    std::vector<float> raw_points; // the network's last 100 points
    pixel_rect face_rect;
    std::uint64_t frame_counter = 0; // frames with a face since the last loss
    std::int32_t life = 0;           // 45 when confirmed, 0 without a face
    std::int32_t detection_countdown = 30;
    landmark_filter filter;
    landmark_filter brows_filter;
    fitting_models models;
};

// Network points (x, y) in result coordinates.
using network_points = std::vector<point2d>;

// Moves eye and brow points towards two sets of refined points (A for one
// side of the face, B for the other), by how well they already agree. Sets
// of fewer than 18 points leave p as it is.
void blend_refined_points(network_points& p, const network_points& a, const network_points& b);

// The slot's raw points, 68 landmarks and 20 brow points from the 100
// network points.
void convert_network_points(const network_points& p, landmark_face_state& slot);

// Intersection over union of two rectangles; 0 when both are empty.
float intersection_over_union(const pixel_rect& a, const pixel_rect& b);

class zor_landmark_path {
public:
    static constexpr std::int32_t confirmed_life = 45;
    static constexpr std::size_t point_count = 100;

    // Loads the head model from "MoMoZOR" (a missing or bad model throws)
    // and the landmark network (a missing one leaves the runner without a
    // model: the network then reads nothing and no face is confirmed). The
    // detector is the face-tracking feature's and must outlive the path.
    zor_landmark_path(options_storage& options, std::unique_ptr<interfaces::feature>* detector,
                      const platform::steady_clock_source& clock);
    // With a model already loaded (tests).
    zor_landmark_path(options_storage& options, std::unique_ptr<interfaces::feature>* detector,
                      const platform::steady_clock_source& clock, head_model_set models);
    ~zor_landmark_path();

    zor_recognition_result track(frame_data& frame);
    void postprocess(frame_data& finished, frame_data& next);
    // Forgets the face; the models and the network stay.
    void clean() { m_faces.clear(); }

    const std::vector<landmark_face_state>& faces() const { return m_faces; }

private:
    std::vector<pixel_rect> detect_faces(frame_data& frame, const transformation& mirroring,
                                         const transformation& image_transform);
    // Runs the network on the crop c (result coordinates r); returns the
    // score and leaves the points, in result coordinates, in m_points.
    float run_landmark_network(const full_image_t& image, const transformation& c, const transformation& r);
    void reset_slot(landmark_face_state& slot);
    void fit(landmark_face_state& slot);

    options_storage& m_options;
    std::unique_ptr<interfaces::feature>* m_detector;
    const platform::steady_clock_source& m_clock;
    head_model_set m_models;
    std::vector<landmark_face_state> m_faces;
    std::unique_ptr<nn::coreml_runner> m_runner;
    std::vector<float> m_input;
    std::vector<std::uint8_t> m_scratch;
    std::vector<float> m_output;
    network_points m_points;
    std::vector<tracked_face_view> m_views;
};

} // namespace zvl::features
