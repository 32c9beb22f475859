/*
 * Maps 2D points with a 3x3 float matrix, stored row by row and applied to column vectors, so in a
 * product the right-hand matrix acts first. The constructors build it from raw values, a turn,
 * affine coefficients or a pair of rectangles, and operator* then carries points and rectangle
 * corners through it. Inversion and the split back into coefficients both depend on is_affine,
 * which tests the last row against 0, 0, 1. The interfaces functions at the end wrap the same
 * constructors in shared pointers, checking raw input before it reaches them.
 */
#include "zvl/types/transformation.hpp"

#include "zvl/types/internal/wide_coordinates.hpp"

#include <zvl/utils/errors.hpp>
#include <zvl/utils/log.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <stdexcept>

namespace zvl {

namespace {

using mat_t = transformation::mat_t;

constexpr float deg_to_rad = 0.017453292f;
constexpr float rad_to_deg = 57.29578f;
// Three float epsilons.
constexpr float affine_tolerance = 3.5762787e-7f;

constexpr mat_t identity_mat{1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f};

// a * b, row-major.
mat_t multiply(const mat_t& a, const mat_t& b)
{
    mat_t r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j];
    return r;
}

// Takes (1, 0) to (cos, sin), which is a clockwise turn where y grows downwards. In float the
// cosine of a quarter turn is a tiny non-zero value, so code that needs whole pixels has to round
// afterwards.
mat_t rotation_mat(float radians)
{
    float c = std::cos(radians);
    float s = std::sin(radians);
    return {c, -s, 0.f, s, c, 0.f, 0.f, 0.f, 1.f};
}

mat_t translation_mat(float tx, float ty) { return {1.f, 0.f, tx, 0.f, 1.f, ty, 0.f, 0.f, 1.f}; }

mat_t scale_mat(float sx, float sy) { return {sx, 0.f, 0.f, 0.f, sy, 0.f, 0.f, 0.f, 1.f}; }

// Degrees of a quarter-turn value; anything else is no rotation.
transformation::rotate_t quarter_turns_to_degrees(interfaces::rotation rot)
{
    switch (rot) {
    case interfaces::rotation::deg_90:
        return transformation::deg_90;
    case interfaces::rotation::deg_180:
        return transformation::deg_180;
    case interfaces::rotation::deg_270:
        return transformation::deg_270;
    default:
        return transformation::deg_0;
    }
}

// The cast is unchecked: other must be non-null and hold a zvl::transformation. Both callers test
// for null first.
const transformation& as_impl(const std::shared_ptr<interfaces::transformation>& other)
{
    return static_cast<const transformation&>(*other);
}

} // namespace

bool transformation::affine_coeffs_t::operator==(const affine_coeffs_t& other) const
{
    // The tolerance is a thousandth of the mean magnitude: 100 and 100.05 match (0.05 against
    // about 0.1), 100 and 101 do not. Being relative, it gives no slack around zero, so a
    // translation of 0 does not match one of 0.01.
    auto close = [](float a, float b) {
        float t = (std::fabs(a) + std::fabs(b)) * 0.5f * 0.001f;
        if (t == 0.f)
            t = FLT_MIN;
        return std::fabs(a - b) <= t;
    };
    return flip_x == other.flip_x && flip_y == other.flip_y && angle == other.angle && close(scale_x, other.scale_x) &&
           close(scale_y, other.scale_y) && close(translate_x, other.translate_x) &&
           close(translate_y, other.translate_y);
}

// Reads nine floats, row by row, so data must point to at least that many.
transformation::transformation(const float* data) { std::copy(data, data + 9, m_data.begin()); }

transformation::transformation(rotate_t angle)
{
    if (angle != deg_0)
        m_data = rotation_mat(static_cast<float>(angle) * deg_to_rad);
}

// Scales and flips first, then translates, then rotates, so the translation is turned too: with
// scale 1, translation (10, 0) and 90 degrees the origin ends up at (0, 10).
transformation::transformation(float scale_x, float scale_y, float translate_x, float translate_y, rotate_t angle,
                               bool flip_x, bool flip_y)
{
    float sx = flip_x ? -scale_x : scale_x;
    float sy = flip_y ? -scale_y : scale_y;
    mat_t scaled{sx, 0.f, translate_x, 0.f, sy, translate_y, 0.f, 0.f, 1.f};
    m_data = angle == deg_0 ? scaled : multiply(rotation_mat(static_cast<float>(angle) * deg_to_rad), scaled);
}

