/*
 * Checks the scene entity on its own, with no engine: its place in the tree, its components by
 * kind, and its membership in layers. Parents own their children and layers own their members,
 * while the links back are weak, so several tests drop a pointer and watch what is freed. Tree
 * mistakes throw with a text that is compared after its location is cut off, and milder ones are
 * seen through a log recorder. Fake components, made by kind number, count how often they are
 * bound.
 */
#include "scene_test_components.hpp"

#include "zvl/scene/internal/components/transformation.hpp"
#include "zvl/scene/internal/entity/entity.hpp"
#include "zvl/scene/internal/entity/entity_walk.hpp"
#include "zvl/scene/internal/scene/layer.hpp"

#include "zvl/test_support/log_recorder.hpp"

#include <zvl/interfaces/face_tracker.hpp>
#include <zvl/interfaces/hand_tracker.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zvl::entity;
using zvl::make_entity;
using zvl::severity_level;
using zvl::interfaces::component_type;
using zvl::test::make_fake;

// Ends at the colon before the line number, so the comparison holds when code moves within the
// unit.
constexpr const char* report_prefix = "At libs/scene/zvl/scene/internal/entity:";

// The message part of a check-failure report ("At <unit>:<line>. <text>").
std::string reported_text(const std::exception& e)
{
    // Cuts at the first ". ", so "At unit:12. Some text" gives "Some text". A message without that
    // mark is returned whole, which makes a mismatch easy to read.
    std::string what = e.what();
    auto dot = what.find(". ");
    return dot == std::string::npos ? what : what.substr(dot + 2);
}

// Names in the order the parent keeps its children, so a comparison checks both content and order.
std::vector<std::string> child_names(const entity& parent)
{
    std::vector<std::string> names;
    for (auto& c : parent.children())
        names.push_back(c->get_name());
    return names;
}

TEST(entity, starts_detached_with_only_a_transformation)
{
    auto e = make_entity("e");
    EXPECT_EQ(e->get_name(), "e");
    EXPECT_TRUE(e->is_active());
    EXPECT_EQ(e->get_parent(), nullptr);
    EXPECT_TRUE(e->get_children().empty());
    EXPECT_TRUE(e->get_layers().empty());
    EXPECT_FALSE(e->draw_index().has_value());
    EXPECT_TRUE(e->owns_draw_index());
    // Goes through the six kinds 0 to 5. Kind 1, the transformation, is the one present from the
    // start.
    for (int kind = 0; kind < 6; ++kind)
        EXPECT_EQ(e->has_component(static_cast<component_type>(kind)), kind == 1) << kind;
    EXPECT_EQ(e->get_component(component_type::face_tracker), nullptr);

    auto t =
        std::dynamic_pointer_cast<zvl::components::transformation>(e->get_component(component_type::transformation));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->get_local_matrix(), zvl::components::identity_matrix);
    // Bound only once the entity is attached somewhere.
    EXPECT_EQ(t->get_entity(), nullptr);
}

TEST(entity, logs_its_life_under_its_tag)
{
    zvl::test::log_recorder log;
    // The returned pointer is a temporary, so the entity is made and destroyed within this
    // statement and both records exist when they are counted.
    make_entity("short-lived");
    EXPECT_EQ(log.count(severity_level::info, "entity", "construct"), 1u);
    EXPECT_EQ(log.count(severity_level::info, "entity", "destruct"), 1u);
}

TEST(entity, an_attached_child_moves_only_after_leaving_its_parent)
{
    auto a = make_entity("a");
    auto b = make_entity("b");
    auto child = make_entity("child");
    a->add_child(child);
    EXPECT_EQ(child->get_parent(), a);

    try {
        // The child is not taken over silently from its old parent: the call throws, and both
        // parents must look as they did before.
        b->add_child(child);
        FAIL() << "adding an attached entity must fail";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind(report_prefix, 0), 0u) << e.what();
        EXPECT_EQ(reported_text(e), "Attempting to add already attached entity as a child");
    }
    EXPECT_EQ(child_names(*a), std::vector<std::string>{"child"});
    EXPECT_TRUE(b->children().empty());

    // Removing clears the parent link, which is what lets the second add_child succeed.
    a->remove_child(child);
    EXPECT_EQ(child->get_parent(), nullptr);
    b->add_child(child);
    EXPECT_EQ(child->get_parent(), b);
    EXPECT_TRUE(a->children().empty());
}

