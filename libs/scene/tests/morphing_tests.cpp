// Face morphs: the morphing asset, the morphing components, the morph
// builder's chain, the encoders that draw it and the updater that fills
// the warp meshes, over recording back ends.
#include "builtin_assets_support.hpp"
#include "scene_test_support.hpp"
#include "thrown_text.hpp"

#include <zvl/interfaces/face_morphing.hpp>
#include <zvl/interfaces/face_tracker.hpp>
#include <zvl/interfaces/layer.hpp>
#include <zvl/interfaces/morphing.hpp>
#include <zvl/interfaces/parameter.hpp>
#include <zvl/interfaces/render_list.hpp>
#include <zvl/scene/beauty_morph_weight.hpp>
#include <zvl/scene/internal/assets/face.hpp>
#include <zvl/scene/internal/assets/images/attachment.hpp>
#include <zvl/scene/internal/assets/materials/material.hpp>
#include <zvl/scene/internal/assets/meshes/mesh.hpp>
#include <zvl/scene/internal/assets/morphing.hpp>
#include <zvl/scene/internal/assets/render_target.hpp>
#include <zvl/scene/internal/components/face_morphing.hpp>
#include <zvl/scene/internal/components/transformation.hpp>
#include <zvl/scene/internal/entity/entity.hpp>
#include <zvl/scene/internal/render/fxr_renderer/builders/backend_context.hpp>
#include <zvl/scene/internal/render/fxr_renderer/builders/render_commands/face_commands_encoder.hpp>
#include <zvl/scene/internal/scene/layer.hpp>
#include <zvl/test_support/log_recorder.hpp>
#include <zvl/types/face_morph_tables.hpp>
#include <zvl/types/head_model_tables.hpp>
#include <zvl/types/zor_recognition_result.hpp>

#include <zvl/fxr/fxr_gl/gl_pass.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

using namespace zvl;
using interfaces::morphing_type;
using test::thrown_text;
using cmd = ::zvl::fxr::render_command;

// Fills the fourth field of the pass commands that begin() builds, so a recorded pass start
// matches an expected one only if the renderer wrote the same all-ones value.
constexpr std::uint32_t k_all = 0xFFFFFFFFu;
// Depth on; both faces drawn, since the built-in warp meshes face away.
constexpr interfaces::state k_morph_state{interfaces::blending_mode::off, true, true, true, true, false};

// The cast to a reference throws std::bad_cast for a morph of another implementation instead of
// returning null. The result does not own the material: callers may pass a temporary pointer
// because the manager keeps the morph it made.
assets::material& material_of(const std::shared_ptr<interfaces::morphing>& morph)
{
    return *dynamic_cast<assets::morphing&>(*morph).get_material();
}

// Keeps the order of logging and drops records of other tags. Tests compare the whole vector, so
// an extra or missing line under the tag fails just as a changed one does.
std::vector<std::string> messages(const test::log_recorder& log, const std::string& tag)
{
    std::vector<std::string> lines;
    for (const auto& record : log.with_tag(tag))
        lines.push_back(record.message);
    return lines;
}

// ---------------------------------------------------------------------------
// The asset

class morphing_asset : public test::builtin_assets_fixture {};

TEST_F(morphing_asset, a_mesh_morph_publishes_its_weight_and_samples_face_and_rest_positions)
{
    // The name is more than a label: for a mesh morph it becomes part of the parameter name and of
    // the shader define, as the checks with "N" and "M" show.
    auto morph = manager.create_morph("N", morphing_type::mesh);
    EXPECT_EQ(morph->get_type(), morphing_type::mesh);
    EXPECT_EQ(morph->get_name(), "N");
    EXPECT_EQ(morph->get_warp_mesh(), nullptr);
    EXPECT_EQ(manager.find_morph("N"), morph);

    const assets::material& material = material_of(morph);
    EXPECT_EQ(material.get_name(), "zvl_shaders/zvl/lib/mesh_morph");
    EXPECT_EQ(material.defines(), std::vector<std::string>{"MORPH_WEIGHT N_weight.x"});
    EXPECT_EQ(material.get_state(), k_morph_state);
    const auto weight = material.find_parameter("N_weight");
    ASSERT_NE(weight, nullptr);
    // The last component starts at 0 here, while a weight published later by a component is
    // written with 1 there; only x is read by the define.
    EXPECT_EQ(weight->get_vector4(), (interfaces::vec4{1.f, 0.f, 0.f, 0.f}));
    EXPECT_EQ(material.get_parameters().size(), 1u);
    EXPECT_EQ(material.get_samplers(), (std::vector<std::string>{"zvl_UVMORPH", "zvl_STATICPOS"}));
    const std::shared_ptr<interfaces::image> static_positions = manager.static_pos_pass_record().attachment;
    // Checked before the image list is compared, because two null images would otherwise satisfy
    // the comparison below.
    ASSERT_NE(static_positions, nullptr);
    // Images stand in the order of the samplers. The zvl_UVMORPH slot stays null until a component
    // with a face-tracked ancestor binds a fisheye texture; the zvl_STATICPOS slot is filled at
    // creation.
    EXPECT_EQ(material.get_images(), (std::vector<std::shared_ptr<interfaces::image>>{nullptr, static_positions}));

    // Another name, another parameter and define.
    const assets::material& other = material_of(manager.create_morph("M", morphing_type::mesh));
    EXPECT_NE(other.find_parameter("M_weight"), nullptr);
    EXPECT_EQ(other.find_parameter("N_weight"), nullptr);
    EXPECT_EQ(other.defines(), std::vector<std::string>{"MORPH_WEIGHT M_weight.x"});
}

TEST_F(morphing_asset, beauty_and_lips_morphs_draw_with_the_beauty_program_alone)
{
    for (morphing_type type : {morphing_type::beauty, morphing_type::lips}) {
        // Each pass of the loop needs its own name, since the manager hands back the existing
        // morph, with its old type, for a name already taken.
        const std::string name = "m" + std::to_string(static_cast<int>(type));
        auto morph = manager.create_morph(name, type);
        EXPECT_EQ(morph->get_type(), type);
        const assets::material& material = material_of(morph);
        EXPECT_EQ(material.get_name(), "zvl_shaders/zvl/lib/beauty_morph") << name;
        EXPECT_EQ(material.get_state(), k_morph_state) << name;
        // Nothing is sampled and no weight is published: for these two types the displaced
        // positions are computed by the updater and written into the warp mesh itself.
        EXPECT_TRUE(material.get_samplers().empty()) << name;
        EXPECT_TRUE(material.get_parameters().empty()) << name;
        EXPECT_TRUE(material.defines().empty()) << name;
    }
}

