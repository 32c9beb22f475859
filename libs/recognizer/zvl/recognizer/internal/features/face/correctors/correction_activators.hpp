#pragma once

// Features that only mark each frame: while active, the face tracker's
// post-processing corrects eye and brow contours (511), lip contours (512)
// or smooths the latents (515). The ears correction is not part of this
// build and fails on every frame.

#include "zvl/recognizer/internal/features/feature_base.hpp"
#include "zvl/recognizer/internal/features/feature_classes.hpp"

namespace zvl::features {

class eyes_correction_activator final : public base<eyes_correction_activator> {
public:
    eyes_correction_activator() : base("EyesCorrectionActivator") {}

protected:
    void process_impl(frame_data& frame) override;
};

class lips_correction_activator final : public base<lips_correction_activator> {
public:
    lips_correction_activator() : base("LipsCorrectionActivator") {}

protected:
    void process_impl(frame_data& frame) override;
};

class actionunits_antijitter_activator final : public base<actionunits_antijitter_activator> {
public:
    actionunits_antijitter_activator() : base("ActionUnitsAntijitterActivator") {}

protected:
    void process_impl(frame_data& frame) override;
};

class ears_correction_activator final : public base<ears_correction_activator> {
public:
    ears_correction_activator() : base("EarsCorrectionActivator") {}

protected:
    void process_impl(frame_data& frame) override;
};

} // namespace zvl::features
