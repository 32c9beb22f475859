#pragma once

#include "zvl/scene/internal/assets/materials/builtin_shaders.hpp"
#include "zvl/scene/internal/assets/materials/material.hpp"

#include <zvl/interfaces/value_records.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zvl {

class full_image_t;
class parameter;

namespace assets {

// Draws the camera picture of each frame into the effect: converts YUV or
// reordered RGB to RGBA, orients, mirrors and crops it to the effect's
// aspect. With the background mask the person stays opaque while the
// background takes the camera alpha. Render thread.
class camera_material final : public material {
public:
    // The planes a camera picture comes in; a program for `any` chooses
    // them by its parameters on each pixel.
    enum class plane_layout : std::uint32_t { any = 0, interleaved = 1, y_uv = 2, y_u_v = 3 };

    camera_material(std::string name, fxr_render_engine& engine, bool background_mask);
    // The same pass with a program that samples only the planes of
    // `layout` and shares the parameters of `generic`: for pictures of that
    // layout it draws what `generic` draws. Without the background mask it
    // matches the masked `generic` only while the camera alpha is 1. Its
    // own update is never needed: `generic`'s sets the shared parameters.
    camera_material(std::string name, fxr_render_engine& engine, const camera_material& generic, plane_layout layout,
                    bool background_mask);

    static plane_layout layout_of(const full_image_t& camera);

    // Reads the newest camera image of the frame; a frame without one
    // changes nothing. Throws std::runtime_error "Unexpected pixel format"
    // for an interleaved picture of an unknown channel order and
    // "Unsupported image type" for a picture of neither kind; parameters
    // set before the failure keep their values.
    void update(const frame_data& frame) override;

    // Whether the last update's picture covers the effect texel for texel:
    // the same size once oriented, and no camera transformation. Every
    // pixel of the pass then samples the full-size plane (Y, or the
    // interleaved one) at a texel centre; the half-size chroma planes
    // still fall between theirs.
    bool one_to_one() const noexcept { return m_one_to_one; }

    float camera_alpha() const noexcept { return m_camera_alpha; }
    // Takes effect from the next update.
    void set_camera_alpha(float alpha) noexcept { m_camera_alpha = alpha; }

    // The entry for an orientation (0 to 3 for 0, 90, 180, 270 degrees).
    static interfaces::vec4 orientation_entry(std::uint32_t orientation, bool mirrored);
    // The horizontal share of the oriented picture that the effect shows:
    // (height x effect width / effect height) / width, the first division
    // in unsigned integers. A zero effect height counts as 1.
    static float aspect_factor(std::uint32_t oriented_width, std::uint32_t oriented_height, std::uint32_t effect_width,
                               std::uint32_t effect_height);

    const std::shared_ptr<parameter>& conversion_matrix() const noexcept { return m_conversion_matrix; }
    const std::shared_ptr<parameter>& orientation() const noexcept { return m_orientation; }
    const std::shared_ptr<parameter>& scale_i420() const noexcept { return m_scale_i420; }
    const std::shared_ptr<parameter>& rgba_camera() const noexcept { return m_rgba_camera; }
    const std::shared_ptr<parameter>& origin_scale() const noexcept { return m_origin_scale; }

private:
    camera_material(std::string name, fxr_render_engine& engine, builtin_program program,
                    std::vector<std::string> defines);
    void add_parameters();

    std::shared_ptr<parameter> m_conversion_matrix;
    std::shared_ptr<parameter> m_orientation;
    std::shared_ptr<parameter> m_scale_i420;
    std::shared_ptr<parameter> m_rgba_camera;
    std::shared_ptr<parameter> m_origin_scale;
    float m_camera_alpha = 1.0f;
    bool m_one_to_one = false;
};

} // namespace assets
} // namespace zvl
