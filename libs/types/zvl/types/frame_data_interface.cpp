// The host- and script-facing getters and setters of a frame, over the
// typed event store.

#include "zvl/types/frame_data.hpp"

#include "zvl/types/event_pool.hpp"
#include "zvl/types/frame_events.hpp"
#include "zvl/types/full_image.hpp"
#include "zvl/types/zor_recognition_result.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace zvl {

namespace {

// Returns a vector of its own, so the host's copy of a transform outlives the event it came from.
std::vector<float> nine_floats(const transformation& t) { return t.get_data(); }

// The event is const here, so its pixels are copied and cannot be moved out; the frame still holds
// the mask after the call. Byte mask events of any id fit the byte_mask parameter, so no template
// is needed.
interfaces::transformed_mask to_interface(const byte_mask& m)
{
    return {m.width, m.height, m.aux_value, m.aux_flag, nine_floats(m.transformation), m.mask};
}

// The mask member is an unsigned handle, so this passes on a number and no pixels. ID is deduced
// from the argument.
template <int ID>
interfaces::transformed_mask_gpu to_interface_gpu(const gpu_mask_event<ID>& m)
{
    return {m.width, m.height, m.aux_value, m.aux_flag, nine_floats(m.transformation), m.mask};
}

// An absent event and one that stores the fallback value look the same to the caller, so choose a
// fallback that can stand for "nothing measured". Its type comes from the event, which lets a
// plain literal convert.
template <class T>
auto value_or(const frame_data& fd, decltype(T::value) fallback)
{
    const T* e = fd.find_event<T>();
    return e ? e->value : fallback;
}

} // namespace

frame_data& library_frame(const interfaces::frame_data* frame, const char* caller)
{
    // Tested before the cast because dynamic_cast turns null into null, and a missing frame would
    // then be reported as a foreign one.
    if (frame == nullptr)
        throw std::invalid_argument(std::string(caller) + ": the frame data is null");
    // frame_data is final, so only the library's own objects pass.
    auto* own = dynamic_cast<frame_data*>(const_cast<interfaces::frame_data*>(frame));
    // Another implementation of the interface ends up here, since the cast yields null for it.
    if (own == nullptr)
        throw std::invalid_argument(std::string(caller) +
                                    ": the frame data was not made by zvl::interfaces::frame_data::create");
    return *own;
}

// Uses the aliasing constructor: the result points at the library type but shares the ownership
// count of the pointer passed in, so no second owner arises. A null or foreign frame throws before
// the new pointer exists.
std::shared_ptr<frame_data> library_frame(const std::shared_ptr<interfaces::frame_data>& frame, const char* caller)
{
    return std::shared_ptr<frame_data>(frame, &library_frame(frame.get(), caller));
}

// Only the size and orientation are handed over. Mirroring is not among them, but it does show in
// get_full_img_transform as a negated first column.
interfaces::full_img_format frame_data::get_full_img_format() const
{
    const auto& img = get_event<full_image_t>();
    image_format f = img.get_format();
    return {f.width, f.height, f.orientation};
}

// For an unmirrored 640 by 480 image in orientation 0, update_basis_transform builds roughly 1, 0,
// 320 / 0, 1, 240 / 0, 0, 1, which takes centred coordinates to stored pixels.
std::vector<float> frame_data::get_full_img_transform() const
{
    return nine_floats(get_event<full_image_t>().basis_transform);
}

// Hands out the event inside the frame without copying it where it can: the returned pointer
// shares ownership of the whole frame, so holding the result keeps the frame alive. With no event
// the answer is null.
std::shared_ptr<interfaces::zor_recognition_result> frame_data::get_zor_recognition_result() const
{
    const zor_recognition_result* result = find_event<zor_recognition_result>();
    if (result == nullptr)
        return nullptr;
    // lock() gives null when no shared_ptr owns this frame, for example one on the stack. There is
    // then no lifetime to share, so the caller gets an independent copy.
    std::shared_ptr<const frame_data> self = weak_from_this().lock();
    if (!self)
        return std::make_shared<zor_recognition_result>(*result);
    result->attach_owner(self);
    // Goes to the interface base first and drops const after that. The caller can thus change the
    // event stored in the frame, whereas in the branch above it would change only its copy.
    auto* iface =
        const_cast<interfaces::zor_recognition_result*>(static_cast<const interfaces::zor_recognition_result*>(result));
    return std::shared_ptr<interfaces::zor_recognition_result>(self, iface);
}

