#include "zvl/scene/internal/assets/images/text/glyph_outlines.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_FONT_FORMATS_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>
#include <vector>

namespace zvl::text {

namespace {

// How far a flattened curve may stray from the true one, in pixels, and how
// often one curve is halved at most: the texture's glyphs keep the shapes
// stb_truetype gave them.
constexpr float k_flatness = 0.35f;
constexpr int k_max_halvings = 16;

// Curves are flattened into at most this many points at once; an outline
// asking for more is flattened again, each time with four times the
// tolerance, so that hostile outlines cost bounded work and memory.
constexpr std::size_t k_flattened_points = 1 << 18;
constexpr int k_flattenings = 16;

// Pixel boxes are computed in doubles held to this range, far beyond any
// texture side.
constexpr double k_pixel_range = 1 << 30;

// One piece of an outline in font units, y up: a move starts a contour,
// the others continue it from the previous end point (x, y); a quadratic
// curve has the control point (cx, cy), a cubic one (cx, cy) and (cx1, cy1).
struct piece {
    enum class kind : std::uint8_t { move, line, quad, cubic };
    kind type = kind::move;
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t cx = 0;
    std::int64_t cy = 0;
    std::int64_t cx1 = 0;
    std::int64_t cy1 = 0;
};

// The low bits of a point's tag; 0 is a quadratic control point.
constexpr int k_on = 1;    // FT_CURVE_TAG_ON
constexpr int k_cubic = 2; // FT_CURVE_TAG_CUBIC

// Implied on-curve points between two control points round down, as in
// stb_truetype's reading of glyf.
std::int64_t middle(std::int64_t a, std::int64_t b) { return (a + b) >> 1; }

// A contour of on-curve and quadratic control points, as stb_truetype turns
// one into pieces: a contour that starts off the curve starts on the next
// point, or between the two when that is off the curve too.
void quadratic_contour(const FT_Outline& outline, int first, int last, std::vector<piece>& out)
{
    const auto on = [&](int i) { return (outline.tags[i] & 3) == k_on; };
    const FT_Vector& start = outline.points[first];
    std::int64_t sx = start.x;
    std::int64_t sy = start.y;
    std::int64_t cx = 0;
    std::int64_t cy = 0;
    int i = first + 1;
    const bool start_off = !on(first);
    if (start_off) {
        const int next = first < last ? first + 1 : first;
        const FT_Vector& n = outline.points[next];
        if (on(next)) {
            sx = n.x;
            sy = n.y;
            i = next + 1;
        } else {
            sx = middle(start.x, n.x);
            sy = middle(start.y, n.y);
        }
    }
    out.push_back({piece::kind::move, sx, sy});
    bool was_off = false;
    for (; i <= last; ++i) {
        const FT_Vector& p = outline.points[i];
        if (!on(i)) {
            if (was_off)
                out.push_back({piece::kind::quad, middle(cx, p.x), middle(cy, p.y), cx, cy});
            cx = p.x;
            cy = p.y;
            was_off = true;
        } else {
            out.push_back(was_off ? piece{piece::kind::quad, p.x, p.y, cx, cy} : piece{piece::kind::line, p.x, p.y});
            was_off = false;
        }
    }
    if (start_off) {
        if (was_off)
            out.push_back({piece::kind::quad, middle(cx, start.x), middle(cy, start.y), cx, cy});
        out.push_back({piece::kind::quad, sx, sy, start.x, start.y});
    } else {
        out.push_back(was_off ? piece{piece::kind::quad, sx, sy, cx, cy} : piece{piece::kind::line, sx, sy});
    }
}

// A contour of on-curve points and pairs of cubic control points, as CFF
// outlines come; false for any other arrangement.
bool cubic_contour(const FT_Outline& outline, int first, int last, std::vector<piece>& out)
{
    const auto tag = [&](int i) { return outline.tags[i] & 3; };
    if (tag(first) != k_on)
        return false;
    const FT_Vector& start = outline.points[first];
    out.push_back({piece::kind::move, start.x, start.y});
    int i = first + 1;
    while (i <= last) {
        const FT_Vector& p = outline.points[i];
        if (tag(i) == k_on) {
            out.push_back({piece::kind::line, p.x, p.y});
            ++i;
            continue;
        }
        if (tag(i) != k_cubic || i + 1 > last || tag(i + 1) != k_cubic || (i + 2 <= last && tag(i + 2) != k_on))
            return false;
        const FT_Vector& second = outline.points[i + 1];
        const FT_Vector& end = i + 2 <= last ? outline.points[i + 2] : start;
        out.push_back({piece::kind::cubic, end.x, end.y, p.x, p.y, second.x, second.y});
        i += 3;
    }
    return true;
}

bool outline_pieces(const FT_Outline& outline, std::vector<piece>& out)
{
    int first = 0;
    for (int c = 0; c < outline.n_contours; ++c) {
        const int last = outline.contours[c];
        if (last < first || last >= outline.n_points)
            return false;
        const bool cubic =
            std::any_of(outline.tags + first, outline.tags + last + 1, [](char t) { return (t & 3) == k_cubic; });
        if (cubic) {
            if (!cubic_contour(outline, first, last, out))
                return false;
        } else {
            quadratic_contour(outline, first, last, out);
        }
        first = last + 1;
    }
    return true;
}

// Contours of points in font units, curves flattened as stb_truetype
// flattens them (the same halving rules in single precision), up to a
// number of points.
class flattener {
public:
    flattener(float tolerance, std::size_t limit) : m_tolerance_squared(tolerance * tolerance), m_limit(limit) {}