transformation::transformation(const affine_coeffs_t& c)
    : transformation(c.scale_x, c.scale_y, c.translate_x, c.translate_y, c.angle, c.flip_x, c.flip_y)
{}

transformation::transformation(const pixel_rect& src, const pixel_rect& dst, rotate_t angle, bool flip_x, bool flip_y)
{
    // Besides saving work, this keeps the mapping exact and avoids dividing zero by zero when both
    // rectangles are the same empty one.
    if (src == dst && angle == deg_0 && !flip_x && !flip_y)
        return;

    // Centres and extents in 64 bits: the rectangles may be a host's,
    // anywhere in 32 bits.
    float csx = static_cast<float>(std::int64_t{src.x} + src.width / 2);
    float csy = static_cast<float>(std::int64_t{src.y} + src.height / 2);
    float cdx = static_cast<float>(std::int64_t{dst.x} + dst.width / 2);
    float cdy = static_cast<float>(std::int64_t{dst.y} + dst.height / 2);

    mat_t rot = angle == deg_0 ? identity_mat : rotation_mat(static_cast<float>(angle) * deg_to_rad);

    // Extents of the source after the turn, since the scale is applied to turned coordinates: a
    // 100x200 source at 90 degrees counts as 200x100.
    std::int64_t rw = src.width;
    std::int64_t rh = src.height;
    if (angle != deg_0) {
        if (src.width <= 0 || src.height <= 0) {
            rw = rh = 0;
        } else {
            transformation r(rot);
            // The corners are split about the centre with the same integer halving as csx and csy,
            // so an odd width of 5 runs from -2 to 3 and no pixel is lost.
            point2d a = r * point2d{static_cast<float>(-(src.width / 2)), static_cast<float>(-(src.height / 2))};
            point2d b = r * point2d{static_cast<float>(src.width - src.width / 2),
                                    static_cast<float>(src.height - src.height / 2)};
            // Rounding removes the residue of the inexact sine and cosine, so a quarter turn swaps
            // the sides exactly.
            std::int64_t ax = wide::round_half_away(a.x), ay = wide::round_half_away(a.y);
            std::int64_t bx = wide::round_half_away(b.x), by = wide::round_half_away(b.y);
            rw = std::max(ax, bx) - std::min(ax, bx);
            rh = std::max(ay, by) - std::min(ay, by);
        }
    }

    // Float division: a zero source side gives an infinite scale, or NaN if the target side is
    // zero as well.
    float sx = static_cast<float>(dst.width) / static_cast<float>(rw);
    float sy = static_cast<float>(dst.height) / static_cast<float>(rh);
    if (flip_x)
        sx = -sx;
    if (flip_y)
        sy = -sy;

    // Read from the right: the source centre moves to the origin, the turn and then the scale are
    // applied, and the origin moves to the target centre. The flips sit in the scale, so they
    // mirror along the target's axes, after the turn.
    m_data =
        multiply(translation_mat(cdx, cdy), multiply(scale_mat(sx, sy), multiply(rot, translation_mat(-csx, -csy))));
}

// Applies this one first and other second, hence the swapped operands: a shift by (10, 0) >> a
// scale by 2 takes (1, 0) to (22, 0).
transformation transformation::operator>>(const transformation& other) const
{
    return transformation(multiply(other.m_data, m_data));
}

point2d transformation::operator*(const point2d& p) const
{
    const mat_t& m = m_data;
    float w = m[6] * p.x + m[7] * p.y + m[8];
    return {(m[0] * p.x + m[1] * p.y + m[2]) / w, (m[3] * p.x + m[4] * p.y + m[5]) / w};
}

// Exact comparison, element by element: matrices built by different routes can differ in the last
// bit and then count as unequal.
bool transformation::operator==(const transformation& other) const { return m_data == other.m_data; }

// Divides the adjugate by the determinant. Scale 2 with translation (10, 0) gives scale 0.5 with
// translation (-5, 0). Only a determinant of exactly zero counts as singular; callers then get a
// usable matrix and a warning, not an exception.
transformation transformation::inverse() const
{
    const mat_t& m = m_data;
    float c0 = m[4] * m[8] - m[5] * m[7];
    float c1 = m[5] * m[6] - m[3] * m[8];
    float c2 = m[3] * m[7] - m[4] * m[6];
    float det = m[0] * c0 + m[1] * c1 + m[2] * c2;
    if (det == 0.f) {
        log_message(
            severity_level::warning, "transformation::inverse()", "%s",
            "The matrix is singular. Inverse matrix cannot be calculated. The identity matrix will be returned");
        return {};
    }
    mat_t r{c0 / det, (m[2] * m[7] - m[1] * m[8]) / det, (m[1] * m[5] - m[2] * m[4]) / det,
            c1 / det, (m[0] * m[8] - m[2] * m[6]) / det, (m[2] * m[3] - m[0] * m[5]) / det,
            c2 / det, (m[1] * m[6] - m[0] * m[7]) / det, (m[0] * m[4] - m[1] * m[3]) / det};
    transformation result(r);
    // Rounding in the divisions may leave the last row slightly off, so the inverse of an affine
    // matrix is brought back to exactly 0, 0, 1.
    if (is_affine())
        result.normalize_affine();
    return result;
}

