// The frame-data getters over events the tests put into the frame.
#include "c_error.hpp"
#include "c_frame.hpp"

#include <zvl/c_api.h>

#include "zvl/c_interface/internal/handles.hpp"

#include <zvl/test_support/log_recorder.hpp>
#include <zvl/types/event_pool.hpp>
#include <zvl/types/frame_events.hpp>
#include <zvl/types/frame_results.hpp>
#include <zvl/types/head_model_tables.hpp>
#include <zvl/types/zor_recognition_result.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using zvl::severity_level;
using zvl::test::c_error;
using zvl::test::log_recorder;

// A frame data the test fills through the C interface or with events.
struct frame : zvl::test::c_frame {
    // The C handle wraps this C++ object, so an event added here is seen by the zvl_frame_data_*
    // getters called with the same handle.
    zvl::frame_data& data() { return handle->data; }

    // Moves the event into the frame and returns a reference to the stored object. Tests need that
    // reference to check that a getter points into the event itself and not into a copy. It is
    // usable only while the frame still holds the event.
    template <class Event>
    Event& add(Event event = {})
    {
        auto owned = zvl::make_event<Event>(std::move(event));
        // Taken before the move below: afterwards `owned` no longer holds the event and must not
        // be dereferenced.
        Event& ref = *owned;
        data().add_event(std::move(owned));
        return ref;
    }

    // The tests vary only the size and the mirroring. A later call gives the frame a newer camera
    // image, which the matrix getters then use.
    void set_image(std::uint32_t width, std::uint32_t height, bool mirrored = false)
    {
        set_rgb_image(width, height, 50, mirrored);
    }
};

// Field by field: the records' padding is not part of the value.
template <class T, std::size_t N>
bool zero(const T (&values)[N])
{
    // The comparison is by value, so a float of -0 counts as zero and a NaN does not. N is deduced
    // from a real array, which means a pointer member cannot be passed here by mistake.
    return std::all_of(std::begin(values), std::end(values), [](T v) { return v == T{}; });
}

// Used for failed calls: counts and pointers must both be cleared, so a null pointer with a
// leftover count does not pass.
bool all_zero(const zvl_face_data_t& r)
{
    return r.rect.valid == 0 && zero(r.rect.corners) && zero(r.model_view) && zero(r.projection) &&
           r.landmarks_count == 0 && r.landmarks == nullptr && r.latents_count == 0 && r.latents == nullptr &&
           r.vertices_count == 0 && r.vertices == nullptr;
}

bool all_zero(const zvl_face_transform_t& r)
{
    return zero(r.model_view) && zero(r.projection) && zero(r.texture_transform);
}

bool all_zero(const zvl_action_units_t& r)
{
    return r.rot_x == 0.f && r.rot_y == 0.f && r.rot_z == 0.f && r.units == nullptr;
}

bool all_zero(const zvl_segmentation_mask_data_t& r)
{
    return r.width == 0 && r.height == 0 && r.aux_value == 0 && r.aux_flag == 0 && zero(r.mask_transformation) &&
           zero(r.mask_to_frame) && r.data == nullptr;
}

bool all_zero(const zvl_lips_shine_mask_t& r)
{
    return r.width == 0 && r.height == 0 && r.aux_value == 0 && r.aux_flag == 0 && zero(r.brightness) &&
           zero(r.mask_transformation) && zero(r.mask_to_frame) && r.data == nullptr;
}

// A vertices_count of -1 does not pass. That separates a failed call, which gives 0, from a frame
// that simply has no hand, which gives -1.
bool all_zero(const zvl_hand_data_t& r)
{
    return r.gesture == 0 && r.vertices_count == 0 && r.vertices == nullptr && zero(r.transform);
}

// Every byte has the same value, so a test can recognise the mask from its first byte alone. For
// example, make_mask(100, 2, 0) holds 200 zero bytes.
zvl::byte_mask make_mask(std::uint32_t width, std::uint32_t height, std::uint8_t value)
{
    zvl::byte_mask m;
    m.width = width;
    m.height = height;
    // The cast comes before the multiplication so that the product is formed in size_t rather than
    // in 32 bits.
    m.mask.assign(std::size_t(width) * height, value);
    return m;
}

