/*
 * Holds the shared building blocks of the encoders: appending one draw or one pass begin, the
 * one-time static-position pass, and the aggregate that runs a list of encoders in order. The
 * command list is only appended to here, and a draw follows the pass begin that it belongs to.
 */
#include "zvl/scene/internal/render/fxr_renderer/builders/render_commands/render_commands_encoder.hpp"

namespace zvl {

void render_commands_encoder::encode_draw(std::uint32_t shader, std::uint32_t drawable, std::uint32_t draw_id,
                                          ::zvl::fxr::render_commands& commands, std::uint32_t instance_count)
{
    commands.push_back({::zvl::fxr::draw, shader, drawable, draw_id, instance_count});
}

void render_commands_encoder::encode_pass_begin(std::uint64_t pass_handler, ::zvl::fxr::render_commands& commands) const
{
    // The handler is the manager's key, not the number the command needs; the look-up translates
    // it to the back end's pass.
    commands.push_back({::zvl::fxr::begin_pass, 0, m_resources_manager.get_pass(pass_handler).pass, 0xFFFFFFFFu, 0});
}

void encode_static_pos_pass(static_pos_pass_request& request, fxr_resources_manager& resources_manager,
                            ::zvl::fxr::render_commands& commands)
{
    if (!request.requested)
        return;
    // Both look-ups come before anything is appended.
    const std::uint32_t pass = resources_manager.get_pass(request.pass).pass;
    const mesh_view& mesh = resources_manager.get_mesh(request.mesh);
    commands.push_back({::zvl::fxr::begin_pass, 0, pass, 0xFFFFFFFFu, 0});
    render_commands_encoder::encode_draw(request.shader, mesh.drawables.at(0), 0, commands);
    // Cleared last, so a look-up that throws leaves the request standing for a later frame.
    request.requested = false;
}

render_commands_encoders_aggregate::render_commands_encoders_aggregate(
    fxr_resources_manager& resources_manager, std::vector<std::unique_ptr<render_commands_encoder>> encoders,
    static_pos_pass_source static_pos_pass)
    : render_commands_encoder(resources_manager), m_encoders(std::move(encoders)),
      m_static_pos_pass(std::move(static_pos_pass))
{}

render_commands_encoders_aggregate::~render_commands_encoders_aggregate()
{
    // Popped one by one because the vector's own destructor does not promise an order, and later
    // encoders have to go before earlier ones.
    while (!m_encoders.empty())
        m_encoders.pop_back();
}

void render_commands_encoders_aggregate::preprocess(scene& scene)
{
    for (auto& encoder : m_encoders)
        encoder->preprocess(scene);
}

void render_commands_encoders_aggregate::encode_commands(scene& scene, ::zvl::fxr::render_commands& commands)
{
    // The source is optional: an empty std::function tests false here, whereas calling it would
    // throw std::bad_function_call. The static pass goes ahead of the encoders' commands.
    if (m_static_pos_pass) {
        if (static_pos_pass_request* request = m_static_pos_pass(scene))
            encode_static_pos_pass(*request, m_resources_manager, commands);
    }
    for (auto& encoder : m_encoders)
        encoder->encode_commands(scene, commands);
}

} // namespace zvl
