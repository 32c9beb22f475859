#pragma once

#include <zvl/sdk_export.h>

#include <memory>
#include <string>

namespace zvl::interfaces {

class image;
class resource;

// A colour lookup table of N x N x N entries (N from 2 to 64) read from a
// PNG or JPEG file whose N blue levels are N square tiles, blended with the
// identity by a weight: 1 the file's table, 0 no change. A fresh table is
// the identity of side 2. Every change of source or weight uploads the
// blended table; a source that is no table is refused with a warning and
// changes nothing.
class ZVL_SDK_EXPORT weighted_lut {
public:
    virtual ~weighted_lut() = default;

    // Takes a background decoded-image resource as the source while it
    // lives (it takes precedence over `load`); waits for its loading to
    // finish and rethrows its failure. A resource of the current file name
    // is not taken again. A byte resource or a null one throws
    // std::invalid_argument.
    virtual void load_resource(const std::shared_ptr<resource>& resource) = 0;
    // Not clamped; NaN always rebuilds.
    virtual void set_weight(float weight) = 0;
    virtual float get_weight() const = 0;
    // Reads the table from a file of the effect; the current file name is
    // not read again.
    virtual void load(const std::string& path) = 0;
    virtual std::shared_ptr<image> as_image() = 0;
};

} // namespace zvl::interfaces
