#pragma once

#include <zvl/interfaces/asset_types.hpp>
#include <zvl/sdk_export.h>

#include <memory>
#include <string>

namespace zvl::interfaces {

class attachment;
class cubemap;
class segmentation_mask;
class texture;
class camera_texture;
class video;
class weighted_lut;
class text_texture;
class procedural_texture;

// An image of an effect, of one of the kinds of image_type. Each
// conversion returns the image as its own kind, sharing ownership with the
// image's owner; a conversion to another kind throws std::logic_error
// "Bad asset cast", and a conversion of an image nobody owns throws
// std::bad_weak_ptr.
class ZVL_SDK_EXPORT image {
public:
    virtual ~image() = default;

    virtual std::string get_name() const = 0;
    virtual image_type get_type() const = 0;

    virtual std::shared_ptr<attachment> as_attachment() = 0;
    virtual std::shared_ptr<cubemap> as_cubemap() = 0;
    virtual std::shared_ptr<segmentation_mask> as_segmentation_mask() = 0;
    virtual std::shared_ptr<texture> as_texture() = 0;
    virtual std::shared_ptr<camera_texture> as_camera_texture() = 0;
    virtual std::shared_ptr<video> as_video() = 0;
    virtual std::shared_ptr<weighted_lut> as_weighted_lut() = 0;
    virtual std::shared_ptr<text_texture> as_text_texture() = 0;
    virtual std::shared_ptr<procedural_texture> as_procedural_texture() = 0;
};

} // namespace zvl::interfaces
