// The frame processors and their configuration as the C interface hands
// them out, driven on a player with a surface.
#include "player_test_support.hpp"

#include "zvl/c_interface/internal/handles.hpp"
#include "zvl/c_interface/internal/player_handles.hpp"

#include <zvl/interfaces/feature.hpp>
#include <zvl/types/event_pool.hpp>
#include <zvl/types/identified_class.hpp>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using zvl::test::c_error;

// The probe's run number on each frame it processed.
using run_event = zvl::simple_event<std::uint64_t, 9401>;

// Stamps each frame the recognizer runs it on with a rising number, so a test can read from a
// popped frame whether recognition ran and on which run. The remaining overrides do nothing or
// return fixed values.
class probe_feature final : public zvl::interfaces::feature {
public:
    unsigned long get_id() const override
    {
        // The id comes from the type, so the id that SetUp passes to set_features matches the
        // feature it has just added.
        return zvl::identified_class<unsigned long, probe_feature>::static_type_id();
    }
    std::string get_name() const override { return "Probe"; }
    bool get_aux_flag() const override { return true; }
    void clean() override {}
    void process(const std::shared_ptr<zvl::interfaces::frame_data>& frame) override
    {
        // The increment comes before the event is made, so the first frame after a reset carries
        // 1. That leaves 0 free to mean that the probe never ran.
        zvl::library_frame(frame.get(), "test").add_event(zvl::make_event<run_event>(++runs));
    }
    void postprocess(const std::shared_ptr<zvl::interfaces::frame_data>&,
                     const std::shared_ptr<zvl::interfaces::frame_data>&) override
    {}

    // SetUp sets this back to 0 after the settling frame. Being atomic, it needs no lock whichever
    // thread the engine calls process on.
    std::atomic<std::uint64_t> runs{0};
};

// Gives each test a player whose recognizer has the probe as its enabled feature, and a
// configuration with the future filter off. The run numbers the tests expect rest on both, and on
// the counter starting at 0.
class c_frame_processor : public zvl::test::c_player_test {
protected:
    void SetUp() override
    {
        c_player_test::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so without this check the
        // next line would use a player that may not exist.
        if (HasFatalFailure())
            return;
        auto& engine = player->player->recognizer_engine();
        // The feature is added before its id is put in the set, so the id already names a known
        // feature when set_features runs.
        engine.add_feature(probe, {});
        engine.set_features({probe->get_id()});
        // One frame with the new set settles it, as a running player's
        // recognizer would be.
        auto bytes = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(k_size * k_size * 4), 0);
        zvl::frame_data settling;
        // The empty deleter holds the shared pointer, which keeps the bytes alive as long as the
        // image keeps its deleter. The stride is one RGBA row, 64 * 4 = 256 bytes.
        settling.add_full_img(zvl::full_image_t::create_bpc8(
            bytes->data(), k_size * 4, k_size, k_size, zvl::pixel_buffer_format::bpc8_rgba,
            zvl::camera_orientation::deg_0, false, [bytes](std::uint8_t*) {}));
        ASSERT_TRUE(engine.process(settling));
        ASSERT_TRUE(engine.features_applied.load());
        // The settling frame may already have raised the counter. Without the reset, the first
        // frame of a test would not carry run 1.
        probe->runs = 0;
        configuration = zvl_processor_configuration_create(nullptr);
        ASSERT_NE(configuration, nullptr);
        // Each frame is handed out when it is processed, not one push late.
        zvl_processor_configuration_set_use_future_filter(configuration, false, nullptr);
    }

    void TearDown() override
    {
        // TearDown also runs when SetUp stopped early, and then the configuration is still null,
        // which the destroy call has to accept.
        zvl_processor_configuration_destroy(configuration);
        c_player_test::TearDown();
    }

    // A frame data holding a 64 x 64 image of one byte value.
    zvl_frame_data* camera_frame(std::uint8_t value = 0x80)
    {
        // The image descriptor below only points at these bytes, so they live in a fixture member
        // rather than in a local that would end with this function.
        pixels.assign(static_cast<std::size_t>(k_size * k_size * 4), value);
        const zvl_bpc8_image_t image{
            pixels.data(), {k_size, k_size, zvl_camera_orientation_deg_0, false, 0}, zvl_pixel_format_rgba};
        c_error error;
        zvl_frame_data* frame = zvl_frame_data_init(&error);
        zvl_frame_data_set_bpc8_img(frame, &image, &error);
        EXPECT_EQ(error.error, nullptr) << error.message();
        // The caller owns the frame and has to release it, as push does below and as the tests do
        // with frames they make themselves.
        return frame;
    }

    // An error here is a non-fatal failure, so it suits tests where attaching has to work. The
    // test that expects a refusal calls the C function directly.
    void attach(zvl_frame_processor* processor)
    {
        c_error error;
        zvl_effect_player_set_frame_processor(player, processor, &error);
        EXPECT_EQ(error.error, nullptr) << error.message();
    }

    // Makes a frame, pushes it and releases the handle at once. A later pop hands out a frame of
    // its own, so nothing the test reads depends on this one.
    void push(zvl_frame_processor* processor, std::uint8_t value = 0x80)
    {
        zvl_frame_data* frame = camera_frame(value);
        c_error error;
        zvl_frame_processor_push(processor, frame, &error);
        EXPECT_EQ(error.error, nullptr) << error.message();
        zvl_frame_data_release(frame);
    }

    std::shared_ptr<probe_feature> probe = std::make_shared<probe_feature>();
    zvl_processor_configuration* configuration = nullptr;
    std::vector<std::uint8_t> pixels;
};