// Each case builds root -> p -> d (and a detached top -> mid -> low) and
// tries one attachment that would close a loop.
struct cycle_case {
    // Becomes the last part of the test's name, so it has to be unique among the cases and fit in
    // an identifier.
    const char* name;
    const char* parent;
    const char* child;
    const char* text;
};

class entity_cycles : public testing::TestWithParam<cycle_case> {};

TEST_P(entity_cycles, are_refused_and_leave_the_tree_unchanged)
{
    auto root = make_entity("root");
    auto p = make_entity("p");
    auto d = make_entity("d");
    root->add_child(p);
    p->add_child(d);
    auto top = make_entity("top");
    auto mid = make_entity("mid");
    auto low = make_entity("low");
    top->add_child(mid);
    mid->add_child(low);
    // Finds one of the six entities by the name a case gives. An unknown name yields null, so the
    // names in the cases must match those above.
    auto pick = [&](const std::string& name) {
        for (auto& e : {root, p, d, top, mid, low})
            if (e->get_name() == name)
                return e;
        return std::shared_ptr<entity>();
    };

    try {
        pick(GetParam().parent)->add_child(pick(GetParam().child));
        FAIL() << "the attachment must be refused";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(reported_text(e), GetParam().text);
    }
    // The refusal has to come before anything is linked. A half-made link would show either as a
    // parent on one of the two tops or as a child on a leaf.
    EXPECT_EQ(root->get_parent(), nullptr);
    EXPECT_EQ(top->get_parent(), nullptr);
    EXPECT_EQ(child_names(*root), std::vector<std::string>{"p"});
    EXPECT_EQ(child_names(*p), std::vector<std::string>{"d"});
    EXPECT_TRUE(d->children().empty());
    EXPECT_TRUE(low->children().empty());
    // Walks still end.
    EXPECT_TRUE(d->is_active());
    EXPECT_EQ(root->find_child_by_name("nothing"), nullptr);
}

// The texts also fix the order of the checks. The leaf d is attached but reports "self", so self
// is tested before attachment; mid is both attached and an ancestor of low but reports "attached",
// so attachment is tested before ancestry. The ancestor text is thus left for a top without a
// parent.
const cycle_case cycle_cases[] = {
    {"root_under_its_grandchild", "d", "root", "Attempting to add ancestor as a child entity"},
    {"root_under_its_child", "p", "root", "Attempting to add ancestor as a child entity"},
    {"top_under_its_grandchild", "low", "top", "Attempting to add ancestor as a child entity"},
    {"attached_grandparent", "low", "mid", "Attempting to add already attached entity as a child"},
    {"root_itself", "root", "root", "Attempting to add self as a child entity"},
    {"leaf_itself", "d", "d", "Attempting to add self as a child entity"},
};

