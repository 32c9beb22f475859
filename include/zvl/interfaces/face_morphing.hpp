#pragma once

#include <zvl/interfaces/asset_types.hpp>
#include <zvl/sdk_export.h>

#include <memory>

namespace zvl::interfaces {

class component;

// Deforms the tracked face an entity follows with a morphing asset.
class ZVL_SDK_EXPORT face_morphing {
public:
    virtual ~face_morphing() = default;

    virtual std::shared_ptr<component> as_component() = 0;

    // A beauty morph for BEAUTY, a mesh or lips morph for MESH and LIPS;
    // any other value throws std::runtime_error "invalid morph time.".
    static std::shared_ptr<face_morphing> create(morphing_type type);
};

} // namespace zvl::interfaces
