/*
 * Checks what a scene update does with face-analysis events: action unit weights go through an
 * index map into the four-float vectors of a parameter list, while mouth, smile, brow and eye
 * events set the state of one face tracker. Both fixtures drive the scene over a recording back
 * end, so list results are read from the logged uniform writes and tracker results from the
 * component itself. The list and its map have to be in place before the scene is built, and
 * updates come after that. The trigger tests only arrange entities and then send one frame.
 */
#include "scene_test_support.hpp"

#include <zvl/interfaces/face_tracker.hpp>
#include <zvl/scene/internal/components/face_tracker.hpp>
#include <zvl/scene/internal/render/fxr_renderer/builders/assets_builder.hpp>
#include <zvl/types/frame_events.hpp>
#include <zvl/types/frame_results.hpp>

#include <gtest/gtest.h>

#include <array>
#include <optional>

namespace {

using namespace zvl;
using interfaces::component_type;

// A scene with an action-units list of 13 vectors, as an effect that names
// action units gets one, built over the recording back end.
class action_units : public testing::Test {
protected:
    // The list has to be in the builder before the scene is built, so a test calls this once,
    // ahead of update(). The handle is kept as a signed number because -1 means no list; uniform()
    // widens it again for the lookup.
    void bind(std::vector<std::int32_t> map)
    {
        params_list_description description;
        description.name = "zvl_AU";
        description.is_array = true;
        description.array_type = 0;
        description.array_size = 13;
        auto& builder = h.engine().get_assets_builder().get_backend_context().get_parameters_builder();
        h.owner->action_units().list = static_cast<std::int32_t>(builder.add_params_list(description));
        h.owner->action_units().indices = std::move(map);
        h.build_drawing_nothing();
    }
    void update(std::vector<float> weights)
    {
        frame_data frame;
        frame.add_event(
            make_event<action_units_data>(std::vector<interfaces::action_units>{{0.f, 0.f, 0.f, std::move(weights)}}));
        h.owner->update(frame, 0, {0, 0, 0, 1});
    }
    std::uint32_t uniform(std::uint32_t element)
    {
        const auto list = static_cast<std::uint64_t>(h.owner->action_units().list);
        return h.lists().get_params_list(list).entries.at(element).uniform;
    }
    // How often element was written, and its last value.
    std::size_t writes(std::uint32_t element)
    {
        std::size_t count = 0;
        for (const auto& w : h.gpu->uniforms)
            count += w.uniform == uniform(element) ? 1 : 0;
        return count;
    }
    // Writes to any element of the list.
    std::size_t list_writes()
    {
        std::size_t count = 0;
        for (std::uint32_t element = 0; element < 13; ++element)
            count += writes(element);
        return count;
    }
    std::vector<float> value(std::uint32_t element) { return test::last_uniform(*h.gpu, uniform(element), 4); }

    test::scene_harness h;
};

TEST_F(action_units, map_entries_pick_weights_four_per_vector)
{
    // Slot i of the map fills component i % 4 of vector i / 4. Slot 0 takes weight 2, which is
    // 0.3, and slot 3 takes weight 0. Slot 1 holds -1 and slot 2 names weight 7 of only 6, so both
    // give 0. Slot 4 opens vector 1 with weight 1. The 6 weights round up to 2 vectors, so the
    // third is left alone.
    bind({2, -1, 7, 0, 1});
    update({0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f});
    EXPECT_EQ(value(0), (std::vector<float>{0.3f, 0.f, 0.f, 0.1f}));
    EXPECT_EQ(value(1), (std::vector<float>{0.2f, 0.f, 0.f, 0.f}));
    EXPECT_EQ(writes(2), 0u);
}

TEST_F(action_units, the_weight_count_sets_the_vector_count)
{
    // Nine map entries would reach into a third vector, but one weight asks for one vector. Slots
    // 1 to 3 name weights that were not sent and read as 0.
    bind({0, 1, 2, 3, 4, 5, 6, 7, 8});
    update({0.5f});
    EXPECT_EQ(value(0), (std::vector<float>{0.5f, 0.f, 0.f, 0.f}));
    EXPECT_EQ(writes(1), 0u);

    // An empty weight list keeps what the list holds.
    const std::size_t before = list_writes();
    update({});
    EXPECT_EQ(list_writes(), before);
    EXPECT_EQ(value(0), (std::vector<float>{0.5f, 0.f, 0.f, 0.f}));
}

TEST_F(action_units, more_weights_than_the_list_holds_fill_only_its_elements)
{
    // 60 weights would need 15 vectors against the list's 13. Map entries and weights both equal
    // their index, so the last vector shows slots 48 to 51 and the remaining 8 weights are
    // dropped.
    std::vector<std::int32_t> map(60);
    std::vector<float> weights(60);
    for (std::size_t i = 0; i < 60; ++i) {
        map[i] = static_cast<std::int32_t>(i);
        weights[i] = static_cast<float>(i);
    }
    bind(map);
    EXPECT_NO_THROW(update(weights));
    EXPECT_EQ(list_writes(), 13u);
    EXPECT_EQ(value(12), (std::vector<float>{48.f, 49.f, 50.f, 51.f}));
}

TEST_F(action_units, an_effect_without_the_list_writes_nothing)
{
    h.build_drawing_nothing();
    ASSERT_EQ(h.owner->action_units().list, -1);
    const std::size_t before = h.gpu->uniforms.size();
    frame_data frame;
    frame.add_event(make_event<action_units_data>(std::vector<interfaces::action_units>{{0.f, 0.f, 0.f, {0.5f}}}));
    // The list handle -1 is not a list: looking it up would throw.
    EXPECT_NO_THROW(h.owner->update(frame, 0, {0, 0, 0, 1}));
    // Only the globals were written.
    const std::size_t globals = h.gpu->uniforms.size() - before;
    frame_data without;
    h.owner->update(without, 0, {0, 0, 0, 1});
    // A frame with no event gives the baseline: if both updates write the same number, the action
    // unit event added none.
    EXPECT_EQ(h.gpu->uniforms.size() - before, 2 * globals);
}

class triggers : public testing::Test {
protected:
    // Without a parent the entity goes under the root. The order of the add() calls sets the order
    // of siblings in the walk.
    std::shared_ptr<entity> add(const std::string& name, bool with_tracker, std::shared_ptr<entity> parent = {})
    {
        auto e = h.create_entity(name);
        if (with_tracker)
            e->add_component(interfaces::face_tracker::create()->as_component());
        if (parent)
            parent->add_child(e);
        else
            h.owner->get_root()->add_child(e);
        return e;
    }
    static components::face_tracker& tracker_of(const entity& e)
    {
        return dynamic_cast<components::face_tracker&>(*e.component(component_type::face_tracker));
    }
    void update(frame_data& frame) { h.owner->update(frame, 0, {0, 0, 0, 1}); }