TEST_F(morphing_asset, morphs_share_one_static_pass_and_a_name_keeps_its_first_morph)
{
    // Even a beauty morph, which samples no rest positions, makes the static-position pass, so the
    // attachment exists from here on.
    auto first = manager.create_morph("a", morphing_type::beauty);
    const auto attachment = manager.static_pos_pass_record().attachment;
    // Counted after the first morph, so that an equal count below proves the second one added no
    // pass.
    const std::size_t passes = manager.render_engine()->get_assets_builder().get_resources().passes.size();
    auto second = manager.create_morph("b", morphing_type::lips);
    EXPECT_EQ(manager.static_pos_pass_record().attachment, attachment);
    EXPECT_EQ(manager.render_engine()->get_assets_builder().get_resources().passes.size(), passes);
    // The requested type is ignored when the name exists: asking for a mesh morph "a" returns the
    // beauty morph, and no error is raised.
    EXPECT_EQ(manager.create_morph("a", morphing_type::mesh), first);
    EXPECT_EQ(first->get_type(), morphing_type::beauty);

    auto mesh = manager.create_static_mesh("warp");
    first->set_warp_mesh(mesh);
    // Set twice on purpose: the repeated call must not hold another reference, or the count below
    // would be 4.
    first->set_warp_mesh(mesh);
    EXPECT_EQ(first->get_warp_mesh(), mesh);
    EXPECT_EQ(mesh.use_count(), 3) << "the manager, the morph and this test";
    // Null is accepted and detaches the mesh; the updater and the encoders must therefore cope
    // with morphs that have no warp mesh.
    first->set_warp_mesh(nullptr);
    EXPECT_EQ(first->get_warp_mesh(), nullptr);
}

TEST_F(morphing_asset, an_unknown_type_fails_before_anything_is_made)
{
    // The type is checked before the static-position pass is made. The lookups below would find
    // leftovers if the check moved after that step, because the pass belongs to the manager and
    // would outlive the failed call.
    EXPECT_EQ(thrown_text<std::invalid_argument>([&] { manager.create_morph("x", static_cast<morphing_type>(3)); }),
              "invalid morph type: 3");
    EXPECT_EQ(manager.find_morph("x"), nullptr);
    EXPECT_EQ(manager.static_pos_pass_record().attachment, nullptr);
    EXPECT_EQ(manager.find_mesh("!zvl_satic_pos_mesh"), nullptr);
}

// ---------------------------------------------------------------------------
// The components

class morphing_components : public test::builtin_assets_fixture {
protected:
    static components::face_morphing& component_of(const std::shared_ptr<interfaces::face_morphing>& made)
    {
        return dynamic_cast<components::face_morphing&>(*made);
    }

    // An entity following a face of the manager.
    std::shared_ptr<entity> tracked_entity(const std::string& face_name)
    {
        // The tracker gets its face before it joins the entity, and the entity comes back without
        // a parent, so each test decides when the tracker becomes an ancestor of a morph.
        auto e = std::make_shared<entity>("tracked");
        auto tracker = interfaces::face_tracker::create();
        tracker->set_face(manager.create_face(face_name));
        e->add_component(tracker->as_component());
        return e;
    }

    std::shared_ptr<interfaces::image> fisheye_of(const std::string& face_name)
    {
        // The face must already exist, as it does after tracked_entity() with the same name: the
        // result of the cast is dereferenced without a check.
        return std::dynamic_pointer_cast<assets::face>(manager.find_face(face_name))->fisheye_set().texture;
    }

    static std::shared_ptr<interfaces::image> uv_morph_image(const std::shared_ptr<interfaces::morphing>& morph)
    {
        // Slot 0 belongs to zvl_UVMORPH in a mesh morph's material. Beauty and lips materials have
        // no images, so at() would throw for them; tests of those look at the sampler list
        // instead.
        return material_of(morph).get_images().at(0);
    }
};

TEST_F(morphing_components, start_visible_at_full_weight_and_without_beauty_strengths)
{
    for (morphing_type type : {morphing_type::beauty, morphing_type::mesh, morphing_type::lips}) {
        auto made = interfaces::face_morphing::create(type);
        EXPECT_TRUE(made->is_visible());
        EXPECT_EQ(made->get_weight(), 1.0f);
        EXPECT_EQ(made->get_morphing(), nullptr);
        EXPECT_EQ(made->as_component()->get_component_type(), interfaces::component_type::face_morphing);
        // The component view must lead back to the same shared object, not to a copy, because
        // callers reach the weight and the visibility through either interface.
        EXPECT_EQ(made->as_component()->as_face_morphing(), made);
        made->set_visible(false);
        EXPECT_FALSE(made->is_visible());
        if (type != morphing_type::beauty) {
            // The cast throws rather than returning null. The expected text includes the position
            // of the check in its source, so moving that check means changing this string.
            EXPECT_EQ(thrown_text<std::logic_error>([&] { made->as_beauty_morphing(); }),
                      "At libs/scene/zvl/scene/internal/components/face_morphing:41. Bad component cast");
            continue;
        }
        auto beauty = made->as_beauty_morphing();
        ASSERT_NE(beauty, nullptr);
        EXPECT_EQ(beauty->get_face_weight(), 0.0f);
        EXPECT_EQ(beauty->get_eyes_weight(), 0.0f);
        EXPECT_EQ(beauty->get_nose_weight(), 0.0f);
    }
}

TEST_F(morphing_components, face_and_eyes_take_the_weight_when_set_and_the_nose_when_read)
{
    auto made = interfaces::face_morphing::create(morphing_type::beauty);
    auto beauty = made->as_beauty_morphing();
    // Set before the strengths, because face and eyes are multiplied by the weight at the moment
    // they are set. The factors are powers of two, which keeps the products exact and allows
    // comparison without a tolerance.
    made->set_weight(0.5f);
    beauty->set_face_weight(1.0f);
    beauty->set_eyes_weight(0.5f);
    beauty->set_nose_weight(1.0f);
    // Face is stored as 1.0 * 0.5 = 0.5 and eyes as 0.5 * 0.5 = 0.25. The nose is stored as 1.0
    // and gives 0.5 only because it is multiplied on reading.
    EXPECT_EQ(beauty->get_face_weight(), 0.5f);
    EXPECT_EQ(beauty->get_eyes_weight(), 0.25f);
    EXPECT_EQ(beauty->get_nose_weight(), 0.5f);
    // Raising the weight does not bring back the face and eyes products already stored, so they
    // stay at 0.5 and 0.25, while the nose now reads 1.0 * 1.0. To apply a new weight to face and
    // eyes, their strengths must be set again.
    made->set_weight(1.0f);
    EXPECT_EQ(beauty->get_face_weight(), 0.5f);
    EXPECT_EQ(beauty->get_eyes_weight(), 0.25f);
    EXPECT_EQ(beauty->get_nose_weight(), 1.0f);
}

