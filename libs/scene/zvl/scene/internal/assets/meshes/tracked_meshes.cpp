/*
 * Refills the dynamic vertex streams of small meshes each frame from recognition events: face
 * landmarks, face boxes and body landmarks. An update fetches its events from the frame, finds the
 * tracked face or body through the tracker ancestor where it needs one, checks the number of
 * coordinates and writes them with the base mesh's write_dynamic_vertices. The face meshes write
 * points in the event's own space and set a matrix parameter that takes them to the screen, so
 * matrix and points belong together. A missing event leaves the previous stream, except that
 * absent boxes are cleared.
 */
#include "zvl/scene/internal/assets/meshes/tracked_meshes.hpp"

#include "zvl/scene/fxr_render_engine.hpp"
#include "zvl/scene/internal/assets/meshes/tracked_face.hpp"
#include "zvl/scene/internal/entity/tracker_ancestor.hpp"
#include "zvl/scene/internal/parameter.hpp"
#include "zvl/scene/internal/render/fxr_renderer/builders/parameters/parameters_block.hpp"

#include <zvl/interfaces/body_tracker.hpp>
#include <zvl/interfaces/face.hpp>
#include <zvl/interfaces/face_tracker.hpp>
#include <zvl/types/frame_data.hpp>
#include <zvl/types/frame_results.hpp>
#include <zvl/types/full_image.hpp>
#include <zvl/types/rect_fitting.hpp>
#include <zvl/types/zor_recognition_result.hpp>

#include <cstring>

namespace zvl::assets {

namespace {

constexpr const char* k_no_face_tracker = "Landmarks mesh `%s` must be the child of face_tracker entity ";
constexpr const char* k_no_body_tracker = "body_lms_mesh `%s` must be the child of body_tracker entity ";
// The dynamic streams have a fixed size; a list of another length would be
// read past its end or leave stale points.
constexpr const char* k_bad_point_count = "%s: %zu point coordinates, the mesh takes %zu; frame skipped";
// 136 floats, x and y for each of 68 points. It must equal the size of the mesh's dynamic stream,
// because the write itself carries no length.
constexpr std::size_t k_landmark_floats = 68 * 2;
// 117 floats, three for each of 39 points, under the same condition.
constexpr std::size_t k_body_floats = 39 * 3;

// Points of an event's own space into normalised device coordinates of the
// effect, the camera image fitted by height; as a 4x4 matrix holding the
// 3x3 one column by column, each column padded with a zero.
interfaces::mat4x4 landmarks_transform(const fxr_render_engine& engine, const full_image_t& camera,
                                       const transformation& event_transform)
{
    const extent effect = engine.effect_size();
    const pixel_rect effect_rect{0, 0, static_cast<std::int32_t>(effect.width),
                                 static_cast<std::int32_t>(effect.height)};
    // Two steps chained: the inverse leads out of the event's space, and the second transform goes
    // on to device coordinates for the effect's size.
    const transformation to_screen =
        event_transform.inverse() >> make_ndc_transformation(effect_rect, camera.full_roi, fit_mode::fit_height);
    const transformation::mat_t& t = to_screen.get_mat();
    interfaces::mat4x4 m;
    // Turns the row-by-row 3x3 into columns four floats apart. Example: t[2], in row 0 and column
    // 2, lands in m.m[8]. Entries 3, 7, 11 and the last column are not written here.
    for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 3; ++row)
            m.m[4 * column + row] = t[3 * row + column];
    return m;
}

// The engine is dereferenced, so a mesh built through this needs one, unlike the base class, which
// can be constructed with null. The caller keeps its own pointer to the parameter to set the value
// later.
std::shared_ptr<parameters_block> block_with(const std::string& mesh_name, fxr_render_engine* engine,
                                             const std::shared_ptr<parameter>& added)
{
    auto block = std::make_shared<parameters_block>(mesh_name + "_parameters", *engine);
    block->add_parameter(added);
    return block;
}

// Gives the parameter a matrix value from the start, before an update has computed one.
std::shared_ptr<parameter> zero_transform(const char* name)
{
    auto made = make_parameter(name);
    made->set_mat4x4(interfaces::mat4x4{});
    return made;
}

// Whether the points fill the mesh's stream. An empty list is a frame
// without them; a list of another length is warned about once a mesh.
bool whole_points(const log_tag& tag, const std::string& mesh_name, const std::vector<float>& points,
                  std::size_t expected, bool& warned)
{
    if (points.empty())
        return false;
    // The stream is copied at its full size, so a shorter list would be read past its end.
    if (points.size() != expected) {
        if (!warned)
            log_warning(tag, k_bad_point_count, mesh_name.c_str(), points.size(), expected);
        // The flag belongs to the calling mesh and is not reset, so a good frame in between does
        // not bring the warning back.
        warned = true;
        return false;
    }
    return true;
}

} // namespace

// m_parameters is built from m_transform, so the class must declare m_transform first: members are
// initialised in order of declaration, not in the order written here.
face_lms_mesh::face_lms_mesh(const std::string& name, fxr_render_engine* engine, resource_context& context)
    : mesh(name, engine, context), m_transform(zero_transform("zvl_landmarks_transform")),
      m_parameters(block_with(name, engine, m_transform))
{}

face_lms_mesh::~face_lms_mesh() = default;

