/*
 * Checks the casts between a component and its typed views, its link to the entity holding it, and
 * the starting values and setters of the trackers. Two tables drive the cast tests: one lists
 * casts by kind, the other makes components through their factories. Each made component is tried
 * against the whole list, and its own view is then turned back into a component to compare
 * identity and ownership. The remaining tests use concrete face trackers or the public interfaces
 * directly.
 */
#include "scene_test_components.hpp"

#include "zvl/scene/internal/components/face_tracker.hpp"
#include "zvl/scene/internal/entity/entity.hpp"

#include <zvl/interfaces/body_tracker.hpp>
#include <zvl/interfaces/face_tracker.hpp>
#include <zvl/interfaces/hand_tracker.hpp>
#include <zvl/interfaces/transformation_3d.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using zvl::interfaces::component;
using zvl::interfaces::component_type;

// Every cast of the common interface, by the kind it asks for; calling one
// returns whether a non-null view came back.
const std::vector<std::pair<component_type, std::function<bool(component&)>>> casts{
    {component_type::face_tracker, [](component& c) { return c.as_face_tracker() != nullptr; }},
    {component_type::transformation, [](component& c) { return c.as_transformation() != nullptr; }},
    {component_type::mesh_instance, [](component& c) { return c.as_mesh_instance() != nullptr; }},
    {component_type::face_morphing, [](component& c) { return c.as_face_morphing() != nullptr; }},
    {component_type::hand_tracker, [](component& c) { return c.as_hand_tracker() != nullptr; }},
    {component_type::body_tracker, [](component& c) { return c.as_body_tracker() != nullptr; }},
};

// A kind made through its factory, and its own cast followed by the way
// back (the view, and as_component of the view).
struct made_kind {
    const char* name;
    component_type kind;
    std::function<std::shared_ptr<component>()> make;
    // The view is held as shared_ptr<void> so that views of different types fit one signature; it
    // still counts as an owner.
    std::function<std::pair<std::shared_ptr<void>, std::shared_ptr<component>>(component&)> view_and_back;
};

template <class View>
std::pair<std::shared_ptr<void>, std::shared_ptr<component>> view_and_back(std::shared_ptr<View> view)
{
    // Has to come before the return, which moves view away and leaves it null.
    auto back = view->as_component();
    return {std::move(view), std::move(back)};
}

const made_kind made_kinds[] = {
    {"face_tracker", component_type::face_tracker,
     [] { return zvl::interfaces::face_tracker::create()->as_component(); },
     [](component& c) { return view_and_back(c.as_face_tracker()); }},
    {"transformation", component_type::transformation,
     [] { return zvl::interfaces::transformation_3d::create()->as_component(); },
     [](component& c) { return view_and_back(c.as_transformation()); }},
    {"hand_tracker", component_type::hand_tracker,
     [] { return zvl::interfaces::hand_tracker::create()->as_component(); },
     [](component& c) { return view_and_back(c.as_hand_tracker()); }},
    {"body_tracker", component_type::body_tracker,
     [] { return zvl::interfaces::body_tracker::create()->as_component(); },
     [](component& c) { return view_and_back(c.as_body_tracker()); }},
};

class component_kinds : public testing::TestWithParam<made_kind> {};

TEST_P(component_kinds, answer_only_their_own_cast)
{
    auto made = GetParam().make();
    EXPECT_EQ(made->get_component_type(), GetParam().kind);
    // Of the six casts, one must give a view and the other five must throw.
    for (auto& [kind, cast] : casts) {
        if (kind == GetParam().kind) {
            EXPECT_TRUE(cast(*made));
            continue;
        }
        // An exception that is not a logic_error passes this handler and fails the test.
        try {
            cast(*made);
            ADD_FAILURE() << "cast to kind " << static_cast<int>(kind) << " succeeded";
        } catch (const std::logic_error& e) {
            // The whole message is compared, including the path and the number 12 in it, so a
            // change to either fails here.
            EXPECT_EQ(std::string(e.what()),
                      "At libs/scene/zvl/scene/internal/components/component_base:12. Bad component cast");
        }
    }
}

