#pragma once

// Features that only mark each frame: while active, the face tracker's
// post-processing corrects eye and brow contours (511), lip contours (512)
// or smooths the latents (515). The ears correction is not part of this
// build and fails on every frame.

#include "zvl/recognizer/internal/features/feature_base.hpp"
#include "zvl/recognizer/internal/features/feature_classes.hpp"

#include <zvl/types/event_pool.hpp>
#include <zvl/types/frame_data.hpp>

namespace zvl::features {

// Adds one marker event with the id to every processed frame.
template <int MarkerId, class Self>
class marker_activator : public base<Self> {
protected:
    explicit marker_activator(const char* name) : base<Self>(name) {}

    void process_impl(frame_data& frame) override { frame.add_event(make_event<empty_event<MarkerId>>()); }
};

class eyes_correction_activator final : public marker_activator<511, eyes_correction_activator> {
public:
    eyes_correction_activator() : marker_activator("EyesCorrectionActivator") {}
};

class lips_correction_activator final : public marker_activator<512, lips_correction_activator> {
public:
    lips_correction_activator() : marker_activator("LipsCorrectionActivator") {}
};

class actionunits_antijitter_activator final : public marker_activator<515, actionunits_antijitter_activator> {
public:
    actionunits_antijitter_activator() : marker_activator("ActionUnitsAntijitterActivator") {}
};

class ears_correction_activator final : public base<ears_correction_activator> {
public:
    ears_correction_activator() : base("EarsCorrectionActivator") {}

protected:
    void process_impl(frame_data& frame) override;
};

} // namespace zvl::features
