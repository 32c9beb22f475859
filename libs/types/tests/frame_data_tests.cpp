/*
 * Exercises frame_data as a store of typed events plus a few frame scalars. Events go in through
 * add_event, set_event or the host setters and are read back by type, the newest of a type
 * winning; getters for a missing type either give a default or raise with the type's name. The
 * events come from per-type pools of six slots, so several tests count free slots to show which
 * events are still alive. Those counts are shared state: a test that kept an event alive would
 * upset later ones.
 */
#include <zvl/types/event_pool.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_events.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/types/zor_recognition_result.hpp>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <thread>
#include <typeinfo>

namespace {

using zvl::frame_data;
using zvl::make_event;

// Runs f with stderr captured and gives back the message of the std::runtime_error it raised,
// along with the text written to stderr, or "no exception" if f returned normally. Other exception
// types are not caught here and reach the test.
template <class F>
std::pair<std::string, std::string> runtime_failure(F&& f)
{
    testing::internal::CaptureStderr();
    std::string what = "no exception";
    try {
        f();
    } catch (const std::runtime_error& e) {
        what = e.what();
    }
    return {what, testing::internal::GetCapturedStderr()};
}

// The message is compared whole, including the position at its front, so a change to that prefix
// has to be made here too.
std::string missing(const char* mangled)
{
    return std::string("At libs/types/zvl/types/frame_data:89. No event with name \"") + mangled + "\" in frame_data";
}

struct raising_getter {
    const char* name;
    std::function<void(const frame_data&)> call;
    const char* type_name;
};

TEST(frame_data, empty_frame_gives_defaults)
{
    // These getters fall back to a default instead of raising. The defaults differ: a missing
    // pupillary distance is -1, a missing ruler is 0, and a missing chromakey colour is three
    // zeros, not an empty vector.
    frame_data fd;
    EXPECT_EQ(fd.frame_number, 0u);
    EXPECT_EQ(fd.timestamp, -1);
    EXPECT_EQ(fd.get_ruler(), 0.f);
    EXPECT_EQ(fd.get_pupillary_distance(), -1.f);
    EXPECT_EQ(fd.get_lips_glare_max_brightness(), 0.f);
    EXPECT_TRUE(fd.get_teeth_color().empty());
    EXPECT_TRUE(fd.get_light_source_params().empty());
    EXPECT_EQ(fd.get_chromakey_color(), (std::vector<float>{0, 0, 0}));
    EXPECT_FALSE(fd.get_face_attributes().has_value());
    EXPECT_TRUE(fd.get_face_boxes().empty());
    EXPECT_EQ(fd.get_zor_recognition_result(), nullptr);
}

TEST(frame_data, raising_getters_name_the_missing_type)
{
    using namespace zvl;
    const raising_getter getters[] = {
        {"full_img_format", [](auto& f) { f.get_full_img_format(); }, typeid(full_image_t).name()},
        {"full_img_transform", [](auto& f) { f.get_full_img_transform(); }, typeid(full_image_t).name()},
        {"action_units", [](auto& f) { f.get_action_units(); }, typeid(action_units_data).name()},
        {"acne_regions", [](auto& f) { f.get_acne_regions(); }, typeid(acne_regions_result).name()},
        {"smile", [](auto& f) { f.get_is_smile(); }, typeid(smile_event).name()},
        {"mouth_open", [](auto& f) { f.get_is_mouth_open(); }, typeid(mouth_open_event).name()},
        {"brows_raised", [](auto& f) { f.get_is_brows_raised(); }, typeid(brows_raised_event).name()},
        {"brows_shifted", [](auto& f) { f.get_is_brows_shifted(); }, typeid(brows_shifted_event).name()},
        {"glasses", [](auto& f) { f.get_is_wear_glasses(); }, typeid(glasses_event).name()},
        {"eyes_state", [](auto& f) { f.get_eyes_state(); }, typeid(eye_state).name()},
        {"light_correction", [](auto& f) { f.get_light_correction(); }, typeid(light_correction_event).name()},
        {"background", [](auto& f) { f.get_background_mask(); }, typeid(background_mask_event).name()},
        {"background_gpu", [](auto& f) { f.get_background_mask_gpu(); }, typeid(background_mask_gpu_event).name()},
        {"hair", [](auto& f) { f.get_hair_mask(); }, typeid(hair_mask_event).name()},
        {"hair_gpu", [](auto& f) { f.get_hair_mask_gpu(); }, typeid(hair_mask_gpu_event).name()},
        {"skin", [](auto& f) { f.get_skin_mask(); }, typeid(skin_mask_event).name()},
        {"skin_gpu", [](auto& f) { f.get_skin_mask_gpu(); }, typeid(skin_mask_gpu_event).name()},
        {"lips", [](auto& f) { f.get_lips_mask(); }, typeid(lips_mask_event).name()},
        {"lips_gpu", [](auto& f) { f.get_lips_mask_gpu(); }, typeid(lips_mask_gpu_event).name()},
        {"teeth", [](auto& f) { f.get_teeth_mask(); }, typeid(teeth_mask_event).name()},
        {"occlusion", [](auto& f) { f.get_occlusion_mask(); }, typeid(occlusion_mask_event).name()},
        {"body", [](auto& f) { f.get_body_mask(); }, typeid(body_mask_event).name()},
        {"lips_shine", [](auto& f) { f.get_lips_shine_mask(); }, typeid(lips_shine_mask).name()},
        {"brows", [](auto& f) { f.get_brows_mask(); }, typeid(brows_mask).name()},
        {"eyes", [](auto& f) { f.get_eyes_masks(); }, typeid(eyes_iris_mask).name()},
        {"face", [](auto& f) { f.get_face_mask(); }, typeid(face_mask_event).name()},
        {"face_skin", [](auto& f) { f.get_face_skin_mask(); }, typeid(face_skin_mask_event).name()},
    };
    frame_data fd;
    for (const auto& g : getters) {
        // One empty frame serves the whole table, so a failing getter must leave nothing behind
        // that a later one could find. The message goes out twice, in the exception and on stderr
        // with a prefix and a newline.
        auto [what, err] = runtime_failure([&] { g.call(fd); });
        EXPECT_EQ(what, missing(g.type_name)) << g.name;
        EXPECT_EQ(err, "ZuveloSDK error: " + what + "\n") << g.name;
    }
    // The name is the platform's mangled spelling.
    EXPECT_EQ(runtime_failure([&] { fd.get_is_smile(); }).first, missing("N3zvl12simple_eventIbLi506EEE"));
}

TEST(frame_data, eyes_masks_need_all_three_events_in_order)
{
    frame_data fd;
    // Each event added moves the failure on to the next missing one: iris, then corneosclera, then
    // pupil.
    fd.add_event(make_event<zvl::eyes_iris_mask>());
    EXPECT_EQ(runtime_failure([&] { fd.get_eyes_masks(); }).first, missing(typeid(zvl::eyes_corneosclera_mask).name()));
    fd.add_event(make_event<zvl::eyes_corneosclera_mask>());
    EXPECT_EQ(runtime_failure([&] { fd.get_eyes_masks(); }).first, missing(typeid(zvl::eyes_pupil_mask).name()));

    auto pupil = make_event<zvl::eyes_pupil_mask>();
    // The two sides are filled differently and incompletely: left gets a width and no bytes, right
    // gets bytes and no width. The getter hands both on without raising over the mismatch.
    pupil->left.width = 5;
    pupil->right.mask = {1, 2};
    fd.add_event(std::move(pupil));
    auto masks = fd.get_eyes_masks();
    EXPECT_EQ(masks.left_pupil.width, 5u);
    EXPECT_EQ(masks.right_pupil.data, (std::vector<std::uint8_t>{1, 2}));
    EXPECT_EQ(masks.left_iris.basis_transform.size(), 9u);
}

TEST(frame_data, add_appends_set_replaces_and_get_returns_newest)
{
    frame_data fd;
    fd.add_event(make_event<zvl::ruler_event>(1.f));
    fd.add_event(make_event<zvl::smile_event>(false));
    fd.add_event(make_event<zvl::ruler_event>(2.f));
    fd.add_event(make_event<zvl::mouth_open_event>(true));
    fd.add_event(make_event<zvl::smile_event>(true));
    EXPECT_EQ(fd.get_ruler(), 2.f);
    EXPECT_TRUE(fd.get_is_smile());

    // Replaces both earlier ruler events, 1 and 2, with one. Their slots go back to the pool,
    // which is why five of six are free at the end. The smile and mouth events are not touched.
    fd.set_event(make_event<zvl::ruler_event>(3.f));
    EXPECT_EQ(fd.get_ruler(), 3.f);
    // The smile flags keep their order: the newest is still the true one.
    EXPECT_TRUE(fd.get_is_smile());
    fd.set_event(make_event<zvl::smile_event>(false));
    EXPECT_FALSE(fd.get_is_smile());
    EXPECT_TRUE(fd.get_is_mouth_open());

    // After the replacements exactly one ruler event remains.
    EXPECT_EQ(zvl::event_pool<zvl::ruler_event>::free_count(), 5u);
}

TEST(frame_data, set_full_img_leaves_one_image)
{
    zvl::bpc8_image_t img(zvl::make_color_plane(16), zvl::interfaces::pixel_format::rgba, zvl::image_format(2, 2));
    zvl::full_image_t full(img);
    frame_data fd;
    fd.add_full_img(full);
    fd.add_full_img(full);
    fd.set_full_img(full);
    EXPECT_EQ(zvl::event_pool<zvl::full_image_t>::free_count(), 5u);
    auto f = fd.get_full_img_format();
    EXPECT_EQ(f.width, 2u);
    EXPECT_EQ(f.orientation, zvl::camera_orientation::deg_0);
    // The frame's image shares the pixels of full: the base pointer is the same.
    EXPECT_EQ(fd.get_event<zvl::full_image_t>().get_base_ptr(), full.get_base_ptr());
}

// Each N is an event type of its own, with its own id and pool, so slot counts taken on one N are
// not moved by events of another.
template <int N>
using counted = zvl::simple_event<int, 9100 + N>;

TEST(frame_data, moving_and_swapping_keep_events_and_scalars)
{
    frame_data src;
    src.add_event(make_event<counted<1>>(7));
    src.frame_number = 11;
    src.set_timestamp(2.9);
    src.processing_start = 5;
    src.processing_duration = 6;

    // The move takes events and scalars and leaves src like a new frame: no events, frame number
    // 0, timestamp -1. It can be filled again, as the next add shows.
    frame_data dst(std::move(src));
    EXPECT_EQ(dst.get_event<counted<1>>().value, 7);
    EXPECT_EQ(dst.frame_number, 11u);
    EXPECT_EQ(dst.timestamp, 2);
    EXPECT_EQ(dst.processing_start, 5u);
    EXPECT_EQ(dst.processing_duration, 6u);

    EXPECT_EQ(src.find_event<counted<1>>(), nullptr);
    EXPECT_EQ(src.frame_number, 0u);
    EXPECT_EQ(src.timestamp, -1);
    src.add_event(make_event<counted<1>>(8));
    EXPECT_EQ(src.get_event<counted<1>>().value, 8);

    // Both sides hold a counted<1> here, 8 in src and 7 in dst, so the swap has to exchange the
    // two stores. The frame number 11 goes back to src with its event.
    src.swap(dst);
    EXPECT_EQ(src.get_event<counted<1>>().value, 7);
    EXPECT_EQ(dst.get_event<counted<1>>().value, 8);
    EXPECT_EQ(src.frame_number, 11u);
}

TEST(frame_data, find_events_gives_the_newest_of_each_type_in_one_walk)
{
    frame_data fd;
    fd.add_event(make_event<counted<4>>(1));
    fd.add_event(make_event<counted<5>>(10));
    fd.add_event(make_event<counted<4>>(2));
    fd.add_event(make_event<counted<6>>(20));
    struct lookup {
        std::vector<zvl::event_type_id> types;
        std::vector<int> values; // -1: none found
    };
    const zvl::event_type_id four = counted<4>::static_type_id();
    const zvl::event_type_id five = counted<5>::static_type_id();
    const zvl::event_type_id six = counted<6>::static_type_id();
    const zvl::event_type_id absent = counted<7>::static_type_id();
    // Picks the cast by the id that was asked for. Ids other than four and five fall through to
    // counted<6>; absent never gets that far, as its lookup gives null.
    const auto value = [&](zvl::event_type_id type, const zvl::base_event_iface* e) {
        if (e == nullptr)
            return -1;
        if (type == four)
            return static_cast<const counted<4>*>(e)->value;
        if (type == five)
            return static_cast<const counted<5>*>(e)->value;
        return static_cast<const counted<6>*>(e)->value;
    };
    // Values follow the order of the request, not of insertion. counted<4> was added as 1 and then
    // 2, so four gives 2; a type asked for twice fills both slots, and an empty request is valid.
    const lookup cases[] = {
        {{four, five, six}, {2, 10, 20}}, {{six, four}, {20, 2}},       {{absent, five}, {-1, 10}},
        {{four, four}, {2, 2}},           {{absent, absent}, {-1, -1}}, {{}, {}},
    };
    for (const lookup& c : cases) {
        // Slots past the types are left alone.
        std::vector<zvl::base_event_iface*> found(c.types.size() + 1, reinterpret_cast<zvl::base_event_iface*>(&fd));
        // The slots start out with the address of fd, a marker that is not null. A slot for a
        // missing type must therefore be overwritten with null, and the extra one at the end must
        // still hold the marker.
        fd.find_events(c.types, found);
        for (std::size_t i = 0; i < c.types.size(); ++i) {
            EXPECT_EQ(value(c.types[i], found[i]), c.values[i]) << "case of " << c.types.size() << " types, slot " << i;
            EXPECT_EQ(found[i], fd.find_event(c.types[i]));
        }
        EXPECT_EQ(found.back(), reinterpret_cast<zvl::base_event_iface*>(&fd));
    }
    std::array<zvl::base_event_iface*, 1> too_few{};
    EXPECT_THROW(fd.find_events(std::array{four, five}, too_few), std::invalid_argument);
}

// An event that owns what it holds alone.
class sole_owner_event : public zvl::base_event<sole_owner_event, 6> {
public:
    // A std::unique_ptr member takes away the implicit copy constructor, so this type can be
    // stored and read but not cloned, which the failing deep copy below relies on.
    std::unique_ptr<int> value = std::make_unique<int>(1);
};

TEST(frame_data, deep_copy_clones_every_event_into_its_pool_and_keeps_the_scalars)
{
    frame_data src;
    src.add_event(make_event<counted<3>>(1));
    src.add_full_img(zvl::full_image_t(
        zvl::bpc8_image_t(zvl::make_color_plane(16), zvl::interfaces::pixel_format::rgba, zvl::image_format(2, 2))));
    src.add_event(make_event<counted<3>>(2));
    src.add_background_mask({2, 1, 0, false, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {7, 9}});
    src.frame_number = 4;
    src.timestamp = 5;
    src.processing_start = 6;
    src.processing_duration = 7;
    // Taken while src holds two of these events, so it is 4 of 6; the copy needs two more and
    // leaves 2.
    const std::size_t free_before = zvl::event_pool<counted<3>>::free_count();

    frame_data copy = src.deep_copy();
    EXPECT_EQ(zvl::event_pool<counted<3>>::free_count(), free_before - 2);
    const auto* copied = copy.find_event<counted<3>>();
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, src.find_event<counted<3>>());
    // The clone sits in a pool slot of its own, not on the heap. Its value is 2, so the copy kept
    // the order of the two events.
    EXPECT_NE(zvl::event_pool<counted<3>>::slot_of(copied), -1);
    EXPECT_EQ(copied->value, 2);
    EXPECT_EQ(copy.get_full_img_format().width, 2u);
    EXPECT_EQ(copy.get_background_mask().data, (std::vector<std::uint8_t>{7, 9}));
    EXPECT_EQ(copy.frame_number, 4u);
    EXPECT_EQ(copy.timestamp, 5);
    EXPECT_EQ(copy.processing_start, 6u);
    EXPECT_EQ(copy.processing_duration, 7u);