    // False when the points would pass the limit.
    bool flatten(const std::vector<piece>& pieces)
    {
        float x = 0.f;
        float y = 0.f;
        for (const piece& p : pieces) {
            const float px = static_cast<float>(p.x);
            const float py = static_cast<float>(p.y);
            switch (p.type) {
            case piece::kind::move:
                if (!m_points.empty())
                    m_ends.push_back(m_points.size() - 1);
                add(px, py);
                break;
            case piece::kind::line:
                add(px, py);
                break;
            case piece::kind::quad:
                quad(x, y, static_cast<float>(p.cx), static_cast<float>(p.cy), px, py, 0);
                break;
            case piece::kind::cubic:
                cubic(x, y, static_cast<float>(p.cx), static_cast<float>(p.cy), static_cast<float>(p.cx1),
                      static_cast<float>(p.cy1), px, py, 0);
                break;
            }
            if (m_over)
                return false;
            x = px;
            y = py;
        }
        if (!m_points.empty())
            m_ends.push_back(m_points.size() - 1);
        return true;
    }

    struct flat_point {
        float x;
        float y;
    };
    const std::vector<flat_point>& points() const { return m_points; }
    const std::vector<std::size_t>& ends() const { return m_ends; }

private:
    void add(float x, float y)
    {
        if (m_points.size() >= m_limit) {
            m_over = true;
            return;
        }
        m_points.push_back({x, y});
    }

    void quad(float x0, float y0, float x1, float y1, float x2, float y2, int n)
    {
        if (m_over)
            return;
        const float mx = (x0 + 2 * x1 + x2) / 4;
        const float my = (y0 + 2 * y1 + y2) / 4;
        const float dx = (x0 + x2) / 2 - mx;
        const float dy = (y0 + y2) / 2 - my;
        if (n > k_max_halvings)
            return;
        if (dx * dx + dy * dy > m_tolerance_squared) {
            quad(x0, y0, (x0 + x1) / 2.0f, (y0 + y1) / 2.0f, mx, my, n + 1);
            quad(mx, my, (x1 + x2) / 2.0f, (y1 + y2) / 2.0f, x2, y2, n + 1);
        } else {
            add(x2, y2);
        }
    }

    void cubic(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3, int n)
    {
        if (m_over)
            return;
        const float dx0 = x1 - x0;
        const float dy0 = y1 - y0;
        const float dx1 = x2 - x1;
        const float dy1 = y2 - y1;
        const float dx2 = x3 - x2;
        const float dy2 = y3 - y2;
        const float dx = x3 - x0;
        const float dy = y3 - y0;
        const float longlen = static_cast<float>(std::sqrt(dx0 * dx0 + dy0 * dy0) + std::sqrt(dx1 * dx1 + dy1 * dy1) +
                                                 std::sqrt(dx2 * dx2 + dy2 * dy2));
        const float shortlen = static_cast<float>(std::sqrt(dx * dx + dy * dy));
        const float flatness_squared = longlen * longlen - shortlen * shortlen;
        if (n > k_max_halvings)
            return;
        if (flatness_squared > m_tolerance_squared) {
            const float x01 = (x0 + x1) / 2;
            const float y01 = (y0 + y1) / 2;
            const float x12 = (x1 + x2) / 2;
            const float y12 = (y1 + y2) / 2;
            const float x23 = (x2 + x3) / 2;
            const float y23 = (y2 + y3) / 2;
            const float xa = (x01 + x12) / 2;
            const float ya = (y01 + y12) / 2;
            const float xb = (x12 + x23) / 2;
            const float yb = (y12 + y23) / 2;
            const float mx = (xa + xb) / 2;
            const float my = (ya + yb) / 2;
            cubic(x0, y0, x01, y01, xa, ya, mx, my, n + 1);
            cubic(mx, my, xb, yb, x23, y23, x3, y3, n + 1);
        } else {
            add(x3, y3);
        }
    }

