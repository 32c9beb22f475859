// Runs against the shared library itself, which finds its built-in
// resources in "zvl-resources" beside it.
#include <zvl/interfaces/utility_manager.hpp>

#include <gtest/gtest.h>

namespace {

using facade = zvl::interfaces::utility_manager;

TEST(sdk_library, finds_its_builtin_resources_beside_itself)
{
    facade::initialize({});
    EXPECT_EQ(facade::get_zuvelo_sdk_resources_version_archive_string(), "7.14.0");
    EXPECT_TRUE(facade::check_zuvelo_sdk_resources_version());
    facade::release();
    EXPECT_THROW(facade::use_resources_cache(true), std::logic_error);
}

} // namespace