TEST_F(morphing_components, only_a_mesh_morph_publishes_the_weight)
{
    auto mesh_morph = manager.create_morph("N", morphing_type::mesh);
    auto on_mesh = interfaces::face_morphing::create(morphing_type::mesh);
    on_mesh->set_weight(0.7f); // no morph yet: only stored
    EXPECT_EQ(on_mesh->get_weight(), 0.7f);
    on_mesh->set_morphing(mesh_morph);
    // The weight is set again after the morph is attached, and it is this call whose value must
    // arrive in the material.
    on_mesh->set_weight(0.3f);
    // The component writes x = weight and w = 1, which also tells this value from the (1, 0, 0, 0)
    // the morph is created with.
    EXPECT_EQ(material_of(mesh_morph).find_parameter("N_weight")->get_vector4(),
              (interfaces::vec4{0.3f, 0.f, 0.f, 1.f}));

    // Without its parameter the weight is only stored.
    auto& material = material_of(mesh_morph);
    // Removing the parameter makes the lookup inside set_weight() fail; the call must then neither
    // throw nor add the parameter again, but still keep 0.9 for the getter.
    material.remove_parameter(material.find_parameter("N_weight"));
    on_mesh->set_weight(0.9f);
    EXPECT_EQ(on_mesh->get_weight(), 0.9f);

    auto lips_morph = manager.create_morph("L", morphing_type::lips);
    auto on_lips = interfaces::face_morphing::create(morphing_type::lips);
    on_lips->set_morphing(lips_morph);
    on_lips->set_weight(0.3f);
    EXPECT_EQ(on_lips->get_weight(), 0.3f);
    // A lips weight is used by the updater when it moves the vertices, so publishing it to the
    // material would only add a parameter the beauty program does not have.
    EXPECT_TRUE(material_of(lips_morph).get_parameters().empty());
}

TEST_F(morphing_components, a_mesh_morph_binds_the_fisheye_face_of_its_tracked_ancestor)
{
    auto morph = manager.create_morph("N", morphing_type::mesh);
    auto made = interfaces::face_morphing::create(morphing_type::mesh);
    // The morph is attached while the component has no entity, so binding cannot happen here and
    // has to follow later changes of the hierarchy.
    made->set_morphing(morph);
    auto morphed = std::make_shared<entity>("morphed");
    morphed->add_component(made->as_component());
    auto middle = std::make_shared<entity>("middle");
    middle->add_child(morphed);
    EXPECT_EQ(uv_morph_image(morph), nullptr) << "no face-tracked ancestor";

    auto tracked = tracked_entity("f");
    // The tracker arrives two levels above the morphed entity. The change must travel from
    // "middle" down to its child, since neither the component nor its direct parent is touched
    // here.
    tracked->add_child(middle);
    EXPECT_EQ(uv_morph_image(morph), fisheye_of("f"));

    // The same morph again binds nothing: a replaced image stays.
    auto other = manager.create_image("other", interfaces::image_type::attachment);
    // A marker image: if setting the same morph bound it again, the fisheye texture would
    // overwrite this one.
    material_of(morph).add_image("zvl_UVMORPH", other);
    made->set_morphing(morph);
    EXPECT_EQ(uv_morph_image(morph), other);
    // A new morph is bound at once.
    auto second = manager.create_morph("S", morphing_type::mesh);
    made->set_morphing(second);
    EXPECT_EQ(uv_morph_image(second), fisheye_of("f"));

    // A tracker on the entity itself does not count; lips morphs bind nothing.
    auto lips = manager.create_morph("L", morphing_type::lips);
    // This entity has a tracker for "g" and, once added below, an ancestor tracking "f". A lips
    // morph gets no sampler from either of them.
    auto self_tracked = tracked_entity("g");
    auto on_lips = interfaces::face_morphing::create(morphing_type::lips);
    on_lips->set_morphing(lips);
    tracked->add_child(self_tracked);
    self_tracked->add_component(on_lips->as_component());
    EXPECT_TRUE(material_of(lips).get_samplers().empty());
}

TEST_F(morphing_components, beauty_weights_by_name_reach_every_beauty_morph_below_the_root)
{
    auto beauty_morph = manager.create_morph("B", morphing_type::beauty);
    auto lips_morph = manager.create_morph("L", morphing_type::lips);
    // Builds the component completely before its entity joins the parent, and returns both, so
    // that the entity can serve as the parent of a deeper one and the component can be queried
    // later.
    const auto add = [&](const std::shared_ptr<entity>& parent, const std::shared_ptr<interfaces::morphing>& morph,
                         morphing_type kind) {
        auto e = std::make_shared<entity>("e");
        auto made = interfaces::face_morphing::create(kind);
        made->set_morphing(morph);
        e->add_component(made->as_component());
        parent->add_child(e);
        return std::make_pair(e, made);
    };
    auto root = std::make_shared<entity>("root");
    auto root_morph = interfaces::face_morphing::create(morphing_type::beauty);
    root_morph->set_morphing(beauty_morph);
    root->add_component(root_morph->as_component());
    // The two beauty morphs sit one and two levels below the root, which tells a full walk of the
    // tree from a visit to the direct children.
    auto [child, near_morph] = add(root, beauty_morph, morphing_type::beauty);
    auto [grandchild, deep_morph] = add(child, beauty_morph, morphing_type::beauty);
    // A beauty component holding a lips morph is not a beauty morph.
    auto [other, lips_held] = add(root, lips_morph, morphing_type::beauty);

    // The strengths are listed as face, nose, eyes, which is not the order of the getters
    // elsewhere; the rows below are positional and depend on it.
    struct weight_case {
        const char* name;
        float face, nose, eyes;
    };
    // Rows accumulate, because the cases run on the same components: "nose" expects face still at
    // 0.4 from the row before. The unknown name "mouth" changes nothing, so its 0.9 appears in no
    // row.
    const weight_case cases[] = {
        {"face", 0.4f, 0.f, 0.f}, {"nose", 0.4f, 0.6f, 0.f}, {"eyes", 0.4f, 0.6f, 0.8f}, {"mouth", 0.4f, 0.6f, 0.8f}};
    const float values[] = {0.4f, 0.6f, 0.8f, 0.9f};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        set_beauty_morph_weight(root, {values[i], cases[i].name});
        // The component weights are left at 1, so the stored and the read strengths equal the
        // value passed in, without rounding.
        for (const auto& reached : {near_morph, deep_morph}) {
            auto beauty = reached->as_beauty_morphing();
            EXPECT_EQ(beauty->get_face_weight(), cases[i].face) << cases[i].name;
            EXPECT_EQ(beauty->get_nose_weight(), cases[i].nose) << cases[i].name;
            EXPECT_EQ(beauty->get_eyes_weight(), cases[i].eyes) << cases[i].name;
        }
        // The root's own component is skipped although it holds a beauty morph, and the component
        // holding a lips morph is skipped although its own type is beauty: the type of the
        // attached morph decides.
        for (const auto& untouched : {root_morph, lips_held}) {
            auto beauty = untouched->as_beauty_morphing();
            EXPECT_EQ(beauty->get_face_weight(), 0.f) << cases[i].name;
            EXPECT_EQ(beauty->get_nose_weight(), 0.f) << cases[i].name;
            EXPECT_EQ(beauty->get_eyes_weight(), 0.f) << cases[i].name;
        }
    }
}

