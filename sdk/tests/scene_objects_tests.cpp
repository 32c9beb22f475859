// Scene objects a host makes through the shared library's factories.
#include <zvl/interfaces/body_tracker.hpp>
#include <zvl/interfaces/component.hpp>
#include <zvl/interfaces/hand_tracker.hpp>
#include <zvl/interfaces/layer.hpp>
#include <zvl/interfaces/render_list.hpp>

#include <gtest/gtest.h>

namespace {

// Makes one of each scene object through its factory and checks its starting state, then that
// misuse is refused with an exception.
TEST(sdk_library, makes_layers_render_lists_and_trackers)
{
    auto layer = zvl::interfaces::layer::create("background");
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->get_name(), "background");
    EXPECT_TRUE(layer->is_active());

    auto list = zvl::interfaces::render_list::create("main");
    ASSERT_TRUE(list);
    EXPECT_THROW(list->add_task(layer, nullptr, std::nullopt), std::invalid_argument);
    // Index 0 is out of range because the refused add above left no task behind.
    EXPECT_THROW(list->get_task_layer(0), std::logic_error);

    auto hand = zvl::interfaces::hand_tracker::create();
    auto as_component = hand->as_component();
    EXPECT_EQ(as_component->get_component_type(), zvl::interfaces::component_type::hand_tracker);
    // The component view leads back to the same tracker object, and asking it for another kind
    // throws.
    EXPECT_EQ(as_component->as_hand_tracker(), hand);
    EXPECT_THROW(as_component->as_body_tracker(), std::logic_error);
    EXPECT_EQ(zvl::interfaces::body_tracker::create()->get_body_index(), 0);
}

} // namespace