transformation::mat_t transformation::transposed_data() const
{
    const mat_t& m = m_data;
    return {m[0], m[3], m[6], m[1], m[4], m[7], m[2], m[5], m[8]};
}

// The test is absolute, so an affine matrix multiplied through by 2 does not pass, although it
// maps points the same way.
bool transformation::is_affine() const
{
    return std::fabs(m_data[6]) <= affine_tolerance && std::fabs(m_data[7]) <= affine_tolerance &&
           std::fabs(m_data[8] - 1.f) <= affine_tolerance;
}

void transformation::normalize_affine()
{
    // The first two rows must be divided before m_data[8] is overwritten below.
    for (int i = 0; i < 6; ++i)
        m_data[i] /= m_data[8];
    m_data[6] = m_data[7] = 0.f;
    m_data[8] = 1.f;
}

std::optional<transformation::affine_coeffs_t> transformation::extract_affine_coeffs() const
{
    if (!is_affine())
        return std::nullopt;
    const mat_t& m = m_data;
    float y = m[0] * m[3] - m[1] * m[4];
    // atan2 gets a non-negative second argument, so theta stays within a quarter turn of zero and
    // a half turn shows up as negative p and q instead. An exactly diagonal matrix with negative
    // m[0] is set to pi directly.
    float theta = (y == 0.f && m[0] < 0.f) ? 3.1415927f : std::atan2(y, 2.f * m[0] * m[0]);
    float c = std::cos(theta);
    float s = std::sin(theta);
    // p and q are the signed scales left once theta is turned back. A negative p is absorbed by a
    // further half turn, which also changes the sign of q, so one flip flag is enough. A plain
    // horizontal flip, diagonal (-1, 1), gives theta = pi, p = 1, q = -1 and is reported as 180
    // degrees with flip_y.
    float p = m[0] * c + m[3] * s;
    float q = m[4] * c - m[1] * s;
    float d = theta * rad_to_deg;
    bool flip_y = false;
    if (p < 0.f && q < 0.f) {
        d -= 180.f;
    } else if (p < 0.f) {
        d -= 180.f;
        flip_y = true;
    } else {
        flip_y = q < 0.f;
    }
    while (d < 0.f)
        d += 360.f;
    // Rounding to whole degrees absorbs float error, and the remainder turns a value just under
    // 360 into 0. Angles that are not quarter turns have no rotate_t value, so they yield nothing.
    long degrees = std::lround(d) % 360;
    if (degrees % 90 != 0)
        return std::nullopt;

    affine_coeffs_t out;
    // Column lengths are never negative; the signs are carried by the angle and flip_y.
    out.scale_x = std::sqrt(m[0] * m[0] + m[3] * m[3]);
    out.scale_y = std::sqrt(m[1] * m[1] + m[4] * m[4]);
    out.translate_x = m[2];
    out.translate_y = m[5];
    out.angle = static_cast<rotate_t>(degrees);
    out.flip_x = false;
    out.flip_y = flip_y;
    return out;
}

std::string transformation::to_string() const
{
    // The first pass only fills in the number formats, the second prints the values. The pattern
    // is therefore no literal, which is why the format warnings are switched off around the second
    // call.
    std::string pattern = format("%smat3x3((%s, %s, %s), (%s, %s, %s), (%s, %s, %s))", "", "%f", "%f", "%f", "%f", "%f",
                                 "%f", "%f", "%f", "%f");
    const mat_t& m = m_data;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    return format(pattern.c_str(), double(m[0]), double(m[1]), double(m[2]), double(m[3]), double(m[4]), double(m[5]),
                  double(m[6]), double(m[7]), double(m[8]));
#pragma GCC diagnostic pop
}

