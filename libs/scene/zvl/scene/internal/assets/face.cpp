/*
 * Builds the two off-screen passes that a tracked face uses for its auto-morph textures, and finds
 * the face an entity hangs under. The constructor has make_pass create each set: a target, the
 * texture it draws into and the program that draws. Later pass_of reduces a set to the pass and
 * pipeline handles handed out through face_auto_morph_source. A set must be complete before its
 * handles are asked for.
 */
#include "zvl/scene/internal/assets/face.hpp"

#include "zvl/scene/internal/assets/images/attachment.hpp"
#include "zvl/scene/internal/assets/materials/builtin_shaders.hpp"
#include "zvl/scene/internal/assets/materials/material.hpp"
#include "zvl/scene/internal/assets/render_target.hpp"
#include "zvl/scene/internal/entity/tracker_ancestor.hpp"

#include <zvl/interfaces/face_tracker.hpp>

#include <zvl/utils/errors.hpp>

#include <stdexcept>

namespace zvl::assets {

namespace {

constexpr std::string_view k_source = "libs/scene/zvl/scene/internal/assets/face";
constexpr int k_no_mesh_line = 28;
constexpr std::string_view k_no_mesh = "empty_face can't contain mesh";

// The morph passes write positions in model units: 8-bit colour would clip
// them.
constexpr size_2d k_pass_size{256, 256};

face::pass_set make_pass(const char* target_name, const char* texture_name, const std::string& shader,
                         fxr_render_engine* engine)
{
    face::pass_set set;
    set.target = make_render_target(target_name, engine, k_pass_size, k_pass_size, k_pass_size, 1.0f);
    set.texture = std::make_shared<attachment>(texture_name, engine);
    set.texture->set_clear_color({0.f, 0.f, 0.f, 1.f});
    set.texture->set_format(interfaces::pixel_format_type::rgba16f);
    // Added only after the clear colour and format are set, because the target passes the
    // attachment's description on at this moment.
    set.target->add_attachment(set.texture);
    builtin_program program = read_builtin_program(shader);
    set.program = std::make_shared<material>("zvl_shaders/zvl/lib/" + shader, *engine, std::move(program.vertex),
                                             std::move(program.fragment));
    set.program->set_state(k_fullscreen_pass_state);
    return set;
}

} // namespace

void empty_face::set_face_mesh(const std::shared_ptr<interfaces::mesh>&)
{
    raise<std::logic_error>(k_source, k_no_mesh_line, k_no_mesh);
}

face::face(std::string name, fxr_render_engine* engine) : empty_face(std::move(name)), m_render_engine(engine)
{
    create_auto_morph_targets();
}

face::~face() = default;

void face::create_auto_morph_targets()
{
    m_plain = make_pass("face auto morph rt", "face auto morph texture", "auto_morph", m_render_engine);
    m_fisheye = make_pass("face auto morph fisheye rt", "face auto morph fisheye texture", "auto_morph_fisheye",
                          m_render_engine);
    // Copies three shared pointers, so the active set and the fisheye set are the same GPU
    // objects. Copying before the fisheye set is built would leave null pointers here.
    m_active = m_fisheye;
}

face_auto_morph_source::pass face::pass_of(const pass_set& set)
{
    return {static_cast<std::uint64_t>(set.target->pass_handle()),
            static_cast<std::uint32_t>(set.program->pipeline_handle())};
}

const face* tracked_face_above(const std::shared_ptr<interfaces::entity>& owner)
{
    const auto tracker = ancestor_component(owner, interfaces::component_type::face_tracker);
    if (tracker == nullptr)
        return nullptr;
    // The cast gives null both for a tracker without a face and for a plain empty_face, which has
    // no passes. The result is not owning: it lives only as long as something else holds the face.
    return dynamic_cast<const face*>(tracker->as_face_tracker()->get_face().get());
}

} // namespace zvl::assets
