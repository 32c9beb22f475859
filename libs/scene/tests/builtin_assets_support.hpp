#pragma once

// An asset manager whose resource folders include the library's own, so
// built-in materials find their shaders, and camera frames made in memory.

#include "assets_test_support.hpp"
#include "camera_frames.hpp"

#include <string>

namespace zvl::test {

class builtin_assets_fixture : public assets_fixture {
protected:
    builtin_assets_fixture() { resources.add_resource_path(std::string("file://") + ZVL_RESOURCES_DIR); }
};

} // namespace zvl::test
