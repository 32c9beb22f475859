/*
 * Checks that a skinned mesh instance runs its skeleton through a physics simulator and passes the
 * resulting bone matrices to the GPU. The first group of tests hangs an instance in a small entity
 * tree, drives it with times counted from the instance's creation, and inspects recorded uploads
 * or simulator state. The second group writes a rig file into an effect folder, loads it through a
 * JSON scene and reads the simulator's settings back. Both use the same three-bone spine rig, so
 * the expected sizes and particle indices follow from it.
 */
#include "animated_rig_support.hpp"
#include "assets_test_support.hpp"
#include "config_objects_support.hpp"
#include "scene_test_support.hpp"
#include "skinned_test_data.hpp"

#include <zvl/interfaces/mesh_instance.hpp>
#include <zvl/scene/internal/animation/physics_simulator.hpp>
#include <zvl/scene/internal/assets/images/texture.hpp>
#include <zvl/scene/internal/assets/meshes/mesh.hpp>
#include <zvl/scene/internal/components/mesh_instance.hpp>
#include <zvl/scene/internal/components/transformation.hpp>
#include <zvl/scene/internal/entity/entity.hpp>
#include <zvl/scene/internal/render/fxr_renderer/builders/assets_builder.hpp>
#include <zvl/scene/internal/render/fxr_renderer/builders/parameters/parameters_builder.hpp>
#include <zvl/scene/internal/render/fxr_renderer/misc/half_float.hpp>
#include <zvl/scene/internal/updaters/mesh_updates.hpp>
#include <zvl/scene/internal/updaters/updaters.hpp>
#include <zvl/test_support/skinned_mesh_file.hpp>
#include <zvl/types/frame_data.hpp>

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace zvl;

// Fills the scene parameter of animate_meshes, since these tests work on a bare entity tree and
// build no scene object.
interfaces::scene& passed_scene() { return test::unreached_reference<interfaces::scene>(); }

using zvl::test::spine_rig;

class skeletal_animation : public test::animated_rig_fixture {
protected:
    static constexpr std::uint64_t k_elements = 2;

    skeletal_animation() : animated_rig_fixture(k_elements, spine_rig()) {}

    // Hangs an entity with a mesh instance of the shared rig under the root. The instance's
    // simulator can be used as soon as this returns; no frame has to run first.
    std::shared_ptr<components::mesh_instance> add(const std::string& name, std::int32_t index)
    {
        auto e = make_entity(name);
        e->set_draw_index(index);
        auto instance = std::make_shared<components::mesh_instance>();
        instance->set_mesh(rig);
        e->add_component(instance->as_component());
        root->add_child(e);
        return instance;
    }

    frame_data frame;
};

TEST_F(skeletal_animation, a_simulated_instance_uploads_its_bones_once_per_frame)
{
    auto instance = add("model", 0);
    ASSERT_NE(instance->simulator(), nullptr);
    // Without gravity the bones stay at rest, so the expected matrices are exact even after two
    // steps.
    instance->simulator()->set_gravity({0, 0, 0});
    r.build();
    // Drops whatever the build recorded, so that the counts below cover the two frames alone.
    r.gpu->uniforms.clear();
    r.gpu->textures.clear();
    // The engine hands 32-bit floats on as halves.
    r.gpu->texture_pixel_bytes = 9 * 4 * sizeof(std::uint16_t);

    const std::int64_t now = instance->creation_time().time_since_epoch().count();
    // The step is 1/60 s in nanoseconds: the frames fall about 16.7 ms and 33.3 ms after creation.
    for (int frame_index = 1; frame_index <= 2; ++frame_index)
        animate_meshes(*root, passed_scene(), frame, now + frame_index * 16'666'667, {r.engine, list, k_elements});

    ASSERT_EQ(r.gpu->textures.size(), 2u);
    for (const auto& upload : r.gpu->textures) {
        // Three bones with three matrix rows each make 9 texels, one row of four values per texel.
        EXPECT_EQ(upload.width, 9u);
        EXPECT_EQ(upload.height, 1u);
        // At rest every skinning matrix is the identity.
        std::array<std::uint16_t, 36> rows{};
        // 9 texels of 4 halves are 72 bytes, exactly the size of the 36-element array.
        std::memcpy(rows.data(), upload.pixels.data(), sizeof rows);
        // Each bone takes 12 values, three rows of four. The diagonal lies at k = 0, 5 and 10, the
        // multiples of 5 below 12; the last value of a row is its translation, zero at rest.
        for (std::size_t bone = 0; bone < 3; ++bone)
            for (std::size_t k = 0; k < 12; ++k)
                EXPECT_EQ(rows[bone * 12 + k], float_to_half(k % 5 == 0 ? 1.f : 0.f)) << bone << ", " << k;
    }
    EXPECT_EQ(rig->hierarchy_texture()->get_width(), 9);
    EXPECT_EQ(rig->hierarchy_texture()->get_height(), 1);
    EXPECT_EQ(written(0), (std::vector<std::array<float, 4>>{{0, 1, 3, 0}, {0, 1, 3, 0}}));
}

