#pragma once

#include <zvl/sdk_export.h>
#include <zvl/interfaces/feature_id.hpp>
#include <zvl/interfaces/frame_values.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zvl {
class full_image_t;
}

namespace zvl::interfaces {

class zor_recognition_result;

// The results of one frame as hosts and scripts see them. Getters of masks
// and flags throw std::runtime_error (after the error report) when the frame
// lacks the event; getters of per-frame values with a natural default return
// it. Every getter returns a copy except get_zor_recognition_result.
class ZVL_SDK_EXPORT frame_data {
public:
    virtual ~frame_data() = default;

    virtual full_img_format get_full_img_format() const = 0;
    virtual std::vector<float> get_full_img_transform() const = 0;
    // The newest face-tracking result, or null. The pointer shares ownership
    // of this frame data when it is held by a shared pointer; otherwise it
    // owns a copy of the result.
    virtual std::shared_ptr<zor_recognition_result> get_zor_recognition_result() const = 0;
    virtual void add_zor_recognition_result(const std::shared_ptr<zor_recognition_result>& result) = 0;
    virtual std::vector<face_box_summary> get_face_boxes() const = 0;
    virtual std::vector<action_units> get_action_units() const = 0;
    virtual acne_regions get_acne_regions() const = 0;
    virtual bool get_is_smile() const = 0;
    virtual bool get_is_mouth_open() const = 0;
    virtual bool get_is_brows_raised() const = 0;
    virtual bool get_is_brows_shifted() const = 0;
    virtual bool get_is_wear_glasses() const = 0;
    virtual float get_ruler() const = 0;
    virtual eyes_state get_eyes_state() const = 0;
    virtual float get_light_correction() const = 0;
    virtual transformed_mask get_background_mask() const = 0;
    virtual transformed_mask_gpu get_background_mask_gpu() const = 0;
    virtual transformed_mask get_hair_mask() const = 0;
    virtual transformed_mask_gpu get_hair_mask_gpu() const = 0;
    virtual transformed_mask get_skin_mask() const = 0;
    virtual transformed_mask_gpu get_skin_mask_gpu() const = 0;
    virtual transformed_mask get_lips_mask() const = 0;
    virtual transformed_mask_gpu get_lips_mask_gpu() const = 0;
    virtual transformed_mask get_teeth_mask() const = 0;
    virtual transformed_mask get_occlusion_mask() const = 0;
    virtual transformed_mask get_body_mask() const = 0;
    virtual lips_shine_mask get_lips_shine_mask() const = 0;
    virtual std::pair<transformed_mask, transformed_mask> get_brows_mask() const = 0;
    virtual eyes_masks get_eyes_masks() const = 0;
    virtual transformed_mask get_face_mask() const = 0;
    virtual transformed_mask get_face_skin_mask() const = 0;
    virtual std::optional<std::string> get_face_attributes() const = 0;
    virtual float get_pupillary_distance() const = 0;
    virtual std::vector<float> get_light_source_params() const = 0;
    virtual std::vector<std::int32_t> get_teeth_color() const = 0;
    virtual float get_lips_glare_max_brightness() const = 0;
    // Both copy the image; its pixel buffers are shared, not copied.
    virtual void add_full_img(const full_image_t& image) = 0;
    virtual void set_full_img(const full_image_t& image) = 0;
    // Takes over the mask's bytes; basis_transform needs nine values.
    virtual void add_background_mask(transformed_mask&& mask) = 0;
    virtual void add_external_faces(std::int32_t mode, const std::vector<external_face>& faces) = 0;
    virtual void add_depth_map(const depth_data& depth) = 0;
    virtual void set_frame_number(std::uint64_t number) = 0;
    virtual void add_action_units(const std::vector<action_units>& units) = 0;
    virtual void
    set_feature_parameters(const std::unordered_map<feature_id, std::vector<feature_parameter>>& parameters) = 0;
    // Microseconds, truncated toward zero.
    virtual void set_timestamp(double timestamp) = 0;
    virtual std::vector<float> get_chromakey_color() const = 0;

    // A new, empty frame data.
    static std::shared_ptr<frame_data> create();
};

} // namespace zvl::interfaces
