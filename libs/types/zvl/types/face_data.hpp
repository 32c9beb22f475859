/*
 * Holds the tracked values of one face as public fields and implements the class interface over
 * them. Vector getters return copies and vector setters replace the whole contents without
 * checking the length. Storing a rectangle also marks the record as detected, while has_face
 * judges by landmarks and latents alone. There is no lock, so callers must coordinate a write with
 * any other access.
 */
#pragma once

#include <zvl/interfaces/face_data.hpp>
#include <zvl/types/transformation.hpp>

#include <array>
#include <cstdint>
#include <vector>

namespace zvl {

// One tracked face. The vector lengths are the face tracker's business; the
// record takes any length.
class face_data final : public interfaces::face_data {
public:
    // Both matrices start as all zeros, not as identity. The setter checks both lengths before it
    // writes, so a refused input changes neither; values past the sixteenth are ignored.
    struct camera_matrices {
        std::array<float, 16> model_view{};
        std::array<float, 16> projection{};
    };

    // Non-zero when the record holds a face found in the frame, with its
    // rectangle set.
    std::int32_t detected = 0;
    // Top-left, top-right, bottom-right, bottom-left, in camera-image pixels.
    std::array<point2d, 4> rect_corners{};
    camera_matrices camera_position;
    std::vector<float> landmarks;
    std::vector<float> brows_lms;
    std::vector<float> latents;
    std::vector<float> ears_landmarks;
    std::vector<float> ears_latents;
    std::vector<float> vertices;
    // Written and read by the face tracker only.
    std::vector<float> tracker_values;
    std::vector<point2d> tracker_pairs;
    // get_tracker_flag returns this flag, so a fresh record answers true.
    bool tracker_flag_1 = true;
    bool tracker_flag_2 = false;
    float tracker_angle = 0.f;
    std::vector<float> embeddings;
    std::int32_t gender = 0;

    std::vector<float> get_landmarks() const override { return landmarks; }
    void set_landmarks(const std::vector<float>& v) override { landmarks = v; }
    std::vector<float> get_latents() const override { return latents; }
    void set_latents(const std::vector<float>& v) override { latents = v; }
    std::vector<float> get_vertices() const override { return vertices; }
    void set_vertices(const std::vector<float>& v) override { vertices = v; }
    std::vector<float> get_ears_landmarks() const override { return ears_landmarks; }
    void set_ears_landmarks(const std::vector<float>& v) override { ears_landmarks = v; }
    std::vector<float> get_ears_latents() const override { return ears_latents; }
    void set_ears_latents(const std::vector<float>& v) override { ears_latents = v; }
    std::vector<float> get_brows_lms() const override { return brows_lms; }
    void set_brows_lms(const std::vector<float>& v) override { brows_lms = v; }
    interfaces::camera_position get_camera_position() const override;
    void set_camera_position(const interfaces::camera_position& position) override;
    std::vector<float> get_embeddings() const override { return embeddings; }
    bool get_tracker_flag() const override { return tracker_flag_1; }
    // Independent of detected: a record given only a rectangle has detected 1 and still answers
    // false here.
    bool has_face() const override { return !landmarks.empty() && !latents.empty(); }
    // Rebuilt from corners 0 and 2 alone, so a change to the other two corners does not show.
    interfaces::pixel_rect get_face_rect() const override;
    // Stores corners, not a size: x 10, y 20, width 30, height 40 becomes (10,20), (40,20),
    // (40,60), (10,60).
    void set_face_rect(const interfaces::pixel_rect& rect) override;
    std::int32_t get_gender() const override { return gender; }
    void set_gender(std::int32_t g) override { gender = g; }
};

} // namespace zvl