TEST_F(skeletal_animation, the_entity_matrix_places_the_simulated_bones)
{
    auto instance = add("model", 0);
    instance->simulator()->set_gravity({0, 0, 0});
    auto transform = components::make_transformation();
    transform->set_translation({5, 0, 0});
    // The world matrix is derived from the local one, so the translation has to enter the local
    // matrix first.
    transform->update_local_matrix();
    transform->update_world_matrix(components::identity_matrix);
    root->children().front()->add_component(transform->as_component());
    const std::int64_t now = instance->creation_time().time_since_epoch().count();
    animate_meshes(*root, passed_scene(), frame, now, {r.engine, list, k_elements});
    // Particle 3 comes after the three bones and has inverse mass 0 by default, so forces do not
    // move it; it gets to x = 5 by following the entity.
    EXPECT_FLOAT_EQ(instance->simulator()->positions()[3][0], 5.f);
    // Element 12 is the x translation of a column-major 4x4 matrix.
    EXPECT_FLOAT_EQ(instance->simulator()->bone_world_matrices()[2][12], 5.f);
}

TEST_F(skeletal_animation, a_pose_simulator_keeps_its_pose_until_landmarks_arrive)
{
    auto instance = add("model", 0);
    instance->simulator()->sim_type = physics_simulator::pose_type;
    // The reference pose is taken before the first animate call and compared with an identical
    // evaluate call afterwards.
    const std::vector<physics_simulator::bone_rows> before =
        instance->simulator()->evaluate(components::identity_matrix, {0, 0, 0, 1}, false, false, 0);
    const std::int64_t now = instance->creation_time().time_since_epoch().count();
    // Half a second of frames. Gravity is left as it was made, so the pose is not held merely by a
    // zero pull as in the tests above.
    for (int k = 1; k <= 30; ++k)
        mesh_animation::animate(*instance, components::identity_matrix, now + k * 16'666'667, {0, 0, 0, 1});
    EXPECT_EQ(instance->simulator()->evaluate(components::identity_matrix, {0, 0, 0, 1}, false, false, 0), before);
    EXPECT_EQ(instance->simulator()->last_step(), 0u);
}

class skeletal_config : public test::config_objects_fixture {
protected:
    void SetUp() override
    {
        const std::vector<std::uint8_t> bytes = test::skinned_mesh_file(spine_rig());
        // Building the string from iterators keeps the zero bytes of the binary file.
        write(effect_folder() / "rig.zskm", std::string(bytes.begin(), bytes.end()));
    }