// What a popped frame holds: its camera image's first bytes and the
// probe's run.
struct frame_content {
    std::uint32_t width = 0;
    std::vector<std::uint8_t> first_row;
    std::uint64_t run = 0;
    // Compares width, first row and run together, so one EXPECT_EQ covers both the picture and the
    // recognizer's part in it.
    bool operator==(const frame_content&) const = default;
};

frame_content content_of(const zvl_frame_data* frame)
{
    frame_content content;
    // A null frame gives width 0, an empty row and run 0. A pop that returned nothing then shows
    // up as a failed comparison and not as a crash.
    if (frame == nullptr)
        return content;
    if (const auto* image = frame->data.find_event<zvl::full_image_t>()) {
        content.width = image->get_format().width;
        // Copies one row of 64 RGBA pixels, 256 bytes, so the content stays valid after the frame
        // is released.
        content.first_row.assign(image->get_base_ptr(), image->get_base_ptr() + 64 * 4);
    }
    if (const auto* run = frame->data.find_event<run_event>())
        content.run = run->value;
    return content;
}

// The processor keeps the flags the configuration had when it was created. The player sees them
// only at attach, and each attach replaces what the one before had set.
TEST_F(c_frame_processor, configuration_flags_reach_the_recognizer_of_the_player_at_attach)
{
    // A reference, so the checks below read the engine's current values after each attach and not
    // a snapshot taken here.
    const auto& options = player->player->recognizer_engine().options();
    zvl_processor_configuration* defaults = zvl_processor_configuration_create(nullptr);
    c_error error;
    // Created before the three setters run on the same configuration. If it shared the
    // configuration instead of keeping its values, the first group of checks would see the later
    // flags.
    zvl_frame_processor* with_defaults = zvl_frame_processor_create_video_processor(defaults, &error);
    zvl_processor_configuration_set_use_future_filter(defaults, false, &error);
    zvl_processor_configuration_set_use_future_interpolate(defaults, true, &error);
    zvl_processor_configuration_set_use_offline_mode(defaults, true, &error);
    zvl_frame_processor* with_changes = zvl_frame_processor_create_video_processor(defaults, &error);
    ASSERT_EQ(error.error, nullptr) << error.message();

    attach(with_defaults);
    EXPECT_TRUE(options.use_future_filter.load());
    EXPECT_FALSE(options.use_future_interpolate.load());
    EXPECT_FALSE(options.offline_mode.load());
    attach(with_changes);
    EXPECT_FALSE(options.use_future_filter.load());
    EXPECT_TRUE(options.use_future_interpolate.load());
    EXPECT_TRUE(options.offline_mode.load());

    zvl_frame_processor_destroy(with_defaults);
    zvl_frame_processor_destroy(with_changes);
    zvl_processor_configuration_destroy(defaults);
    zvl_processor_configuration_destroy(nullptr);
}

