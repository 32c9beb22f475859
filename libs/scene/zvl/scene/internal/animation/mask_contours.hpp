#pragma once

// The borders of a mask's 8-connected regions and of their holes, as
// OpenCV's cv::findContours gives them with the full tree (cv::RETR_TREE)
// and every border pixel (cv::CHAIN_APPROX_NONE): the same contours, the
// same points in the same order, listed in the same order. Unlike it, the
// search keeps all its storage between calls, so a mask of a size seen
// before costs no allocation. Render thread; one search at a time.

#include <opencv2/core/types.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace cv {
class Mat;
}

namespace zvl {

class mask_contours {
public:
    // Finds the borders of the pixels of `mask` (8-bit, one channel) above
    // `threshold`; the results of the previous call are replaced.
    void find(const cv::Mat& mask, std::uint8_t threshold);

    std::size_t size() const noexcept { return m_order.size(); }
    // Contour i of the list, in image pixels.
    std::span<const cv::Point> operator[](std::size_t i) const noexcept;

private:
    struct border {
        std::size_t begin = 0;
        std::size_t end = 0;
        std::int32_t parent = -1; // -1: the image frame
        std::int32_t first_child = -1;
        std::int32_t next_sibling = -1;
        bool hole = false;
    };

    void follow(std::int32_t* start, cv::Point origin, bool hole, std::int32_t label);
    void list_in_tree_order();

    // The mask as 0 (background), 1 (not yet on a border) and the signed
    // label of the border that marked it, one pixel of 0 around.
    std::vector<std::int32_t> m_labels;
    std::size_t m_stride = 0;
    std::vector<cv::Point> m_points;
    std::vector<border> m_borders;
    std::int32_t m_first_top = -1;
    std::vector<std::uint32_t> m_order;
};

} // namespace zvl