// N comes from `expected`; `actual` is a bare pointer whose length is not checked, so it must have
// at least N elements. A tolerance of 0 demands equal values, which suits fields that are copied
// and not computed.
template <std::size_t N>
void expect_floats(const float* actual, const std::array<float, N>& expected, float tolerance = 1e-6f)
{
    for (std::size_t i = 0; i < N; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "element " << i;
}

// Absence has two forms that callers must tell apart. The face count and the pupils report an
// error when their event is missing, while the flags, gesture, ruler value, hand and masks give a
// neutral value and leave the error unset.
TEST(c_frame_data_getters, empty_frame_answers_absent_values)
{
    frame f;
    zvl_frame_data* h = f.handle;

    c_error error;
    EXPECT_EQ(zvl_frame_data_get_face_count(h, &error), 0);
    // Exception types arrive as mangled names in the Itanium C++ ABI form: this one is
    // std::runtime_error. The expected strings therefore depend on a compiler that uses that ABI.
    EXPECT_EQ(error.type(), "St13runtime_error");
    EXPECT_NE(error.message().find("No event with name \"N3zvl22zor_recognition_resultE\" in frame_data"),
              std::string::npos)
        << error.message();

    EXPECT_FALSE(zvl_frame_data_has_zor_result(h));
    EXPECT_FALSE(zvl_frame_data_has_action_units(h));
    EXPECT_FALSE(zvl_frame_data_has_pupils(h));
    EXPECT_FLOAT_EQ(zvl_frame_data_get_pupillary_distance(h), -1.f);

    // These getters share one signature, so a table of plain function pointers is enough. Each
    // call gets its own error object, and a failure is reported under the name of its row.
    const std::pair<const char*, bool (*)(const zvl_frame_data*, zvl_error**)> flags[] = {
        {"smile", zvl_frame_data_get_is_smile},
        {"mouth open", zvl_frame_data_get_is_mouth_open},
        {"brows raised", zvl_frame_data_get_is_brows_raised},
        {"brows shifted", zvl_frame_data_get_is_brows_shifted},
        {"light from right", zvl_frame_data_is_light_from_right},
        {"left eye", zvl_frame_data_get_left_eye_is_open},
        {"right eye", zvl_frame_data_get_right_eye_is_open},
    };
    for (const auto& [name, getter] : flags) {
        c_error e;
        EXPECT_FALSE(getter(h, &e)) << name;
        EXPECT_EQ(e.error, nullptr) << name;
    }

    // Shared by the remaining calls that must not fail, and checked once at the end of the test.
    c_error none;
    EXPECT_EQ(zvl_frame_data_get_gesture(h, &none), 0u);
    EXPECT_EQ(zvl_frame_data_get_ruller(h, &none), 0.f);

    // Filled with 7 beforehand so that a failing call which wrote to the output, even zeros, would
    // be noticed.
    zvl_pupils_t pupils{{7.f, 7.f}, {7.f, 7.f}};
    c_error pupil_error;
    zvl_frame_data_extract_pupils(h, &pupils, &pupil_error);
    EXPECT_EQ(pupil_error.type(), "St13runtime_error");
    EXPECT_EQ(pupils.first_eye[0], 7.f);
    EXPECT_EQ(pupils.second_eye[1], 7.f);

    // A missing hand is not an error, but it is marked by a count of -1. The fields are checked
    // one by one because all_zero expects a count of 0.
    zvl_hand_data_t hand = zvl_frame_data_get_hand(h, 640, 480, 0, false, &none);
    EXPECT_EQ(hand.gesture, 0);
    EXPECT_EQ(hand.vertices_count, -1);
    EXPECT_EQ(hand.vertices, nullptr);
    for (float v : hand.transform)
        EXPECT_EQ(v, 0.f);

    // Types 0 to 15 each select a mask; 16 lies just past them and must give the same empty record
    // without an error.
    for (std::uint32_t type = 0; type <= 16; ++type) {
        EXPECT_TRUE(all_zero(zvl_frame_data_get_segmentation_mask_data(h, type, &none))) << "type " << type;
    }
    EXPECT_TRUE(all_zero(zvl_frame_data_get_lips_shine_mask(h, &none)));
    EXPECT_EQ(none.error, nullptr) << none.message();
}

// Passing no frame must give the neutral value, set an error where the function takes one, and log
// a single line naming the function that was called. A new getter with the same null check belongs
// in one of the two tables below.
TEST(c_frame_data_getters, null_frame_data_fails_naming_it_and_is_logged)
{
    // The callback makes the call with a null frame and returns true if the result is the one
    // promised for failure. This lets getters with different return types and extra arguments
    // share one loop.
    struct row {
        const char* function;
        std::function<bool(zvl_error**)> returns_failure;
    };
    const row rows[] = {
        {"zvl_frame_data_get_face_count", [](zvl_error** e) { return zvl_frame_data_get_face_count(nullptr, e) == 0; }},
        {"zvl_frame_data_get_face", [](zvl_error** e) { return all_zero(zvl_frame_data_get_face(nullptr, 0, e)); }},
        {"zvl_frame_data_get_face_transform",
         [](zvl_error** e) { return all_zero(zvl_frame_data_get_face_transform(nullptr, 0, 640, 480, 0, e)); }},
        {"zvl_frame_data_get_action_units",
         [](zvl_error** e) { return all_zero(zvl_frame_data_get_action_units(nullptr, 0, e)); }},
        {"zvl_frame_data_get_gesture", [](zvl_error** e) { return zvl_frame_data_get_gesture(nullptr, e) == 0; }},
        {"zvl_frame_data_get_ruller", [](zvl_error** e) { return zvl_frame_data_get_ruller(nullptr, e) == 0.f; }},
        {"zvl_frame_data_is_light_from_right",
         [](zvl_error** e) { return !zvl_frame_data_is_light_from_right(nullptr, e); }},
        {"zvl_frame_data_get_is_mouth_open",
         [](zvl_error** e) { return !zvl_frame_data_get_is_mouth_open(nullptr, e); }},
        {"zvl_frame_data_get_is_smile", [](zvl_error** e) { return !zvl_frame_data_get_is_smile(nullptr, e); }},
        {"zvl_frame_data_get_is_brows_raised",
         [](zvl_error** e) { return !zvl_frame_data_get_is_brows_raised(nullptr, e); }},
        {"zvl_frame_data_get_is_brows_shifted",
         [](zvl_error** e) { return !zvl_frame_data_get_is_brows_shifted(nullptr, e); }},
        {"zvl_frame_data_get_left_eye_is_open",
         [](zvl_error** e) { return !zvl_frame_data_get_left_eye_is_open(nullptr, e); }},
        {"zvl_frame_data_get_right_eye_is_open",
         [](zvl_error** e) { return !zvl_frame_data_get_right_eye_is_open(nullptr, e); }},
        {"zvl_frame_data_extract_pupils",
         [](zvl_error** e) {
             // This function returns nothing, so the sign of failure is that the caller's value of
             // 3 is still there afterwards.
             zvl_pupils_t p{{3.f, 3.f}, {3.f, 3.f}};
             zvl_frame_data_extract_pupils(nullptr, &p, e);
             return p.first_eye[0] == 3.f;
         }},
        {"zvl_frame_data_get_segmentation_mask_data",
         [](zvl_error** e) { return all_zero(zvl_frame_data_get_segmentation_mask_data(nullptr, 0, e)); }},
        {"zvl_frame_data_get_lips_shine_mask",
         [](zvl_error** e) { return all_zero(zvl_frame_data_get_lips_shine_mask(nullptr, e)); }},
        {"zvl_frame_data_get_hand",
         [](zvl_error** e) { return all_zero(zvl_frame_data_get_hand(nullptr, 640, 480, 0, false, e)); }},
    };
    for (const row& r : rows) {
        // Created before the call and anew for each row, so the count of one covers this call
        // alone and a line from another row cannot satisfy it.
        log_recorder recorder;
        c_error error;
        EXPECT_TRUE(r.returns_failure(&error)) << r.function;
        EXPECT_EQ(error.message(), "frame_data is NULL") << r.function;
        // The null check reports this plain name, unlike the mangled names that come with
        // exceptions thrown further in.
        EXPECT_EQ(error.type(), "invalid_argument") << r.function;
        // The text is matched literally, including its unusual spelling of the prefix; changing
        // the log line means changing it here and in the loop below.
        EXPECT_EQ(recorder.count(severity_level::error, "recognizer_wrap",
                                 std::string("recorgnizer: ") + r.function + "() frame_data is NULL"),
                  1u)
            << r.function;
    }

    // Without an error parameter: the line and the absent value.
    const std::pair<const char*, std::function<bool()>> quiet[] = {
        {"zvl_frame_data_has_zor_result", [] { return !zvl_frame_data_has_zor_result(nullptr); }},
        {"zvl_frame_data_has_action_units", [] { return !zvl_frame_data_has_action_units(nullptr); }},
        {"zvl_frame_data_has_pupils", [] { return !zvl_frame_data_has_pupils(nullptr); }},
        {"zvl_frame_data_is_eye_open", [] { return !zvl_frame_data_is_eye_open(nullptr, true); }},
        {"zvl_frame_data_get_pupillary_distance",
         [] { return zvl_frame_data_get_pupillary_distance(nullptr) == -1.f; }},
    };
    for (const auto& [function, returns_absent] : quiet) {
        log_recorder recorder;
        EXPECT_TRUE(returns_absent()) << function;
        EXPECT_EQ(recorder.count(severity_level::error, "recognizer_wrap",
                                 std::string("recorgnizer: ") + function + "() frame_data is NULL"),
                  1u)
            << function;
    }

    // The tables do not read the frame data.
    c_error none;
    // The same address must come back with and without an error object, which also shows that the
    // error parameter may be null for the tables.
    EXPECT_EQ(zvl_frame_data_get_triangles(nullptr, &none), zvl_frame_data_get_triangles(nullptr, nullptr));
    EXPECT_NE(zvl_frame_data_get_triangles(nullptr, &none), nullptr);
    EXPECT_EQ(none.error, nullptr);
}

TEST(c_frame_data_getters, single_values_come_from_their_events)
{
    frame f;
    f.add(zvl::smile_event(true));
    f.add(zvl::mouth_open_event(true));
    f.add(zvl::brows_shifted_event(true));
    f.add(zvl::light_from_right_event(true));
    f.add(zvl::ruler_event(1.25f));
    f.add(zvl::pupillary_distance_event(63.5f));
    f.add(zvl::hand_gestures_event(zvl::gestures_t(4)));
    c_error error;
    EXPECT_TRUE(zvl_frame_data_get_is_smile(f.handle, &error));
    EXPECT_TRUE(zvl_frame_data_get_is_mouth_open(f.handle, &error));
    // No event for raised brows was added. A false answer here, next to a true one for shifted
    // brows, shows that the two getters do not read the same event.
    EXPECT_FALSE(zvl_frame_data_get_is_brows_raised(f.handle, &error));
    EXPECT_TRUE(zvl_frame_data_get_is_brows_shifted(f.handle, &error));
    EXPECT_TRUE(zvl_frame_data_is_light_from_right(f.handle, &error));
    EXPECT_EQ(zvl_frame_data_get_ruller(f.handle, &error), 1.25f);
    EXPECT_EQ(zvl_frame_data_get_pupillary_distance(f.handle), 63.5f);
    EXPECT_EQ(zvl_frame_data_get_gesture(f.handle, &error), 4u);
    EXPECT_EQ(error.error, nullptr);

    // The newest event of a type wins.
    f.add(zvl::smile_event(false));
    // The first smile event said true, so false can only come from the one added last.
    EXPECT_FALSE(zvl_frame_data_get_is_smile(f.handle, &error));
}

TEST(c_frame_data_getters, eye_selector_reads_the_named_eye)
{
    // The two unequal pairs catch swapped eyes; with equal values a swap would go unseen. Each
    // pair gets a fresh frame so that no earlier eye state is left over.
    for (const auto& [left, right] : {std::pair{true, false}, std::pair{false, true}, std::pair{true, true}}) {
        frame f;
        f.add(zvl::eye_state(left, right));
        // The selector is true for the left eye and false for the right. It is compared first with
        // the dedicated getters and then with the values put in, so both being wrong in the same
        // way would still fail.
        EXPECT_EQ(zvl_frame_data_is_eye_open(f.handle, true), zvl_frame_data_get_left_eye_is_open(f.handle, nullptr));
        EXPECT_EQ(zvl_frame_data_is_eye_open(f.handle, false), zvl_frame_data_get_right_eye_is_open(f.handle, nullptr));
        EXPECT_EQ(zvl_frame_data_is_eye_open(f.handle, true), left);
        EXPECT_EQ(zvl_frame_data_is_eye_open(f.handle, false), right);
    }
}

TEST(c_frame_data_getters, pupils_are_the_two_eye_centres)
{
    // Landmark i at (i, 2 i): the centres are the means of 36..41 and 42..47.
    std::vector<float> landmarks;
    // Coordinates are stored as x, y pairs, so 68 points make 136 floats. The y values are twice
    // the x values, which exposes swapped axes.
    for (int i = 0; i < 68; ++i) {
        landmarks.push_back(float(i));
        landmarks.push_back(float(2 * i));
    }
    frame f;
    f.add(zvl::eye_position(landmarks));
    EXPECT_TRUE(zvl_frame_data_has_pupils(f.handle));
    zvl_pupils_t pupils{};
    c_error error;
    zvl_frame_data_extract_pupils(f.handle, &pupils, &error);
    EXPECT_EQ(error.error, nullptr);
    // The mean of 36 to 41 is (36 + 41) / 2 = 38.5, and y is twice that, 77. For 42 to 47 the mean
    // is 44.5, and y is 89.
    EXPECT_FLOAT_EQ(pupils.first_eye[0], 38.5f);
    EXPECT_FLOAT_EQ(pupils.first_eye[1], 77.f);
    EXPECT_FLOAT_EQ(pupils.second_eye[0], 44.5f);
    EXPECT_FLOAT_EQ(pupils.second_eye[1], 89.f);
}

TEST(c_frame_data_getters, action_units_of_one_face_and_indices_outside)
{
    frame f;
    zvl::interfaces::action_units face{0.5f, -0.25f, 2.f, std::vector<float>(51, 0.125f)};
    // The reference is kept for the pointer comparison below.
    auto& event = f.add(zvl::action_units_data({face}));
    EXPECT_TRUE(zvl_frame_data_has_action_units(f.handle));
    c_error error;
    zvl_action_units_t units = zvl_frame_data_get_action_units(f.handle, 0, &error);
    EXPECT_EQ(error.error, nullptr);
    EXPECT_EQ(units.rot_x, 0.5f);
    EXPECT_EQ(units.rot_y, -0.25f);
    EXPECT_EQ(units.rot_z, 2.f);
    // The rotations are copied into the record, but the units stay in the event's vector. The
    // pointer is good only as long as that vector is alive and unchanged.
    EXPECT_EQ(units.units, event.faces[0].units.data());

    // With one face the only valid index is 0, so these are the nearest values on either side. An
    // index outside is an error and is not clamped.
    for (std::int32_t index : {-1, 1}) {
        c_error outside;
        EXPECT_TRUE(all_zero(zvl_frame_data_get_action_units(f.handle, index, &outside))) << index;
        EXPECT_EQ(outside.type(), "St12out_of_range") << index;
    }
}

// Each mask type reads its own event (or half of one): every mask gets its
// own width, 100 + the type that should read it.
TEST(c_frame_data_getters, mask_types_read_their_events_and_halves)
{
    frame f;
    // The masks need a camera image for their matrices; without one every lookup below would fail.
    f.set_image(640, 480);
    f.add(zvl::background_mask_event(make_mask(100, 2, 0)));
    f.add(zvl::body_mask_event(make_mask(101, 2, 1)));
    f.add(zvl::face_mask_event(make_mask(102, 2, 2)));
    f.add(zvl::hair_mask_event(make_mask(103, 2, 3)));
    f.add(zvl::neck_mask_event(make_mask(104, 2, 4)));
    f.add(zvl::skin_mask_event(make_mask(105, 2, 5)));
    f.add(zvl::lips_mask_event(make_mask(106, 2, 6)));
    // An event that holds two masks serves two consecutive types: left takes the given type and
    // right the next one. With 7, left is 107 wide and filled with 7, right is 108 wide and filled
    // with 8. The event type cannot be deduced from the argument, hence the explicit operator()
    // calls.
    auto paired = [&]<class Event>(std::uint32_t left_type) {
        Event e;
        e.left = make_mask(100 + left_type, 2, std::uint8_t(left_type));
        e.right = make_mask(101 + left_type, 2, std::uint8_t(left_type + 1));
        f.add(std::move(e));
    };
    paired.operator()<zvl::brows_mask>(7);
    paired.operator()<zvl::eyes_pupil_mask>(9);
    paired.operator()<zvl::eyes_corneosclera_mask>(11);
    paired.operator()<zvl::eyes_iris_mask>(13);
    f.add(zvl::face_skin_mask_event(make_mask(115, 2, 15)));

    // The type is encoded twice, in the width and in the bytes, so the size of one mask combined
    // with the data of another would also be caught.
    for (std::uint32_t type = 0; type <= 15; ++type) {
        c_error error;
        zvl_segmentation_mask_data_t m = zvl_frame_data_get_segmentation_mask_data(f.handle, type, &error);
        EXPECT_EQ(error.error, nullptr) << error.message();
        EXPECT_EQ(m.width, 100 + type) << "type " << type;
        EXPECT_EQ(m.height, 2u);
        // Stops the test before the next line reads through the pointer.
        ASSERT_NE(m.data, nullptr);
        EXPECT_EQ(m.data[0], type) << "type " << type;
    }
    c_error none;
    EXPECT_TRUE(all_zero(zvl_frame_data_get_segmentation_mask_data(f.handle, 16, &none)));
    EXPECT_EQ(none.error, nullptr);
}

// The mask events are present and only the image is missing. This is an error, unlike a missing
// mask, which gives an empty record without one.
TEST(c_frame_data_getters, mask_without_camera_image_fails)
{
    frame f;
    f.add(zvl::hair_mask_event(make_mask(4, 4, 9)));
    zvl::lips_shine_mask shine;
    // Only the base part is assigned, since make_mask returns a plain byte_mask; the brightness
    // range keeps its default.
    static_cast<zvl::byte_mask&>(shine) = make_mask(4, 4, 9);
    f.add(std::move(shine));
    c_error error;
    EXPECT_TRUE(all_zero(zvl_frame_data_get_segmentation_mask_data(f.handle, zvl_segmentation_mask_hair, &error)));
    EXPECT_EQ(error.type(), "St13runtime_error");
    c_error shine_error;
    EXPECT_TRUE(all_zero(zvl_frame_data_get_lips_shine_mask(f.handle, &shine_error)));
    EXPECT_EQ(shine_error.type(), "St13runtime_error");
}

// The matrix to the frame depends on the size of both the mask and the image. The plain mask and
// the lips shine mask have the same size here and must get equal matrices.
TEST(c_frame_data_getters, mask_maps_its_grid_onto_the_camera_image)
{
    frame f;
    f.set_image(640, 480);
    const auto& mask = f.add(zvl::background_mask_event(make_mask(100, 50, 7)));
    zvl::lips_shine_mask shine;
    static_cast<zvl::byte_mask&>(shine) = make_mask(100, 50, 7);
    shine.brightness_range = {0.25f, 0.75f};
    const auto& shine_event = f.add(std::move(shine));

    c_error error;
    zvl_segmentation_mask_data_t m =
        zvl_frame_data_get_segmentation_mask_data(f.handle, zvl_segmentation_mask_background, &error);
    zvl_lips_shine_mask_t s = zvl_frame_data_get_lips_shine_mask(f.handle, &error);
    ASSERT_EQ(error.error, nullptr) << error.message();

    const std::array<float, 9> identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
    // x: (50 x + 50) / 320; y: -(25 - 25 y) / 240.
    const std::array<float, 16> to_frame{0.15625f, 0, 0, 0, 0,        0.1041667f,  0, 0,
                                         0,        0, 1, 0, 0.15625f, -0.1041667f, 0, 1};
    EXPECT_EQ(m.data, mask.mask.data());
    EXPECT_EQ(m.width, 100u);
    EXPECT_EQ(m.height, 50u);
    EXPECT_EQ(m.aux_value, 0u);
    EXPECT_EQ(m.aux_flag, 0);
    expect_floats(m.mask_transformation, identity);
    // Elements 12 and 13 hold the shift, so the matrix is stored column by column. Mask x from -1
    // to 1 lands on 0 to 100 / 320 = 0.3125, and y from 1 to -1 lands on 0 to -50 / 240, about
    // -0.208.
    expect_floats(m.mask_to_frame, to_frame);

    EXPECT_EQ(s.data, shine_event.mask.data());
    EXPECT_EQ(s.width, 100u);
    EXPECT_EQ(s.brightness[0], 0.25f);
    EXPECT_EQ(s.brightness[1], 0.75f);
    expect_floats(s.mask_transformation, identity);
    expect_floats(s.mask_to_frame, to_frame);

    // A second camera image replaces the first for the matrices.
    f.set_image(320, 240);
    // The matrix is worked out from the newest image on each request, not stored with the mask.
    // Halving the image doubles the factors: 50 / 160 = 0.3125 and 25 / 120 = 0.2083333.
    m = zvl_frame_data_get_segmentation_mask_data(f.handle, zvl_segmentation_mask_background, &error);
    EXPECT_NEAR(m.mask_to_frame[0], 0.3125f, 1e-6f);
    EXPECT_NEAR(m.mask_to_frame[5], 0.2083333f, 1e-6f);
    EXPECT_NEAR(m.mask_to_frame[12], 0.3125f, 1e-6f);
}

// A result with two faces in a 640 x 480 image, the result's coordinates
// being the image's own.
struct face_frame : frame {
    // Points at the result held by the frame, so tests can compare addresses with it. It is set at
    // the end of the constructor.
    zvl::zor_recognition_result* result = nullptr;

    face_frame()
    {
        set_image(640, 480);
        zvl::zor_recognition_result r;
        // The region starts at (-320, -240) with a size of 640 by 480, so the origin of the
        // coordinates is the centre of the image.
        r.full_roi = {-320, -240, 640, 480};
        r.faces.resize(2);
        for (std::size_t i = 0; i < r.faces.size(); ++i) {
            zvl::face_data& face = r.faces[i];
            face.detected = 1;
            face.rect_corners = {{{1.f, 2.f}, {3.f, 4.f}, {5.f, 6.f}, {7.f, 8.f}}};
            // Face 0 gets 0 to 15 and face 1 gets 100 to 115, so reading the wrong face changes
            // every element.
            for (std::size_t k = 0; k < 16; ++k)
                face.camera_position.model_view[k] = float(k + 100 * i);
            // A camera of 90 degrees vertical field of view.
            face.camera_position.projection = {0.75f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1.002f, -1, 0, 0, -2.002f, 0};
            face.landmarks.assign(136, 1.f);
            face.latents.assign(3, 2.f);
            face.vertices.assign(9924, 3.f);
        }
        // The address is taken from the stored event; `r` is a local that has been moved from and
        // ends with the constructor.
        result = &add(std::move(r));
    }
};

TEST(c_frame_data_getters, face_index_outside_the_faces_fails)
{
    face_frame f;
    c_error count_error;
    // Fixes the count first: the index 2 below is one past the end only if there are exactly two
    // faces.
    ASSERT_EQ(zvl_frame_data_get_face_count(f.handle, &count_error), 2);
    // Covers a negative index, the first one past the end and one far beyond it. Both getters must
    // refuse each, and each has its own error object so that one cannot hide the other.
    for (std::int32_t index : {-1, 2, 1000000}) {
        c_error error;
        EXPECT_TRUE(all_zero(zvl_frame_data_get_face(f.handle, index, &error))) << index;
        EXPECT_EQ(error.type(), "St12out_of_range") << index;
        c_error transform_error;
        EXPECT_TRUE(all_zero(zvl_frame_data_get_face_transform(f.handle, index, 640, 480, 0, &transform_error)))
            << index;
        EXPECT_EQ(transform_error.type(), "St12out_of_range") << index;
    }
}

TEST(c_frame_data_getters, face_copies_the_record_and_points_into_it)
{
    face_frame f;
    c_error error;
    // Face 1 is asked for because a getter that ignored the index would return face 0 and fail on
    // the model view.
    zvl_face_data_t face = zvl_frame_data_get_face(f.handle, 1, &error);
    ASSERT_EQ(error.error, nullptr) << error.message();
    const zvl::face_data& source = f.result->faces[1];
    EXPECT_EQ(face.rect.valid, 1);
    // The four corner points are flattened to x, y, x, y and so on. The tolerance is 0 because the
    // values are copied.
    expect_floats(face.rect.corners, std::array<float, 8>{1, 2, 3, 4, 5, 6, 7, 8}, 0.f);
    expect_floats(face.model_view, source.camera_position.model_view, 0.f);
    expect_floats(face.projection, source.camera_position.projection, 0.f);
    // The counts are numbers of floats, not of points: 136 is the full length of the landmark
    // vector.
    EXPECT_EQ(face.landmarks_count, 136);
    // The three arrays are not copied, so the caller's pointers are good only while the result
    // stays in the frame unchanged.
    EXPECT_EQ(face.landmarks, source.landmarks.data());
    EXPECT_EQ(face.latents_count, 3);
    EXPECT_EQ(face.latents, source.latents.data());
    EXPECT_EQ(face.vertices_count, 9924);
    EXPECT_EQ(face.vertices, source.vertices.data());
}

TEST(c_frame_data_getters, face_transform_fixes_the_depth_range_and_maps_the_picture)
{
    face_frame f;
    c_error error;
    zvl_face_transform_t t = zvl_frame_data_get_face_transform(f.handle, 0, 640, 480, 0, &error);
    ASSERT_EQ(error.error, nullptr) << error.message();
    // The input had -1.002 and -2.002 in elements 10 and 14; they are replaced by -0 and 1000.
    // After division by w, depth is 1000 / distance: 1 at a distance of 1000 and falling towards 0
    // beyond it. Since -0 equals 0, the sign needs its own check.
    EXPECT_EQ(t.projection[10], 0.f);
    EXPECT_TRUE(std::signbit(t.projection[10]));
    EXPECT_EQ(t.projection[11], -1.f);
    EXPECT_EQ(t.projection[14], 1000.f);
    // Target and image have one shape: the picture is only moved from the
    // image's centred basis to the target's pixels.
    expect_floats(t.texture_transform, std::array<float, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 320, 240, 0, 1});

    // A mirrored camera image is mirrored back.
    face_frame mirrored;
    // The constructor has already set an unmirrored image; this newer one takes its place.
    mirrored.set_image(640, 480, true);
    t = zvl_frame_data_get_face_transform(mirrored.handle, 0, 640, 480, 0, &error);
    ASSERT_EQ(error.error, nullptr) << error.message();
    // Only the x factor changes sign: x = -320 now maps to 320 + 320 = 640 where it mapped to 0
    // before. The shift by half the target stays the same.
    expect_floats(t.texture_transform, std::array<float, 16>{-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 320, 240, 0, 1});
}