void frame_data::add_zor_recognition_result(const std::shared_ptr<interfaces::zor_recognition_result>& result)
{
    // A null argument also gives a null cast, so it is refused with the same error as a foreign
    // object. The frame then stores a new event copied from the host's object.
    const auto* impl = dynamic_cast<const zor_recognition_result*>(result.get());
    if (impl == nullptr)
        throw std::invalid_argument("frame_data::add_zor_recognition_result needs a result made by create");
    add_event(make_event<zor_recognition_result>(*impl));
}

// No event and an event without boxes both give an empty list. Any nonzero flag counts as true,
// the value is cut toward zero (2.9 becomes 2), and the corners are left out.
std::vector<interfaces::face_box_summary> frame_data::get_face_boxes() const
{
    std::vector<interfaces::face_box_summary> out;
    if (const auto* e = find_event<face_box_list>())
        for (const face_box& box : e->boxes)
            out.emplace_back(box.flag != 0, static_cast<std::int32_t>(box.value));
    return out;
}

std::vector<interfaces::action_units> frame_data::get_action_units() const
{
    return get_event<action_units_data>().faces;
}

interfaces::acne_regions frame_data::get_acne_regions() const
{
    const auto& e = get_event<acne_regions_result>();
    return {e.regions, nine_floats(e.basis_transform)};
}

// These flags name no fallback of their own, unlike get_ruler below, which answers 0 when its
// event is absent.
bool frame_data::get_is_smile() const { return get_event<smile_event>().value; }
bool frame_data::get_is_mouth_open() const { return get_event<mouth_open_event>().value; }
bool frame_data::get_is_brows_raised() const { return get_event<brows_raised_event>().value; }
bool frame_data::get_is_brows_shifted() const { return get_event<brows_shifted_event>().value; }
bool frame_data::get_is_wear_glasses() const { return get_event<glasses_event>().value; }
float frame_data::get_ruler() const { return value_or<ruler_event>(*this, 0.f); }

interfaces::eyes_state frame_data::get_eyes_state() const
{
    const auto& e = get_event<eye_state>();
    return {e.left_open, e.right_open};
}

float frame_data::get_light_correction() const { return get_event<light_correction_event>().value; }

interfaces::transformed_mask frame_data::get_background_mask() const
{
    return to_interface(get_event<background_mask_event>());
}
interfaces::transformed_mask_gpu frame_data::get_background_mask_gpu() const
{
    return to_interface_gpu(get_event<background_mask_gpu_event>());
}
interfaces::transformed_mask frame_data::get_hair_mask() const { return to_interface(get_event<hair_mask_event>()); }
interfaces::transformed_mask_gpu frame_data::get_hair_mask_gpu() const
{
    return to_interface_gpu(get_event<hair_mask_gpu_event>());
}
interfaces::transformed_mask frame_data::get_skin_mask() const { return to_interface(get_event<skin_mask_event>()); }
interfaces::transformed_mask_gpu frame_data::get_skin_mask_gpu() const
{
    return to_interface_gpu(get_event<skin_mask_gpu_event>());
}
interfaces::transformed_mask frame_data::get_lips_mask() const { return to_interface(get_event<lips_mask_event>()); }
interfaces::transformed_mask_gpu frame_data::get_lips_mask_gpu() const
{
    return to_interface_gpu(get_event<lips_mask_gpu_event>());
}
interfaces::transformed_mask frame_data::get_teeth_mask() const { return to_interface(get_event<teeth_mask_event>()); }
interfaces::transformed_mask frame_data::get_occlusion_mask() const
{
    return to_interface(get_event<occlusion_mask_event>());
}
interfaces::transformed_mask frame_data::get_body_mask() const { return to_interface(get_event<body_mask_event>()); }

// The event is itself a byte_mask by its second base, so it converts directly; the brightness pair
// follows as lower, then upper.
interfaces::lips_shine_mask frame_data::get_lips_shine_mask() const
{
    const auto& e = get_event<lips_shine_mask>();
    return {to_interface(e), {e.brightness_range[0], e.brightness_range[1]}};
}

std::pair<interfaces::transformed_mask, interfaces::transformed_mask> frame_data::get_brows_mask() const
{
    const auto& e = get_event<brows_mask>();
    return {to_interface(e.left), to_interface(e.right)};
}

