#pragma once

#include <zvl/interfaces/asset_types.hpp>
#include <zvl/sdk_export.h>

#include <memory>

namespace zvl::interfaces {

class component;
class morphing;
class beauty_morphing;

// Deforms the tracked face of the nearest face-tracked ancestor with a
// morphing asset, at a strength (the weight, 1 when made).
class ZVL_SDK_EXPORT face_morphing {
public:
    virtual ~face_morphing() = default;

    // Setting the morph already held changes nothing.
    virtual void set_morphing(const std::shared_ptr<morphing>& morph) = 0;
    virtual std::shared_ptr<morphing> get_morphing() const = 0;
    // The beauty strengths of a component made for BEAUTY; on any other
    // throws std::logic_error "Bad component cast".
    virtual std::shared_ptr<beauty_morphing> as_beauty_morphing() = 0;
    virtual bool is_visible() const = 0;
    virtual void set_visible(bool visible) = 0;
    // A mesh morph's material also receives the weight as its
    // "<morph name>_weight" parameter (weight, 0, 0, 1).
    virtual void set_weight(float weight) = 0;
    virtual float get_weight() const = 0;
    virtual std::shared_ptr<component> as_component() = 0;

    // A beauty morph for BEAUTY, a mesh or lips morph for MESH and LIPS;
    // any other value throws std::runtime_error "invalid morph time.".
    static std::shared_ptr<face_morphing> create(morphing_type type);
};

// The three strengths of a beauty morph, all 0 when made. Face and eyes are
// scaled by the component's weight when set, the nose when read.
class ZVL_SDK_EXPORT beauty_morphing {
public:
    virtual ~beauty_morphing() = default;

    virtual void set_face_weight(float weight) = 0;
    virtual float get_face_weight() const = 0;
    virtual void set_nose_weight(float weight) = 0;
    virtual float get_nose_weight() const = 0;
    virtual void set_eyes_weight(float weight) = 0;
    virtual float get_eyes_weight() const = 0;
};

} // namespace zvl::interfaces