TEST_F(c_frame_processor, each_factory_answers_its_type)
{
    // Each row pairs the expected type number with its factory: 0 for realtime, 1 for photo, 2 for
    // video. The lambdas pass on the error slot, so a failed creation can print its message.
    const std::pair<int32_t, std::function<zvl_frame_processor*(zvl_error**)>> factories[] = {
        {0, [&](zvl_error** e) { return zvl_frame_processor_create_realtime_processor(0, configuration, e); }},
        {1, [&](zvl_error** e) { return zvl_frame_processor_create_photo_processor(configuration, e); }},
        {2, [&](zvl_error** e) { return zvl_frame_processor_create_video_processor(configuration, e); }},
    };
    for (const auto& [type, create] : factories) {
        c_error error;
        zvl_frame_processor* processor = create(&error);
        ASSERT_NE(processor, nullptr) << error.message();
        EXPECT_EQ(zvl_frame_processor_get_type(processor, &error), type);
        EXPECT_EQ(error.error, nullptr) << error.message();
        zvl_frame_processor_destroy(processor);
    }
}

// Every row is a call with one null argument, which must produce an error naming that parameter.
// The names differ between functions: the photo and video factories say config, the others
// configuration.
TEST_F(c_frame_processor, null_arguments_are_refused_with_their_names)
{
    zvl_frame_processor* processor = zvl_frame_processor_create_video_processor(configuration, nullptr);
    zvl_frame_data* frame = camera_frame();
    struct row {
        const char* message;
        std::function<void(zvl_error**)> call;
    };
    const row rows[] = {
        {"configuration is NULL",
         [](zvl_error** e) { EXPECT_EQ(zvl_frame_processor_create_realtime_processor(0, nullptr, e), nullptr); }},
        {"config is NULL",
         [](zvl_error** e) { EXPECT_EQ(zvl_frame_processor_create_photo_processor(nullptr, e), nullptr); }},
        {"config is NULL",
         [](zvl_error** e) { EXPECT_EQ(zvl_frame_processor_create_video_processor(nullptr, e), nullptr); }},
        {"configuration is NULL",
         [](zvl_error** e) { zvl_processor_configuration_set_use_future_filter(nullptr, true, e); }},
        {"configuration is NULL",
         [](zvl_error** e) { zvl_processor_configuration_set_use_future_interpolate(nullptr, true, e); }},
        {"configuration is NULL",
         [](zvl_error** e) { zvl_processor_configuration_set_use_offline_mode(nullptr, true, e); }},
        {"self is NULL", [](zvl_error** e) { EXPECT_EQ(zvl_frame_processor_get_type(nullptr, e), 0); }},
        {"self is NULL", [&](zvl_error** e) { zvl_frame_processor_push(nullptr, frame, e); }},
        {"frame_data is NULL", [&](zvl_error** e) { zvl_frame_processor_push(processor, nullptr, e); }},
        {"self is NULL",
         [](zvl_error** e) {
             // Status 1 with no frame is also the answer when nothing is ready yet, so only the
             // error tells a refused call from an empty one.
             zvl_processor_result_t result = zvl_frame_processor_pop(nullptr, e);
             EXPECT_EQ(result.status, 1);
             EXPECT_EQ(result.frame_data, nullptr);
         }},
    };
    for (const row& r : rows) {
        c_error error;
        r.call(&error);
        EXPECT_EQ(error.message(), r.message);
        // The null checks answer with this plain name. Errors that start as C++ exceptions carry a
        // mangled type name instead, as later tests show.
        EXPECT_EQ(error.type(), "invalid_argument");
        // The same call without an error slot: the refusal must give the same return value and
        // must not write through the null pointer.
        r.call(nullptr);
    }
    // The host's frame was not taken.
    EXPECT_NE(frame->data.find_event<zvl::full_image_t>(), nullptr);
    zvl_frame_data_release(frame);
    zvl_frame_processor_destroy(processor);
}

