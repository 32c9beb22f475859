#include "zvl/scene/internal/animation/mask_contours.hpp"

#include <opencv2/core/mat.hpp>

#include <algorithm>
#include <stdexcept>

namespace zvl {

namespace {

// Neighbour k of a pixel, counter-clockwise on the screen from the right.
constexpr int k_dx[8] = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr int k_dy[8] = {0, -1, -1, -1, 0, 1, 1, 1};

// Labels of border i: positive where the border passed, negative where it
// passed with background on its right; 0 and 1 are the mask itself.
constexpr std::int32_t label_of(std::size_t border) { return static_cast<std::int32_t>(border) + 2; }
constexpr std::size_t border_of(std::int32_t label) { return static_cast<std::size_t>(std::abs(label) - 2); }

} // namespace

std::span<const cv::Point> mask_contours::operator[](std::size_t i) const noexcept
{
    const border& b = m_borders[m_order[i]];
    return {m_points.data() + b.begin, b.end - b.begin};
}

// Follows one border from `start` (Suzuki and Abe's border following):
// round an outer border with the region on the left, round a hole with the
// hole on the right, marking each pixel passed and recording every step.
void mask_contours::follow(std::int32_t* start, cv::Point origin, bool hole, std::int32_t label)
{
    const auto stride = static_cast<std::ptrdiff_t>(m_stride);
    std::ptrdiff_t deltas[16];
    for (int k = 0; k < 8; ++k)
        deltas[k] = deltas[k + 8] = k_dy[k] * stride + k_dx[k];

    // The border's last pixel: the first one met turning clockwise from
    // where the scan came in.
    int s = hole ? 0 : 4;
    int s_end = s;
    std::int32_t* last = nullptr;
    do {
        s = (s - 1) & 7;
        last = start + deltas[s];
    } while (*last == 0 && s != s_end);

    if (s == s_end) { // a pixel on its own
        *start = -label;
        m_points.push_back(origin);
        return;
    }

    std::int32_t* here = start;
    std::int32_t* next = nullptr;
    cv::Point at = origin;
    for (;;) {
        s_end = s;
        while (s < 15) {
            next = here + deltas[++s];
            if (*next != 0)
                break;
        }
        s &= 7;
        // Passing the right-hand neighbour as background marks the pixel
        // as a right end; a scan that meets it there starts no new border.
        if (static_cast<unsigned>(s - 1) < static_cast<unsigned>(s_end))
            *here = -label;
        else if (*here == 1)
            *here = label;
        m_points.push_back(at);
        at.x += k_dx[s];
        at.y += k_dy[s];
        if (next == start && here == last)
            break;
        here = next;
        s = (s + 4) & 7;
    }
}

void mask_contours::find(const cv::Mat& mask, std::uint8_t threshold)
{
    if (mask.type() != CV_8UC1)
        throw std::invalid_argument("contours need an 8-bit one-channel mask");
    const int width = mask.cols;
    const int height = mask.rows;
    m_stride = static_cast<std::size_t>(width) + 2;
    m_labels.resize(m_stride * (static_cast<std::size_t>(height) + 2));
    std::fill_n(m_labels.begin(), m_stride, 0);
    std::fill_n(m_labels.end() - static_cast<std::ptrdiff_t>(m_stride), m_stride, 0);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = mask.ptr<std::uint8_t>(y);
        std::int32_t* out = m_labels.data() + (static_cast<std::size_t>(y) + 1) * m_stride;
        out[0] = 0;
        out[width + 1] = 0;
        for (int x = 0; x < width; ++x)
            out[x + 1] = in[x] > threshold ? 1 : 0;
    }
    m_points.clear();
    m_borders.clear();

    for (int y = 1; y <= height; ++y) {
        std::int32_t* row = m_labels.data() + static_cast<std::size_t>(y) * m_stride;
        // The last marked pixel of the row so far: the border the next one
        // lies in or next to.
        int marked = 0;
        std::int32_t prev = 0;
        for (int x = 1; x <= width; ++x) {
            std::int32_t p = row[x];
            if (p == prev)
                continue;
            bool hole = false;
            bool starts = prev == 0 && p == 1;
            if (!starts && p == 0 && prev >= 1) {
                if (prev != 1)
                    marked = x - 1;
                starts = hole = true;
            }
            if (starts) {
                std::int32_t parent = -1;
                if (marked > 0) {
                    const border& beside = m_borders[border_of(row[marked])];
                    parent = beside.hole == hole ? beside.parent : static_cast<std::int32_t>(border_of(row[marked]));
                }
                marked = x - (hole ? 1 : 0);
                border b;
                b.begin = m_points.size();
                b.parent = parent;
                b.hole = hole;
                const std::size_t index = m_borders.size();
                follow(row + marked, {marked - 1, y - 1}, hole, label_of(index));
                b.end = m_points.size();
                m_borders.push_back(b);
                // Traced, the pixel under the scan may carry a mark now.
                p = row[x];
            }
            prev = p;
            if (prev != 0 && prev != 1)
                marked = x;
        }
    }
    list_in_tree_order();
}

// Depth first, a border before its children; among siblings, and among the
// outermost borders, the one found last comes first.
void mask_contours::list_in_tree_order()
{
    m_first_top = -1;
    for (std::size_t i = 0; i < m_borders.size(); ++i) {
        border& b = m_borders[i];
        std::int32_t& first = b.parent < 0 ? m_first_top : m_borders[static_cast<std::size_t>(b.parent)].first_child;
        b.first_child = -1;
        b.next_sibling = first;
        first = static_cast<std::int32_t>(i);
    }
    m_order.clear();
    std::int32_t node = m_first_top;
    while (node >= 0) {
        m_order.push_back(static_cast<std::uint32_t>(node));
        const border& b = m_borders[static_cast<std::size_t>(node)];
        if (b.first_child >= 0) {
            node = b.first_child;
            continue;
        }
        // Up until a border with a sibling still to visit.
        while (node >= 0 && m_borders[static_cast<std::size_t>(node)].next_sibling < 0)
            node = m_borders[static_cast<std::size_t>(node)].parent;
        if (node >= 0)
            node = m_borders[static_cast<std::size_t>(node)].next_sibling;
    }
}

} // namespace zvl
