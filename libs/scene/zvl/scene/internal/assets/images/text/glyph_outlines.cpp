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
constexpr std::size_t k_flattenings = 16;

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

// A point of a flattened outline in font units.
struct flat_point {
    float x;
    float y;
};

enum class flattening { done, too_many_points, over_budget };

// Curves of pieces in font units flattened as stb_truetype flattens them
// (the same halving rules in single precision), up to a number of points
// and a number of steps: every point made and every halving given up at
// the limit is one step, so the steps bound the work a hostile outline can
// ask for even where it yields no points.
class flattener {
public:
    flattener(float tolerance, std::size_t limit, std::uint64_t steps)
        : m_tolerance_squared(tolerance * tolerance), m_limit(limit), m_step_limit(steps)
    {}

    flattening flatten(const std::vector<piece>& pieces)
    {
        float x = 0.f;
        float y = 0.f;
        m_piece_ends.reserve(pieces.size());
        for (const piece& p : pieces) {
            const float px = static_cast<float>(p.x);
            const float py = static_cast<float>(p.y);
            switch (p.type) {
            case piece::kind::move:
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
            if (m_over_budget)
                return flattening::over_budget;
            if (m_over)
                return flattening::too_many_points;
            m_piece_ends.push_back(static_cast<std::uint32_t>(m_points.size()));
            x = px;
            y = py;
        }
        return flattening::done;
    }

    std::uint64_t steps() const { return m_steps; }
    // The points, and for each piece the number of points up to its end.
    std::vector<flat_point>& points() { return m_points; }
    std::vector<std::uint32_t>& piece_ends() { return m_piece_ends; }

private:
    bool stopped() const { return m_over || m_over_budget; }

    bool step()
    {
        if (++m_steps > m_step_limit)
            m_over_budget = true;
        return !m_over_budget;
    }

    void add(float x, float y)
    {
        if (!step())
            return;
        if (m_points.size() >= m_limit) {
            m_over = true;
            return;
        }
        m_points.push_back({x, y});
    }

    void quad(float x0, float y0, float x1, float y1, float x2, float y2, int n)
    {
        if (stopped())
            return;
        const float mx = (x0 + 2 * x1 + x2) / 4;
        const float my = (y0 + 2 * y1 + y2) / 4;
        const float dx = (x0 + x2) / 2 - mx;
        const float dy = (y0 + y2) / 2 - my;
        if (n > k_max_halvings) {
            step();
            return;
        }
        if (dx * dx + dy * dy > m_tolerance_squared) {
            quad(x0, y0, (x0 + x1) / 2.0f, (y0 + y1) / 2.0f, mx, my, n + 1);
            quad(mx, my, (x1 + x2) / 2.0f, (y1 + y2) / 2.0f, x2, y2, n + 1);
        } else {
            add(x2, y2);
        }
    }

    void cubic(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3, int n)
    {
        if (stopped())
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
        if (n > k_max_halvings) {
            step();
            return;
        }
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
    std::uint64_t m_step_limit;
    std::uint64_t m_steps = 0;
    bool m_over = false;
    bool m_over_budget = false;
    std::vector<flat_point> m_points;
    std::vector<std::uint32_t> m_piece_ends;
};

// Adds one coverage to a run of pixels, saturating at 255 so that
// overlapping glyphs do not wrap to dark. Runs go in blocks of a fixed
// size, which the compiler turns into vector instructions.
void add_coverage(std::span<std::uint8_t> run, std::uint8_t coverage)
{
    const auto add = [coverage](std::uint8_t& pixel) {
        const auto sum = static_cast<std::uint8_t>(pixel + coverage);
        pixel = sum < coverage ? std::uint8_t{255} : sum;
    };
    constexpr std::size_t block = 32;
    std::size_t x = 0;
    for (; x + block <= run.size(); x += block)
        for (std::size_t i = 0; i < block; ++i)
            add(run[x + i]);
    for (; x < run.size(); ++x)
        add(run[x]);
}

// Coverage spans of the rasteriser added into the target; rows count up
// from the target's bottom edge. `filled` counts the pixels of every span
// inside the target, and spans are added only while it stays within
// `fill_budget`: the rasteriser hands over a glyph's interior as a few
// spans a row, so filling them is where a glyph drawn over the same pixels
// many times spends its time.
struct coverage_sink {
    std::span<std::uint8_t> target;
    std::int32_t width;
    std::int32_t height;
    std::uint64_t& filled;
    std::uint64_t fill_budget;
};

void add_spans(int y, int count, const FT_Span* spans, void* user)
{
    auto& sink = *static_cast<coverage_sink*>(user);
    const std::int64_t row = static_cast<std::int64_t>(sink.height) - 1 - y;
    if (row < 0 || row >= sink.height)
        return;
    std::uint8_t* const row_pixels = sink.target.data() + row * sink.width;
    for (const FT_Span& span : std::span(spans, static_cast<std::size_t>(count))) {
        const std::int64_t begin = std::max<std::int64_t>(span.x, 0);
        const std::int64_t end = std::min<std::int64_t>(static_cast<std::int64_t>(span.x) + span.len, sink.width);
        if (begin >= end)
            continue;
        sink.filled += static_cast<std::uint64_t>(end - begin);
        if (sink.filled > sink.fill_budget)
            return;
        add_coverage(std::span(row_pixels + begin, static_cast<std::size_t>(end - begin)), span.coverage);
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
// rectangle (`kept` is room for the work); where the contour leaves that
// side, a run along the edge replaces it. Points on the inner side keep
// their winding number, so the coverage inside the rectangle is unchanged,
// and no edge of the contour is longer than the rectangle: the
// rasteriser's work follows the length of the edges, which a hostile
// outline can make millions of pixels.
template <class Inside, class Crossing>
void clip_contour(std::vector<pixel_point>& contour, std::vector<pixel_point>& kept, Inside inside, Crossing crossing)
{
    if (contour.empty())
        return;
    kept.clear();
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
    contour.swap(kept);
}

// `scratch` is only room for the work.
void clip_contour(std::vector<pixel_point>& contour, std::vector<pixel_point>& scratch, const pixel_rect& r)
{
    const auto at_x = [](const pixel_point& a, const pixel_point& b, double x) {
        return pixel_point{x, a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x)};
    };
    const auto at_y = [](const pixel_point& a, const pixel_point& b, double y) {
        return pixel_point{a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y), y};
    };
    clip_contour(
        contour, scratch, [&](const pixel_point& p) { return p.x >= r.left; },
        [&](const pixel_point& a, const pixel_point& b) { return at_x(a, b, r.left); });
    clip_contour(
        contour, scratch, [&](const pixel_point& p) { return p.x <= r.right; },
        [&](const pixel_point& a, const pixel_point& b) { return at_x(a, b, r.right); });
    clip_contour(
        contour, scratch, [&](const pixel_point& p) { return p.y >= r.bottom; },
        [&](const pixel_point& a, const pixel_point& b) { return at_y(a, b, r.bottom); });
    clip_contour(
        contour, scratch, [&](const pixel_point& p) { return p.y <= r.top; },
        [&](const pixel_point& a, const pixel_point& b) { return at_y(a, b, r.top); });
}

// Whether a curve's control points (the hull; a quadratic curve repeats
// its end) all lie beyond one edge of the rectangle. Such a curve stays
// there, so its chord draws the same inside: it is placed as its chord.
bool curve_outside(const std::array<pixel_point, 4>& hull, const pixel_rect& r)
{
    const auto all = [&](auto beyond) { return std::all_of(hull.begin(), hull.end(), beyond); };
    return all([&](const pixel_point& q) { return q.x < r.left; }) ||
           all([&](const pixel_point& q) { return q.x > r.right; }) ||
           all([&](const pixel_point& q) { return q.y < r.bottom; }) ||
           all([&](const pixel_point& q) { return q.y > r.top; });
}

// The rasteriser's work on closed contours of points in 1/64 pixels: it
// visits every pixel an edge passes through, and an edge of a hostile
// outline may cross the whole target.
std::uint64_t cells_crossed(const std::vector<FT_Vector>& points, const std::vector<short>& ends)
{
    const auto cells = [](const FT_Vector& a, const FT_Vector& b) {
        return static_cast<std::uint64_t>(std::abs((b.x >> 6) - (a.x >> 6)) + std::abs((b.y >> 6) - (a.y >> 6)) + 1);
    };
    std::uint64_t total = 0;
    std::size_t first = 0;
    for (const short end : ends) {
        const auto last = static_cast<std::size_t>(end);
        for (std::size_t i = first; i < last; ++i)
            total += cells(points[i], points[i + 1]);
        total += cells(points[last], points[first]);
        first = last + 1;
    }
    return total;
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

// What a drawing keeps of the glyphs it met: the outlines of a few thousand
// CJK glyphs.
constexpr std::size_t k_cached_bytes = std::size_t{8} << 20;

// A glyph as loaded for one drawing: its pieces in font units and the box
// its pixel box comes from.
struct glyph_drawing::outline {
    // FreeType read it as an outline, and it was turned into pieces.
    bool readable = true;
    bool pieces_read = true;
    std::int64_t x0 = 0;
    std::int64_t y0 = 0;
    std::int64_t x1 = 0;
    std::int64_t y1 = 0;
    std::vector<piece> pieces;
    // The flattenings made so far, the n-th at 4^n times the first
    // tolerance; nothing for one that took more than k_flattened_points.
    std::vector<std::optional<flat_outline>> flattenings;
};

struct glyph_drawing::flat_outline {
    std::vector<flat_point> points;
    std::vector<std::uint32_t> piece_ends;
};

struct glyph_drawing::buffers {
    std::vector<pixel_point> contour;
    std::vector<pixel_point> scratch;
    std::vector<FT_Vector> points;
    std::vector<short> ends;
    std::vector<char> tags;
};

glyph_drawing::glyph_drawing(const outline_face& face, float scale, std::span<std::uint8_t> target, std::int32_t width,
                             std::int32_t height)
    : m_face(face), m_scale(scale), m_target(target), m_width(width), m_height(height),
      m_fill_budget(k_fill_per_area * static_cast<std::uint64_t>(std::max(width, 0)) *
                        static_cast<std::uint64_t>(std::max(height, 0)) +
                    k_fill_allowance),
      m_buffers(std::make_unique<buffers>())
{}

glyph_drawing::~glyph_drawing() = default;

bool glyph_drawing::spend(std::uint64_t points)
{
    m_work.points += points;
    return m_work.points <= k_work_budget;
}

const glyph_drawing::flat_outline* glyph_drawing::flattened(outline& glyph, std::size_t attempt)
{
    if (attempt < glyph.flattenings.size())
        return glyph.flattenings[attempt] ? &*glyph.flattenings[attempt] : nullptr;
    // Flattenings are asked for in order: a tolerance is tried only once
    // the ones below it took too many points.
    float tolerance = k_flatness / m_scale;
    for (std::size_t n = 0; n < attempt; ++n)
        tolerance *= 4;
    flattener flat(tolerance, k_flattened_points, k_work_budget - std::min(m_work.points, k_work_budget));
    const flattening result = flat.flatten(glyph.pieces);
    ++m_work.flattenings;
    if (!spend(flat.steps()))
        return nullptr;
    if (result != flattening::done) {
        glyph.flattenings.emplace_back();
        return nullptr;
    }
    const flat_outline& made =
        *glyph.flattenings.emplace_back(flat_outline{std::move(flat.points()), std::move(flat.piece_ends())});
    m_cached_bytes += made.points.size() * sizeof(flat_point) + made.piece_ends.size() * sizeof(std::uint32_t);
    return &made;
}

std::unique_ptr<glyph_drawing::outline> glyph_drawing::load(std::uint32_t glyph, const std::optional<glyph_box>& header)
{
    auto loaded = std::make_unique<outline>();
    const FT_Face face = m_face.m_handles->face;
    ++m_work.loads;
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE) != 0 || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
        loaded->readable = false;
        return loaded;
    }
    FT_Outline& source = face->glyph->outline;
    if (!spend(static_cast<std::uint64_t>(std::max<short>(source.n_points, 0))) || source.n_points <= 0 ||
        source.n_contours <= 0)
        return loaded;
    // The loader moves a TrueType outline so that its left edge lies at the
    // glyph's left side bearing. Glyphs are placed by their own coordinates
    // here, whatever the metrics table says (a subset font may carry
    // bearings that disagree with its outlines), so the outline goes back
    // to where its header box puts it.
    FT_BBox box{};
    FT_Outline_Get_CBox(&source, &box);
    if (header) {
        FT_Outline_Translate(&source, static_cast<FT_Pos>(header->x0) - box.xMin, 0);
        loaded->x0 = header->x0;
        loaded->y0 = header->y0;
        loaded->x1 = header->x1;
        loaded->y1 = header->y1;
    } else {
        loaded->x0 = box.xMin;
        loaded->y0 = box.yMin;
        loaded->x1 = box.xMax;
        loaded->y1 = box.yMax;
    }
    loaded->pieces_read = outline_pieces(source, loaded->pieces);
    if (!loaded->pieces_read)
        loaded->pieces.clear();
    m_cached_bytes += loaded->pieces.size() * sizeof(piece);
    return loaded;
}

glyph_drawn glyph_drawing::draw(std::uint32_t glyph, const std::optional<glyph_box>& header, std::int64_t pen_x,
                                std::int64_t baseline)
{
    auto known = m_glyphs.find(glyph);
    if (known == m_glyphs.end()) {
        // What is kept is bounded, not the text: past the bound the glyphs
        // met are loaded and flattened again, their work counted again.
        if (m_cached_bytes > k_cached_bytes) {
            m_glyphs.clear();
            m_cached_bytes = 0;
        }
        known = m_glyphs.emplace(glyph, load(glyph, header)).first;
    }
    if (over_budget())
        return glyph_drawn::over_budget;
    outline& g = *known->second;
    if (!g.readable)
        return glyph_drawn::unreadable;
    if (g.pieces.empty() && g.pieces_read)
        return glyph_drawn::yes;

    // The pixel box around the origin, y down; clipped to the target it is
    // what the coverage may touch.
    const float scale = m_scale;
    const std::int32_t width = m_width;
    const std::int32_t height = m_height;
    const auto pixel = [&](std::int64_t units, bool up) {
        const double v = static_cast<double>(static_cast<float>(units) * scale);
        return std::clamp(up ? std::ceil(v) : std::floor(v), -k_pixel_range, k_pixel_range);
    };
    const auto left = static_cast<std::int64_t>(std::max<double>(0, static_cast<double>(pen_x) + pixel(g.x0, false)));
    const auto right =
        static_cast<std::int64_t>(std::min<double>(width, static_cast<double>(pen_x) + pixel(g.x1, true)));
    const auto top =
        static_cast<std::int64_t>(std::max<double>(0, static_cast<double>(baseline) + pixel(-g.y1, false)));
    const auto bottom =
        static_cast<std::int64_t>(std::min<double>(height, static_cast<double>(baseline) + pixel(-g.y0, true)));
    if (left >= right || top >= bottom)
        return glyph_drawn::yes;
    if (!g.pieces_read)
        return glyph_drawn::unreadable;

    // Target pixels, y up; the outline is clipped a little outside the
    // rows and columns drawn, so that the clipped edges fall on no pixel.
    const double rise = static_cast<double>(height) - static_cast<double>(baseline);
    const auto to_pixels = [&](float x, float y) {
        return pixel_point{static_cast<double>(pen_x) + static_cast<double>(x * scale),
                           rise + static_cast<double>(y * scale)};
    };
    const auto piece_pixels = [&](std::int64_t x, std::int64_t y) {
        return to_pixels(static_cast<float>(x), static_cast<float>(y));
    };
    const pixel_rect reach{static_cast<double>(left) - 2, static_cast<double>(height - bottom) - 2,
                           static_cast<double>(right) + 2, static_cast<double>(height - top) + 2};

    buffers& b = *m_buffers;
    for (std::size_t attempt = 0; attempt < k_flattenings; ++attempt) {
        const flat_outline* flat = flattened(g, attempt);
        if (m_work.points > k_work_budget)
            return glyph_drawn::over_budget;
        if (flat == nullptr)
            continue;
        b.points.clear();
        b.ends.clear();
        b.contour.clear();
        // Each contour in target pixels, clipped to the reach; false when
        // the work passes the budget.
        const auto close_contour = [&] {
            if (!spend(b.contour.size()))
                return false;
            clip_contour(b.contour, b.scratch, reach);
            if (b.contour.empty())
                return true;
            for (const pixel_point& p : b.contour)
                b.points.push_back(
                    {static_cast<FT_Pos>(std::lround(p.x * 64.0)), static_cast<FT_Pos>(std::lround(p.y * 64.0))});
            if (b.points.size() <= static_cast<std::size_t>(FT_OUTLINE_POINTS_MAX))
                b.ends.push_back(static_cast<short>(b.points.size() - 1));
            return true;
        };
        // Which curves lie beyond the reach depends on where the glyph is
        // placed: the flattening holds every curve, and one beyond is
        // placed as its chord here.
        pixel_point current{0, 0};
        std::size_t first = 0;
        for (std::size_t i = 0; i < g.pieces.size(); ++i) {
            const piece& p = g.pieces[i];
            const std::size_t last = flat->piece_ends[i];
            const pixel_point end = piece_pixels(p.x, p.y);
            if (p.type == piece::kind::move && !b.contour.empty()) {
                if (!close_contour())
                    return glyph_drawn::over_budget;
                if (b.points.size() > static_cast<std::size_t>(FT_OUTLINE_POINTS_MAX))
                    break;
                b.contour.clear();
            }
            if ((p.type == piece::kind::quad || p.type == piece::kind::cubic) &&
                curve_outside({current, piece_pixels(p.cx, p.cy), end,
                               p.type == piece::kind::cubic ? piece_pixels(p.cx1, p.cy1) : end},
                              reach)) {
                b.contour.push_back(end);
            } else {
                for (std::size_t k = first; k < last; ++k)
                    b.contour.push_back(to_pixels(flat->points[k].x, flat->points[k].y));
            }
            first = last;
            current = end;
        }
        if (b.points.size() <= static_cast<std::size_t>(FT_OUTLINE_POINTS_MAX) && !b.contour.empty() &&
            !close_contour())
            return glyph_drawn::over_budget;
        if (b.points.size() > static_cast<std::size_t>(FT_OUTLINE_POINTS_MAX))
            continue;
        if (b.points.empty())
            return glyph_drawn::yes;
        if (!spend(cells_crossed(b.points, b.ends)))
            return glyph_drawn::over_budget;
        b.tags.assign(b.points.size(), static_cast<char>(k_on));
        FT_Outline drawn{};
        drawn.n_points = static_cast<short>(b.points.size());
        drawn.n_contours = static_cast<short>(b.ends.size());
        drawn.points = b.points.data();
        drawn.tags = b.tags.data();
        drawn.contours = b.ends.data();
        drawn.flags = FT_OUTLINE_NONE;

        coverage_sink sink{m_target, width, height, m_work.pixels, m_fill_budget};
        FT_Raster_Params params{};
        params.flags = FT_RASTER_FLAG_AA | FT_RASTER_FLAG_DIRECT | FT_RASTER_FLAG_CLIP;
        params.gray_spans = add_spans;
        params.user = &sink;
        params.clip_box = {static_cast<FT_Pos>(left), static_cast<FT_Pos>(height - bottom), static_cast<FT_Pos>(right),
                           static_cast<FT_Pos>(height - top)};
        if (FT_Outline_Render(m_face.m_handles->library, &drawn, &params) != 0)
            return glyph_drawn::unreadable;
        return over_budget() ? glyph_drawn::over_budget : glyph_drawn::yes;
    }
    // More points than the rasteriser takes even with every curve a single
    // segment: no font made for reading has such a glyph.
    return glyph_drawn::yes;
}

} // namespace zvl::text