INSTANTIATE_TEST_SUITE_P(loops, entity_cycles, testing::ValuesIn(cycle_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(entity, invalid_children_are_logged_and_change_nothing)
{
    zvl::test::log_recorder log;
    auto parent = make_entity("parent");
    // A null child is only a warning when added, whereas each of the removals below throws.
    parent->add_child(nullptr);
    EXPECT_TRUE(parent->children().empty());
    EXPECT_EQ(log.count(severity_level::warning, "entity", "Invalid child pointer passed"), 1u);

    auto child = make_entity("child");
    struct removal {
        std::shared_ptr<zvl::interfaces::entity> argument;
        const char* text;
    };
    // The parent is told apart from other entities that are not its children and has its own text.
    // Null gets the same text as a child that was never added.
    for (auto& [argument, text] : std::vector<removal>{{parent, "Attempting to remove self as a child"},
                                                       {child, "Attempting to remove non-existing child"},
                                                       {nullptr, "Attempting to remove non-existing child"}}) {
        try {
            parent->remove_child(argument);
            ADD_FAILURE() << text;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(reported_text(e), text);
        }
    }
}

TEST(entity, tree_operations_need_an_owning_pointer)
{
    // Lives on the stack with no shared_ptr owning it. std::bad_weak_ptr is what the standard
    // library throws when such an object is asked for a pointer to itself, and here even a search
    // for its own name needs one.
    entity unowned("unowned");
    EXPECT_THROW(unowned.add_child(make_entity("c")), std::bad_weak_ptr);
    EXPECT_THROW(unowned.find_child_by_name("unowned"), std::bad_weak_ptr);
}

TEST(entity, find_child_by_name_searches_depth_first_from_itself)
{
    auto root = make_entity("root");
    auto a = make_entity("a");
    auto a_x = make_entity("x");
    auto x = make_entity("x");
    root->add_child(a);
    a->add_child(a_x);
    root->add_child(x);

    EXPECT_EQ(root->find_child_by_name("root"), root);
    EXPECT_EQ(a->find_child_by_name("a"), a);
    // Two entities are called "x". The deeper one is found because the branch of a is searched to
    // its end before the next child of the root.
    EXPECT_EQ(root->find_child_by_name("x"), a_x);
    EXPECT_EQ(root->find_child_by_name("y"), nullptr);
}

TEST(entity, is_active_follows_every_ancestor)
{
    auto a = make_entity("a");
    auto b = make_entity("b");
    auto c = make_entity("c");
    a->add_child(b);
    b->add_child(c);
    // Only b's own flag changes. The state of c is worked out from its ancestors when asked, so c
    // is active again as soon as b is.
    b->set_active(false);
    EXPECT_FALSE(c->is_active());
    EXPECT_TRUE(a->is_active());
    b->set_active(true);
    EXPECT_TRUE(c->is_active());
    a->set_active(false);
    EXPECT_FALSE(c->is_active());
    // Taking b out of the inactive a is enough to make c active, although no flag was touched.
    a->remove_child(b);
    EXPECT_TRUE(c->is_active());
}

TEST(entity, clearing_and_destroying_release_parent_links)
{
    auto parent = make_entity("parent");
    auto one = make_entity("one");
    auto two = make_entity("two");
    parent->add_child(one);
    parent->add_child(two);
    EXPECT_EQ(child_names(*parent), (std::vector<std::string>{"one", "two"}));

    parent->clear_children();
    EXPECT_TRUE(parent->children().empty());
    EXPECT_EQ(one->get_parent(), nullptr);
    EXPECT_EQ(two->get_parent(), nullptr);

    parent->add_child(one);
    // The children hold no owning link to the parent, so dropping the last outside pointer
    // destroys it. Its destructor has to clear the parent link of the child that lives on.
    std::weak_ptr<entity> watch = parent;
    parent.reset();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(one->get_parent(), nullptr);
    // Free again: it can be attached elsewhere.
    make_entity("other")->add_child(one);
}

TEST(entity, components_replace_by_kind_and_keep_stale_back_references)
{
    auto e = make_entity("e");
    auto first = zvl::interfaces::face_tracker::create()->as_component();
    auto second = zvl::interfaces::face_tracker::create()->as_component();
    e->add_component(first);
    // There is one place for each kind, so the second face tracker takes that of the first. The
    // first still points to the entity afterwards.
    e->add_component(second);
    EXPECT_EQ(e->get_component(component_type::face_tracker), second);
    EXPECT_EQ(std::dynamic_pointer_cast<zvl::components::component_base>(first)->get_entity(), e);

    // The argument only names the kind.
    e->remove_component(zvl::interfaces::face_tracker::create()->as_component());
    EXPECT_FALSE(e->has_component(component_type::face_tracker));
    EXPECT_EQ(std::dynamic_pointer_cast<zvl::components::component_base>(second)->get_entity(), e);

    // Hand and body trackers can be removed too.
    auto hand = zvl::interfaces::hand_tracker::create()->as_component();
    e->add_component(hand);
    EXPECT_TRUE(e->has_component(component_type::hand_tracker));
    e->remove_component(hand);
    EXPECT_FALSE(e->has_component(component_type::hand_tracker));
}

TEST(entity, a_component_whose_kind_and_casts_disagree_is_not_stored)
{
    auto e = make_entity("e");
    // Claims to be a face tracker but refuses the face tracker cast.
    auto liar = make_fake(0, false);
    // The entity finds out from the failed cast, and must do so before it stores anything under
    // that kind.
    EXPECT_THROW(e->add_component(liar), std::logic_error);
    EXPECT_FALSE(e->has_component(component_type::face_tracker));
}

TEST(entity, null_components_are_refused)
{
    auto e = make_entity("e");
    // Null gives no kind to look at, so both calls throw instead of logging, and the components
    // already there are kept.
    EXPECT_THROW(e->add_component(nullptr), std::invalid_argument);
    EXPECT_THROW(e->remove_component(nullptr), std::invalid_argument);
    EXPECT_TRUE(e->has_component(component_type::transformation));
}

TEST(entity, unsupported_kinds_are_logged_and_ignored)
{
    zvl::test::log_recorder log;
    auto e = make_entity("e");
    EXPECT_EQ(e->get_component(static_cast<component_type>(7)), nullptr);
    EXPECT_FALSE(e->has_component(static_cast<component_type>(-1)));
    auto odd = make_fake(7);
    e->add_component(odd);
    e->remove_component(odd);
    // Four calls met a kind outside the supported ones, namely get, has, add and remove, and each
    // logs one error.
    EXPECT_EQ(log.count(severity_level::error, "entity", "Unsupported component type"), 4u);
    // Adopted all the same.
    EXPECT_EQ(odd->get_entity(), e);
}

TEST(entity, attaching_a_subtree_binds_the_components_that_look_upwards)
{
    auto parent = make_entity("parent");
    auto child = make_entity("child");
    auto grandchild = make_entity("grandchild");
    child->add_child(grandchild);

    // Kinds 2, 3 and 4 are the mesh, morph and hand components. Adding one to an entity binds it
    // once, so the counts start at 1.
    auto mesh = make_fake(2);
    auto morph = make_fake(3);
    auto hand = make_fake(4);
    grandchild->add_component(mesh);
    grandchild->add_component(morph);
    child->add_component(hand);
    ASSERT_EQ(mesh->bind_count, 1);

    // The components sit on the child and the grandchild, so a second bind on the grandchild shows
    // that the whole subtree is visited and not just the entity being attached.
    parent->add_child(child);
    EXPECT_EQ(mesh->bind_count, 2);
    EXPECT_EQ(morph->bind_count, 2);
    EXPECT_EQ(hand->bind_count, 1) << "hand trackers are not bound again";
    EXPECT_EQ(mesh->get_entity(), grandchild);
    auto t = std::dynamic_pointer_cast<zvl::components::component_base>(
        child->get_component(component_type::transformation));
    EXPECT_EQ(t->get_entity(), child);
}

TEST(entity, layers_own_their_members_and_are_remembered_weakly)
{
    zvl::test::log_recorder log;
    auto e = make_entity("e");
    auto layer = std::make_shared<zvl::layer>("l");
    e->add_into_layer(layer);
    // Joining the same layer twice leaves a single entry.
    e->add_into_layer(layer);
    ASSERT_EQ(layer->entries().size(), 1u);
    EXPECT_EQ(layer->entries()[0].member, e);
    EXPECT_EQ(e->get_layers(), std::vector<std::shared_ptr<zvl::interfaces::layer>>{layer});

    e->add_into_layer(nullptr);
    EXPECT_EQ(log.count(severity_level::warning, "entity", "Invalid layer pointer passed"), 1u);

    // The layer keeps a member alive after the tree let go of it.
    std::weak_ptr<entity> watch = e;
    auto kept = layer;
    e.reset();
    EXPECT_FALSE(watch.expired());
    // Takes an owning pointer again before the entity leaves the layer, as the layer holds the
    // last one at this point.
    e = watch.lock();

    e->remove_from_layer(layer);
    EXPECT_TRUE(layer->entries().empty());
    EXPECT_TRUE(e->get_layers().empty());
    e->remove_from_layer(layer); // not a member: nothing happens

    auto gone = std::make_shared<zvl::layer>("gone");
    e->add_into_layer(gone);
    // The entity holds its layer weakly, so there is no ownership cycle: this destroys the layer
    // and its hold on the entity, and the next reset frees the entity itself.
    gone.reset();
    e.reset();
    // Destroying the layer freed its member too.
    EXPECT_TRUE(watch.expired());
}

TEST(entity, an_expired_layer_is_no_longer_listed)
{
    auto e = make_entity("e");
    auto kept = std::make_shared<zvl::layer>("kept");
    auto dropped = std::make_shared<zvl::layer>("dropped");
    e->add_into_layer(dropped);
    e->add_into_layer(kept);
    // The dropped layer joined first, so the list must skip an expired entry and go on to the live
    // one behind it.
    dropped.reset();
    EXPECT_EQ(e->get_layers(), std::vector<std::shared_ptr<zvl::interfaces::layer>>{kept});
    e->remove_from_layer(nullptr);
    EXPECT_EQ(e->get_layers().size(), 1u);
}

TEST(entity, mesh_and_morph_components_flag_the_layers)
{
    auto e = make_entity("e");
    auto layer = std::make_shared<zvl::layer>("l");
    e->add_into_layer(layer);

    // Cleared by hand so that the flag seen next can come only from the component. It is cleared
    // again before the removal for the same reason.
    layer->set_needs_rebuild(false);
    auto mesh = make_fake(2);
    e->add_component(mesh);
    EXPECT_TRUE(layer->needs_rebuild());
    layer->set_needs_rebuild(false);
    e->remove_component(mesh);
    EXPECT_TRUE(layer->needs_rebuild());

    EXPECT_FALSE(layer->is_morphing_enabled());
    e->add_component(make_fake(3));
    EXPECT_TRUE(layer->is_morphing_enabled());

    // Turned off by hand, it comes back when another morphing entity joins.
    layer->enable_morphing(false);
    EXPECT_FALSE(layer->is_morphing_enabled());
    auto other = make_entity("other");
    // Here the component comes first and the layer second, the reverse of the case above; both
    // orders must turn morphing on.
    other->add_component(make_fake(3));
    other->add_into_layer(layer);
    EXPECT_TRUE(layer->is_morphing_enabled());
}

TEST(entity_walk, visits_descendants_depth_first_without_the_root)
{
    auto root = make_entity("root");
    auto a = make_entity("a");
    auto a1 = make_entity("a1");
    auto a2 = make_entity("a2");
    auto b = make_entity("b");
    root->add_child(a);
    a->add_child(a1);
    // The tree alone owns this entity, so it also shows that a walk reaches below the second
    // level.
    a1->add_child(make_entity("a1x"));
    a->add_child(a2);
    root->add_child(b);

    std::vector<std::string> order;
    zvl::for_each_descendant(*root, [&order](entity& e) { order.push_back(e.get_name()); });
    // Each entity comes before its own children, and a branch is finished before the next sibling
    // starts: a1x is visited before a2, and b comes last.
    EXPECT_EQ(order, (std::vector<std::string>{"a", "a1", "a1x", "a2", "b"}));
}

} // namespace
