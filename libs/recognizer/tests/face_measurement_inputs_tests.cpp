// Every measuring feature meets input it cannot use (no face, an empty
// camera image, a mask whose bytes do not cover its size) by publishing
// nothing and saying so at most once, frame after frame.

#include "face_analysis_fixtures.hpp"

#include <zvl/recognizer/internal/features/face/acne_detector.hpp>
#include <zvl/recognizer/internal/features/face/chromakey.hpp>
#include <zvl/recognizer/internal/features/face/eyes.hpp>
#include <zvl/recognizer/internal/features/face/light_correction.hpp>
#include <zvl/recognizer/internal/features/face/pulse.hpp>
#include <zvl/recognizer/internal/features/face/pupillary_distance.hpp>
#include <zvl/recognizer/internal/features/face/ruler.hpp>
#include <zvl/test_support/log_recorder.hpp>

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace face_fixtures;
using frame_ptr = std::shared_ptr<zvl::frame_data>;

zvl::full_image_t small_image()
{
    // Three bytes for each of 16 x 8 pixels, 384 in all, so the image itself is usable. The
    // full-size masks below have the same 16 x 8 dimensions.
    return zvl::full_image_t(zvl::bpc8_image_t(zvl::make_color_plane(16 * 8 * 3), zvl::interfaces::pixel_format::rgb,
                                               zvl::image_format(16, 8)));
}

frame_ptr no_faces()
{
    // The image is valid on purpose: the missing face is then the reason why nothing can be
    // measured.
    auto frame = frame_with_faces({});
    frame->add_full_img(small_image());
    return frame;
}

frame_ptr empty_image(std::vector<zvl::face_data> faces)
{
    auto frame = frame_with_faces(std::move(faces));
    // The image event exists but is default-constructed. A feature that only checks for the
    // event's presence would go on and read an image without pixels.
    frame->add_event(zvl::make_event<zvl::full_image_t>());
    return frame;
}

zvl::face_data tracked_face()
{
    // A face that counts as detected and has a full list of 136 landmark floats. Cases start from
    // it and spoil one input, so that the feature is not stopped earlier by something else.
    zvl::face_data face = face_with_points(neutral_points());
    face.landmarks.assign(136, 1.f);
    face.detected = 1;
    return face;
}

zvl::byte_mask short_mask()
{
    zvl::byte_mask m;
    m.width = 4;
    m.height = 2;
    // A size of 4 x 2 calls for 8 bytes and only 3 are there, so indexing by width and height
    // would run past the end.
    m.mask.assign(3, 255);
    return m;
}

template <class Event>
bool has(const zvl::frame_data& frame)
{
    return frame.find_event<Event>() != nullptr;
}

// Both make and frame are factories: the feature is built once per case and its frame anew for
// each pass. The flag postprocess selects the stage that is run.
struct input_case {
    const char* name;
    std::function<std::shared_ptr<zvl::features::i_feature_base>()> make;
    std::function<frame_ptr()> frame;
    std::function<bool(const zvl::frame_data&)> published;
    bool postprocess = false;
};

template <class F>
std::shared_ptr<zvl::features::i_feature_base> make()
{
    // Returning the base type gives every feature the same signature, so the instantiations fit
    // into one table.
    return std::make_shared<F>();
}

