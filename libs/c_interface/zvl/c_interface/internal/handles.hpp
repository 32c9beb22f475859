#pragma once

// The records behind the C interface's opaque handles. The host sees only
// pointers to them.

#include <zvl/types/frame_data.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/utils/utility_manager.hpp>

#include <memory>
#include <string>

struct zvl_error {
    std::string message;
    std::string type;
};

struct zvl_full_image {
    zvl::full_image_t image;
};

struct zvl_frame_data {
    zvl::frame_data data;
};

struct zvl_utility_manager {
    std::unique_ptr<zvl::utility_manager> manager;
};
