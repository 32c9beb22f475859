#pragma once

#include "zvl/scene/internal/assets/images/image.hpp"

#include <zvl/interfaces/segmentation_mask.hpp>
#include <zvl/interfaces/value_records.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace zvl {

class full_image_t;
class parameter;
class parameters_block;
class transformation;
struct extent;

namespace assets {

// One recognizer mask per frame as an R8 texture (or the GPU texture the
// feature made), with "<mask name>_nn_transform", taking camera-video
// positions to the mask's texture coordinates, and "<mask name>_nn_meta"
// (mask width, height, value, flag) in the block "<image name>_nn_parameters".
// A frame without a camera image changes nothing; a frame with one but
// without the mask shows one zero byte. Render thread.
class segmentation_mask : public image,
                          public interfaces::segmentation_mask,
                          public std::enable_shared_from_this<segmentation_mask> {
public:
    segmentation_mask(std::string name, fxr_render_engine* engine, interfaces::segmentation_mask_type type);
    ~segmentation_mask() override;

    interfaces::image_type get_type() const override { return interfaces::image_type::segmentation_mask; }
    std::shared_ptr<interfaces::segmentation_mask> as_segmentation_mask() override { return shared_from_this(); }
    std::shared_ptr<interfaces::image> as_image() override { return shared_from_this(); }

    interfaces::segmentation_mask_type get_mask_type() const override { return m_mask_type; }
    void set_active(bool active) override { m_active = active; }
    bool is_active() const override { return m_active; }

    // A 1x1 zero R8 texture: the mask hides everything.
    virtual void upload_placeholder();

    // The 4x4 matrix (storage order) taking a camera-video position to the
    // mask's texture coordinates, for a mask of mask_width x mask_height
    // whose transformation maps camera pixels to mask pixels. A zero
    // effect width or height counts as 1.
    static interfaces::mat4x4 compute_nn_transform(const full_image_t& camera, const transformation& mask_transform,
                                                   std::uint32_t mask_width, std::uint32_t mask_height,
                                                   extent effect_size);

    const std::shared_ptr<parameters_block>& parameters() const noexcept { return m_parameters; }
    const std::shared_ptr<parameter>& nn_transform() const noexcept { return m_transform; }
    const std::shared_ptr<parameter>& nn_meta() const noexcept { return m_meta; }
    std::uint32_t mask_width() const noexcept { return m_mask_width; }
    std::uint32_t mask_height() const noexcept { return m_mask_height; }

    // One frame's mask as the update reads it: bytes or a GPU texture.
    struct mask_view {
        const std::vector<std::uint8_t>* bytes = nullptr;
        unsigned int gpu_texture = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint32_t value = 0;
        bool flag = false;
        const transformation* transform = nullptr;
    };

protected:
    virtual void set_nn_parameters(const mask_view& mask, const interfaces::mat4x4& transform);
    // The per-frame steps shared by every kind: `mask` null shows the
    // placeholder.
    void show(const full_image_t& camera, const mask_view* mask);

private:
    interfaces::segmentation_mask_type m_mask_type;
    std::shared_ptr<parameters_block> m_parameters;
    std::shared_ptr<parameter> m_transform;
    std::shared_ptr<parameter> m_meta;
    std::uint32_t m_mask_width = 0;
    std::uint32_t m_mask_height = 0;
    bool m_active = false;
};

// The mask kind serving the type, or null for a value outside the types.
std::shared_ptr<segmentation_mask>
make_segmentation_mask(const std::string& name, interfaces::segmentation_mask_type type, fxr_render_engine* engine);

} // namespace assets
} // namespace zvl
