#pragma once

#include <zvl/interfaces/transformation.hpp>
#include <zvl/sdk_export.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace zvl {

using pixel_rect = interfaces::pixel_rect;

// A 3x3 row-major projective matrix m0..m8 mapping (x, y) to
// ((m0 x + m1 y + m2) / w, (m3 x + m4 y + m5) / w), w = m6 x + m7 y + m8.
// Image coordinates: pixel (i, j) covers [i, i+1) x [j, j+1), y grows
// downwards, so a positive angle turns clockwise on screen.
class ZVL_SDK_EXPORT transformation final : public interfaces::transformation {
public:
    // An angle in degrees; any value is accepted.
    enum rotate_t : std::int32_t { deg_0 = 0, deg_90 = 90, deg_180 = 180, deg_270 = 270 };

    struct affine_coeffs_t {
        float scale_x = 1.f;
        float scale_y = 1.f;
        float translate_x = 0.f;
        float translate_y = 0.f;
        rotate_t angle = deg_0;
        bool flip_x = false;
        bool flip_y = false;

        // Floats compare with a relative tolerance of 0.1 %.
        bool operator==(const affine_coeffs_t& other) const;
    };

    using mat_t = std::array<float, 9>;

    transformation() = default;
    explicit transformation(const float* data);
    explicit transformation(const mat_t& data) : m_data(data) {}
    explicit transformation(rotate_t angle);
    // Scale (negated by the flips), then translate, then rotate about the
    // origin.
    transformation(float scale_x, float scale_y, float translate_x, float translate_y, rotate_t angle, bool flip_x,
                   bool flip_y);
    explicit transformation(const affine_coeffs_t& coeffs);
    // Maps src onto dst about their centres, rotating by angle and then
    // mirroring within dst.
    transformation(const pixel_rect& src, const pixel_rect& dst, rotate_t angle, bool flip_x, bool flip_y);

    // this >> other applies this first, then other.
    transformation operator>>(const transformation& other) const;
    point2d operator*(const point2d& p) const;
    bool operator==(const transformation& other) const;

    // The singular case logs a warning and gives the identity.
    transformation inverse() const;

    const float* data() const noexcept { return m_data.data(); }
    const mat_t& get_mat() const noexcept { return m_data; }
    mat_t transposed_data() const;

    bool is_affine() const;
    void normalize_affine();
    // Set only for an affine matrix rotating by a multiple of 90 degrees.
    std::optional<affine_coeffs_t> extract_affine_coeffs() const;
    transformation clone() const { return *this; }
    std::string to_string() const;

    // Maps two opposite corners and rounds half away from zero.
    pixel_rect transform_rect(const pixel_rect& rect) const override;

    // One of four process-wide mirrors about the origin.
    static const transformation& get_flip_instance(bool flip_x, bool flip_y);

    // interfaces::transformation
    std::shared_ptr<interfaces::transformation>
    chain(const std::shared_ptr<interfaces::transformation>& other) const override;
    point2d transform_point(float x, float y) const override;
    bool equals(const std::shared_ptr<interfaces::transformation>& other) const override;
    std::shared_ptr<interfaces::transformation> get_inverse() const override;
    std::shared_ptr<interfaces::transformation> get_copy() const override;
    std::vector<float> get_data() const override;

private:
    mat_t m_data{1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f};
};

} // namespace zvl