void face_lms_mesh::update(interfaces::scene&, frame_data& frame, const std::shared_ptr<interfaces::entity>& entity)
{
    const full_image_t* camera = frame.find_event<full_image_t>();
    const zor_recognition_result* result = frame.find_event<zor_recognition_result>();
    if (camera == nullptr || result == nullptr)
        return;
    // Set before the tracker and face are looked up, so the matrix follows the current frame even
    // when the points of an earlier one stay in the stream.
    m_transform->set_mat4x4(landmarks_transform(*engine(), *camera, result->basis_transform));

    const auto tracker = ancestor_component(entity, interfaces::component_type::face_tracker);
    if (tracker == nullptr) {
        log_error(mesh_tag(), k_no_face_tracker, get_name().c_str());
        return;
    }
    // A face lost for a frame or two gives null here, and the mesh then keeps its last points.
    const face_data* face = tracked_face(*tracker, *result);
    if (face == nullptr)
        return;
    const std::vector<float>& landmarks = face->landmarks;
    if (whole_points(mesh_tag(), get_name(), landmarks, k_landmark_floats, m_warned))
        write_dynamic_vertices(landmarks.data());
}

face_box_mesh::face_box_mesh(const std::string& name, fxr_render_engine* engine, resource_context& context)
    : mesh(name, engine, context), m_transform(zero_transform("zvl_face_box_transform")),
      m_parameters(block_with(name, engine, m_transform))
{}

face_box_mesh::~face_box_mesh() = default;

// Needs no tracker ancestor: it takes the boxes of the whole event in their order. Without a
// camera image it returns early and the last boxes stay.
void face_box_mesh::update(interfaces::scene&, frame_data& frame, const std::shared_ptr<interfaces::entity>&)
{
    const full_image_t* camera = frame.find_event<full_image_t>();
    if (camera == nullptr)
        return;
    // Cleared every frame, so slots without a box hold zeros; their lines shrink to a single point
    // and boxes of earlier frames do not linger.
    m_boxes = {};
    const face_box_list* boxes = frame.find_event<face_box_list>();
    if (boxes != nullptr && !boxes->boxes.empty()) {
        m_transform->set_mat4x4(landmarks_transform(*engine(), *camera, boxes->transformation));
        // Bounded by both lists: boxes beyond the capacity of m_boxes are dropped.
        for (std::size_t k = 0; k < m_boxes.size() && k < boxes->boxes.size(); ++k) {
            const auto& p = boxes->boxes[k].corners;
            // The four sides as point pairs: p3-p0, p0-p1, p1-p2, p2-p3.
            const point2d sides[8] = {p[3], p[0], p[0], p[1], p[1], p[2], p[2], p[3]};
            // Each corner appears twice because the sides are separate lines. Example: i = 2 is
            // p[0] as the start of the second side and fills floats 4 and 5.
            for (std::size_t i = 0; i < 8; ++i) {
                m_boxes[k][2 * i] = sides[i].x;
                m_boxes[k][2 * i + 1] = sides[i].y;
            }
        }
    }
    // write_dynamic_vertices takes no length, so the size is pinned here; the mesh's dynamic
    // stream has to be 256 bytes as well.
    static_assert(sizeof(m_boxes) == 256);
    write_dynamic_vertices(m_boxes.data());
}

body_lms_mesh::~body_lms_mesh() = default;

// Writes the coordinates as the event gives them and sets no matrix. Each early return, as well as
// a list of the wrong length, leaves the previous points in the stream.
void body_lms_mesh::update(interfaces::scene&, frame_data& frame, const std::shared_ptr<interfaces::entity>& entity)
{
    const full_image_t* camera = frame.find_event<full_image_t>();
    const pose_estimation_event* poses = frame.find_event<pose_estimation_event>();
    if (camera == nullptr || poses == nullptr)
        return;
    const auto tracker = ancestor_component(entity, interfaces::component_type::body_tracker);
    if (tracker == nullptr) {
        log_error(mesh_tag(), k_no_body_tracker, get_name().c_str());
        return;
    }
    const std::int32_t index = tracker->as_body_tracker()->get_body_index();
    // Covers a negative index as well as one past the bodies found in this frame; the sign is
    // tested before the cast, which would turn -1 into a huge number.
    if (index < 0 || static_cast<std::size_t>(index) >= poses->bodies.size())
        return;
    const std::vector<float>& landmarks = poses->bodies[static_cast<std::size_t>(index)].landmarks;
    if (whole_points(mesh_tag(), get_name(), landmarks, k_body_floats, m_warned))
        write_dynamic_vertices(landmarks.data());
}

// The mesh name is part of the parameter name, which keeps meshes of different names apart:
// "thumb" gives "zvl_thumb_tex_st". As above, m_tex_st must be declared before m_parameters, which
// is built from it.
nail_mesh::nail_mesh(const std::string& name, fxr_render_engine* engine, resource_context& context)
    : mesh(name, engine, context), m_tex_st(make_parameter("zvl_" + name + "_tex_st")),
      m_parameters(block_with(name, engine, m_tex_st))
{
    // Gives the vector a defined value until another one is set.
    m_tex_st->set_vector4({0.f, 0.f, 0.f, 0.f});
}

nail_mesh::~nail_mesh() = default;

} // namespace zvl::assets
