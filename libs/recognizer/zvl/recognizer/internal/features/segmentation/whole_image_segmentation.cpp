/*
 * Serves the segmentation features with a checked camera image, the choice of network orientation
 * and a runner built from a resource name.
 */
#include "zvl/recognizer/internal/features/segmentation/whole_image_segmentation.hpp"

#include <zvl/types/full_image.hpp>
#include <zvl/utils/resource_manager.hpp>

#include <stdexcept>

namespace zvl::features {

const full_image_t& supported_camera_image(const frame_data& frame)
{
    const auto& image = frame.get_event<full_image_t>();
    if (image.image.valueless_by_exception())
        throw std::runtime_error("Unsupported image type");
    return image;
}

bool is_landscape_frame(const full_image_t& image)
{
    const image_format& f = image.get_format();
    const bool odd_quarter = (f.face_orientation / 90) % 2 != 0;
    // A 640 x 480 buffer at orientation 0 is landscape; at 90 the quarter turn is odd and it
    // counts as portrait.
    return f.width <= f.height ? odd_quarter : !odd_quarter;
}

std::unique_ptr<nn::coreml_runner> make_runner_for_resource(const char* resource, const char* runner_name)
{
    Url resolved;
    resource_manager::instance().find_resource(resource, resolved, false, resource_context{}, true);
    return nn::make_coreml_runner(resolved.path, runner_name);
}

} // namespace zvl::features
