#pragma once

#include "effect_services.hpp"
#include "gl_engine_test.hpp"

#include <zvl/test_support/temp_folder.hpp>
#include <zvl/types/data_t.hpp>
#include <zvl/types/frame_data.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace zvl::test {

// A square effect written into a temporary folder and drawn by the OpenGL
// back end on the test's context; the output is read back after each draw.
class effect_gl_test : public gl_engine_test, protected effect_services {
protected:
    explicit effect_gl_test(int side) : m_side(side) {}

    void TearDown() override
    {
        context.reset();
        gl_engine_test::TearDown();
    }

    std::filesystem::path effect() const { return folder.path() / "fx"; }

    void write(const std::string& name, const std::string& text) const
    {
        const auto path = effect() / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    // Makes the context over the effect folder and loads `config`; the
    // caller activates it.
    void load(const std::string& config)
    {
        context = std::make_unique<scene_effect_context>(effect().string(), events, videos, sounds, gyro, errors,
                                                         surface, interfaces::render_backend_type::opengl,
                                                         size{m_side, m_side}, size{m_side, m_side}, true);
        context->init();
        context->load("", config);
        ASSERT_EQ(context->state(), 2);
    }

    // Draws one frame without a face and reads the output, top row first.
    void draw()
    {
        frame_data frame;
        frame.timestamp = 0;
        context->draw(frame, m_side, m_side);
        ASSERT_EQ(context->read_pixels(output), interfaces::pixel_format::rgba);
        ASSERT_EQ(output.size, static_cast<std::size_t>(m_side) * m_side * 4);
    }

    // The pixel at (x, y) as read back (0xAABBGGRR).
    std::uint32_t pixel(int x, int y) const
    {
        std::uint32_t value = 0;
        std::memcpy(&value, output.data + (static_cast<std::size_t>(y) * m_side + x) * 4, 4);
        return value;
    }

    const int m_side;
    temp_folder folder;
    std::unique_ptr<scene_effect_context> context;
    data_t output;
};

} // namespace zvl::test
