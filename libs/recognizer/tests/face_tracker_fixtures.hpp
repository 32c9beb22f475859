#pragma once

// The face tracker's test fixtures.

#include "face_tracker_test_support.hpp"

#include <zvl/utils/utility_manager.hpp>

#include <gtest/gtest.h>

namespace face_tracker_test {

// Tests that make the face tracker load the shipped head model through the
// resource manager.
class with_resources : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_utilities =
            zvl::utility_manager::initialize({ZVL_SOURCE_RESOURCES_DIR}, zvl::severity_level::warning).release();
    }
    static void TearDownTestSuite()
    {
        delete s_utilities;
        s_utilities = nullptr;
    }

    inline static zvl::utility_manager* s_utilities = nullptr;
};

} // namespace face_tracker_test
