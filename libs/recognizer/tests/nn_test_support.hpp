#pragma once

// The stand-in networks generated for the tests, and camera images of known
// content for the network features.

#include <zvl/test_support/uniform_images.hpp>
#include <zvl/utils/resource_manager.hpp>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace nn_test {

// A resource folder of generated networks ("runner", "bg_constant_0.5", ...).
inline std::string model_set(const std::string& name) { return std::string(ZVL_TEST_MODELS_DIR) + "/" + name; }

// The local path of a generated model folder.
inline std::string model_folder(const std::string& set, const std::string& name)
{
    return model_set(set) + "/cml/" + name + ".mlmodelc";
}

// A resource manager that finds one generated model set (none with an
// empty name).
class model_resources {
public:
    explicit model_resources(const std::string& set)
    {
        manager.add_url_scheme_handler("file");
        if (!set.empty())
            manager.add_resource_path("file://" + model_set(set));
    }

    zvl::resource_manager manager;
};

// Every byte of the mask, or -1 when they differ or there are none.
inline int uniform_value(const std::vector<std::uint8_t>& bytes)
{
    if (bytes.empty())
        return -1;
    for (auto b : bytes)
        if (b != bytes.front())
            return -1;
    return bytes.front();
}

using zvl::test::uniform_bpc8;
using zvl::test::uniform_i420;
using zvl::test::uniform_nv12;

} // namespace nn_test