// The six masks share one type and are matched by position alone, so a swapped pair would still
// compile. The order is iris, corneosclera, pupil, each left before right.
interfaces::eyes_masks frame_data::get_eyes_masks() const
{
    const auto& iris = get_event<eyes_iris_mask>();
    const auto& white = get_event<eyes_corneosclera_mask>();
    const auto& pupil = get_event<eyes_pupil_mask>();
    return {to_interface(iris.left),   to_interface(iris.right), to_interface(white.left),
            to_interface(white.right), to_interface(pupil.left), to_interface(pupil.right)};
}

interfaces::transformed_mask frame_data::get_face_mask() const { return to_interface(get_event<face_mask_event>()); }
interfaces::transformed_mask frame_data::get_face_skin_mask() const
{
    return to_interface(get_event<face_skin_mask_event>());
}

// Keeps "no event" (nullopt) apart from an event whose text is empty.
std::optional<std::string> frame_data::get_face_attributes() const
{
    const auto* e = find_event<face_attributes>();
    return e ? std::optional<std::string>(e->text) : std::nullopt;
}

// Here -1 marks an absent event, so it cannot be confused with a stored 0.
float frame_data::get_pupillary_distance() const { return value_or<pupillary_distance_event>(*this, -1.f); }

std::vector<float> frame_data::get_light_source_params() const
{
    const auto* e = find_event<light_source_params>();
    return e ? e->values : std::vector<float>{};
}

// Gives three components or none, so check the size before indexing.
std::vector<std::int32_t> frame_data::get_teeth_color() const
{
    const auto* e = find_event<teeth_color_data>();
    return e ? std::vector<std::int32_t>(e->color.begin(), e->color.end()) : std::vector<std::int32_t>{};
}

float frame_data::get_lips_glare_max_brightness() const
{
    return value_or<lips_glare_max_brightness_event>(*this, 0.f);
}

void frame_data::add_full_img(const full_image_t& image) { add_event(make_event<full_image_t>(image)); }

void frame_data::set_full_img(const full_image_t& image) { set_event(make_event<full_image_t>(image)); }

void frame_data::add_background_mask(interfaces::transformed_mask&& mask)
{
    // The transformation is built from a bare pointer that carries no length, so the count must be
    // checked first. Doing it before the move also leaves a refused mask's data with the caller.
    if (mask.basis_transform.size() < 9)
        throw std::invalid_argument("frame_data::add_background_mask needs a transformation of nine values");
    byte_mask m;
    m.width = mask.width;
    m.height = mask.height;
    m.aux_value = mask.aux_value;
    // Fixed at false and not taken from the host's record.
    m.aux_flag = false;
    m.mask = std::move(mask.data);
    m.transformation = transformation(mask.basis_transform.data());
    add_event(make_event<background_mask_event>(std::move(m)));
}

void frame_data::add_external_faces(std::int32_t mode, const std::vector<interfaces::external_face>& faces)
{
    add_event(make_event<external_faces_data>(mode, faces));
}

// A record with width 640 and height 480 is stored with first_size 480 and second_size 640.
void frame_data::add_depth_map(const interfaces::depth_data& depth)
{
    // The event keeps the host record's second size first.
    add_event(make_event<depth_map>(depth.data, depth.height, depth.width));
}

void frame_data::add_action_units(const std::vector<interfaces::action_units>& units)
{
    add_event(make_event<action_units_data>(units));
}

// Goes through add_event, not set_event; the event copies the map along with its maximum load
// factor.
void frame_data::set_feature_parameters(
    const std::unordered_map<interfaces::feature_id, std::vector<interfaces::feature_parameter>>& parameters)
{
    add_event(make_event<feature_parameters>(parameters));
}

void frame_data::set_timestamp(double value)
{
    // Truncated toward zero; values no 64-bit count can hold mean no time.
    constexpr double limit = 9.2233720368547748e18;
    // The range test must come before the cast, which is undefined for values that do not fit. So
    // 12.9 gives 12, -0.5 gives 0, and 1e19 or NaN gives -1. An input such as -1.5 also truncates
    // to -1 and reads as no time.
    timestamp = (std::isfinite(value) && std::fabs(value) < limit) ? static_cast<std::int64_t>(value) : -1;
}

// Returns three values in either case; an absent event looks like a stored 0, 0, 0.
std::vector<float> frame_data::get_chromakey_color() const
{
    const auto* e = find_event<chromakey_color_event>();
    return e ? std::vector<float>(e->value.begin(), e->value.end()) : std::vector<float>{0.f, 0.f, 0.f};
}

} // namespace zvl
