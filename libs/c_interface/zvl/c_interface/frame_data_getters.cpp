// The recognizer's results of a frame as plain C values and records.
#include <zvl/c_api/frame_data.h>

#include "zvl/c_interface/internal/call_guard.hpp"
#include "zvl/c_interface/internal/frame_matrices.hpp"
#include "zvl/c_interface/internal/handles.hpp"

#include <zvl/types/frame_events.hpp>
#include <zvl/types/frame_results.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/types/pose.hpp>
#include <zvl/types/rect_fitting.hpp>
#include <zvl/types/zor_recognition_result.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

using namespace zvl::c_interface;

namespace {

// Checks the handle, then runs body on the frame's events inside the error
// handler; failure is what a NULL handle or an exception returns.
template <class R, class Body>
R read_frame(const char* function, const zvl_frame_data* frame_data, zvl_error** error, R failure, Body&& body)
{
    // Every getter that goes through this helper reports its errors under the recognizer family.
    const family& f = recognizer_family();
    if (any_null(f, function, error, {{"frame_data", frame_data == nullptr}}))
        return failure;
    // The body receives the events directly, so getters never touch the handle. It runs before
    // this call returns, which is why the callers' lambdas can capture their arguments by
    // reference.
    return guarded<R>(f, error, failure, [&] { return body(frame_data->data); });
}

// The value of a one-value event, or `absent` when the frame has none.
template <class Event>
typename Event::value_type simple_value(const char* function, const zvl_frame_data* frame_data, zvl_error** error,
                                        typename Event::value_type absent)
{
    using value_t = typename Event::value_type;
    // Two different defaults are in play: a null handle or an exception gives value_t{}, while a
    // frame without the event gives `absent`. Neither tells the host whether the event was there.
    return read_frame<value_t>(function, frame_data, error, value_t{}, [&](const zvl::frame_data& data) {
        const auto* event = data.find_event<Event>();
        return event != nullptr ? event->value : absent;
    });
}

// Used where a face result is required. get_event yields a reference with no null to test, whereas
// the has_ functions use find_event, whose pointer may be null.
const zvl::zor_recognition_result& face_result(const zvl::frame_data& data)
{
    return data.get_event<zvl::zor_recognition_result>();
}

// The face list has no range check of its own; a host's index is checked
// here so that a wrong one fails instead of reading past the list.
const zvl::face_data& face_at(const zvl::zor_recognition_result& result, std::int32_t index)
{
    // The sign is tested first, because the cast would turn a negative index into a huge one. With
    // two faces, 0 and 1 pass, while -1 and 2 throw.
    if (index < 0 || std::size_t(index) >= result.faces.size())
        throw std::out_of_range("face index " + std::to_string(index) + " is outside the " +
                                std::to_string(result.faces.size()) + " faces of the frame");
    // The reference points into the frame's own list, so it lives only as long as the result it
    // came from.
    return result.faces[std::size_t(index)];
}

// Works for both C mask records, which share these field names. The frame must also hold a full
// image, because the mask's placement is computed against it.
template <class Record>
void fill_mask(Record& record, const zvl::byte_mask& mask, const zvl::frame_data& data)
{
    // Borrowed, not copied: the pointer leads into the mask stored in the frame, and the host may
    // use it only while that frame and its mask exist.
    record.data = mask.mask.data();
    const auto& image = data.get_event<zvl::full_image_t>();
    record.width = mask.width;
    record.height = mask.height;
    record.aux_value = mask.aux_value;
    // The C record carries the flag as a number, so it is reduced to exactly 1 or 0.
    record.aux_flag = mask.aux_flag ? 1 : 0;
    // The matrix is copied into the record, so unlike the mask bytes it stays valid after the
    // frame is released.
    std::copy(mask.transformation.get_mat().begin(), mask.transformation.get_mat().end(), record.mask_transformation);
    // Combines the mask's own placement with the image's full_roi to get a matrix from mask to
    // frame. It is supplied next to the raw transformation, so the host need not derive it.
    const zvl::mat4 to_frame = mask_to_frame(mask, image.full_roi);
    std::copy(to_frame.begin(), to_frame.end(), record.mask_to_frame);
}

// The mask a type names, or null when the frame has none of that kind.
const zvl::byte_mask* find_mask(const zvl::frame_data& data, std::uint32_t type)
{
    // For events that are themselves a byte_mask: the event pointer converts to its base, and a
    // null result stays null.
    auto one_sided = [&]<class Event>() -> const zvl::byte_mask* { return data.find_event<Event>(); };
    // For events that hold a left and a right mask. The result points at one member inside the
    // event.
    auto half = [&]<class Event>(bool left) -> const zvl::byte_mask* {
        const auto* event = data.find_event<Event>();
        // The event has to be tested before a member's address is taken; otherwise an absent event
        // would yield a non-null pointer that leads nowhere.
        if (event == nullptr)
            return nullptr;
        return left ? &event->left : &event->right;
    };
    // Several types can lead to one event: the brow, pupil, corneosclera and iris masks come in
    // pairs, and the type only selects the side.
    switch (type) {
    case zvl_segmentation_mask_background:
        return one_sided.operator()<zvl::background_mask_event>();
    case zvl_segmentation_mask_body:
        return one_sided.operator()<zvl::body_mask_event>();
    case zvl_segmentation_mask_face:
        return one_sided.operator()<zvl::face_mask_event>();
    case zvl_segmentation_mask_hair:
        return one_sided.operator()<zvl::hair_mask_event>();
    case zvl_segmentation_mask_neck:
        return one_sided.operator()<zvl::neck_mask_event>();
    case zvl_segmentation_mask_skin:
        return one_sided.operator()<zvl::skin_mask_event>();
    case zvl_segmentation_mask_lips:
        return one_sided.operator()<zvl::lips_mask_event>();
    case zvl_segmentation_mask_brow_left:
    case zvl_segmentation_mask_brow_right:
        // Both labels arrive here and the comparison picks the half: the left type gives true and
        // event->left, the right type gives false and event->right.
        return half.operator()<zvl::brows_mask>(type == zvl_segmentation_mask_brow_left);
    case zvl_segmentation_mask_eye_pupil_left:
    case zvl_segmentation_mask_eye_pupil_right:
        return half.operator()<zvl::eyes_pupil_mask>(type == zvl_segmentation_mask_eye_pupil_left);
    case zvl_segmentation_mask_eye_corneosclera_left:
    case zvl_segmentation_mask_eye_corneosclera_right:
        return half.operator()<zvl::eyes_corneosclera_mask>(type == zvl_segmentation_mask_eye_corneosclera_left);
    case zvl_segmentation_mask_eye_iris_left:
    case zvl_segmentation_mask_eye_iris_right:
        return half.operator()<zvl::eyes_iris_mask>(type == zvl_segmentation_mask_eye_iris_left);
    case zvl_segmentation_mask_face_skin:
        return one_sided.operator()<zvl::face_skin_mask_event>();
    // A type outside the list gives the same null as a mask the frame does not have, so the caller
    // sees no difference.
    default:
        return nullptr;
    }
}

zvl::fit_mode to_fit_mode(int fit_mode) { return static_cast<zvl::fit_mode>(static_cast<std::uint8_t>(fit_mode)); }

} // namespace