    float m_tolerance_squared;
    std::size_t m_limit;
    bool m_over = false;
    std::vector<flat_point> m_points;
    std::vector<std::size_t> m_ends;
};

// Coverage spans of the rasteriser added into the target; rows count up
// from the target's bottom edge.
struct coverage_sink {
    std::span<std::uint8_t> target;
    std::int32_t width;
    std::int32_t height;
};

void add_spans(int y, int count, const FT_Span* spans, void* user)
{
    const auto& sink = *static_cast<const coverage_sink*>(user);
    const std::int64_t row = static_cast<std::int64_t>(sink.height) - 1 - y;
    if (row < 0 || row >= sink.height)
        return;
    for (const FT_Span& span : std::span(spans, static_cast<std::size_t>(count))) {
        const std::int64_t begin = std::max<std::int64_t>(span.x, 0);
        const std::int64_t end = std::min<std::int64_t>(static_cast<std::int64_t>(span.x) + span.len, sink.width);
        for (std::int64_t x = begin; x < end; ++x) {
            std::uint8_t& pixel = sink.target[static_cast<std::size_t>(row * sink.width + x)];
            // Overlapping edges saturate instead of wrapping to dark.
            pixel = static_cast<std::uint8_t>(std::min(255, pixel + span.coverage));
        }
    }
}

// A point of a flattened outline in target pixels, y up from the bottom
// edge.
struct pixel_point {
    double x;
    double y;
};

// A rectangle of target pixels, y up.
struct pixel_rect {
    double left;
    double bottom;
    double right;
    double top;
};

// Keeps the part of a closed contour on the inner side of one edge of a
// rectangle; where the contour leaves that side, a run along the edge
// replaces it. Points on the inner side keep their winding number, so the
// coverage inside the rectangle is unchanged, and no edge of the contour is
// longer than the rectangle: the rasteriser's work follows the length of
// the edges, which a hostile outline can make millions of pixels.
template <class Inside, class Crossing>
void clip_contour(std::vector<pixel_point>& contour, Inside inside, Crossing crossing)
{
    if (contour.empty())
        return;
    std::vector<pixel_point> kept;
    kept.reserve(contour.size() + 2);
    pixel_point previous = contour.back();
    bool previous_inside = inside(previous);
    for (const pixel_point& p : contour) {
        const bool p_inside = inside(p);
        if (p_inside != previous_inside)
            kept.push_back(crossing(previous, p));
        if (p_inside)
            kept.push_back(p);
        previous = p;
        previous_inside = p_inside;
    }
    contour = std::move(kept);
}

void clip_contour(std::vector<pixel_point>& contour, const pixel_rect& r)
{
    const auto at_x = [](const pixel_point& a, const pixel_point& b, double x) {
        return pixel_point{x, a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x)};
    };
    const auto at_y = [](const pixel_point& a, const pixel_point& b, double y) {
        return pixel_point{a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y), y};
    };
    clip_contour(
        contour, [&](const pixel_point& p) { return p.x >= r.left; },
        [&](const pixel_point& a, const pixel_point& b) { return at_x(a, b, r.left); });
    clip_contour(
        contour, [&](const pixel_point& p) { return p.x <= r.right; },
        [&](const pixel_point& a, const pixel_point& b) { return at_x(a, b, r.right); });
    clip_contour(
        contour, [&](const pixel_point& p) { return p.y >= r.bottom; },
        [&](const pixel_point& a, const pixel_point& b) { return at_y(a, b, r.bottom); });
    clip_contour(
        contour, [&](const pixel_point& p) { return p.y <= r.top; },
        [&](const pixel_point& a, const pixel_point& b) { return at_y(a, b, r.top); });
}

