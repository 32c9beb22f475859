/*
 * Checks the rules for layers and render lists, going to the concrete classes where a test needs
 * state it reads from there. A render list is an ordered table of tasks: adding a task returns its
 * index, and later calls use that index to read the task or to set its blit target. The tests
 * follow the index from its issue, through storage and clearing, to its range check. Layers and
 * targets are compared by pointer, so two layers with equal names stay distinct.
 */
#include "scene_test_components.hpp"

#include "zvl/scene/internal/scene/layer.hpp"
#include "zvl/scene/internal/scene/render_list.hpp"

#include <zvl/interfaces/layer.hpp>
#include <zvl/interfaces/render_list.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

namespace {

using zvl::test::opaque_target;
using strings = std::vector<std::string>;

TEST(layer, starts_active_without_morphing_and_awaiting_a_build)
{
    auto made = zvl::interfaces::layer::create("faces");
    EXPECT_EQ(made->get_name(), "faces");
    EXPECT_TRUE(made->is_active());
    EXPECT_FALSE(made->is_morphing_enabled());
    // The build state and the entries are read through the concrete class, and the ASSERT ends the
    // test before a null pointer from a failed cast could be used.
    auto typed = std::dynamic_pointer_cast<zvl::layer>(made);
    ASSERT_NE(typed, nullptr);
    EXPECT_TRUE(typed->needs_rebuild());
    EXPECT_TRUE(typed->entries().empty());

    auto twin = zvl::interfaces::layer::create("faces");
    EXPECT_NE(twin, made);
}

TEST(render_list, numbers_tasks_from_zero_again_after_clear)
{
    auto list = zvl::interfaces::render_list::create("main");
    auto layer = zvl::interfaces::layer::create("l");
    EXPECT_EQ(list->get_name(), "main");
    EXPECT_EQ(list->get_tasks_count(), 0);
    EXPECT_EQ(list->add_task(layer, opaque_target(), std::nullopt), 0);
    EXPECT_EQ(list->add_task(layer, opaque_target(), std::nullopt), 1);
    EXPECT_EQ(list->get_tasks_count(), 2);
    list->clear();
    EXPECT_EQ(list->get_tasks_count(), 0);
    // Index 0 is handed out a second time, so an index kept from before clear may name a different
    // task afterwards.
    EXPECT_EQ(list->add_task(layer, opaque_target(), std::nullopt), 0);
}

TEST(render_list, keeps_each_task_as_given)
{
    auto list = std::make_shared<zvl::render_list>("main");
    auto first_layer = zvl::interfaces::layer::create("same");
    auto second_layer = zvl::interfaces::layer::create("same");
    auto target = opaque_target();
    auto blit = opaque_target();
    list->add_task(first_layer, target, std::nullopt);
    // An empty list and no list are stored differently: the getter returns an empty list for both,
    // and the optional in the task record tells them apart.
    list->add_task(second_layer, target, strings{});
    list->add_task(first_layer, target, strings{"lens_left", "lens_right"});
    // The index picks out the middle task, so the checks below can show that task 0 still has no
    // blit target.
    list->set_task_blit_target(blit, 1);

    EXPECT_EQ(list->get_task_sub_geometries(0), strings{});
    EXPECT_EQ(list->get_task_sub_geometries(1), strings{});
    EXPECT_EQ(list->get_task_sub_geometries(2), (strings{"lens_left", "lens_right"}));
    // Layers are told apart by object, not name.
    EXPECT_EQ(list->get_task_layer(0), first_layer);
    EXPECT_EQ(list->get_task_layer(1), second_layer);
    EXPECT_EQ(list->get_task_target(2), target);

    auto& tasks = list->tasks();
    ASSERT_EQ(tasks.size(), 3u);
    EXPECT_FALSE(tasks[0].sub_geometries.has_value());
    EXPECT_TRUE(tasks[1].sub_geometries.has_value());
    EXPECT_EQ(tasks[0].blit_target, nullptr);
    EXPECT_EQ(tasks[1].blit_target, blit);
    EXPECT_EQ(tasks[1].reserved, 0u);
}

TEST(render_list, refuses_tasks_without_layer_or_target)
{
    auto list = zvl::interfaces::render_list::create("main");
    auto layer = zvl::interfaces::layer::create("l");
    EXPECT_THROW(list->add_task(nullptr, opaque_target(), std::nullopt), std::invalid_argument);
    EXPECT_THROW(list->add_task(layer, nullptr, std::nullopt), std::invalid_argument);
    // A refused call must not use up an index or leave a half-filled task behind.
    EXPECT_EQ(list->get_tasks_count(), 0);
}

TEST(render_list, task_accessors_check_the_index)
{
    auto list = zvl::interfaces::render_list::create("main");
    list->add_task(zvl::interfaces::layer::create("l"), opaque_target(), std::nullopt);
    std::vector<std::pair<const char*, std::function<void(std::int32_t)>>> accessors{
        {"set_task_blit_target", [&](std::int32_t i) { list->set_task_blit_target(opaque_target(), i); }},
        {"get_task_layer", [&](std::int32_t i) { list->get_task_layer(i); }},
        {"get_task_sub_geometries", [&](std::int32_t i) { list->get_task_sub_geometries(i); }},
        {"get_task_target", [&](std::int32_t i) { list->get_task_target(i); }},
    };
    for (auto& [name, call] : accessors) {
        EXPECT_NO_THROW(call(0)) << name;
        // With one task in the list, 0 is the valid index. The value 1 equals the size, so it is
        // the first one past the end, and the two negative values must fail the same check with
        // the same text.
        for (std::int32_t bad : {-1, 1, std::numeric_limits<std::int32_t>::min()}) {
            try {
                call(bad);
                ADD_FAILURE() << name << " accepted " << bad;
            } catch (const std::logic_error& e) {
                EXPECT_EQ(std::string(e.what()),
                          "At libs/scene/zvl/scene/internal/render_list:46. task_index < m_tasks.size()")
                    << name;
            }
        }
    }
}

} // namespace
