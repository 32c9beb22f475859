#pragma once

#include <zvl/sdk_export.h>
#include <zvl/interfaces/frame_values.hpp>
#include <zvl/interfaces/transformation.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace zvl::interfaces {

// One tracked face as hosts and scripts see it; getters return copies.
class ZVL_SDK_EXPORT face_data {
public:
    virtual ~face_data() = default;

    virtual std::vector<float> get_landmarks() const = 0;
    virtual void set_landmarks(const std::vector<float>& landmarks) = 0;
    virtual std::vector<float> get_latents() const = 0;
    virtual void set_latents(const std::vector<float>& latents) = 0;
    virtual std::vector<float> get_vertices() const = 0;
    virtual void set_vertices(const std::vector<float>& vertices) = 0;
    virtual std::vector<float> get_ears_landmarks() const = 0;
    virtual void set_ears_landmarks(const std::vector<float>& landmarks) = 0;
    virtual std::vector<float> get_ears_latents() const = 0;
    virtual void set_ears_latents(const std::vector<float>& latents) = 0;
    virtual std::vector<float> get_brows_lms() const = 0;
    virtual void set_brows_lms(const std::vector<float>& landmarks) = 0;
    virtual camera_position get_camera_position() const = 0;
    // Both matrices need 16 values; shorter ones throw std::invalid_argument.
    virtual void set_camera_position(const camera_position& position) = 0;
    virtual std::vector<float> get_embeddings() const = 0;
    virtual bool get_tracker_flag() const = 0;
    // Landmarks and latents are both present.
    virtual bool has_face() const = 0;
    virtual pixel_rect get_face_rect() const = 0;
    // Also marks the face as detected.
    virtual void set_face_rect(const pixel_rect& rect) = 0;
    // GenderType: 0 undefined, 1 male, 2 female.
    virtual std::int32_t get_gender() const = 0;
    virtual void set_gender(std::int32_t gender) = 0;

    static std::shared_ptr<face_data> create();
};

} // namespace zvl::interfaces