// Walks through the pop statuses of a realtime processor: 3 before it is attached, 1 when attached
// with nothing pushed, 0 with a new frame.
TEST_F(c_frame_processor, push_empties_the_host_frame_and_pop_tells_what_it_has)
{
    zvl_frame_processor* processor = zvl_frame_processor_create_realtime_processor(0, configuration, nullptr);
    zvl_frame_data* frame = camera_frame();
    c_error error;
    zvl_processor_result_t unattached = zvl_frame_processor_pop(processor, &error);
    EXPECT_EQ(unattached.status, 3);
    EXPECT_EQ(unattached.frame_data, nullptr);

    attach(processor);
    zvl_processor_result_t nothing = zvl_frame_processor_pop(processor, &error);
    EXPECT_EQ(nothing.status, 1);
    EXPECT_EQ(nothing.frame_data, nullptr);

    // Refills the same host frame for both rounds, which works because a push takes the image but
    // leaves the handle usable. Value 0x10 is run 1 and 0x20 is run 2.
    for (std::uint8_t value : {0x10, 0x20}) {
        pixels.assign(static_cast<std::size_t>(k_size * k_size * 4), value);
        const zvl_bpc8_image_t image{
            pixels.data(), {k_size, k_size, zvl_camera_orientation_deg_0, false, 0}, zvl_pixel_format_rgba};
        zvl_frame_data_set_bpc8_img(frame, &image, &error);
        zvl_frame_processor_push(processor, frame, &error);
        ASSERT_EQ(error.error, nullptr) << error.message();
        // The image has moved out of the host's frame, so the host must set a new one before it
        // pushes that frame again.
        EXPECT_EQ(frame->data.find_event<zvl::full_image_t>(), nullptr);
        zvl_processor_result_t popped = zvl_frame_processor_pop(processor, &error);
        ASSERT_EQ(popped.status, 0);
        ASSERT_NE(popped.frame_data, nullptr);
        EXPECT_EQ(content_of(popped.frame_data).first_row, std::vector<std::uint8_t>(64 * 4, value));
        EXPECT_EQ(content_of(popped.frame_data).run, value == 0x10 ? 1u : 2u);
        zvl_frame_data_release(popped.frame_data);
    }
    EXPECT_EQ(error.error, nullptr) << error.message();
    zvl_frame_data_release(frame);
    zvl_frame_processor_destroy(processor);
}

// A photo result stays with the processor after the first pop. That pop answers 0 and later ones
// answer 2, each with a separate frame that the caller has to release.
TEST_F(c_frame_processor, a_kept_photo_result_is_handed_out_as_a_copy_each_time)
{
    zvl_frame_processor* processor = zvl_frame_processor_create_photo_processor(configuration, nullptr);
    attach(processor);
    push(processor, 0x42);
    c_error error;
    zvl_processor_result_t a = zvl_frame_processor_pop(processor, &error);
    zvl_processor_result_t b = zvl_frame_processor_pop(processor, &error);
    ASSERT_EQ(error.error, nullptr) << error.message();
    ASSERT_EQ(a.status, 0);
    ASSERT_EQ(b.status, 2);
    ASSERT_NE(a.frame_data, nullptr);
    ASSERT_NE(b.frame_data, nullptr);
    EXPECT_NE(a.frame_data, b.frame_data);
    // The third of three runs.
    const frame_content expected{64, std::vector<std::uint8_t>(64 * 4, 0x42), 3};
    EXPECT_EQ(content_of(a.frame_data), expected);
    EXPECT_EQ(content_of(b.frame_data), expected);

    // Releasing one copy must leave the other readable, and the processor must still be able to
    // hand out a third.
    zvl_frame_data_release(a.frame_data);
    EXPECT_EQ(content_of(b.frame_data), expected);
    zvl_processor_result_t c = zvl_frame_processor_pop(processor, &error);
    ASSERT_EQ(c.status, 2);
    EXPECT_EQ(content_of(c.frame_data), expected);
    zvl_frame_data_release(b.frame_data);
    zvl_frame_data_release(c.frame_data);
    zvl_frame_processor_destroy(processor);
}

