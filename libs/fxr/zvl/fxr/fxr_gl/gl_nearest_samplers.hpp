#pragma once

#include "zvl/fxr/fxr_gl/texture.hpp"
#include "zvl/fxr/gl/gl_functions.hpp"

#include <array>
#include <cstddef>
#include <vector>

namespace zvl::fxr {

// Sampler objects that read the texel nearest to each sample position, one
// per combination of wrap modes (a sampler object replaces all of a
// texture's sampling state, so it carries the texture's wraps), and what is
// bound on each texture unit. A unit with none bound samples as its texture
// says. Render thread, with the device's context current.
class gl_nearest_samplers {
public:
    static constexpr std::size_t max_units = 16;

    gl_nearest_samplers() = default;
    ~gl_nearest_samplers();
    gl_nearest_samplers(const gl_nearest_samplers&) = delete;
    gl_nearest_samplers& operator=(const gl_nearest_samplers&) = delete;

    // Binds the nearest sampler for the texture's wraps on `unit`, or none
    // when `nearest` is false or there is no texture. Calls OpenGL only
    // when the unit's binding changes, so draws without any cost nothing.
    void bind(std::size_t unit, const gl_texture* texture, bool nearest);
    // Leaves no sampler bound on any unit: outside the frame the host and
    // the pass copies see each texture's own state.
    void unbind_all();

private:
    struct entry {
        GLenum wrap_s, wrap_t, wrap_r;
        GLuint name;
    };
    GLuint object_for(const gl_texture& texture);

    std::vector<entry> m_objects;
    std::array<GLuint, max_units> m_bound{};
};

} // namespace zvl::fxr
