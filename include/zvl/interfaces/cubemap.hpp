#pragma once

#include <zvl/sdk_export.h>

#include <memory>
#include <string>

namespace zvl::interfaces {

class image;
class resource;

// A cube texture (six faces) from a KTX file of the effect, typically an
// environment map. The file goes to the GPU unchanged; a file that is no
// KTX cube map fails there. Failures throw and leave the uploaded content
// as it was.
class ZVL_SDK_EXPORT cubemap {
public:
    virtual ~cubemap() = default;

    // Loads from a background byte resource; waits for its loading to
    // finish and rethrows its failure. The resource's path counts as the
    // loaded file from the call on, so a resource of the current file name
    // is not loaded again. A decoded-image resource or a null one throws
    // std::invalid_argument.
    virtual void load_resource(const std::shared_ptr<resource>& resource) = 0;
    // Loads a file of the effect; the current file name is not loaded
    // again, and a failed load keeps the previous name.
    virtual void load(const std::string& path) = 0;
    virtual std::shared_ptr<image> as_image() = 0;
};

} // namespace zvl::interfaces