// ---------------------------------------------------------------------------
// The morph builder

class morph_builder_chain : public test::builtin_assets_fixture,
                            public testing::WithParamInterface<interfaces::render_backend_type> {
protected:
    morph_builder_chain() : engine(GetParam()) {}

    // These three accessors follow one path: the context holds the builders, the builders register
    // handlers in lists(), and a view found there gives the index of the record in resources(). A
    // handler and a record index are therefore not interchangeable.
    backend_context& context() { return engine.engine.get_assets_builder().get_backend_context(); }
    fxr_resources_manager& lists() { return engine.engine.get_assets_builder().get_resources_manager(); }
    ::zvl::fxr::frame_resources& resources() { return engine.engine.get_assets_builder().get_resources(); }

    test::recording_engine engine;
};

TEST_P(morph_builder_chain, makes_four_passes_three_shaders_and_a_covering_triangle)
{
    // Both numbers return further on: 4 as the sample count of the draw pass, 9 as the last field
    // of the warp draws in the encoder tests.
    EXPECT_EQ(context().get_morph_builder().draw_pass_samples(), 4u);
    EXPECT_EQ(context().get_morph_builder().warp_draw_instances(), 9u);
    // Has to exist before create_morph(), since the messages checked below are written during that
    // call.
    test::log_recorder log(severity_level::info);
    const std::uint64_t handler = context().get_morph_builder().create_morph();
    EXPECT_EQ(handler, 0u);
    // Copied, not referenced, because a second create_morph() below adds to the same list while
    // this view is still in use.
    const morph_view view = lists().get_morph(0);
    // Handlers follow the order of creation, which differs by kind: the vertical blur pass comes
    // before the horizontal one (1 and 2), but the horizontal shader before the vertical one (0
    // and 1). The unused slot holds all ones.
    EXPECT_EQ((std::vector<std::uint64_t>{view.draw_pass, view.reserved, view.vertical_blur_pass,
                                          view.horizontal_blur_pass, view.apply_pass, view.horizontal_blur_shader,
                                          view.vertical_blur_shader, view.apply_shader, view.blur_mesh}),
              (std::vector<std::uint64_t>{0, ~std::uint64_t{0}, 1, 2, 3, 0, 1, 2, 0}));

    // Textures are made horizontal first, passes vertical first. So the horizontal pass, handler
    // 2, draws into texture 1, and the vertical pass, handler 1, into texture 2.
    EXPECT_EQ(messages(log, "textures_builder"),
              (std::vector<std::string>{"texture MORPH_DRAW_PASS_COLOR_ATTACHMENT created. id: 0",
                                        "texture morph_builder::BLUR_HOR_PASS_COLOR_ATTACHMENT created. id: 1",
                                        "texture morph_builder::BLUR_VERT_PASS_COLOR_ATTACHMENT created. id: 2",
                                        "texture morph_builder::APPLY_PASS_COLOR_ATTACHMENT created. id: 3"}));
    EXPECT_EQ(messages(log, "passes_builder"),
              (std::vector<std::string>{"pass morph_builder::DRAW_PASS fxr resources created. pass id: 0",
                                        "pass morph_builder::BLUR_VERT_PASS fxr resources created. pass id: 1",
                                        "pass morph_builder::BLUR_HOR_PASS fxr resources created. pass id: 2",
                                        "pass morph_builder::APPLY_PASS fxr resources created. pass id: 3"}));
    EXPECT_EQ(messages(log, "material_builder"),
              (std::vector<std::string>{"shader morph_builder::HORIZONTAL_BLUR_SHADER fxr resources created. id: 0",
                                        "shader morph_builder::VERTICAL_BLUR_SHADER fxr resources created. id: 1",
                                        "shader morph_builder::APPLY_SHADER fxr resources created. id: 2"}));
    EXPECT_EQ(messages(log, "mesh_builder"),
              std::vector<std::string>{"mesh beauty_morph_builder::BLUR_DRAWABLE drawable added. id: 0"});

    // Pass sizes at a 1280 x 720 output; the field is multisampled.
    struct pass_case {
        std::uint64_t pass;
        std::uint32_t samples, texture, format, load;
        std::pair<std::uint32_t, std::uint32_t> size;
    };
    const std::uint32_t rg16f = 6, rgba8 = 3, clear = 1, load = 2;
    // The field is 320 high and keeps the output's proportions: 1280 * 320 / 720 = 568.9, rounded
    // to 569. The apply pass has the full output size, since it holds the finished picture and not
    // the field.
    const pass_case passes[] = {{view.draw_pass, 4, 0, rg16f, clear, {569, 320}},
                                {view.horizontal_blur_pass, 1, 1, rg16f, clear, {569, 320}},
                                {view.vertical_blur_pass, 1, 2, rg16f, clear, {569, 320}},
                                {view.apply_pass, 1, 3, rgba8, load, {1280, 720}}};
    for (const pass_case& c : passes) {
        // The handler in the view is translated to a record index through the list before the
        // record is read.
        const auto& pass = resources().passes.at(lists().get_pass(c.pass).pass);
        EXPECT_EQ(pass.samples_count_, c.samples) << c.pass;
        EXPECT_EQ(::zvl::fxr::gl_pass_size(pass.width_, pass.height_, pass.scale_, 1280, 720, 16384), c.size) << c.pass;
        // An assertion, because the next check indexes the first attachment.
        ASSERT_EQ(pass.color_attachments_.size(), 1u);
        EXPECT_EQ(pass.color_attachments_[0].texture, c.texture) << c.pass;
        // The draw pass alone has depth, which the morph materials' state uses; the blur and apply
        // passes draw one covering triangle and need none.
        EXPECT_EQ(pass.depth_attachment_.has_value(), c.pass == view.draw_pass) << c.pass;
    }

    const auto& shaders = context().get_shader_builder().shader_files();
    // The define repeats the 320 of the field's height as shader text, so the pass height and this
    // string have to change together.
    for (std::uint64_t blur : {view.horizontal_blur_shader, view.vertical_blur_shader})
        EXPECT_EQ(shaders.at(blur).defines, std::vector<std::string>{"zvl_MORPH_BLUR_PASS_HEIGHT float(320)"});
    EXPECT_TRUE(shaders.at(view.apply_shader).defines.empty());
    // The textures form a chain: the horizontal blur reads the drawn field (0), the vertical blur
    // reads the horizontal result (1), and the apply shader reads the vertical result (2). A
    // swapped index would make a pass read a texture it does not follow, or the one it draws into.
    const std::pair<std::uint64_t, std::pair<const char*, std::uint32_t>> samplers[] = {
        {view.horizontal_blur_shader, {"s_color_source", 0}},
        {view.vertical_blur_shader, {"s_color_source", 1}},
        {view.apply_shader, {"tex_warp", 2}}};
    for (const auto& [shader, sampler] : samplers) {
        const auto& record = resources().shaders.at(shader);
        ASSERT_EQ(record.samplers.size(), 1u);
        EXPECT_EQ(record.samplers[0].name, sampler.first);
        EXPECT_EQ(record.samplers[0].texture, sampler.second);
    }

    // A second call makes a whole second set.
    EXPECT_EQ(context().get_morph_builder().create_morph(), 1u);
    const morph_view& second = lists().get_morph(1);
    EXPECT_EQ((std::vector<std::uint64_t>{second.draw_pass, second.vertical_blur_pass, second.horizontal_blur_pass,
                                          second.apply_pass, second.horizontal_blur_shader, second.apply_shader,
                                          second.blur_mesh}),
              (std::vector<std::uint64_t>{4, 5, 6, 7, 3, 5, 1}));

    // The drawable is looked up after the build, through the mesh view and then the record.
    engine.build();
    const mesh_view& blur = lists().get_mesh(view.blur_mesh);
    ASSERT_EQ(blur.drawables.size(), 1u);
    const auto& drawable = resources().drawables.at(blur.drawables[0]);
    // Three vertices from position 0 and no index source: one triangle large enough to cover the
    // target, shared by both blurs and the apply step.
    EXPECT_EQ(drawable.count, 3u);
    EXPECT_EQ(drawable.first, 0u);
    EXPECT_EQ(drawable.index_source, ::zvl::fxr::no_handler);
}

