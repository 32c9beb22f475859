// Frame data as hosts hold it: through the interface. The library takes
// only frame data it made and refuses any other implementation before it
// reads or changes anything.
#include "player_test_support.hpp"

#include <zvl/interfaces/frame_processor.hpp>
#include <zvl/interfaces/recognizer.hpp>
#include <zvl/test_support/foreign_frame_data.hpp>
#include <zvl/types/frame_data.hpp>

#include <gmock/gmock.h>

#include <functional>
#include <string>

namespace zvl {
namespace {

using ::testing::HasSubstr;
using pf = interfaces::pixel_format;
using frame_ptr = std::shared_ptr<interfaces::frame_data>;

class host_frame_data : public test::player_test {};

TEST_F(host_frame_data, every_call_taking_frame_data_refuses_a_foreign_implementation)
{
    auto configuration = interfaces::processor_configuration::create();
    auto realtime = interfaces::frame_processor::create_realtime_processor(
        interfaces::realtime_processor_mode::synchronous, configuration);
    auto photo = interfaces::frame_processor::create_photo_processor(configuration);
    auto video = interfaces::frame_processor::create_video_processor(configuration);
    auto recognizer = interfaces::recognizer::create(interfaces::recognizer_mode::synchronous);
    auto feature = recognizer->get_feature(interfaces::feature_id::chromakey);
    ASSERT_NE(feature, nullptr);
    const frame_ptr own = interfaces::frame_data::create();

    struct call {
        const char* name;
        std::function<void(const frame_ptr&)> run;
    };
    const call calls[] = {
        {"effect_player::push_frame_data", [&](const frame_ptr& f) { player->push_frame_data(f); }},
        {"effect_player::push_frame_data", [&](const frame_ptr& f) { player->push_frame_data(f, 5); }},
        {"effect_player::draw_with_external_frame_data",
         [&](const frame_ptr& f) { player->draw_with_external_frame_data(f); }},
        {"effect_player::process_video_frame", [&](const frame_ptr& f) { player->process_video_frame(f, 1); }},
        {"effect_player::draw_video_frame", [&](const frame_ptr& f) { player->draw_video_frame(f, 0, pf::rgba); }},
        {"effect_player::draw_video_frame",
         [&](const frame_ptr& f) { player->draw_video_frame(f, 0, pf::rgba, data_t{}); }},
        {"effect_player::process_image", [&](const frame_ptr& f) { player->process_image(f, pf::rgba); }},
        {"frame_processor::push", [&](const frame_ptr& f) { realtime->push(f); }},
        {"frame_processor::push", [&](const frame_ptr& f) { photo->push(f); }},
        {"frame_processor::push", [&](const frame_ptr& f) { video->push(f); }},
        {"recognizer", [&](const frame_ptr& f) { recognizer->process(f); }},
        {"recognizer", [&](const frame_ptr& f) { recognizer->push_frame_data(f); }},
        {"recognizer", [&](const frame_ptr& f) { recognizer->pop_frame_data(f); }},
        {"feature::process", [&](const frame_ptr& f) { feature->process(f); }},
        {"feature::postprocess", [&](const frame_ptr& f) { feature->postprocess(f, own); }},
        {"feature::postprocess", [&](const frame_ptr& f) { feature->postprocess(own, f); }},
    };
    const frame_ptr foreign = std::make_shared<test::foreign_frame_data>();
    for (const call& c : calls) {
        SCOPED_TRACE(c.name);
        try {
            c.run(foreign);
            ADD_FAILURE() << "taken";
        } catch (const std::invalid_argument& e) {
            EXPECT_THAT(std::string(e.what()), HasSubstr(c.name));
        } catch (const std::exception& e) {
            ADD_FAILURE() << "refused otherwise: " << e.what();
        }
    }
    // Nothing was counted or queued for the refused pushes.
    EXPECT_EQ(player->draw(), -1);
}

// The host's road: a frame made through the interface, filled with a camera
// image and the host's faces, goes through the player, and the processed
// frame comes back as the interface, its results read through the getters.
TEST_F(host_frame_data, a_frame_the_host_fills_through_the_interface_is_processed_and_read_back)
{
    world.video_answer = static_cast<std::int32_t>(pf::rgba);
    player->surface_created(64, 48);
    player->draw();
    auto frame = interfaces::frame_data::create();
    frame->add_full_img(test::rgba_image(64, 48));
    frame->add_external_faces(0, {interfaces::external_face{}});
    frame->set_timestamp(42);

    player->start_video_processing(64, 48, camera_orientation::deg_0, false, true);
    const frame_ptr processed = player->process_video_frame(frame, 1);
    ASSERT_NE(processed, nullptr);
    const interfaces::full_img_format format = processed->get_full_img_format();
    EXPECT_EQ(format.width, 64u);
    EXPECT_EQ(format.height, 48u);
    const data_t pixels = player->draw_video_frame(processed, 1, pf::rgba);
    EXPECT_EQ(pixels.size, 64u * 48 * 4);
    player->stop_video_processing(false);
    // The processed frame data is the library's own: it goes back in.
    EXPECT_NO_THROW(library_frame(processed.get(), "test"));
}

} // namespace
} // namespace zvl