TEST(c_frame_data_getters, hand_points_go_to_the_target_coordinates)
{
    frame f;
    f.set_image(640, 480);
    zvl::hand_skelet_result hand;
    hand.joints[0] = 11.f;
    const auto& event = f.add(std::move(hand));
    c_error error;
    zvl_hand_data_t h = zvl_frame_data_get_hand(f.handle, 640, 480, 0, false, &error);
    ASSERT_EQ(error.error, nullptr) << error.message();
    // Without a gesture event the gesture is 0, and the points are still delivered.
    EXPECT_EQ(h.gesture, 0);
    EXPECT_EQ(h.vertices_count, 42);
    EXPECT_EQ(h.vertices, event.joints.data());
    // Centred image pixels to the target's normalised coordinates.
    expect_floats(h.transform, std::array<float, 16>{1 / 320.f, 0, 0, 0, 0, 1 / 240.f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});

    f.add(zvl::hand_gestures_event(zvl::gestures_t(2)));
    // The last flag turns the y axis over: only element 5 changes sign, so y = 240 maps to -1
    // where it mapped to 1.
    h = zvl_frame_data_get_hand(f.handle, 640, 480, 0, true, &error);
    EXPECT_EQ(h.gesture, 2);
    expect_floats(h.transform, std::array<float, 16>{1 / 320.f, 0, 0, 0, 0, -1 / 240.f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});

    // The points are there but the image is not, so the call fails and clears the whole record,
    // including the count that would be -1 for an absent hand.
    frame without_image;
    without_image.add(zvl::hand_skelet_result{});
    c_error missing;
    EXPECT_TRUE(all_zero(zvl_frame_data_get_hand(without_image.handle, 640, 480, 0, false, &missing)));
    EXPECT_EQ(missing.type(), "St13runtime_error");
}

