#pragma once

#include <zvl/fxr/gl/gl_functions.hpp>
#include <zvl/fxr/gl/gl_loader.hpp>

#include <zvl/test_support/gl_context.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace zvl::test {

// A headless context of the test's own with the framework's entry points
// loaded: the back end leaves bindings, enables and freed object names
// behind, so a context shared across tests would hand one test's leftovers
// to the next when the whole program runs in one process.
class fxr_gl_test : public gl_test {
protected:
    void SetUp() override
    {
        gl_test::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NO_THROW(renew_context());
        ASSERT_EQ(gl::load_functions(), 1);
        // A headless context has no usable default framebuffer: the host's
        // framebuffer is one of the test's own.
        host_target = std::make_unique<gl_offscreen_target>(context(), 16, 16);
        host_target->bind_draw();
    }

    void TearDown() override
    {
        gl::glBindFramebuffer(GL_FRAMEBUFFER, 0);
        host_target.reset();
        gl_test::TearDown();
    }

    std::unique_ptr<gl_offscreen_target> host_target;

    static GLint texture_parameter(GLenum target, GLenum name)
    {
        GLint value = 0;
        gl::glGetTexParameteriv(target, name, &value);
        return value;
    }

    // Level `level` of the texture bound to `target` as RGBA bytes.
    static std::vector<std::uint8_t> texture_rgba(GLenum target, GLint level, std::size_t pixels)
    {
        std::vector<std::uint8_t> out(pixels * 4);
        gl::glPixelStorei(GL_PACK_ALIGNMENT, 1);
        gl::glGetTexImage(target, level, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        gl::glPixelStorei(GL_PACK_ALIGNMENT, 4);
        return out;
    }
};

} // namespace zvl::test
