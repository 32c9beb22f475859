// A skeleton-tracked hand drawn on Mesa: the joints reach the hand mesh's
// dynamic stream and the entity's matrix takes them onto the surface.
#include "scene_gl_test.hpp"

#include <zvl/interfaces/hand_tracker.hpp>
#include <zvl/interfaces/mesh.hpp>
#include <zvl/interfaces/mesh_instance.hpp>
#include <zvl/scene/internal/assets/hand.hpp>
#include <zvl/scene/internal/assets/materials/material.hpp>
#include <zvl/scene/internal/entity/entity.hpp>
#include <zvl/test_support/gl_context.hpp>
#include <zvl/types/event_pool.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_results.hpp>
#include <zvl/types/full_image.hpp>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace zvl;

constexpr int k_size = 64;
constexpr std::int32_t k_line_list = 2;
// Pixel values as the host target reads them (0xAABBGGRR).
constexpr std::uint32_t k_blue = 0xFFFF0000u;
constexpr std::uint32_t k_red = 0xFF0000FFu;

// The joints in image pixels, placed by the entity's matrix alone.
const char* k_vertex = "layout(location = 0) in vec2 attrib_pos;\n"
                       "void main() { gl_Position = zvl_MV * vec4(attrib_pos, 0.0, 1.0); }\n";
const char* k_fragment = "layout(location = 0) out vec4 frag_color;\n"
                         "void main() { frag_color = vec4(1.0, 0.0, 0.0, 1.0); }\n";

full_image_t camera_image()
{
    constexpr std::uint32_t w = 1280, h = 720;
    // The trailing () zero-fills the pixels. The image takes over the array and frees it through
    // the lambda, whose delete[] has to match this new[].
    auto* pixels = new std::uint8_t[std::size_t{w} * h * 4]();
    return full_image_t::create_bpc8(pixels, static_cast<std::int32_t>(w * 4), w, h, pixel_buffer_format::bpc8_rgba,
                                     camera_orientation::deg_0, false, [](std::uint8_t* p) { delete[] p; });
}

// Puts one tracked hand into the scene and drives it frame by frame; the test then reads single
// pixels of the host target.
class hand_skeleton_gl : public test::scene_gl_test {
protected:
    hand_skeleton_gl() : scene_gl_test(k_size) {}

    // A skeleton-tracked hand whose mesh is drawn as lines into `layer`.
    void add_hand(const std::shared_ptr<interfaces::layer>& layer)
    {
        // The factory must be registered before create_material asks for the name below. It
        // captures this and uses owner, so the fixture has to outlive any call to it.
        assets->register_builtin_material("joints", [this](const std::string& name, const std::string&) {
            auto made = std::make_shared<assets::material>(name, owner->render_engine(), k_vertex, k_fragment);
            interfaces::state writes_colour;
            writes_colour.color_write = true;
            writes_colour.z_write = false;
            made->set_state(writes_colour);
            made->set_geometry_topology(k_line_list);
            return made;
        });
        auto material = assets->create_material("$builtin$joints", "");
        auto mesh = assets->create_static_mesh("hand mesh");
        // The upload gives the mesh its sub-geometries, so it comes before
        // get_sub_geometries().at(0). The hand and the instance share this one mesh: joints
        // written through the hand show up in what the instance draws.
        assets->upload_mesh_data(mesh, "$builtin$meshes/hand_skelet");
        auto hand = std::make_shared<assets::hand>("hand");
        hand->set_mesh(mesh);

        auto instance = interfaces::mesh_instance::create();
        instance->set_mesh(mesh);
        instance->set_sub_geometry_material(mesh->get_sub_geometries().at(0), material);
        instance->set_visible(true);
        auto tracker = interfaces::hand_tracker::create();
        tracker->set_hand(hand);
        // Kept in the fixture so that the test can ask whether tracking has switched the entity on
        // or off.
        tracked = std::static_pointer_cast<entity>(owner->create_entity("hand"));
        tracked->add_component(instance->as_component());
        tracked->add_component(tracker->as_component());
        tracked->add_into_layer(layer);
        owner->get_root()->add_child(tracked);
    }

    // Runs one update and one draw. The camera image arrives in both kinds of frame, so the
    // skeleton result is the only difference between them.
    void frame_with(bool skeleton)
    {
        frame_data data;
        auto image = make_event<full_image_t>(camera_image());
        image->full_roi = {0, 0, 1280, 720}; // the joints' pixels, from the corner
        data.add_event(std::move(image));
        if (skeleton) {
            auto result = make_event<hand_skelet_result>();
            // Joint 0 left of the centre, the other 20 right of it, all on
            // the middle row: every line from joint 0 crosses the centre.
            result->joints[0] = 320.f;
            result->joints[1] = 360.f;
            // x and y alternate, so joint j sits at floats 2j and 2j + 1, and j = 20 fills the
            // last two of 42. Columns 320 and 960 are both 320 pixels from the image's middle
            // column, 640, and row 360 is half of 720.
            for (std::size_t j = 1; j < 21; ++j) {
                result->joints[2 * j] = 960.f;
                result->joints[2 * j + 1] = 360.f;
            }
            data.add_event(std::move(result));
        }
        owner->update(data, 0, {0.f, 0.f, 0.f, 1.f});
        owner->draw();
    }

    // The centre of 64 pixels falls between 31 and 32, and a thin line may be rasterised on either
    // side of it, so one red pixel among the four is enough.
    bool centre_lit() const
    {
        const int c = k_size / 2;
        for (int y = c - 1; y <= c; ++y)
            for (int x = c - 1; x <= c; ++x)
                if (m_host->pixel(x, y) == k_red)
                    return true;
        return false;
    }

    // Blue corners show that the target was cleared and that the lines did not spread over the
    // whole surface.
    void expect_corners_clear() const
    {
        for (int y : {0, k_size - 1})
            for (int x : {0, k_size - 1})
                EXPECT_EQ(m_host->pixel(x, y), k_blue) << x << "," << y << std::hex << " " << m_host->pixel(x, y);
    }

    std::shared_ptr<entity> tracked;
};

TEST_F(hand_skeleton_gl, joints_are_drawn_through_the_entity_matrix_while_the_skeleton_is_tracked)
{
    add_hand(blue_target_task());
    owner->render_engine().build(render_surface{}, *owner);
    ASSERT_TRUE(owner->render_engine().is_built());

    frame_with(true);
    EXPECT_TRUE(tracked->is_active());
    EXPECT_TRUE(centre_lit());
    expect_corners_clear();

    // The same built engine draws again without the result. Red from the first frame must be gone,
    // so the target also has to be cleared anew.
    frame_with(false);
    EXPECT_FALSE(tracked->is_active());
    EXPECT_FALSE(centre_lit());
    expect_corners_clear();
    // Errors are collected last so that the build and both frames are covered.
    EXPECT_EQ(context().take_errors(), std::vector<std::string>{});
}

} // namespace
