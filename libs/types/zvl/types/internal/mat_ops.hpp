#pragma once

#include <opencv2/core/mat.hpp>

namespace zvl {

class transformation;

// A view of a continuous 8-bit buffer as rows x cols x channels.
inline cv::Mat bytes_as_mat(void* data, int rows, int cols, int channels)
{
    return cv::Mat(rows, cols, CV_8UC(channels), data);
}

} // namespace zvl