TEST(face_measurement_inputs, unusable_input_publishes_nothing_and_is_logged_at_most_once)
{
    using namespace zvl::features;
    const input_case cases[] = {
        {"chromakey, zero-size image", make<chromakey>, [] { return empty_image({}); },
         has<zvl::chromakey_color_event>},
        {"light correction, short eye mask", make<light_correction>,
         [] {
             auto frame = std::make_shared<zvl::frame_data>();
             frame->add_full_img(small_image());
             auto eyes = zvl::make_event<zvl::eyes_corneosclera_mask>();
             eyes->left = short_mask();
             eyes->right = short_mask();
             frame->add_event(std::move(eyes));
             return frame;
         },
         has<zvl::light_correction_event>},
        {"light correction, zero-size image", make<light_correction>,
         [] {
             auto frame = empty_image({});
             // The mask event is added so that the zero-size image is reached instead of the
             // feature stopping for want of a mask.
             frame->add_event(zvl::make_event<zvl::eyes_corneosclera_mask>());
             return frame;
         },
         has<zvl::light_correction_event>},
        {"eyes, no face", make<eyes>, no_faces, has<zvl::eye_position>},
        {"eyes, short landmark list", make<eyes>,
         [] {
             zvl::face_data face = tracked_face();
             // 40 floats are 20 points, fewer than the 68 of the full layout.
             face.landmarks.resize(40);
             return frame_with_faces({face});
         },
         has<zvl::eye_position>},
        {"ruler, no face", make<ruler>, no_faces, has<zvl::ruler_event>},
        {"ruler, zero-size image", make<ruler>,
         [] {
             auto frame = empty_image({tracked_face()});
             // The eye position is supplied so that its absence cannot be what keeps the ruler
             // silent.
             frame->add_event(zvl::make_event<zvl::eye_position>());
             return frame;
         },
         has<zvl::ruler_event>},
        {"pupillary distance, no face", make<pupillary_distance>, no_faces, has<zvl::pupillary_distance_event>},
        {"pupillary distance, short iris mask", make<pupillary_distance>,
         [] {
             auto frame = frame_with_faces({tracked_face()});
             frame->add_full_img(small_image());
             auto iris = zvl::make_event<zvl::eyes_iris_mask>();
             iris->left = short_mask();
             iris->right = short_mask();
             frame->add_event(std::move(iris));
             return frame;
         },
         has<zvl::pupillary_distance_event>},
        {"pulse, no face", make<pulse>, no_faces, has<zvl::pulse_event>, true},
        {"pulse, face without its mesh", make<pulse>,
         [] {
             zvl::face_data face = tracked_face();
             // The landmarks stay complete while the vertex list is set to 30 entries, so checking
             // the landmarks alone would not catch this face.
             face.vertices.resize(30);
             auto frame = frame_with_faces({face});
             frame->add_full_img(small_image());
             return frame;
         },
         has<zvl::pulse_event>, true},
        {"pulse, zero-size image", make<pulse>, [] { return empty_image({tracked_face()}); }, has<zvl::pulse_event>,
         true},
        {"acne, no face", make<acne_detector>,
         [] {
             auto frame = no_faces();
             // 128 bytes cover 16 x 8 exactly: the mask is whole and only the face is missing.
             add_mask<468>(*frame, 16, 8, std::vector<std::uint8_t>(128, 255));
             return frame;
         },
         has<zvl::acne_regions_result>},
        {"acne, short skin mask", make<acne_detector>,
         [] {
             auto frame = frame_with_faces({tracked_face()});
             frame->add_full_img(small_image());
             // Here face and image are present, but 100 bytes fall short of the 128 that the
             // mask's size needs.
             add_mask<468>(*frame, 16, 8, std::vector<std::uint8_t>(100, 255));
             return frame;
         },
         has<zvl::acne_regions_result>},
        {"acne, zero-size image", make<acne_detector>,
         [] {
             auto frame = empty_image({tracked_face()});
             add_mask<468>(*frame, 16, 8, std::vector<std::uint8_t>(128, 255));
             return frame;
         },
         has<zvl::acne_regions_result>},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A recorder per case starts the count at zero, so messages from one feature are not
        // charged to the next.
        zvl::test::log_recorder records(zvl::severity_level::warning);
        // One instance has to live through all three frames. A new one per frame could not
        // remember that it had already reported the problem.
        auto feature = c.make();
        for (int i = 0; i < 3; ++i) {
            // A fresh frame for each pass, so an event found on it can only come from this pass.
            auto frame = c.frame();
            if (c.postprocess)
                postprocess(*feature, frame);
            else
                feature->process(frame);
            EXPECT_FALSE(c.published(*frame));
        }
        // The limit covers all three frames together. Staying silent is allowed as well, which is
        // why the check is not for exactly one record.
        EXPECT_LE(records.records().size(), 1u);
    }
}

} // namespace
