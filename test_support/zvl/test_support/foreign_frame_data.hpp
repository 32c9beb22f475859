#pragma once

// A frame data a host might write itself: it implements the interface but
// was not made by frame_data::create. Every operation throws
// std::logic_error "read", so a library that read it instead of refusing it
// fails with that, never with std::invalid_argument.

#include <zvl/interfaces/frame_data.hpp>
#include <zvl/interfaces/zor_recognition_result.hpp>

#include <stdexcept>

namespace zvl::test {

// It derives from the public interface alone, so a caller holding a frame_data pointer cannot see
// the difference from the static type. The override on each method ties its signature to the
// interface: when a signature changes there, this class stops compiling until it follows.
class foreign_frame_data final : public interfaces::frame_data {
public:
    using mask = interfaces::transformed_mask;
    using gpu_mask = interfaces::transformed_mask_gpu;

    interfaces::full_img_format get_full_img_format() const override { read(); }
    std::vector<float> get_full_img_transform() const override { read(); }
    std::shared_ptr<interfaces::zor_recognition_result> get_zor_recognition_result() const override { read(); }
    void add_zor_recognition_result(const std::shared_ptr<interfaces::zor_recognition_result>&) override { read(); }
    std::vector<interfaces::face_box_summary> get_face_boxes() const override { read(); }
    std::vector<interfaces::action_units> get_action_units() const override { read(); }
    interfaces::acne_regions get_acne_regions() const override { read(); }
    bool get_is_smile() const override { read(); }
    bool get_is_mouth_open() const override { read(); }
    bool get_is_brows_raised() const override { read(); }
    bool get_is_brows_shifted() const override { read(); }
    bool get_is_wear_glasses() const override { read(); }
    float get_ruler() const override { read(); }
    interfaces::eyes_state get_eyes_state() const override { read(); }
    float get_light_correction() const override { read(); }
    mask get_background_mask() const override { read(); }
    gpu_mask get_background_mask_gpu() const override { read(); }
    mask get_hair_mask() const override { read(); }
    gpu_mask get_hair_mask_gpu() const override { read(); }
    mask get_skin_mask() const override { read(); }
    gpu_mask get_skin_mask_gpu() const override { read(); }
    mask get_lips_mask() const override { read(); }
    gpu_mask get_lips_mask_gpu() const override { read(); }
    mask get_teeth_mask() const override { read(); }
    mask get_occlusion_mask() const override { read(); }
    mask get_body_mask() const override { read(); }
    interfaces::lips_shine_mask get_lips_shine_mask() const override { read(); }
    std::pair<mask, mask> get_brows_mask() const override { read(); }
    interfaces::eyes_masks get_eyes_masks() const override { read(); }
    mask get_face_mask() const override { read(); }
    mask get_face_skin_mask() const override { read(); }
    std::optional<std::string> get_face_attributes() const override { read(); }
    float get_pupillary_distance() const override { read(); }
    std::vector<float> get_light_source_params() const override { read(); }
    std::vector<std::int32_t> get_teeth_color() const override { read(); }
    float get_lips_glare_max_brightness() const override { read(); }
    void add_full_img(const full_image_t&) override { read(); }
    void set_full_img(const full_image_t&) override { read(); }
    // The mask arrives as an rvalue reference and is not moved from, so the caller's object is
    // unchanged after the throw.
    void add_background_mask(mask&&) override { read(); }
    void add_external_faces(std::int32_t, const std::vector<interfaces::external_face>&) override { read(); }
    void add_depth_map(const interfaces::depth_data&) override { read(); }
    void set_frame_number(std::uint64_t) override { read(); }
    void add_action_units(const std::vector<interfaces::action_units>&) override { read(); }
    void set_feature_parameters(
        const std::unordered_map<interfaces::feature_id, std::vector<interfaces::feature_parameter>>&) override
    {
        // Nothing is stored before the throw, so the object is the same after a failed setter as
        // before it.
        read();
    }
    void set_timestamp(double) override { read(); }
    std::vector<float> get_chromakey_color() const override { read(); }

private:
    // The noreturn attribute lets the getters above have a return type and no return statement. A
    // read that could return would make them run off their end, which is undefined behaviour, so
    // it must keep throwing on each path.
    [[noreturn]] static void read() { throw std::logic_error("read"); }
};

} // namespace zvl::test
