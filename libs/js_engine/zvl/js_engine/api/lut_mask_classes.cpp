/*
 * Exposes segmentation masks and weighted lookup tables to scripts, one registration function for
 * each. Both classes offer asImage beside their own rows, so a script can go from the specific
 * object to its image form.
 */
#include "zvl/js_engine/internal/api/content_classes.hpp"

#include <zvl/interfaces/image.hpp>
#include <zvl/interfaces/resource.hpp>
#include <zvl/interfaces/segmentation_mask.hpp>
#include <zvl/interfaces/weighted_lut.hpp>

namespace zvl {

using js::bind::fwrapper;

void register_segmentation_mask(js::bind::module& target)
{
    using interfaces::segmentation_mask;

    // The mask type has a getter only, while the active flag can be both set and read.
    js::bind::class_registrar<segmentation_mask>(target, "SegmentationMask")
        .method("getMaskType", fwrapper<&segmentation_mask::get_mask_type>{})
        .method("asImage", fwrapper<&segmentation_mask::as_image>{})
        .method("setActive", fwrapper<&segmentation_mask::set_active>{})
        .method("isActive", fwrapper<&segmentation_mask::is_active>{});
}

// A null resource passes as an empty pointer; the table refuses it itself.
void register_weighted_lut(js::bind::module& target)
{
    using interfaces::weighted_lut;

    // The two loading rows stay separate names because they bind two different native functions,
    // load_resource and load; scripts choose by name, not by argument type.
    js::bind::class_registrar<weighted_lut>(target, "WeightedLut")
        .method("setWeight", fwrapper<&weighted_lut::set_weight>{})
        .method("getWeight", fwrapper<&weighted_lut::get_weight>{})
        .method("asImage", fwrapper<&weighted_lut::as_image>{})
        .method("loadResource", fwrapper<&weighted_lut::load_resource>{})
        .method("load", fwrapper<&weighted_lut::load>{});
}

} // namespace zvl