INSTANTIATE_TEST_SUITE_P(both_back_ends, morph_builder_chain,
                         testing::Values(interfaces::render_backend_type::opengl,
                                         interfaces::render_backend_type::metal),
                         [](const auto& info) {
                             // Test names must be unique within a suite, and every value other
                             // than opengl is named "metal", so a further back end in the list
                             // needs a branch of its own here.
                             return info.param == interfaces::render_backend_type::opengl ? "opengl" : "metal";
                         });

// Every file but morph_apply.frag among the library's: the textures are
// made before the files are read.
class morph_builder_files : public test::assets_fixture {};

TEST_F(morph_builder_files, a_missing_shader_file_leaves_the_four_textures_and_nothing_else)
{
    const std::filesystem::path library = std::filesystem::path(ZVL_RESOURCES_DIR) / "zvl_shaders/zvl/lib";
    // The file left out is the last one a complete chain needs. The three present show that
    // reading some files successfully does not leave shaders or passes behind.
    for (const char* file : {"morph_blur.vert", "morph_blur.frag", "morph_apply.vert"}) {
        std::ifstream in(library / file, std::ios::binary);
        write(resource_folder() / "zvl_shaders/zvl/lib" / file, std::string(std::istreambuf_iterator<char>(in), {}));
    }
    auto& assets = r.engine.get_assets_builder();
    EXPECT_THROW(assets.get_backend_context().get_morph_builder().create_morph(), std::runtime_error);
    // Handler lists and records are both checked, because a handler without its record, or the
    // reverse, would shift the pairing for whatever is built next.
    EXPECT_TRUE(assets.get_resources_manager().morphs.empty());
    EXPECT_TRUE(assets.get_resources_manager().passes.empty());
    EXPECT_TRUE(assets.get_resources_manager().meshes.empty());
    EXPECT_TRUE(assets.get_resources().passes.empty());
    EXPECT_TRUE(assets.get_resources().shaders.empty());
    // Making one more texture is the way to count them: handlers start at 0, so a returned 4 means
    // that 0 to 3 were taken by the failed call.
    EXPECT_EQ(textures().create_texture({}), 4u) << "four textures were made before";
}

// ---------------------------------------------------------------------------
// The encoders

// The library's resource folder, for scenes whose assets read its shaders.
struct library_resources {
    library_resources()
    {
        resources.add_url_scheme_handler("file");
        resources.add_resource_path(std::string("file://") + ZVL_RESOURCES_DIR);
    }
    resource_manager resources;
};

// A mesh of one triangle list of three vertices, positions only.
std::shared_ptr<assets::mesh> triangle_mesh(asset_manager& assets, const std::string& name)
{
    auto mesh = std::dynamic_pointer_cast<assets::mesh>(assets.create_static_mesh(name));
    vertex_layout layout;
    // Two positions of three floats, which is the vertex shape the updater tests read back. The
    // contents do not matter here, since the encoder tests compare handlers and counts, not
    // vertices.
    layout.add(attribute_type::f32, 3, "attrib_original");
    layout.add(attribute_type::f32, 3, "attrib_morph");
    mesh->set_data(mesh_data{vertex_data(layout, {}, 3), {}, {"warp"}, "warp"});
    return mesh;
}

// Expected command lists are put together from begin(), field_passes() and apply_block(). These
// look up handlers in the built scene instead of fixing numbers, so a test must call h.build()
// before using them.
class morph_encoders : public testing::Test {
protected:
    morph_encoders()
    {
        list = interfaces::render_list::create("list");
        // The list is attached here but stays empty; each test adds its own tasks before the
        // build.
        h.owner->set_render_list(list);
        target = std::dynamic_pointer_cast<assets::render_target>(h.assets->create_render_target("t"));
        target->add_attachment(h.assets->create_image("colour", interfaces::image_type::attachment));
        layer = interfaces::layer::create("l");
        // Switched on before any build, because the blur and apply chain is made during the build.
        // A layer that gets morphing later is drawn without one.
        layer->enable_morphing(true);
    }

    // An entity under the root in the layer with a face morph drawing the
    // warp mesh; a lips morph unless told.
    std::shared_ptr<entity> morphed(const std::shared_ptr<interfaces::mesh>& warp,
                                    morphing_type type = morphing_type::lips, const std::string& name = "m")
    {
        auto e = h.create_entity(name);
        auto component = interfaces::face_morphing::create(type);
        // The name serves both the entity and the morph asset. Two calls need different names, or
        // the second would receive the first one's morph and replace its warp mesh.
        auto morph = h.assets->create_morph(name, type);
        morph->set_warp_mesh(warp);
        component->set_morphing(morph);
        e->add_component(component->as_component());
        // Joining the layer and joining the root are separate steps: the layer selects what a task
        // draws, the root makes the entity part of the scene.
        e->add_into_layer(layer);
        h.owner->get_root()->add_child(e);
        return e;
    }

    // The frame after the first, which also draws the static-position pass.
    ::zvl::fxr::render_commands steady_frame()
    {
        h.owner->draw();
        h.owner->draw();
        return h.gpu->drawn;
    }