// A curve whose control points all lie beyond one edge of the rectangle
// stays there, so its chord draws the same inside: it need not be
// flattened at all.
void chords_for_curves_outside(std::vector<piece>& pieces, const pixel_rect& r,
                               const std::function<pixel_point(std::int64_t, std::int64_t)>& to_pixels)
{
    pixel_point current{0, 0};
    for (piece& p : pieces) {
        const pixel_point end = to_pixels(p.x, p.y);
        if (p.type == piece::kind::quad || p.type == piece::kind::cubic) {
            const std::array<pixel_point, 4> hull{current, to_pixels(p.cx, p.cy), end,
                                                  p.type == piece::kind::cubic ? to_pixels(p.cx1, p.cy1) : end};
            const auto all = [&](auto beyond) { return std::all_of(hull.begin(), hull.end(), beyond); };
            if (all([&](const pixel_point& q) { return q.x < r.left; }) ||
                all([&](const pixel_point& q) { return q.x > r.right; }) ||
                all([&](const pixel_point& q) { return q.y < r.bottom; }) ||
                all([&](const pixel_point& q) { return q.y > r.top; }))
                p.type = piece::kind::line;
        }
        current = end;
    }
}

} // namespace

struct outline_face::handles {
    FT_Library library = nullptr;
    FT_Face face = nullptr;

    handles() = default;
    handles(const handles&) = delete;
    handles& operator=(const handles&) = delete;
    ~handles()
    {
        if (face != nullptr)
            FT_Done_Face(face);
        if (library != nullptr)
            FT_Done_FreeType(library);
    }
};

outline_face::outline_face(std::unique_ptr<handles> h) : m_handles(std::move(h)) {}

outline_face::~outline_face() = default;

std::unique_ptr<outline_face> outline_face::open(std::span<const std::uint8_t> font)
{
    auto h = std::make_unique<handles>();
    // Starting the library fails only for want of memory.
    if (FT_Init_FreeType(&h->library) != 0)
        throw std::bad_alloc();
    if (font.size() > static_cast<std::size_t>(LONG_MAX) ||
        FT_New_Memory_Face(h->library, font.data(), static_cast<FT_Long>(font.size()), 0, &h->face) != 0)
        return nullptr;
    const FT_Face face = h->face;
    const char* format = FT_Get_Font_Format(face);
    if ((face->face_flags & FT_FACE_FLAG_SFNT) == 0 || (face->face_flags & FT_FACE_FLAG_SCALABLE) == 0 ||
        format == nullptr || (std::strcmp(format, "TrueType") != 0 && std::strcmp(format, "CFF") != 0))
        return nullptr;
    FT_CharMap chosen = nullptr;
    for (const FT_CharMap map : std::span(face->charmaps, static_cast<std::size_t>(std::max(face->num_charmaps, 0))))
        if (map->platform_id == 0 || (map->platform_id == 3 && (map->encoding_id == 1 || map->encoding_id == 10)))
            chosen = map;
    if (chosen == nullptr || FT_Set_Charmap(face, chosen) != 0)
        return nullptr;
    const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    if (hhea == nullptr)
        return nullptr;
    std::unique_ptr<outline_face> result(new outline_face(std::move(h)));
    result->m_ascent = hhea->Ascender;
    result->m_descent = hhea->Descender;
    result->m_line_gap = hhea->Line_Gap;
    return result;
}

std::uint32_t outline_face::glyph(std::uint32_t codepoint) const
{
    return FT_Get_Char_Index(m_handles->face, codepoint);
}

std::int32_t outline_face::advance(std::uint32_t glyph) const
{
    FT_Fixed value = 0;
    if (FT_Get_Advance(m_handles->face, glyph, FT_LOAD_NO_SCALE, &value) != 0)
        return 0;
    return static_cast<std::int32_t>(std::clamp<FT_Fixed>(value, INT32_MIN, INT32_MAX));
}

