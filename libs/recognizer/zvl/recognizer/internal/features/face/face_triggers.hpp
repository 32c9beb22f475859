#pragma once

// Yes/no facial triggers from the first face's action units: mouth open,
// smile, raised brows, shifted brows and the open state of each eye. Each
// publishes one event per frame that has a face-tracking result.

#include <zvl/recognizer/internal/features/feature_base.hpp>

namespace zvl::features {

// Self names the trigger; its rule lives with the definitions.
template <class Self>
class face_trigger : public base<Self> {
protected:
    using base<Self>::base;
    void postprocess_impl(frame_data& frame, frame_data& next) override;
};

class open_mouth final : public face_trigger<open_mouth> {
public:
    open_mouth() : face_trigger("OpenMouthTrigger") {}
};

class smile final : public face_trigger<smile> {
public:
    smile() : face_trigger("SmileTrigger") {}
};

class raised_brows final : public face_trigger<raised_brows> {
public:
    raised_brows() : face_trigger("RaisedBrowsTrigger") {}
};

class shifted_brows final : public face_trigger<shifted_brows> {
public:
    shifted_brows() : face_trigger("ShiftedBrowsTrigger") {}
};

class eyes_closed final : public face_trigger<eyes_closed> {
public:
    eyes_closed() : face_trigger("EyesClosedTrigger") {}
};

} // namespace zvl::features