TEST_P(component_kinds, casts_share_the_owner_and_return_the_same_object)
{
    auto owner = GetParam().make();
    // Measured rather than assumed to be 1, so the checks below depend on differences only.
    long alone = owner.use_count();
    auto [view, back] = GetParam().view_and_back(*owner);
    EXPECT_EQ(back, owner);
    // The view and the component made from it each add one owner. Both share the original count; a
    // separate count would leave this one unchanged.
    EXPECT_EQ(owner.use_count(), alone + 2);
    view.reset();
    EXPECT_EQ(owner.use_count(), alone + 1);
    back.reset();
    EXPECT_EQ(owner.use_count(), alone);
}

// The names become part of the test names, so they must be unique and limited to letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(made_by_create, component_kinds, testing::ValuesIn(made_kinds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(component_base, casts_of_an_unowned_component_throw_bad_weak_ptr)
{
    // Lives on the stack with no shared_ptr owning it, so there is no owner a returned view could
    // share.
    zvl::components::face_tracker unowned;
    EXPECT_THROW(unowned.as_component(), std::bad_weak_ptr);
    EXPECT_THROW(unowned.as_face_tracker(), std::bad_weak_ptr);
    // The wrong kind is reported even without an owner. bad_weak_ptr is not a logic_error, so
    // these checks do tell the two failures apart.
    EXPECT_THROW(unowned.as_hand_tracker(), std::logic_error);
}

TEST(component_base, keeps_its_entity_only_weakly_and_replaces_it)
{
    auto tracker = std::make_shared<zvl::components::face_tracker>();
    auto first = zvl::make_entity("first");
    auto second = zvl::make_entity("second");
    first->add_component(tracker->as_component());
    EXPECT_EQ(tracker->get_entity(), first);

    // Added to a second entity without being removed from the first; the link back must now name
    // the second.
    second->add_component(tracker->as_component());
    EXPECT_EQ(tracker->get_entity(), second);
    // A weak_ptr lets the test see the entity go without keeping it alive itself.
    std::weak_ptr<zvl::entity> watch = first;
    first.reset();
    EXPECT_TRUE(watch.expired()) << "the replaced back-reference must not keep the entity alive";

    second.reset();
    // The tracker outlives both entities here, and its link must then read as null.
    EXPECT_EQ(tracker->get_entity(), nullptr);
}

TEST(face_tracker, starts_without_face_triggers_or_ears)
{
    auto tracker = zvl::interfaces::face_tracker::create();
    EXPECT_FALSE(tracker->has_face());
    EXPECT_EQ(tracker->get_face(), nullptr);
    EXPECT_FALSE(tracker->is_mouth_open());
    EXPECT_FALSE(tracker->is_smiling());
    EXPECT_FALSE(tracker->is_eyebrows_up());
    EXPECT_FALSE(tracker->is_disgust());
    // The eyes start out open, unlike the other face states, which start as false.
    EXPECT_TRUE(tracker->get_eyes_status().is_left_open);
    EXPECT_TRUE(tracker->get_eyes_status().is_right_open);
    EXPECT_TRUE(tracker->get_ears().empty());
    EXPECT_EQ(tracker->get_gender(), zvl::interfaces::gender_type::undefined);
}

TEST(face_tracker, ears_come_back_as_a_copy)
{
    auto tracker = std::make_shared<zvl::components::face_tracker>();
    zvl::interfaces::ear left{{1.f, 2.f, 3.f}, true};
    tracker->set_ears({left});

    auto ears = tracker->get_ears();
    // Changes both an element and the length of the returned list, then reads the ears again to
    // show that neither change reached the tracker.
    ears[0].visible = false;
    ears.push_back({});
    ASSERT_EQ(tracker->get_ears().size(), 1u);
    EXPECT_EQ(tracker->get_ears()[0], left);
}

TEST(hand_and_body_trackers, store_any_value_as_given)
{
    auto hand = zvl::interfaces::hand_tracker::create();
    EXPECT_EQ(hand->get_type(), 0);
    EXPECT_EQ(hand->get_hand(), nullptr);
    // Negative and arbitrary numbers must come back unchanged, so a range check or clamp in the
    // setter would fail this loop.
    for (int type : {3, 7, -1}) {
        hand->set_type(type);
        EXPECT_EQ(hand->get_type(), type);
    }

    auto body = zvl::interfaces::body_tracker::create();
    EXPECT_EQ(body->get_tracking_type(), 0);
    EXPECT_EQ(body->get_body_index(), 0);
    body->set_tracking_type(9);
    body->set_body_index(-4);
    EXPECT_EQ(body->get_tracking_type(), 9);
    EXPECT_EQ(body->get_body_index(), -4);
}

} // namespace