    // The two frames go their own ways: the copy outlives the source, and
    // every slot comes back once both are gone.
    src.clear();
    EXPECT_EQ(copy.get_event<counted<3>>().value, 2);
    copy.set_event(make_event<counted<3>>(3));
    EXPECT_EQ(copy.get_event<counted<3>>().value, 3);
    copy.clear();
    EXPECT_EQ(zvl::event_pool<counted<3>>::free_count(), 6u);
}

TEST(frame_data, deep_copy_of_an_event_that_cannot_be_copied_fails_and_changes_nothing)
{
    frame_data src;
    src.add_event(make_event<sole_owner_event>());
    EXPECT_THROW((void)src.deep_copy(), std::logic_error);
    EXPECT_EQ(*src.get_event<sole_owner_event>().value, 1);
    // The one slot taken belongs to the source's event; the failed copy holds none.
    EXPECT_EQ(zvl::event_pool<sole_owner_event>::free_count(), 5u);
}

TEST(frame_data, destruction_returns_every_slot)
{
    {
        frame_data fd;
        // Eight events for six slots: the last two come from the heap, among them the newest, 7,
        // which is found in the same way. Destroying the frame brings the free count back to six,
        // not eight.
        for (int i = 0; i < 8; ++i)
            fd.add_event(make_event<counted<2>>(i));
        EXPECT_EQ(zvl::event_pool<counted<2>>::free_count(), 0u);
        EXPECT_EQ(fd.get_event<counted<2>>().value, 7);
    }
    EXPECT_EQ(zvl::event_pool<counted<2>>::free_count(), 6u);
}