    ::zvl::fxr::frame_resources& resources() { return h.engine().get_assets_builder().get_resources(); }
    // A first field of 0 starts a pass and 1 is a draw. The third field takes the record index, so
    // the handler goes through the list first.
    cmd begin(std::uint64_t pass_handler) { return {0, 0, h.lists().get_pass(pass_handler).pass, k_all, 0}; }
    std::uint32_t target_texture()
    {
        // Valid only after the build, when the target's handler leads to a pass. The lookups use
        // at(), so a call made too early throws instead of reading a wrong record.
        return resources()
            .passes.at(h.lists().get_pass(static_cast<std::uint64_t>(target->pass_handle())).pass)
            .color_attachments_.at(0)
            .texture;
    }
    // The copy shader sampling the texture.
    std::uint32_t copy_from(std::uint32_t texture)
    {
        // Several copy shaders share one name and differ only in the texture they sample, so name
        // and texture are both compared. The name is tested first, which keeps at(0) away from
        // shaders that may have no sampler.
        const auto& shaders = resources().shaders;
        for (std::uint32_t i = 0; i < shaders.size(); ++i)
            if (shaders[i].name == "ZVL::RENDER::COPY_PIXELS_SHADER" && shaders[i].samplers.at(0).texture == texture)
                return i;
        // The failure is recorded without stopping, because this function has to return a value.
        // The 0 that follows is no valid answer, and a mismatch reported after this message is a
        // consequence of it.
        ADD_FAILURE() << "no copy of texture " << texture;
        return 0;
    }
    // The main encoder's block of a morph-enabled task drawing into `target`.
    ::zvl::fxr::render_commands apply_block(const morph_view& morph)
    {
        const std::uint32_t blur = h.lists().get_mesh(morph.blur_mesh).drawables.at(0);
        const std::uint32_t apply_texture =
            resources().passes.at(h.lists().get_pass(morph.apply_pass).pass).color_attachments_.at(0).texture;
        // A pass should not sample the texture it draws into. So the target's picture is copied
        // into the apply pass, the warped picture is drawn over it reading the target, and only
        // then is the target begun again to take the result back.
        return {begin(morph.apply_pass),
                {1, copy_from(target_texture()), blur, 0, 0},
                {1, static_cast<std::uint32_t>(morph.apply_shader), blur, 0, 0},
                begin(static_cast<std::uint64_t>(target->pass_handle())),
                {1, copy_from(apply_texture), blur, 0, 0}};
    }
    // The morph-draw encoder's passes with the warp draws between.
    ::zvl::fxr::render_commands field_passes(const morph_view& morph, const ::zvl::fxr::render_commands& warps)
    {
        const std::uint32_t blur = h.lists().get_mesh(morph.blur_mesh).drawables.at(0);
        ::zvl::fxr::render_commands expected{begin(morph.draw_pass)};
        // The warps lie between the start of the draw pass and the start of the first blur; with
        // an empty list the two starts follow each other directly.
        expected.insert(expected.end(), warps.begin(), warps.end());
        // Horizontal runs first, although its pass handler is the higher one, because the vertical
        // shader samples the horizontal result. The fourth field of the two draws also differs: 0
        // for horizontal, 1 for vertical.
        expected.push_back(begin(morph.horizontal_blur_pass));
        expected.push_back({1, static_cast<std::uint32_t>(morph.horizontal_blur_shader), blur, 0, 0});
        expected.push_back(begin(morph.vertical_blur_pass));
        expected.push_back({1, static_cast<std::uint32_t>(morph.vertical_blur_shader), blur, 1, 0});
        return expected;
    }
    zvl::layer& own_layer() { return dynamic_cast<zvl::layer&>(*layer); }

    // Declared before the harness, so the folder is set up before the scene is constructed and
    // removed only after the scene is gone.
    library_resources library;
    test::scene_harness h;
    std::shared_ptr<interfaces::render_list> list;
    std::shared_ptr<assets::render_target> target;
    std::shared_ptr<interfaces::layer> layer;
};

TEST_F(morph_encoders, a_morph_enabled_task_draws_the_field_blurs_it_and_applies_it)
{
    auto warp = triangle_mesh(*h.assets, "warp");
    auto shown = morphed(warp, morphing_type::lips, "shown");
    auto hidden = morphed(warp, morphing_type::lips, "hidden");
    // Hidden through the component while its entity stays in the scene and in the layer. The
    // single warp in the expected list shows that the encoder checks this flag itself.
    hidden->get_component(interfaces::component_type::face_morphing)->as_face_morphing()->set_visible(false);
    list->add_task(layer, target, std::nullopt);
    h.build();

    // The layer holds the handler of the chain built for it, which is how the passes and shaders
    // of this task are found.
    const morph_view& morph = h.lists().get_morph(own_layer().morph_handle());
    const auto& shown_material = material_of(h.assets->find_morph("shown"));
    const std::uint32_t warp_drawable =
        h.lists().get_mesh(static_cast<std::uint64_t>(warp->render_handle())).drawables.at(0);
    ::zvl::fxr::render_commands expected =
        field_passes(morph, {{1, static_cast<std::uint32_t>(shown_material.pipeline_handle()), warp_drawable,
                              static_cast<std::uint32_t>(*shown->draw_index()), 9}});
    // The target's own pass comes after the field is finished and contains no draws, since the
    // layer has only morph entities. The apply block that follows begins the target a second time.
    expected.push_back(begin(static_cast<std::uint64_t>(target->pass_handle())));
    const auto block = apply_block(morph);
    expected.insert(expected.end(), block.begin(), block.end());
    EXPECT_EQ(steady_frame(), expected);

    const auto& apply_samplers = resources().shaders.at(morph.apply_shader).samplers;
    // The builder gives the apply shader one sampler, tex_warp. The second, tex_frame, can only be
    // added when a task supplies the target whose picture is to be warped.
    ASSERT_EQ(apply_samplers.size(), 2u);
    EXPECT_EQ(apply_samplers.back().name, "tex_frame");
    EXPECT_EQ(apply_samplers.back().texture, target_texture());
}

TEST_F(morph_encoders, a_layer_without_visible_warps_still_clears_and_blurs_its_field)
{
    auto e = h.create_entity("plain");
    e->add_into_layer(layer);
    h.owner->get_root()->add_child(e);
    // A component without a morph draws nothing.
    auto empty = h.create_entity("empty");
    empty->add_component(interfaces::face_morphing::create(morphing_type::beauty)->as_component());
    empty->add_into_layer(layer);
    h.owner->get_root()->add_child(empty);
    list->add_task(layer, target, std::nullopt);
    h.build();
    const morph_view& morph = h.lists().get_morph(own_layer().morph_handle());
    ::zvl::fxr::render_commands expected = field_passes(morph, {});
    expected.push_back(begin(static_cast<std::uint64_t>(target->pass_handle())));
    const auto block = apply_block(morph);
    expected.insert(expected.end(), block.begin(), block.end());
    EXPECT_EQ(steady_frame(), expected);
}