    // Splices the given text into the scene as raw JSON, so it must be one complete value. The
    // result is null if the instance carries no physics_simulator, which callers assert on before
    // using it.
    std::shared_ptr<physics_simulator> simulator_of(const std::string& physics)
    {
        read(R"({"scene": "s", "entities": {"e": {"components": {"mesh_instance": {"mesh": "rig.zskm", "physics": )" +
             physics + "}}}}}");
        auto carried = entity("e")->get_component(interfaces::component_type::mesh_instance);
        return std::dynamic_pointer_cast<physics_simulator>(carried->as_mesh_instance()->get_physics_simulator());
    }
};

TEST_F(skeletal_config, physics_settings_reach_the_simulator)
{
    auto s = simulator_of(R"({"bones": {"Spine": 0, "~Hips": 0.5}, "gravity": [0, -9, 0], "damping": 0.5,
                              "spheres": [{"radius": 2}, {"center": {"y": 3}, "radius": 1}, {"center": 7}],
                              "constraints": [{"from": "Hips", "to": "Neck", "length": 0.5},
                                              {"from": "Hips", "to": "Neck"},
                                              {"from": "Spine", "to": "Neck", "length": 1}],
                              "bones_in_mv_space": true, "sim_type": "pose"})");
    ASSERT_NE(s, nullptr);
    // The order is the three bones, then the extra particle addressed as "~Hips". Spine becomes 0,
    // "~Hips" goes from its default 0 to 0.5, and the unnamed ones keep 1.
    EXPECT_EQ(s->inverse_masses(), (std::vector<float>{1, 0, 1, 0.5f}));
    EXPECT_EQ(s->gravity(), (physics_simulator::point{0, -9, 0}));
    EXPECT_FLOAT_EQ(s->damping(), 0.5f);
    ASSERT_EQ(s->spheres().size(), 3u);
    EXPECT_EQ(s->spheres()[0].radius, 2.f);
    EXPECT_EQ(s->spheres()[1].centre, (physics_simulator::point{0, 3, 0}));
    // A centre that is not an object, here 7, falls back to the origin, and the sphere itself is
    // kept.
    EXPECT_EQ(s->spheres()[2].centre, (physics_simulator::point{0, 0, 0}));
    // Only one of the three constraints becomes a soft link; its stiffness equals the 0.5 given as
    // length in the first.
    ASSERT_EQ(s->soft_links().size(), 1u);
    EXPECT_FLOAT_EQ(s->soft_links()[0].stiffness, 0.5f);
    EXPECT_EQ(s->rigid_links().size(), 4u);
    EXPECT_TRUE(s->bones_in_mv_space());
    EXPECT_EQ(s->sim_type, physics_simulator::pose_type);
}

// Each parameter is a physics object whose setting has the wrong shape or an unknown name; loading
// must succeed and leave the defaults.
class skeletal_config_ignored : public skeletal_config, public ::testing::WithParamInterface<const char*> {};

TEST_P(skeletal_config_ignored, settings_leave_the_simulator_as_made)
{
    auto s = simulator_of(GetParam());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->gravity(), (physics_simulator::point{0, -1, 0}));
    EXPECT_EQ(s->sim_type, physics_simulator::physics_type);
    EXPECT_EQ(s->inverse_masses(), (std::vector<float>{1, 1, 1, 0}));
}

INSTANTIATE_TEST_SUITE_P(malformed_or_unknown, skeletal_config_ignored,
                         ::testing::Values(R"({"gravity": [1, 2]})", R"({"gravity": {"x": 1}})", R"({"gravity": 3})",
                                           R"({"sim_type": "physics"})", R"({"bones": {"Tail": 0}})"));

// Unlike a malformed centre or gravity, a malformed sphere entry is not skipped: the JSON
// library's type error reaches the caller.
TEST_F(skeletal_config, a_sphere_that_is_no_object_fails_as_the_json_library_does)
{
    EXPECT_EQ(read_failure(R"({"scene": "s", "entities": {"e": {"components": {"mesh_instance": {"mesh": "rig.zskm",
                 "physics": {"spheres": [1]}}}}}})"),
              "[json.exception.type_error.302] type must be object, but is number");
}

} // namespace