TEST(c_frame_data_tables, first_use_from_eight_threads_gives_one_table_each)
{
    struct pointers {
        const float* tex = nullptr;
        const std::int32_t* triangles = nullptr;
        const std::int32_t* wire = nullptr;
    };
    // Sized before the threads start and never resized, so the references they capture stay valid.
    // Each thread writes only its own element, and the elements are read after the joins, so no
    // lock is needed.
    std::vector<pointers> seen(8);
    std::vector<std::thread> threads;
    for (auto& p : seen)
        threads.emplace_back([&p] {
            p.tex = zvl_frame_data_get_tex_coords(nullptr, nullptr);
            p.triangles = zvl_frame_data_get_triangles(nullptr, nullptr);
            p.wire = zvl_frame_data_get_wire_indicies(nullptr, nullptr);
        });
    for (auto& t : threads)
        t.join();
    // The calling thread asks again and must get the same addresses as each of the eight threads;
    // a table built twice would show up as a different pointer.
    for (const auto& p : seen) {
        EXPECT_EQ(p.tex, zvl_frame_data_get_tex_coords(nullptr, nullptr));
        EXPECT_EQ(p.triangles, zvl_frame_data_get_triangles(nullptr, nullptr));
        EXPECT_EQ(p.wire, zvl_frame_data_get_wire_indicies(nullptr, nullptr));
        EXPECT_NE(p.wire, nullptr);
    }

    std::vector<float> uv(static_cast<std::size_t>(get_static_uv_size()));
    get_static_uv(uv.data());
    c_error error;
    EXPECT_EQ(zvl_frame_data_get_tex_coords_size(nullptr), 6616);
    // Vector equality also compares the lengths, so get_static_uv_size must agree with 6616 as
    // well.
    EXPECT_EQ(std::vector<float>(seen[0].tex, seen[0].tex + 6616), uv);
    // The size counts indices, not triangles: 19434 / 3 = 6478 triangles.
    EXPECT_EQ(zvl_frame_data_get_triangles_size(nullptr, &error), 19434);
    EXPECT_EQ(zvl_frame_data_get_wire_indicies_size(nullptr, &error), 19570);
    EXPECT_EQ(error.error, nullptr);
    for (std::size_t i = 0; i < 19434; ++i)
        ASSERT_EQ(seen[0].triangles[i], zvl::features::face_triangles[i]) << i;
}