TEST(frame_data, timestamp_truncates_toward_zero)
{
    frame_data fd;
    // NaN, infinity and 1e30, which is beyond the range of std::int64_t, become -1, the value of a
    // frame without a timestamp. Plainly casting them would be undefined behaviour.
    const std::pair<double, std::int64_t> cases[] = {{2.9, 2},  {-2.9, -2},     {1e6, 1000000},
                                                     {NAN, -1}, {INFINITY, -1}, {1e30, -1}};
    for (auto [in, out] : cases) {
        fd.set_timestamp(in);
        EXPECT_EQ(fd.timestamp, out) << in;
    }
}

TEST(frame_data, host_setters_store_what_getters_read)
{
    frame_data fd;
    // Six bytes for 3 by 2 pixels. The flag goes in as true and is read back as false, so it does
    // not survive the trip, unlike the aux value 9.
    zvl::interfaces::transformed_mask mask{3, 2, 9, true, {1, 0, 4, 0, 1, 5, 0, 0, 1}, {1, 2, 3, 4, 5, 6}};
    fd.add_background_mask(std::move(mask));
    auto bg = fd.get_background_mask();
    EXPECT_EQ(bg.width, 3u);
    EXPECT_EQ(bg.aux_value, 9u);
    EXPECT_FALSE(bg.aux_flag);
    EXPECT_EQ(bg.data, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(bg.basis_transform, (std::vector<float>{1, 0, 4, 0, 1, 5, 0, 0, 1}));
    zvl::interfaces::transformed_mask short_mask{1, 1, 0, false, {1, 2}, {0}};
    EXPECT_THROW(fd.add_background_mask(std::move(short_mask)), std::invalid_argument);

    // The sizes come back in the other order: 640, 480 is stored with first_size 480 and
    // second_size 640.
    fd.add_depth_map({{1, 2, 3}, 640, 480});
    const auto& depth = fd.get_event<zvl::depth_map>();
    EXPECT_EQ(depth.first_size, 480u);
    EXPECT_EQ(depth.second_size, 640u);

    std::unordered_map<zvl::interfaces::feature_id, std::vector<zvl::interfaces::feature_parameter>> params;
    // Copying a std::unordered_map carries its maximum load factor along, so the 0.5 read back
    // shows that the map was copied as a whole rather than rebuilt entry by entry.
    params.max_load_factor(0.5f);
    params[zvl::interfaces::feature_id::hair] = {{0.25f, 0, 0, 0}};
    fd.set_feature_parameters(params);
    const auto& stored = fd.get_event<zvl::feature_parameters>().parameters;
    EXPECT_EQ(stored.max_load_factor(), 0.5f);
    EXPECT_EQ(stored.at(zvl::interfaces::feature_id::hair)[0].x, 0.25f);

    fd.add_action_units({{0.1f, 0.2f, 0.3f, {1, 2}}});
    EXPECT_EQ(fd.get_action_units()[0].units, (std::vector<float>{1, 2}));

    zvl::interfaces::external_face face;
    face.landmarks_mask = {true, false, true};
    face.int_array = {4};
    fd.add_external_faces(0, {face, face});
    const auto& ext = fd.get_event<zvl::external_faces_data>();
    EXPECT_EQ(ext.mode, 0);
    ASSERT_EQ(ext.faces.size(), 2u);
    EXPECT_EQ(ext.faces[1].landmarks_mask, (std::vector<bool>{true, false, true}));

    fd.set_frame_number(12);
    EXPECT_EQ(fd.frame_number, 12u);
}

TEST(frame_data, producer_events_reach_the_getters)
{
    frame_data fd;
    fd.add_event(make_event<zvl::teeth_color_data>(std::array<std::int32_t, 3>{10, 20, 30}));
    fd.add_event(make_event<zvl::chromakey_color_event>(std::array<float, 3>{0.1f, 0.5f, 0.9f}));
    fd.add_event(make_event<zvl::pupillary_distance_event>(63.f));
    auto boxes = make_event<zvl::face_box_list>();
    // The summaries read back are coarser than the boxes: 1 and 0 become true and false, and the
    // floats lose their fraction toward zero, 7.9 giving 7 and -2.5 giving -2.
    boxes->boxes.push_back({1, {}, 7.9f, 0});
    boxes->boxes.push_back({0, {}, -2.5f, 0});
    fd.add_event(std::move(boxes));
    auto shine = make_event<zvl::lips_shine_mask>();
    shine->width = 4;
    shine->brightness_range = {0.2f, 0.8f};
    fd.add_event(std::move(shine));

    EXPECT_EQ(fd.get_teeth_color(), (std::vector<std::int32_t>{10, 20, 30}));
    EXPECT_EQ(fd.get_chromakey_color(), (std::vector<float>{0.1f, 0.5f, 0.9f}));
    EXPECT_EQ(fd.get_pupillary_distance(), 63.f);
    EXPECT_EQ(fd.get_face_boxes(), (std::vector<zvl::interfaces::face_box_summary>{{true, 7}, {false, -2}}));
    auto s = fd.get_lips_shine_mask();
    EXPECT_EQ(s.width, 4u);
    EXPECT_EQ(s.brightness_range, std::make_pair(0.2f, 0.8f));
}

TEST(frame_data, readers_and_a_writer_run_concurrently)
{
    frame_data fd;
    // Added before the readers start, so a lookup can never rightly give null.
    fd.add_event(make_event<counted<3>>(0));
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r)
        readers.emplace_back([&] {
            while (!stop) {
                // The pointer is used after the lookup has returned. That holds because the writer
                // only adds: set_event would give the event's slot back while a reader still looks
                // at it.
                const auto* e = fd.find_event<counted<3>>();
                if (e == nullptr || e->value < 0)
                    ++bad;
                // Before the first ruler event the getter gives its default 0; afterwards the
                // values run from 1 to 2000. Anything else below 1 was never written.
                if (fd.get_ruler() != 0.f && fd.get_ruler() < 1.f)
                    ++bad;
            }
        });
    for (int i = 1; i <= 2000; ++i) {
        fd.add_event(make_event<counted<3>>(i));
        fd.add_event(make_event<zvl::ruler_event>(float(i)));
    }
    stop = true;
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(fd.get_event<counted<3>>().value, 2000);
}

} // namespace