TEST_F(morph_encoders, a_layer_of_two_tasks_keeps_the_later_chain)
{
    // Each task gets a complete chain, but the layer has room for one handler. Two tasks give
    // chains 0 and 1, and the second assignment wins.
    list->add_task(layer, target, std::nullopt);
    list->add_task(layer, target, std::nullopt);
    h.build();
    EXPECT_EQ(h.lists().morphs.size(), 2u);
    EXPECT_EQ(own_layer().morph_handle(), 1u);
}

TEST_F(morph_encoders, both_morph_draw_operations_need_a_render_list)
{
    // The list is needed at two moments, and each has its own check: building the chains and
    // drawing the field. It is put back between the two so that the build can succeed and the
    // second check is reached.
    h.owner->clear_render_list();
    EXPECT_EQ(thrown_text<std::logic_error>([&] { h.build(); }),
              "At libs/scene/zvl/scene/internal/render/fxr_renderer/builders/render_commands/"
              "morph_draw_commands_encoder:29. rl != nullptr");
    h.owner->set_render_list(list);
    h.build();
    h.owner->clear_render_list();
    EXPECT_EQ(thrown_text<std::logic_error>([&] { h.owner->draw(); }),
              "At libs/scene/zvl/scene/internal/render/fxr_renderer/builders/render_commands/"
              "morph_draw_commands_encoder:41. rl != nullptr");
}

TEST_F(morph_encoders, a_layer_morph_enabled_after_the_build_draws_plainly_and_warns_once)
{
    auto plain = interfaces::layer::create("late");
    auto e = h.create_entity("e");
    // The entity is in the layer before it has a morph, so at the build the layer has no morphing
    // and gets no chain.
    e->add_into_layer(plain);
    h.owner->get_root()->add_child(e);
    list->add_task(plain, target, std::nullopt);
    h.build();
    test::log_recorder log(severity_level::warning);
    // Adding the component to an entity already in the layer is what switches the layer's morphing
    // on; nobody calls enable_morphing() here.
    e->add_component(interfaces::face_morphing::create(morphing_type::beauty)->as_component());
    ASSERT_TRUE(plain->is_morphing_enabled());
    // Without a chain the frame must fall back to the ordinary target pass. Nothing is drawn in
    // it, because the component holds no morph.
    EXPECT_EQ(steady_frame(), (::zvl::fxr::render_commands{begin(static_cast<std::uint64_t>(target->pass_handle()))}));
    // The scene was drawn twice by steady_frame(), so a single message shows that the warning is
    // not repeated for every frame.
    EXPECT_EQ(messages(log, "main_render_commands_encoder"),
              std::vector<std::string>{"morphing enabled after the build is ignored on layer late"});
}

TEST_F(morph_encoders, face_passes_are_needed_by_mesh_and_lips_morphs_only)
{
    struct need_case {
        morphing_type type;
        bool uv_morph;
    };
    for (const need_case c : {need_case{morphing_type::beauty, false}, need_case{morphing_type::mesh, true},
                              need_case{morphing_type::lips, true}}) {
        // A new scene for every case: morphs stay in the asset manager, so the mesh morph of one
        // case would otherwise still be found in the next.
        test::scene_harness fresh;
        fresh.assets->create_morph("m", c.type);
        face_commands_encoder encoder(fresh.lists());
        // The needs are worked out by this call from the morphs the scene's assets hold; no entity
        // or component exists here, and the asset alone is enough.
        encoder.preprocess(*fresh.owner);
        EXPECT_EQ(encoder.needs_uv_morph(), c.uv_morph) << static_cast<int>(c.type);
        EXPECT_FALSE(encoder.needs_morph());
    }
}

// ---------------------------------------------------------------------------
// The updater

std::vector<float> head_rest_positions()
{
    // A flat list of x, y, z for each vertex. The updater accepts 9924 floats, which is 3308
    // vertices, and the rest table fits that.
    return std::vector<float>(features::base_shape.begin(), features::base_shape.end());
}

// A frame whose face 0 has the vertices; detected unless told.
void add_face(frame_data& frame, std::vector<float> vertices, bool detected = true)
{
    auto result = make_event<zor_recognition_result>();
    result->faces.clear(); // a new result holds one empty face
    face_data face;
    face.detected = detected ? 1 : 0;
    face.vertices = std::move(vertices);
    result->faces.push_back(std::move(face));
    // The event is moved into the frame, so its faces have to be complete before this line.
    frame.add_event(std::move(result));
}

std::array<float, 6> vertex_at(const std::vector<std::uint8_t>& bytes, std::size_t i)
{
    // A vertex is six floats, 24 bytes: the tracked position first, the displaced one after it.
    // The bytes are copied out because a byte vector may not be read as floats directly. Nothing
    // checks i, so callers assert the buffer size first; vertex 842 starts at 20208 and ends
    // exactly at 20232.
    std::array<float, 6> v{};
    std::memcpy(v.data(), bytes.data() + i * sizeof(v), sizeof(v));
    return v;
}

// The beauty morph is always added first, so its mesh is entry 0 of the recorded vertex sources
// and a lips morph added by a test is entry 1.
class morphs_updater_frames : public testing::Test {
protected:
    morphs_updater_frames()
    {
        tracked = h.create_entity("tracked");
        auto tracker = interfaces::face_tracker::create();
        tracker->set_face(h.assets->create_face("f"));
        tracked->add_component(tracker->as_component());
        h.owner->get_root()->add_child(tracked);
        beauty = add_morph("beauty", morphing_type::beauty, "$builtin$meshes/beauty");
        // Taken at once, since the next add_morph() replaces "last".
        beauty_entity = last;
    }

    // A morph entity under the tracked one whose warp mesh is the built-in
    // mesh of that path (none for an empty path).
    std::shared_ptr<interfaces::face_morphing> add_morph(const std::string& name, morphing_type type,
                                                         const std::string& mesh_path)
    {
        auto e = h.create_entity(name);
        auto component = interfaces::face_morphing::create(type);
        auto morph = h.assets->create_morph(name, type);
        // A morph without a path keeps a null warp mesh and gives the updater nothing to fill.
        if (!mesh_path.empty()) {
            auto mesh = h.assets->create_static_mesh(name + " warp");
            h.assets->upload_mesh_data(mesh, mesh_path);
            morph->set_warp_mesh(mesh);
        }
        component->set_morphing(morph);
        e->add_component(component->as_component());
        tracked->add_child(e);
        last = e;
        return component;
    }