// Checks the list against the triangle table in both directions: an edge left out and an edge that
// belongs to no triangle both make the sets differ.
TEST(c_frame_data_tables, wire_indices_list_every_edge_once_in_order)
{
    const std::int32_t* wire = zvl_frame_data_get_wire_indicies(nullptr, nullptr);
    const std::int32_t size = zvl_frame_data_get_wire_indicies_size(nullptr, nullptr);
    ASSERT_EQ(size % 2, 0);
    std::set<std::pair<std::int32_t, std::int32_t>> edges;
    // Sorts below any pair of non-negative indices, so the first edge needs no special case.
    std::pair<std::int32_t, std::int32_t> previous{-1, -1};
    for (std::int32_t i = 0; i < size; i += 2) {
        // Each pair is stored with its larger index first. The stored pair 5, 2 becomes {2, 5} for
        // the comparisons below.
        const std::int32_t larger = wire[i], smaller = wire[i + 1];
        ASSERT_GT(larger, smaller) << "pair " << i / 2;
        const std::pair<std::int32_t, std::int32_t> ordered{smaller, larger};
        // The order is by smaller index and then by larger, so {2, 5} may be followed by {2, 6} or
        // {3, 4}. Being strict, the comparison also rules out a repeated edge, which the set alone
        // would silently swallow.
        ASSERT_LT(previous, ordered) << "pair " << i / 2;
        previous = ordered;
        edges.insert(ordered);
    }
    // Exactly the edges of the triangles.
    std::set<std::pair<std::int32_t, std::int32_t>> expected;
    const auto& t = zvl::features::face_triangles;
    // Each group of three indices gives three edges, put in ascending order on insertion. An edge
    // shared by two triangles, met as 3, 7 in one and 7, 3 in the other, is thus counted once.
    for (std::size_t i = 0; i < t.size(); i += 3)
        for (auto [a, b] : {std::pair{t[i], t[i + 1]}, std::pair{t[i + 1], t[i + 2]}, std::pair{t[i], t[i + 2]}})
            expected.insert({std::min<std::int32_t>(a, b), std::max<std::int32_t>(a, b)});
    EXPECT_EQ(edges, expected);
    // Half of the 19570 indices reported for the table, at two indices per edge.
    EXPECT_EQ(edges.size(), 9785u);
}

} // namespace
