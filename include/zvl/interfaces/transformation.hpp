#pragma once

#include <zvl/sdk_export.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace zvl {

// A point in image or basis coordinates.
struct point2d {
    float x = 0.f;
    float y = 0.f;
};

namespace interfaces {

struct pixel_rect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;

    friend bool operator==(const pixel_rect&, const pixel_rect&) = default;
};

// Quarter turns; any other value counts as no rotation.
enum class rotation : std::int32_t { deg_0 = 0, deg_90 = 1, deg_180 = 2, deg_270 = 3 };

// The host- and script-facing face of a 3x3 transformation. Every object of
// this interface is a zvl::transformation; results are new shared objects.
class ZVL_SDK_EXPORT transformation {
public:
    virtual ~transformation() = default;

    // This transformation followed by other; an empty other throws
    // std::invalid_argument.
    virtual std::shared_ptr<transformation> chain(const std::shared_ptr<transformation>& other) const = 0;
    virtual point2d transform_point(float x, float y) const = 0;
    // Throws std::invalid_argument when the mapped rectangle leaves 32 bits.
    virtual pixel_rect transform_rect(const pixel_rect& rect) const = 0;
    // False for an empty other.
    virtual bool equals(const std::shared_ptr<transformation>& other) const = 0;
    virtual std::shared_ptr<transformation> get_inverse() const = 0;
    virtual std::shared_ptr<transformation> get_copy() const = 0;
    // The nine values, row-major.
    virtual std::vector<float> get_data() const = 0;

    static std::shared_ptr<transformation> make_identity();
    // Takes the first nine values, row-major; a shorter vector throws
    // std::invalid_argument.
    static std::shared_ptr<transformation> make_data(const std::vector<float>& data);
    static std::shared_ptr<transformation> make_rot(rotation rot);
    static std::shared_ptr<transformation> make_affine(float scale_x, float scale_y, float translate_x,
                                                       float translate_y, rotation rot, bool flip_x, bool flip_y);
    static std::shared_ptr<transformation> make_rects(const pixel_rect& src, const pixel_rect& dst, rotation rot,
                                                      bool flip_x, bool flip_y);
};

} // namespace interfaces
} // namespace zvl
