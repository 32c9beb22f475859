#include "fxr_gl_test.hpp"
#include "ktx_files.hpp"

#include <zvl/fxr/fxr_gl/internal/ktx_gl_texture.hpp>

#include <gtest/gtest.h>

#include <string>

namespace {

namespace fxr = zvl::fxr;
namespace test = zvl::test;

class ktx_extent_test : public test::fxr_gl_test {};

// A KTX header alone declares what the upload would allocate: sizes beyond
// the pixel budget are refused before any level is looked at.
TEST_F(ktx_extent_test, declared_sizes_beyond_the_pixel_budget_are_refused_from_the_header)
{
    struct row {
        std::uint32_t width, height;
        std::string expected;
    };
    const row rows[] = {
        {9000, 9000, "The image declares 9000x9000 pixels, beyond the budget of 67108864 pixels: KTX file"},
        // Within the budget: refused only because the level's bytes are missing.
        {8192, 8192, "Bad KTX file"},
        {1, 1, "Bad KTX file"},
    };
    for (const row& r : rows) {
        test::ktx1_file file;
        file.width = r.width;
        file.height = r.height;
        file.levels.push_back({});
        const test::bytes bytes = file.build();
        std::string text = "accepted";
        try {
            fxr::load_ktx_gl_texture(bytes.data(), bytes.size(), false, GL_NEAREST, GL_NEAREST, GL_REPEAT, GL_REPEAT,
                                     GL_REPEAT);
        } catch (const std::runtime_error& e) {
            // The report's source prefix "At <path>:<line>. " is not part of the message.
            text = e.what();
            if (text.starts_with("At "))
                text = text.substr(text.find(". ") + 2);
        }
        EXPECT_EQ(text, r.expected) << r.width << "x" << r.height;
    }
    context().take_errors();
}

} // namespace