    void update(std::vector<float> vertices, bool detected = true)
    {
        frame_data frame;
        add_face(frame, std::move(vertices), detected);
        // One call carries one frame with one face. Weights and transforms set before it take
        // effect in the vertices written during it.
        h.owner->update(frame, 0, {0, 0, 0, 1});
    }

    library_resources library;
    test::scene_harness h;
    std::shared_ptr<entity> tracked;
    std::shared_ptr<entity> last; // the entity of the latest morph
    std::shared_ptr<interfaces::face_morphing> beauty;
    std::shared_ptr<entity> beauty_entity;
};

// The expected array holds the position before the displacement and then the one after it, so the
// difference between its halves is the movement being tested.
struct beauty_case {
    const char* name;
    float face, eyes, z;
    std::size_t vertex;
    std::array<float, 6> expected;
};

class beauty_morph_vertices : public morphs_updater_frames, public testing::WithParamInterface<beauty_case> {};

TEST_P(beauty_morph_vertices, blend_the_displacements_by_weights_and_distance)
{
    const beauty_case& c = GetParam();
    auto weights = beauty->as_beauty_morphing();
    weights->set_face_weight(c.face);
    weights->set_eyes_weight(c.eyes);
    // Only z changes: it moves the morph entity away from the origin, which is what the
    // distance-dependent cases vary.
    beauty_entity->get_component(interfaces::component_type::transformation)
        ->as_transformation()
        ->set_translation({0, 0, c.z});
    h.build_drawing_nothing();
    update(head_rest_positions());
    // One source, because a beauty morph alone was added. Its size gives 20232 / 24 = 843
    // vertices, so the highest index used by a case, 842, is the last one.
    ASSERT_EQ(h.gpu->vertex_source_bytes.size(), 1u);
    ASSERT_EQ(h.gpu->vertex_source_bytes[0].size(), 20232u);
    const std::array<float, 6> v = vertex_at(h.gpu->vertex_source_bytes[0], c.vertex);
    for (std::size_t k = 0; k < 6; ++k)
        EXPECT_NEAR(v[k], c.expected[k], 1e-3f) << k;
}

// Vertex 0 shows how weight and distance combine. Half face at z = 0 moves it by (0.6993, 4.938,
// 0), and full face at z = -613 by (1.083, 6.737, 0). Half face at z = -713 keeps the 0.6993 in x
// but moves y not at all. The eyes case uses another vertex and leaves the face weight at 0.
INSTANTIATE_TEST_SUITE_P(
    morphs_updater, beauty_morph_vertices,
    testing::Values(
        beauty_case{
            "half_face_moves_by_d1", 0.5f, 0.f, 0.f, 0, {-14.79f, -103.3f, 79.36f, -14.0907f, -98.362f, 79.36f}},
        beauty_case{
            "full_face_moves_by_d2", 1.f, 0.f, -613.f, 0, {-14.79f, -103.3f, 79.36f, -13.707f, -96.563f, 79.36f}},
        beauty_case{"no_face_stays", 0.f, 0.f, 0.f, 0, {-14.79f, -103.3f, 79.36f, -14.79f, -103.3f, 79.36f}},
        beauty_case{
            "far_half_face_moves_by_d3", 0.5f, 0.f, -713.f, 0, {-14.79f, -103.3f, 79.36f, -14.0907f, -103.3f, 79.36f}},
        beauty_case{"eyes_move_by_d5",
                    0.f,
                    1.f,
                    0.f,
                    842,
                    {37.41f, 17.81f, 71.73f, 37.41f + 0.7567f, 17.81f + 0.2934f, 71.73f - 0.01099f}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(morphs_updater_frames, a_lips_morph_adds_its_weighted_displacements)
{
    auto lips = add_morph("lips", morphing_type::lips, "$builtin$meshes/lips_morph");
    // Weight 0 gives a baseline: both halves of a vertex must then be equal, which shows which
    // head vertex the lips mesh starts from before any displacement is added.
    lips->set_weight(0.f);
    h.build_drawing_nothing();
    update(head_rest_positions());
    ASSERT_EQ(h.gpu->vertex_source_bytes.size(), 2u);
    EXPECT_EQ(h.gpu->vertex_source_bytes[0].size(), 20232u);
    // 17544 / 24 = 731 vertices, fewer than the beauty mesh, which tells the two buffers apart.
    ASSERT_EQ(h.gpu->vertex_source_bytes[1].size(), 17544u);
    const std::array<float, 6> v = vertex_at(h.gpu->vertex_source_bytes[1], 0);
    // The first vertex of the lips mesh is vertex 448 of the head, so its floats start at 448 * 3
    // = 1344. The comparison is exact, because a weight of 0 adds nothing.
    const float* rest = &features::base_shape[448 * 3];
    EXPECT_EQ(v, (std::array<float, 6>{rest[0], rest[1], rest[2], rest[0], rest[1], rest[2]}));

    lips->set_weight(1.f);
    update(head_rest_positions());
    // The lips mesh is written after the beauty mesh in each update, so the last entry is its
    // newest contents.
    const std::array<float, 6> moved = vertex_at(h.gpu->vertex_source_bytes.back(), 0);
    // Differences of positions near 100 keep about five digits.
    EXPECT_NEAR(moved[3] - moved[0], -0.0291f, 1e-5f);
    EXPECT_NEAR(moved[4] - moved[1], 0.9891f, 1e-5f);
    EXPECT_NEAR(moved[5] - moved[2], 0.3272f, 1e-5f);
}

TEST_F(morphs_updater_frames, faces_not_tracked_or_incomplete_leave_the_meshes_alone)
{
    add_morph("lips", morphing_type::lips, "$builtin$meshes/lips_morph");
    // A morph without a warp mesh takes part in all three updates, so the updater meets one next
    // to complete ones.
    add_morph("bare lips", morphing_type::lips, "");
    h.build_drawing_nothing();
    update(head_rest_positions(), false);
    EXPECT_TRUE(h.gpu->vertex_source_updates.empty()) << "has_face false";
    // The face counts as detected here, so it is the empty vertex list alone that stops the
    // update.
    update({});
    EXPECT_TRUE(h.gpu->vertex_source_updates.empty()) << "no vertices";

    // Started only now, so that it holds nothing from the two updates above.
    test::log_recorder log(severity_level::warning);
    // One vertex short: 3307 * 3 = 9921 floats against 9924. The whole face is refused instead of
    // being filled as far as the data goes, because the warp meshes refer to vertices by their
    // index in the complete head.
    update(std::vector<float>(3307 * 3, 0.f));
    EXPECT_TRUE(h.gpu->vertex_source_updates.empty());
    // Three morphs follow this face, yet one message is expected: the count is checked for the
    // face and not for each morph.
    EXPECT_EQ(messages(log, "morphs_updater"),
              std::vector<std::string>{"face 0: 9921 vertex floats instead of 9924; face morphs not updated"});
}

} // namespace