    test::scene_harness h;
};

// A false flag means that no such event is sent, not that an event carries false; the tracker must
// then still report false. Empty eyes likewise mean no eye_state, and the expected value is the
// starting state with both eyes true.
struct trigger_case {
    const char* name;
    bool mouth, smile, raised, shifted;
    std::optional<std::array<bool, 2>> eyes;
    interfaces::eyes_status expected_eyes;
};

class trigger_events : public triggers, public testing::WithParamInterface<trigger_case> {};

TEST_P(trigger_events, reach_the_first_face_tracker)
{
    const trigger_case& c = GetParam();
    auto first = add("first", true);
    frame_data frame;
    if (c.mouth)
        frame.add_event(make_event<mouth_open_event>(true));
    if (c.smile)
        frame.add_event(make_event<smile_event>(true));
    if (c.raised)
        frame.add_event(make_event<brows_raised_event>(true));
    if (c.shifted)
        frame.add_event(make_event<brows_shifted_event>(true));
    if (c.eyes)
        frame.add_event(make_event<eye_state>((*c.eyes)[0], (*c.eyes)[1]));
    update(frame);

    const auto& tracker = tracker_of(*first);
    EXPECT_EQ(tracker.is_mouth_open(), c.mouth);
    EXPECT_EQ(tracker.is_smiling(), c.smile);
    EXPECT_EQ(tracker.is_eyebrows_up(), c.raised);
    EXPECT_EQ(tracker.is_disgust(), c.shifted);
    EXPECT_EQ(tracker.get_eyes_status(), c.expected_eyes);
}

// The two mixed eye pairs, true with false and false with true, would expose swapped sides. The
// names become part of the test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    cases, trigger_events,
    testing::Values(trigger_case{"smile_without_eye_state", false, true, false, false, std::nullopt, {true, true}},
                    trigger_case{"brows_shifted_is_disgust", false, false, false, true, std::nullopt, {true, true}},
                    trigger_case{
                        "mouth_and_raised_brows", true, false, true, false, std::array{true, false}, {true, false}},
                    trigger_case{"eyes_closed", false, false, false, false, std::array{false, false}, {false, false}},
                    trigger_case{"all", true, true, true, true, std::array{false, true}, {false, true}}),
    [](const testing::TestParamInfo<trigger_case>& info) { return info.param.name; });

TEST_F(triggers, only_the_first_tracker_in_walk_order_changes)
{
    // Walk order: outer, head (below outer), second.
    auto outer = add("outer", false);
    auto head = add("head", true, outer);
    // This entity is nearer the root than head but is reached later, so a walk going level by
    // level would pick it and fail here.
    auto second = add("second", true);
    auto below_head = add("below", true, head);
    frame_data frame;
    frame.add_event(make_event<smile_event>(true));
    frame.add_event(make_event<eye_state>(false, false));
    update(frame);
    EXPECT_TRUE(tracker_of(*head).is_smiling());
    for (const auto& untouched : {second, below_head}) {
        EXPECT_FALSE(tracker_of(*untouched).is_smiling());
        EXPECT_EQ(tracker_of(*untouched).get_eyes_status(), (interfaces::eyes_status{true, true}));
    }
}

TEST_F(triggers, the_scene_reports_closed_eyes_where_the_tracker_keeps_them_open)
{
    auto head = add("head", true);
    // No event is sent, so both answers are starting values, and they disagree: the tracker says
    // open, the scene closed. Code cannot take one in place of the other.
    frame_data frame;
    update(frame);
    EXPECT_EQ(tracker_of(*head).get_eyes_status(), (interfaces::eyes_status{true, true}));
    EXPECT_EQ(h.owner->get_trigger_status(interfaces::trigger_type::left_eye_status),
              interfaces::trigger_status_type::closed);
}

} // namespace