// Maps two opposite corners and sorts them, which gives the full outline for quarter turns and
// flips but not for other angles. An empty rectangle keeps only its mapped corner, with zero size.
pixel_rect transformation::transform_rect(const pixel_rect& rect) const
{
    point2d p1 = *this * point2d{static_cast<float>(rect.x), static_cast<float>(rect.y)};
    std::int64_t x = wide::round_half_away(p1.x), y = wide::round_half_away(p1.y), w = 0, h = 0;
    if (rect.width >= 1 && rect.height >= 1) {
        point2d p2 = *this * point2d{static_cast<float>(std::int64_t{rect.x} + rect.width),
                                     static_cast<float>(std::int64_t{rect.y} + rect.height)};
        // Edges are rounded, not sizes, so neighbours stay flush: at scale 0.5, spans 0..3 and
        // 3..6 become 0..2 and 2..3.
        x = wide::round_half_away(std::min(p1.x, p2.x));
        y = wide::round_half_away(std::min(p1.y, p2.y));
        w = wide::round_half_away(std::max(p1.x, p2.x)) - x;
        h = wide::round_half_away(std::max(p1.y, p2.y)) - y;
    }
    return wide::narrow_rect(x, y, w, h, "transformed");
}

// The four matrices are built once, on first use, and live until the program ends, so the
// reference may be kept.
const transformation& transformation::get_flip_instance(bool flip_x, bool flip_y)
{
    static const transformation none;
    static const transformation x(mat_t{-1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f});
    static const transformation y(mat_t{1.f, 0.f, 0.f, 0.f, -1.f, 0.f, 0.f, 0.f, 1.f});
    static const transformation xy(mat_t{-1.f, 0.f, 0.f, 0.f, -1.f, 0.f, 0.f, 0.f, 1.f});
    if (flip_x)
        return flip_y ? xy : x;
    return flip_y ? y : none;
}

std::shared_ptr<interfaces::transformation>
transformation::chain(const std::shared_ptr<interfaces::transformation>& other) const
{
    if (!other)
        throw std::invalid_argument("transformation::chain needs a transformation");
    return std::make_shared<transformation>(*this >> as_impl(other));
}

point2d transformation::transform_point(float x, float y) const { return *this * point2d{x, y}; }

// No transformation equals none.
bool transformation::equals(const std::shared_ptr<interfaces::transformation>& other) const
{
    return other && *this == as_impl(other);
}

std::shared_ptr<interfaces::transformation> transformation::get_inverse() const
{
    return std::make_shared<transformation>(inverse());
}

std::shared_ptr<interfaces::transformation> transformation::get_copy() const
{
    return std::make_shared<transformation>(*this);
}

std::vector<float> transformation::get_data() const { return {m_data.begin(), m_data.end()}; }

namespace interfaces {

// Inside this namespace the bare name means the interface, so the implementing class has to be
// written as zvl::transformation.
std::shared_ptr<transformation> transformation::make_identity() { return std::make_shared<zvl::transformation>(); }

std::shared_ptr<transformation> transformation::make_data(const std::vector<float>& data)
{
    // The constructor reads nine floats through a bare pointer, so the length is checked here;
    // further values are ignored.
    if (data.size() < 9)
        throw std::invalid_argument("transformation::make_data needs nine values");
    return std::make_shared<zvl::transformation>(data.data());
}

std::shared_ptr<transformation> transformation::make_rot(rotation rot)
{
    // Radian constants rather than degrees times a factor: the quarter turns
    // hosts build here differ from the degree constructor in the last bit.
    switch (rot) {
    case rotation::deg_90:
        return std::make_shared<zvl::transformation>(rotation_mat(1.5707964f));
    case rotation::deg_180:
        return std::make_shared<zvl::transformation>(rotation_mat(3.1415927f));
    case rotation::deg_270:
        return std::make_shared<zvl::transformation>(rotation_mat(4.712389f));
    default:
        return std::make_shared<zvl::transformation>();
    }
}

// A flip here comes before the turn, in make_rects after it: with flip_x and 90 degrees, (1, 0)
// goes to (0, -1) here, while about the centres make_rects sends it towards (0, 1).
std::shared_ptr<transformation> transformation::make_affine(float scale_x, float scale_y, float translate_x,
                                                            float translate_y, rotation rot, bool flip_x, bool flip_y)
{
    return std::make_shared<zvl::transformation>(scale_x, scale_y, translate_x, translate_y,
                                                 quarter_turns_to_degrees(rot), flip_x, flip_y);
}

std::shared_ptr<transformation> transformation::make_rects(const pixel_rect& src, const pixel_rect& dst, rotation rot,
                                                           bool flip_x, bool flip_y)
{
    return std::make_shared<zvl::transformation>(src, dst, quarter_turns_to_degrees(rot), flip_x, flip_y);
}

} // namespace interfaces
} // namespace zvl
