/*
 * Cuts a closed lip contour at its leftmost and rightmost columns into two lines running left to
 * right, and offers the operations that reshape such lines. Resampling and symmetrizing both
 * describe a point by its fraction of the curve's arc length and look coordinates up through
 * interpolate_by_table, x and y separately. The curve operations return new curves and leave their
 * input alone; only the split keeps working storage, in buffers that the caller passes in and that
 * are overwritten by each call.
 */
#include "zvl/recognizer/internal/features/face/lip_curves.hpp"

#include <algorithm>
#include <cmath>

namespace zvl::features {

namespace {

constexpr float two_pi = 6.2831855f;
// Both values are squared pixel distances: 50 is a radius of about 7.1, and each growth step adds
// 5 to the square, not to the radius.
constexpr float max_corner_radius_sq = 50.f;
constexpr float corner_radius_growth = 5.f;
// More prolongation points than any mask could need means a degenerate
// inner line.
constexpr float max_extension = 1e5f;

std::vector<float> xs(std::span<const cv::Point2f> p)
{
    std::vector<float> out(p.size());
    std::transform(p.begin(), p.end(), out.begin(), [](const cv::Point2f& q) { return q.x; });
    return out;
}

std::vector<float> ys(std::span<const cv::Point2f> p)
{
    std::vector<float> out(p.size());
    std::transform(p.begin(), p.end(), out.begin(), [](const cv::Point2f& q) { return q.y; });
    return out;
}

// y must hold at least as many values as x, whose size sets the length.
curve zip(const std::vector<float>& x, const std::vector<float>& y)
{
    curve out(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
        out[i] = {x[i], y[i]};
    return out;
}

float dot(cv::Point2f a, cv::Point2f b) { return a.x * b.x + a.y * b.y; }

// Needs a non-empty curve; the lines passed in by split_lip_contour hold at least the two corners.
float mean_y(const curve& c)
{
    float sum = 0.f;
    for (const auto& p : c)
        sum += p.y;
    return sum / static_cast<float>(c.size());
}

// Labels the points within the radius of a corner, growing the radius until
// at least one is.
void label_corner(std::span<const cv::Point> contour, cv::Point2f corner, float radius_sq, int label,
                  std::vector<int>& labels)
{
    // The contour must not be empty, or the loop would not end; split_lip_contour returns before
    // this for an empty one. Points labelled by an earlier call are overwritten when they also lie
    // within this radius.
    for (;; radius_sq += corner_radius_growth) {
        bool any = false;
        for (std::size_t i = 0; i < contour.size(); ++i) {
            const cv::Point2f d = cv::Point2f(contour[i]) - corner;
            if (dot(d, d) <= radius_sq)
                labels[i] = label, any = true;
        }
        if (any)
            return;
    }
}

} // namespace

std::vector<float> relative_arc_lengths(std::span<const cv::Point2f> points)
{
    std::vector<float> s(points.size(), 0.f);
    for (std::size_t i = 1; i < points.size(); ++i)
        s[i] = s[i - 1] + static_cast<float>(cv::norm(points[i] - points[i - 1]));
    // If all points coincide the total is 0 and the fractions stay 0. Otherwise the last entry
    // becomes exactly 1, so a query of 1 still finds the last segment.
    if (!s.empty() && s.back() > 0.f) {
        const float total = s.back();
        for (float& v : s)
            v /= total;
    }
    return s;
}

// Linear interpolation in an ascending table; the queries may come in any order, since each is
// searched from the start. With table {0, 0.5, 1} and values {0, 10, 30}, a query of 0.75 gives 10
// + 0.25 * 20 / 0.5 = 20. A query beyond the last entry keeps its preset: values[0] for the first
// query, 0 for the others.
std::vector<float> interpolate_by_table(std::span<const float> queries, std::span<const float> table,
                                        std::span<const float> values)
{
    std::vector<float> out(queries.size(), 0.f);
    if (!out.empty() && !values.empty())
        out[0] = values[0];
    if (table.size() < 2)
        return out;
    for (std::size_t i = 0; i < queries.size(); ++i) {
        const float q = queries[i];
        for (std::size_t j = 1; j < table.size(); ++j) {
            // The search starts at entry 1, so a query below table[0] is extrapolated from the
            // first segment.
            if (q > table[j])
                continue;
            // A repeated point adds a step of no width: it is skipped.
            const float width = table[j] - table[j - 1];
            out[i] =
                width == 0.f ? values[j] : values[j - 1] + (q - table[j - 1]) * (values[j] - values[j - 1]) / width;
            break;
        }
    }
    return out;
}

// The table holds the wanted arc-length fractions, so here it supplies the queries and sets the
// number of points returned.
curve resample_by_table(std::span<const cv::Point2f> points, std::span<const float> table)
{
    const auto s = relative_arc_lengths(points);
    return zip(interpolate_by_table(table, s, xs(points)), interpolate_by_table(table, s, ys(points)));
}

// The result follows the shape of target but has as many points as reference, spaced along the arc
// in the same proportions.
curve resample_at_positions_of(std::span<const cv::Point2f> reference, std::span<const cv::Point2f> target)
{
    const auto at = relative_arc_lengths(reference);
    const auto s = relative_arc_lengths(target);
    return zip(interpolate_by_table(at, s, xs(target)), interpolate_by_table(at, s, ys(target)));
}

// Averages each point's offset from the chord with that of its partner, the point equally far
// along the arc from the other end. Positions along the chord stay as they were, so only the
// heights become symmetric: offsets of 4 and 2 both turn into about 3 on an evenly matched pair.
curve symmetrize_about_chord(std::span<const cv::Point2f> points)
{
    curve out(points.begin(), points.end());
    if (points.size() < 2)
        return out;
    const cv::Point2f first = points.front();
    const cv::Point2f chord = points.back() - first;
    const float length = static_cast<float>(cv::norm(chord));
    // No chord, no direction to mirror across.
    if (length == 0.f)
        return out;
    const cv::Point2f u = chord / length;

    const auto s = relative_arc_lengths(points);
    std::vector<float> mirrored(s.size());
    std::transform(s.begin(), s.end(), mirrored.begin(), [](float v) { return 1.f - v; });
    const curve partners =
        zip(interpolate_by_table(mirrored, s, xs(points)), interpolate_by_table(mirrored, s, ys(points)));
    for (std::size_t i = 0; i < points.size(); ++i) {
        const cv::Point2f foot = first + dot(points[i] - first, u) * u;
        const cv::Point2f q = partners[i] - first;
        // Only the part perpendicular to the chord is kept; the partner's own position along it
        // must not shift the point.
        const cv::Point2f partner_offset = q - dot(q, u) * u;
        out[i] = foot + ((points[i] - foot) + partner_offset) / 2.f;
    }
    return out;
}

// For a = 2 the weights are 0, 1/4, 1/2, 1/4, 0. Both ends of the window weigh practically
// nothing, so a = 1 leaves the curve as it is.
curve smooth_raised_cosine(std::span<const cv::Point2f> points, int a)
{
    curve out(points.begin(), points.end());
    if (a < 1)
        return out;
    std::vector<float> w(static_cast<std::size_t>(2 * a + 1));
    float sum = 0.f;
    for (int k = 0; k <= 2 * a; ++k)
        sum += w[static_cast<std::size_t>(k)] =
            1.f - std::cos(two_pi * static_cast<float>(k) / static_cast<float>(2 * a));
    for (float& v : w)
        v /= sum;
    const int n = static_cast<int>(points.size());
    // The bounds keep i - a at 1 or more and i + a at n - 1 or less. The first a + 1 and the last
    // a points stay unsmoothed, and a curve too short for the window comes back unchanged. Sums
    // read points, not out, so smoothed values do not feed into later ones.
    for (int i = a + 1; i <= n - a - 1; ++i) {
        cv::Point2f p(0.f, 0.f);
        for (int k = 0; k <= 2 * a; ++k)
            p += w[static_cast<std::size_t>(k)] * points[static_cast<std::size_t>(i + a - k)];
        out[static_cast<std::size_t>(i)] = p;
    }
    return out;
}

curve extend_to_corners(std::span<const cv::Point2f> inner, cv::Point2f start, cv::Point2f end)
{
    curve out(inner.begin(), inner.end());
    if (inner.size() < 2 || inner.back().x == inner.front().x)
        return out;
    // Points per unit of x, so that the prolongations are about as dense as the inner line. Ten
    // points from x = 10 to 20 give 1; a start at x = 5 then makes g = 5 and adds four points at
    // fifths of the gap. The corners themselves are not added.
    const float density = static_cast<float>(inner.size()) / (inner.back().x - inner.front().x);
    const float left = std::rint((inner.front().x - start.x) * density);
    // The negated test also catches a value that is not a number. If either side cannot be
    // prolonged, the inner line is returned without the other side too.
    if (!(left > 0.f) || left > max_extension)
        return out;
    const float right = std::rint((end.x - inner.back().x) * density);
    if (!(right > 0.f) || right > max_extension)
        return out;
    const int g = static_cast<int>(left), h = static_cast<int>(right);
    out.clear();
    out.reserve(inner.size() + static_cast<std::size_t>(g + h));
    for (int i = 1; i < g; ++i)
        out.push_back(start + (static_cast<float>(i) / static_cast<float>(g)) * (inner.front() - start));
    out.insert(out.end(), inner.begin(), inner.end());
    for (int j = 1; j < h; ++j)
        out.push_back(inner.back() + (static_cast<float>(j) / static_cast<float>(h)) * (end - inner.back()));
    return out;
}

// Labels the contour points near the left corner 1 and near the right corner -1, then walks the
// contour and collects the unlabelled runs between them. Labelled points are dropped, and the
// exact corners take their place as the ends of both lines. The result is empty if the walk runs
// out before both runs are closed.
line_pair split_lip_contour(std::span<const cv::Point> contour, lip_split_buffers& b)
{
    const std::size_t n = contour.size();
    if (n == 0)
        return {};
    b.sorted_contour.assign(contour.begin(), contour.end());
    std::sort(b.sorted_contour.begin(), b.sorted_contour.end(),
              [](const cv::Point& p, const cv::Point& q) { return p.x < q.x; });
    const int x_left = b.sorted_contour.front().x, x_right = b.sorted_contour.back().x;
    // Several points can share the extreme column, so the corner takes their mean row, rounded to
    // a whole number.
    auto corner_row = [&](int x) {
        float sum = 0.f;
        int count = 0;
        for (const auto& p : b.sorted_contour)
            if (p.x == x)
                sum += static_cast<float>(p.y), ++count;
        return std::rint(sum / static_cast<float>(count));
    };
    const cv::Point2f left(static_cast<float>(x_left), corner_row(x_left));
    const cv::Point2f right(static_cast<float>(x_right), corner_row(x_right));
    const cv::Point2f span = right - left;
    // At most half the corner distance, so the starting circles do not overlap on a small mouth:
    // corners 10 apart give 25, corners 20 apart give 50 rather than 100.
    const float radius_sq = std::min(max_corner_radius_sq, dot(span, span) / 4.f);

    b.corner_labels.assign(n, 0);
    label_corner(contour, left, radius_sq, 1, b.corner_labels);
    // In a contour one column wide both corners coincide, so this call replaces every 1 with -1;
    // the walk then finds no left corner and the result is empty.
    label_corner(contour, right, radius_sq, -1, b.corner_labels);

    // Two laps at most: from the end of the left corner along one side to
    // the right corner, then along the other side back.
    const std::size_t limit = 2 * n;
    std::size_t k = 0;
    auto label = [&](std::size_t pos) { return b.corner_labels[pos % n]; };
    auto collect = [&](curve& line) {
        for (; k < limit && label(k) == 0; ++k)
            line.emplace_back(contour[k % n]);
        return k < limit;
    };
    // The contour may start anywhere, even inside a corner, so the walk first reaches the left
    // corner and then leaves it before collecting.
    while (k < limit && label(k) != 1)
        ++k;
    while (k < limit && label(k) == 1)
        ++k;
    b.line_a.assign(1, left);
    if (!collect(b.line_a))
        return {};
    b.line_a.push_back(right);
    b.line_b.assign(1, right);
    while (k < limit && label(k) == -1)
        ++k;
    if (!collect(b.line_b))
        return {};
    b.line_b.push_back(left);

    // One line was collected from right to left, so sorting gives both the same direction. Points
    // with equal x may end up in either order.
    auto by_x = [](const cv::Point2f& p, const cv::Point2f& q) { return p.x < q.x; };
    std::sort(b.line_a.begin(), b.line_a.end(), by_x);
    std::sort(b.line_b.begin(), b.line_b.end(), by_x);
    // The line with the smaller mean y comes first, which is the upper one where rows count
    // downwards.
    if (mean_y(b.line_a) < mean_y(b.line_b))
        return {b.line_a, b.line_b};
    return {b.line_b, b.line_a};
}

} // namespace zvl::features