bool outline_face::draw(std::uint32_t glyph, const std::optional<glyph_box>& header, float scale, std::int64_t pen_x,
                        std::int64_t baseline, std::span<std::uint8_t> target, std::int32_t width,
                        std::int32_t height) const
{
    const FT_Face face = m_handles->face;
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE) != 0 || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return false;
    FT_Outline& outline = face->glyph->outline;
    if (outline.n_points <= 0 || outline.n_contours <= 0)
        return true;
    // The loader moves a TrueType outline so that its left edge lies at
    // the glyph's left side bearing. Glyphs are placed by their own
    // coordinates here, whatever the metrics table says (a subset font may
    // carry bearings that disagree with its outlines), so the outline goes
    // back to where its header box puts it.
    if (header) {
        FT_BBox moved{};
        FT_Outline_Get_CBox(&outline, &moved);
        FT_Outline_Translate(&outline, static_cast<FT_Pos>(header->x0) - moved.xMin, 0);
    }

    std::int64_t x0 = 0;
    std::int64_t y0 = 0;
    std::int64_t x1 = 0;
    std::int64_t y1 = 0;
    if (header) {
        x0 = header->x0;
        y0 = header->y0;
        x1 = header->x1;
        y1 = header->y1;
    } else {
        FT_BBox box{};
        FT_Outline_Get_CBox(&outline, &box);
        x0 = box.xMin;
        y0 = box.yMin;
        x1 = box.xMax;
        y1 = box.yMax;
    }
    // The pixel box around the origin, y down; clipped to the target it is
    // what the coverage may touch.
    const auto pixel = [&](std::int64_t units, bool up) {
        const double v = static_cast<double>(static_cast<float>(units) * scale);
        return std::clamp(up ? std::ceil(v) : std::floor(v), -k_pixel_range, k_pixel_range);
    };
    const auto left = static_cast<std::int64_t>(std::max<double>(0, static_cast<double>(pen_x) + pixel(x0, false)));
    const auto right = static_cast<std::int64_t>(std::min<double>(width, static_cast<double>(pen_x) + pixel(x1, true)));
    const auto top = static_cast<std::int64_t>(std::max<double>(0, static_cast<double>(baseline) + pixel(-y1, false)));
    const auto bottom =
        static_cast<std::int64_t>(std::min<double>(height, static_cast<double>(baseline) + pixel(-y0, true)));
    if (left >= right || top >= bottom)
        return true;

    std::vector<piece> pieces;
    if (!outline_pieces(outline, pieces))
        return false;
    // Target pixels, y up; the outline is clipped a little outside the
    // rows and columns drawn, so that the clipped edges fall on no pixel.
    const double rise = static_cast<double>(height) - static_cast<double>(baseline);
    const auto to_pixels = [&](float x, float y) {
        return pixel_point{static_cast<double>(pen_x) + static_cast<double>(x * scale),
                           rise + static_cast<double>(y * scale)};
    };
    const pixel_rect reach{static_cast<double>(left) - 2, static_cast<double>(height - bottom) - 2,
                           static_cast<double>(right) + 2, static_cast<double>(height - top) + 2};
    chords_for_curves_outside(pieces, reach, [&](std::int64_t x, std::int64_t y) {
        return to_pixels(static_cast<float>(x), static_cast<float>(y));
    });

    float tolerance = k_flatness / scale;
    for (int attempt = 0; attempt < k_flattenings; ++attempt, tolerance *= 4) {
        flattener flat(tolerance, k_flattened_points);
        if (!flat.flatten(pieces))
            continue;
        std::vector<FT_Vector> points;
        std::vector<short> ends;
        std::size_t first = 0;
        std::vector<pixel_point> contour;
        for (const std::size_t last : flat.ends()) {
            contour.clear();
            for (std::size_t i = first; i <= last; ++i)
                contour.push_back(to_pixels(flat.points()[i].x, flat.points()[i].y));
            first = last + 1;
            clip_contour(contour, reach);
            if (contour.empty())
                continue;
            for (const pixel_point& p : contour)
                points.push_back(
                    {static_cast<FT_Pos>(std::lround(p.x * 64.0)), static_cast<FT_Pos>(std::lround(p.y * 64.0))});
            if (points.size() > static_cast<std::size_t>(FT_OUTLINE_POINTS_MAX))
                break;
            ends.push_back(static_cast<short>(points.size() - 1));
        }
        if (points.size() > static_cast<std::size_t>(FT_OUTLINE_POINTS_MAX))
            continue;
        if (points.empty())
            return true;
        std::vector<char> tags(points.size(), static_cast<char>(k_on));
        FT_Outline drawn{};
        drawn.n_points = static_cast<short>(points.size());
        drawn.n_contours = static_cast<short>(ends.size());
        drawn.points = points.data();
        drawn.tags = tags.data();
        drawn.contours = ends.data();
        drawn.flags = FT_OUTLINE_NONE;

        coverage_sink sink{target, width, height};
        FT_Raster_Params params{};
        params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
        params.gray_spans = add_spans;
        params.user = &sink;
        params.clip_box = {static_cast<FT_Pos>(left), static_cast<FT_Pos>(height - bottom), static_cast<FT_Pos>(right),
                           static_cast<FT_Pos>(height - top)};
        return FT_Outline_Render(m_handles->library, &drawn, &params) == 0;
    }
    // More points than the rasteriser takes even with every curve a single
    // segment: no font made for reading has such a glyph.
    return true;
}

} // namespace zvl::text
