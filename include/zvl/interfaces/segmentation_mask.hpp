#pragma once

#include <zvl/interfaces/asset_types.hpp>
#include <zvl/sdk_export.h>

#include <memory>

namespace zvl::interfaces {

class image;

// One of the recognizer's masks of each frame on the GPU, with the shader
// parameters "<mask name>_nn_transform" and "<mask name>_nn_meta" that
// place it on the screen.
class ZVL_SDK_EXPORT segmentation_mask {
public:
    virtual ~segmentation_mask() = default;

    virtual segmentation_mask_type get_mask_type() const = 0;
    // For the mask's users; the mask is updated either way.
    virtual void set_active(bool active) = 0;
    virtual bool is_active() const = 0;
    virtual std::shared_ptr<image> as_image() = 0;
};

} // namespace zvl::interfaces