extern "C" {

// Returns 0 for a null handle, an exception and an empty face list alike; the error argument is
// what separates them. zvl_frame_data_has_zor_result can be asked first whether there is a result
// at all.
int32_t zvl_frame_data_get_face_count(const zvl_frame_data* frame_data, zvl_error** error)
{
    return read_frame<std::int32_t>(
        "zvl_frame_data_get_face_count", frame_data, error, 0,
        [](const zvl::frame_data& data) { return std::int32_t(face_result(data).faces.size()); });
}

// Has no error argument, so null is passed on in its place and a null frame simply reads as false.
bool zvl_frame_data_has_zor_result(const zvl_frame_data* frame_data)
{
    return read_frame<bool>(
        "zvl_frame_data_has_zor_result", frame_data, nullptr, false,
        [](const zvl::frame_data& data) { return data.find_event<zvl::zor_recognition_result>() != nullptr; });
}

// Part of the record is copied and part is borrowed. The rectangle and both matrices are values,
// while landmarks, latents and vertices point into the frame and must not be used after it is
// released.
zvl_face_data_t zvl_frame_data_get_face(const zvl_frame_data* frame_data, int32_t index, zvl_error** error)
{
    return read_frame<zvl_face_data_t>(
        "zvl_frame_data_get_face", frame_data, error, zvl_face_data_t{}, [&](const zvl::frame_data& data) {
            const zvl::face_data& face = face_at(face_result(data), index);
            // Value-initialised, so a field that is not set below reads as zero.
            zvl_face_data_t out{};
            out.rect.valid = face.detected;
            // The corner points are flattened to x, y pairs: corner 0 fills slots 0 and 1, corner
            // 1 fills slots 2 and 3.
            for (std::size_t i = 0; i < face.rect_corners.size(); ++i) {
                out.rect.corners[2 * i] = face.rect_corners[i].x;
                out.rect.corners[2 * i + 1] = face.rect_corners[i].y;
            }
            std::copy(face.camera_position.model_view.begin(), face.camera_position.model_view.end(), out.model_view);
            std::copy(face.camera_position.projection.begin(), face.camera_position.projection.end(), out.projection);
            // Each count is the number of elements in the vector whose data pointer follows it.
            // For an empty vector the count is 0 and the pointer must not be read.
            out.landmarks_count = std::int32_t(face.landmarks.size());
            out.landmarks = face.landmarks.data();
            out.latents_count = std::int32_t(face.latents.size());
            out.latents = face.latents.data();
            out.vertices_count = std::int32_t(face.vertices.size());
            out.vertices = face.vertices.data();
            return out;
        });
}

// Needs both a full image and a face result in the frame, as well as a valid index. Width, height
// and fit mode describe the host's target and go into make_face_transform with the image.
zvl_face_transform_t zvl_frame_data_get_face_transform(const zvl_frame_data* frame_data, int32_t index, uint32_t width,
                                                       uint32_t height, int fit_mode, zvl_error** error)
{
    return read_frame<zvl_face_transform_t>("zvl_frame_data_get_face_transform", frame_data, error,
                                            zvl_face_transform_t{}, [&](const zvl::frame_data& data) {
                                                const auto& image = data.get_event<zvl::full_image_t>();
                                                const auto& result = face_result(data);
                                                // The index is checked by face_at while the
                                                // arguments are evaluated, so a wrong one throws
                                                // before any transform is computed.
                                                const face_transform t =
                                                    make_face_transform(image, result, face_at(result, index), width,
                                                                        height, to_fit_mode(fit_mode));
                                                zvl_face_transform_t out{};
                                                // All three matrices are copied out, so this record
                                                // holds no pointer into the frame.
                                                std::copy(t.model_view.begin(), t.model_view.end(), out.model_view);
                                                std::copy(t.projection.begin(), t.projection.end(), out.projection);
                                                std::copy(t.texture.begin(), t.texture.end(), out.texture_transform);
                                                return out;
                                            });
}

// The index selects from the faces of the action units event, a separate list from the one
// zvl_frame_data_get_face reads.
zvl_action_units_t zvl_frame_data_get_action_units(const zvl_frame_data* frame_data, int32_t index, zvl_error** error)
{
    return read_frame<zvl_action_units_t>(
        "zvl_frame_data_get_action_units", frame_data, error, zvl_action_units_t{}, [&](const zvl::frame_data& data) {
            // A negative index wraps to a huge one, which at() refuses too.
            const auto& face = data.get_event<zvl::action_units_data>().faces.at(std::size_t(index));
            // The three rotations are copied, but the units pointer leads into the frame's event
            // and ends with it.
            return zvl_action_units_t{face.rot_x, face.rot_y, face.rot_z, face.units.data()};
        });
}

// Lets the host test for the event before zvl_frame_data_get_action_units, which requires it.
bool zvl_frame_data_has_action_units(const zvl_frame_data* frame_data)
{
    return read_frame<bool>(
        "zvl_frame_data_has_action_units", frame_data, nullptr, false,
        [](const zvl::frame_data& data) { return data.find_event<zvl::action_units_data>() != nullptr; });
}

// Returns 0 when the frame has no gesture event as well as on failure. The event is looked up by
// hand because its value has to be converted to the C integer type.
uint32_t zvl_frame_data_get_gesture(const zvl_frame_data* frame_data, zvl_error** error)
{
    return read_frame<std::uint32_t>("zvl_frame_data_get_gesture", frame_data, error, 0,
                                     [](const zvl::frame_data& data) {
                                         const auto* event = data.find_event<zvl::hand_gestures_event>();
                                         return event != nullptr ? std::uint32_t(event->value) : 0u;
                                     });
}

// A frame without the event reads as 0, the same value that a null handle gives.
float zvl_frame_data_get_ruller(const zvl_frame_data* frame_data, zvl_error** error)
{
    return simple_value<zvl::ruler_event>("zvl_frame_data_get_ruller", frame_data, error, 0.f);
}

// False covers a frame without the event as well as one whose event says false. The same holds for
// the mouth, smile and brow getters that follow.
bool zvl_frame_data_is_light_from_right(const zvl_frame_data* frame_data, zvl_error** error)
{
    return simple_value<zvl::light_from_right_event>("zvl_frame_data_is_light_from_right", frame_data, error, false);
}

bool zvl_frame_data_get_is_mouth_open(const zvl_frame_data* frame_data, zvl_error** error)
{
    return simple_value<zvl::mouth_open_event>("zvl_frame_data_get_is_mouth_open", frame_data, error, false);
}

bool zvl_frame_data_get_is_smile(const zvl_frame_data* frame_data, zvl_error** error)
{
    return simple_value<zvl::smile_event>("zvl_frame_data_get_is_smile", frame_data, error, false);
}

bool zvl_frame_data_get_is_brows_raised(const zvl_frame_data* frame_data, zvl_error** error)
{
    return simple_value<zvl::brows_raised_event>("zvl_frame_data_get_is_brows_raised", frame_data, error, false);
}

bool zvl_frame_data_get_is_brows_shifted(const zvl_frame_data* frame_data, zvl_error** error)
{
    return simple_value<zvl::brows_shifted_event>("zvl_frame_data_get_is_brows_shifted", frame_data, error, false);
}

// There is no error argument, so -1 marks every case without a distance: null frame, exception or
// missing event. Zero would look like a measurement.
float zvl_frame_data_get_pupillary_distance(const zvl_frame_data* frame_data)
{
    return read_frame<float>("zvl_frame_data_get_pupillary_distance", frame_data, nullptr, -1.f,
                             [](const zvl::frame_data& data) {
                                 const auto* event = data.find_event<zvl::pupillary_distance_event>();
                                 return event != nullptr ? event->value : -1.f;
                             });
}

// False means closed or unknown, because a frame without an eye_state event also gives false.
bool zvl_frame_data_get_left_eye_is_open(const zvl_frame_data* frame_data, zvl_error** error)
{
    return read_frame<bool>("zvl_frame_data_get_left_eye_is_open", frame_data, error, false,
                            [](const zvl::frame_data& data) {
                                const auto* event = data.find_event<zvl::eye_state>();
                                // The null test comes first and short-circuits, so left_open is
                                // read only from an event that exists.
                                return event != nullptr && event->left_open;
                            });
}

bool zvl_frame_data_get_right_eye_is_open(const zvl_frame_data* frame_data, zvl_error** error)
{
    return read_frame<bool>("zvl_frame_data_get_right_eye_is_open", frame_data, error, false,
                            [](const zvl::frame_data& data) {
                                const auto* event = data.find_event<zvl::eye_state>();
                                return event != nullptr && event->right_open;
                            });
}

// Serves both eyes without an error argument. With left true it reads left_open, otherwise
// right_open.
bool zvl_frame_data_is_eye_open(const zvl_frame_data* frame_data, bool left)
{
    return read_frame<bool>("zvl_frame_data_is_eye_open", frame_data, nullptr, false, [&](const zvl::frame_data& data) {
        const auto* event = data.find_event<zvl::eye_state>();
        return event != nullptr && (left ? event->left_open : event->right_open);
    });
}

// Tests for the same event that zvl_frame_data_extract_pupils requires, so the host can ask here
// first.
bool zvl_frame_data_has_pupils(const zvl_frame_data* frame_data)
{
    return read_frame<bool>("zvl_frame_data_has_pupils", frame_data, nullptr, false, [](const zvl::frame_data& data) {
        return data.find_event<zvl::eye_position>() != nullptr;
    });
}

// Does its own checks instead of using read_frame, because there is a second pointer to test and
// the result goes through it. On a null argument the output is not written.
void zvl_frame_data_extract_pupils(const zvl_frame_data* frame_data, zvl_pupils_t* pupils, zvl_error** error)
{
    const family& f = recognizer_family();
    if (any_null(f, "zvl_frame_data_extract_pupils", error,
                 {{"frame_data", frame_data == nullptr}, {"pupils", pupils == nullptr}}))
        return;
    guarded(f, error, [&] {
        // The event is fetched before anything is assigned, so an exception here leaves the host's
        // record as it was.
        const auto& eyes = frame_data->data.get_event<zvl::eye_position>();
        // Points 12 and 13 are the centres of the first and second eye.
        *pupils = {{eyes.points[12].x, eyes.points[12].y}, {eyes.points[13].x, eyes.points[13].y}};
    });
}

// A mask that is absent is not an error: the host gets a zeroed record with a null data pointer
// and should test that pointer. The data is borrowed from the frame.
zvl_segmentation_mask_data_t zvl_frame_data_get_segmentation_mask_data(const zvl_frame_data* frame_data,
                                                                       zvl_segmentation_mask_type_t type,
                                                                       zvl_error** error)
{
    return read_frame<zvl_segmentation_mask_data_t>("zvl_frame_data_get_segmentation_mask_data", frame_data, error,
                                                    zvl_segmentation_mask_data_t{}, [&](const zvl::frame_data& data) {
                                                        zvl_segmentation_mask_data_t out{};
                                                        // The mask's matrices need the full image, but that
                                                        // image is fetched only inside fill_mask. A frame
                                                        // without the requested mask therefore returns
                                                        // before the image matters.
                                                        if (const zvl::byte_mask* mask = find_mask(data, type))
                                                            fill_mask(out, *mask, data);
                                                        return out;
                                                    });
}

// Kept apart from the general mask getter because its record also carries a brightness range. An
// absent mask gives a zeroed record here too.
zvl_lips_shine_mask_t zvl_frame_data_get_lips_shine_mask(const zvl_frame_data* frame_data, zvl_error** error)
{
    return read_frame<zvl_lips_shine_mask_t>("zvl_frame_data_get_lips_shine_mask", frame_data, error,
                                             zvl_lips_shine_mask_t{}, [&](const zvl::frame_data& data) {
                                                 zvl_lips_shine_mask_t out{};
                                                 if (const auto* shine = data.find_event<zvl::lips_shine_mask>()) {
                                                     // The shine mask is passed as a plain byte_mask, so
                                                     // the common fields are filled exactly as for the
                                                     // other masks, and only the range is added
                                                     // afterwards.
                                                     fill_mask(out, *shine, data);
                                                     out.brightness[0] = shine->brightness_range[0];
                                                     out.brightness[1] = shine->brightness_range[1];
                                                 }
                                                 return out;
                                             });
}

// The vertices pointer is borrowed from the frame's hand event, while the transform is copied.
// Width, height, fit mode and flip affect only the transform; the points are handed out as stored.
zvl_hand_data_t zvl_frame_data_get_hand(const zvl_frame_data* frame_data, int32_t width, int32_t height, int fit_mode,
                                        bool vertical_flip, zvl_error** error)
{
    return read_frame<zvl_hand_data_t>(
        "zvl_frame_data_get_hand", frame_data, error, zvl_hand_data_t{}, [&](const zvl::frame_data& data) {
            // The starting record for a frame that was read properly but may hold no hand. It is
            // not the same as the value-initialised record returned for a null handle or an
            // exception.
            zvl_hand_data_t out{0, -1, nullptr, {}};
            const auto* hand = data.find_event<zvl::hand_skelet_result>();
            // Leaves before the image is requested, so a frame without a hand needs no full image.
            if (hand == nullptr)
                return out;
            const auto& image = data.get_event<zvl::full_image_t>();
            // The 21 points of the hand, x and y each, lead the joint block.
            out.vertices = hand->joints.data();
            // Counts single numbers, not points: 21 points times 2 coordinates gives 42.
            out.vertices_count = 42;
            const zvl::mat4 transform =
                hand_transform(image, hand->basis_transform, width, height, to_fit_mode(fit_mode), vertical_flip);
            std::copy(transform.begin(), transform.end(), out.transform);
            // The gesture comes from a separate event and is optional. Without it the field keeps
            // the value it got when the record was set up, and the points and transform remain
            // valid.
            if (const auto* gesture = data.find_event<zvl::hand_gestures_event>())
                out.gesture = std::int32_t(gesture->value);
            return out;
        });
}

} // extern "C"
