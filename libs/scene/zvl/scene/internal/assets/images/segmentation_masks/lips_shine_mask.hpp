#pragma once

#include "zvl/scene/internal/assets/images/segmentation_masks/segmentation_mask.hpp"

#include <array>

namespace zvl::assets {

// The lips-shining mask (type 11): the mask bytes, and the frame's shine
// brightness range handed to shaders as "lips_shining_shine_params"
// (low, high, 0, 0) beside the mask's other parameters. A frame with a
// camera image but no shine event shows the placeholder and keeps all
// parameters. Render thread.
class lips_shine_mask final : public segmentation_mask {
public:
    lips_shine_mask(std::string name, fxr_render_engine* engine);
    ~lips_shine_mask() override;

    void update(const frame_data& frame) override;

    const std::shared_ptr<parameter>& shine_params() const noexcept { return m_shine; }

protected:
    void set_nn_parameters(const mask_view& mask, const interfaces::mat4x4& transform) override;

private:
    std::shared_ptr<parameter> m_shine;
    std::array<float, 2> m_shine_values{0.f, 0.f};
};

} // namespace zvl::assets