TEST_F(c_frame_processor, a_failed_pop_answers_nothing_and_reports_the_error)
{
    // Creation accepts mode 5 without complaint; the mode is refused only when the processor is
    // attached or popped.
    zvl_frame_processor* processor = zvl_frame_processor_create_realtime_processor(5, configuration, nullptr);
    ASSERT_NE(processor, nullptr);
    const std::string tail = "unknown realtime processor mode";
    auto ends_with_tail = [&](const std::string& message) {
        // The size test has to come first: for a message shorter than the tail the unsigned
        // subtraction would wrap, and compare would throw out_of_range.
        return message.size() >= tail.size() && message.compare(message.size() - tail.size(), tail.size(), tail) == 0;
    };
    c_error attach_error;
    zvl_effect_player_set_frame_processor(player, processor, &attach_error);
    // The mangled name of std::runtime_error in the Itanium C++ ABI, where 13 is the length of
    // runtime_error.
    EXPECT_EQ(attach_error.type(), "St13runtime_error");
    EXPECT_TRUE(ends_with_tail(attach_error.message())) << attach_error.message();

    c_error error;
    // After the failed attach the pop reports the same mode error with status 1, not the status 3
    // of a processor that was never attached.
    zvl_processor_result_t result = zvl_frame_processor_pop(processor, &error);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.frame_data, nullptr);
    EXPECT_EQ(error.type(), "St13runtime_error");
    EXPECT_TRUE(ends_with_tail(error.message())) << error.message();
    zvl_frame_processor_destroy(processor);
}

// Destroying the handle frees the caller's record only. The player keeps the processor, and a
// record fetched later can query, push to and pop from it.
TEST_F(c_frame_processor, an_attached_processor_outlives_its_handle)
{
    zvl_frame_processor* processor = zvl_frame_processor_create_video_processor(configuration, nullptr);
    attach(processor);
    zvl_frame_processor_destroy(processor);

    c_error error;
    zvl_frame_processor* record = zvl_effect_player_frame_processor(player, &error);
    ASSERT_NE(record, nullptr) << error.message();
    EXPECT_EQ(zvl_frame_processor_get_type(record, &error), 2);
    push(record);
    zvl_processor_result_t popped = zvl_frame_processor_pop(record, &error);
    EXPECT_EQ(error.error, nullptr) << error.message();
    EXPECT_EQ(popped.status, 0);
    EXPECT_EQ(content_of(popped.frame_data).run, 1u);
    zvl_frame_data_release(popped.frame_data);
    // A record fetched from the player belongs to the caller and needs its own destroy, just like
    // one from a factory.
    zvl_frame_processor_destroy(record);
}

// Asking the player gives a fresh record each time, even with nothing attached. Its processor is
// then null while the record itself is not.
TEST_F(c_frame_processor, every_call_gives_a_new_record_of_the_attached_processor)
{
    c_error error;
    zvl_frame_processor* first = zvl_effect_player_frame_processor(player, &error);
    zvl_frame_processor* second = zvl_effect_player_frame_processor(player, &error);
    ASSERT_EQ(error.error, nullptr) << error.message();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    // Nothing is attached to a new player.
    EXPECT_EQ(first->processor, nullptr);
    EXPECT_EQ(second->processor, nullptr);

    // Attaching an empty record detaches; the handle may go at once.
    zvl_effect_player_set_frame_processor(player, first, &error);
    EXPECT_EQ(error.error, nullptr) << error.message();
    // An empty record cannot push or pop.
    c_error empty_error;
    // Here the handle is valid but empty, so the error is a std::invalid_argument exception under
    // its mangled name, not the plain invalid_argument that a null handle gives.
    zvl_processor_result_t popped = zvl_frame_processor_pop(second, &empty_error);
    EXPECT_EQ(popped.status, 1);
    EXPECT_EQ(empty_error.type(), "St16invalid_argument");
    zvl_frame_processor_destroy(first);
    zvl_frame_processor_destroy(second);
    // Both earlier records are gone by now, including the one used to detach, so this shows that
    // the player does not depend on them.
    zvl_frame_processor* third = zvl_effect_player_frame_processor(player, &error);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->processor, nullptr);
    zvl_frame_processor_destroy(third);
    zvl_frame_processor_destroy(nullptr);
}

} // namespace
